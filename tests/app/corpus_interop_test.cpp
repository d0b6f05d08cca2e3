// Every XM or MOD file of the corpus that libopenmpt and libxmp both load
// converts to a song.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/players.h"
#include "tests/support/scratch.h"

TEST(CorpusConversionInterop, EveryModuleBothPlayersLoadConverts) {
  std::vector<TCorpusModule> modules = CorpusModulesBothPlayersLoad();
  if (modules.empty()) GTEST_SKIP() << NoCorpusReason();
  for (const TCorpusModule& file : modules) {
    TScratchDir dir;
    TRunResult r = RunProgram({"-o", dir.File("out.dmm"), file.Path}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << file.Path << "\n" << r.Output;
    EXPECT_EQ(r.Output.find("Error: "), std::string::npos) << file.Path;
    EXPECT_TRUE(FileExists(dir.File("out.dmm"))) << file.Path;
  }
}
