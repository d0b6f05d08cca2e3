// Real module files: the well-formed ones load, the damaged ones end the
// load cleanly; no load needs more memory than the file justifies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "module/module.h"
#include "tests/support/load_probe.h"
#include "tests/support/scratch.h"

namespace {

// Loads the file in a child: a crash or a hang shows as a failed child, and
// its peak memory is that of the load alone.
void CheckLoad(const std::string& path, bool mustLoad) {
  SCOPED_TRACE(path);
  const uint64_t size = std::filesystem::file_size(path);
  TChildRun run = RunInChild(
      [&] {
        TXMModule module;
        bool loaded = module.LoadFromFile(path);
        return loaded || !mustLoad ? 0 : 3;
      },
      kHangCpuSeconds);
  EXPECT_TRUE(run.Exited) << (mustLoad ? "did not load" : "crashed or hung");
  if (kMeasuresMemory) {
    EXPECT_LT(run.PeakKiB, LoadMemoryBoundKiB(size));
  }
}

}  // namespace

TEST(CorpusLoad, EveryGoodModuleLoads) {
  std::vector<std::string> files = CorpusFiles("good");
  if (files.empty()) GTEST_SKIP() << NoCorpusReason();
  for (const std::string& path : files) CheckLoad(path, true);
}

TEST(CorpusLoad, EveryBadFileEndsTheLoadCleanly) {
  std::vector<std::string> files = CorpusFiles("bad");
  if (files.empty()) GTEST_SKIP() << NoCorpusReason();
  for (const std::string& path : files) CheckLoad(path, false);
}

TEST(CorpusLoad, EveryGoodScreamTrackerAndImpulseTrackerModuleLoads) {
  std::vector<std::string> files = CorpusFiles("s3m-it/good");
  if (files.empty()) GTEST_SKIP() << NoCorpusReason();
  for (const std::string& path : files) CheckLoad(path, true);
}

TEST(CorpusLoad, EveryBadScreamTrackerAndImpulseTrackerFileEndsTheLoadCleanly) {
  std::vector<std::string> files = CorpusFiles("s3m-it/bad");
  if (files.empty()) GTEST_SKIP() << NoCorpusReason();
  for (const std::string& path : files) CheckLoad(path, false);
}

// Several of them end in blocks that trackers append (song message, pattern
// names, OpenMPT's extensions): all of it is the module's, none of it is
// reported.
TEST(CorpusLoad, GoodXMsEndWhereTheirDataAndChunksEnd) {
  std::vector<std::string> files = CorpusFiles("good");
  if (files.empty()) GTEST_SKIP() << NoCorpusReason();
  for (const std::string& path : files) {
    if (!path.ends_with(".xm")) continue;
    SCOPED_TRACE(path);
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(module.LoadFromFile(path, report));
    EXPECT_FALSE(report.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, 0u);
  }
}
