// Whole backward runs on real module files, read in place: the well-formed
// ones convert, the damaged ones end with an error or a conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "tests/support/scratch.h"

namespace {

// Both conversions: as played (the default) and pattern by pattern.
const std::vector<std::vector<std::string>> kConversions = {{}, {"-s"}};

TRunResult ConvertInScratch(const std::string& path, const std::vector<std::string>& options,
                            TScratchDir& dir) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-o", dir.File("out.dmm"), path});
  return RunProgram(args, dir.Path());
}

}  // namespace

TEST(CorpusConversion, EveryGoodModuleConvertsToASong) {
  std::vector<std::string> files = CorpusFiles("good");
  if (files.empty()) GTEST_SKIP() << NoCorpusReason();
  for (const std::string& path : files)
    for (const std::vector<std::string>& options : kConversions) {
      SCOPED_TRACE(options.empty() ? "as played" : "-s");
      TScratchDir dir;
      TRunResult r = ConvertInScratch(path, options, dir);
      EXPECT_EQ(r.ExitCode, 0) << path << "\n" << r.Output;
      EXPECT_EQ(r.Output.find("Error: "), std::string::npos) << path;
      EXPECT_TRUE(FileExists(dir.File("out.dmm"))) << path;
    }
}

TEST(CorpusConversion, EveryDamagedFileEndsWithAnErrorOrAConversion) {
  std::vector<std::string> files = CorpusFiles("bad");
  if (files.empty()) GTEST_SKIP() << NoCorpusReason();
  for (const std::string& path : files)
    for (const std::vector<std::string>& options : kConversions) {
      SCOPED_TRACE(options.empty() ? "as played" : "-s");
      TScratchDir dir;
      TRunResult r = ConvertInScratch(path, options, dir);
      EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 1) << path << " exit " << r.ExitCode << "\n" << r.Output;
      bool error = r.Output.find("Error: ") != std::string::npos;
      EXPECT_EQ(r.ExitCode == 1, error) << path;
      if (error) {
        EXPECT_FALSE(FileExists(dir.File("out.dmm"))) << path;
      }
    }
}

// Its S74 sets a new-note action without instruments: libopenmpt and libxmp
// play the file, every new note cutting the last.
TEST(CorpusConversion, SampleModeNewNoteActionConvertsWithAWarning) {
  const std::vector<std::string> files = CorpusFiles("s3m-it/bad");
  const auto found = std::find_if(files.begin(), files.end(), [](const std::string& path) {
    return path.ends_with("f__play_it_bad_set_nna.it");
  });
  if (found == files.end()) GTEST_SKIP() << NoCorpusReason();
  for (const std::vector<std::string>& options : kConversions) {
    SCOPED_TRACE(options.empty() ? "as played" : "-s");
    TScratchDir dir;
    TRunResult r = ConvertInScratch(*found, options, dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find("Warning: 1 new-note actions (S7x) set in a module without instruments, the note "
                            "cut is used.\n"),
              std::string::npos)
        << r.Output;
    EXPECT_TRUE(FileExists(dir.File("out.dmm")));
  }
}
