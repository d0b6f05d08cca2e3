// Faults while writing, in both directions: each ends with its error line
// and exit status 1, leaves existing files as they were and no partial
// output behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <filesystem>
#include <memory>
#include <regex>
#include <vector>

#include "module/module.h"
#include "tests/support/dmm_builder.h"
#include "tests/support/scratch.h"

using namespace dmmtest;

namespace {

void MakeSongFiles(const TScratchDir& dir) {
  TDMMSong song = MakeSong({PatternWords({{Note(24, 1, 127, 8), Note(26, 1, 100, 8)}})}, {0}, {});
  WriteFileBytes(dir.File("song.dmm"), DMMFileBytes(song));

  TXMModule module;
  module.Clear();
  module.NumChannels = 2;
  module.SongLength = 1;
  // A note on every row: the song file is larger than its instruments.
  module.Patterns[0]->Resize(256, 2);
  for (int row = 0; row < 256; ++row) {
    module.Patterns[0]->SetNote(row, 0, MakeCell(49, 1, 0, 0, 0));
    module.Patterns[0]->SetNote(row, 1, MakeCell(50, 2, 0, 0, 0));
  }
  const std::vector<std::pair<std::string, int>> samples = {{"One", 100}, {"Two", 300}};
  for (size_t i = 0; i < samples.size(); ++i) {
    auto& slot = module.InstrumentSlot(static_cast<int>(i) + 1);
    slot = std::make_unique<TInstrument>();
    slot->Samples[0] = std::make_unique<TSample>();
    slot->Samples[0]->Name = samples[i].first;
    slot->Samples[0]->Length = samples[i].second;
    slot->Samples[0]->SetDataLength(samples[i].second);
  }
  ASSERT_TRUE(module.SaveToFile(dir.File("song.xm")));
}

size_t EntriesIn(const std::string& path) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path), {}));
}

}  // namespace

TEST(WriteFaults, UnwritableOutputsAreErrorsAndLeaveNothing) {
  struct Case {
    std::string input, output, error;
    size_t instruments;  // DMI files complete before the failure
  };
  // A backward run's instruments go beside its song, so a missing or
  // blocked folder fails at the first of them; a device gets them beside the
  // module; a folder as the target is refused before anything is written
  // (box is an output folder, and the default names in it are folders).
  std::vector<Case> cases = {
      {"song.dmm", "missing/out.xm", "\nError: Couldn't save \"missing/out.xm\" (no such folder)!\n", 0},
      {"song.dmm", "plain/out.xm", "\nError: Couldn't save \"plain/out.xm\" (not a folder)!\n", 0},
      {"song.dmm", "box", "Error: Couldn't save \"box/song.xm\" (is a folder)!\n", 0},
      {"song.xm", "missing/out.dmm", "\nError: Couldn't save \"missing/One01\" (no such folder)!\n", 0},
      {"song.xm", "plain/out.dmm", "\nError: Couldn't save \"plain/One01\" (not a folder)!\n", 0},
      {"song.xm", "box", "Error: Couldn't save \"box/song.dmm\" (is a folder)!\n", 0},
  };
#ifndef _WIN32
  // Windows has no full-disk device to make.
  cases.push_back({"song.dmm", "full", "\nError: Couldn't save \"full\" (disk full)!\n", 0});
  cases.push_back(
      {"song.xm", "full",
       "\nError: Couldn't save \"full\" (disk full)! Its 2 new instruments stay for a later run.\n", 2});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    TScratchDir dir;
    MakeSongFiles(dir);
    WriteFileText(dir.File("plain"), "a regular file");
    std::filesystem::create_directories(dir.File("box/song.xm"));
    std::filesystem::create_directories(dir.File("box/song.dmm"));
#ifndef _WIN32
    ASSERT_EQ(mknod(dir.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
#endif
    size_t before = EntriesIn(dir.Path());

    TRunResult r = RunProgram({"-o", c.output, c.input}, dir.Path());
    EXPECT_EQ(r.ExitCode, 1);
    ASSERT_GE(r.Output.size(), c.error.size());
    EXPECT_EQ(r.Output.substr(r.Output.size() - c.error.size()), c.error) << r.Output;

#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(stat(dir.File("full").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
#endif
    EXPECT_EQ(EntriesIn(dir.File("box")), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("box/song.xm")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("box/song.dmm")));
    EXPECT_EQ(ReadFileBytes(dir.File("plain")).size(), 14u);
    EXPECT_EQ(EntriesIn(dir.Path()), before + c.instruments);
  }
}

TEST(WriteFaults, FileSizeLimitMidWayKeepsExistingFilesAndLeavesNoPartialOne) {
  if (!kChildFileSizeLimits) GTEST_SKIP() << "this system cannot limit a child's file sizes";
  struct Case {
    std::string input, output, error;  // error: a pattern of the output's end
    uint64_t limit;
  };
  // Two02 exists with other bytes: the second instrument is saved under a
  // made-up name, and Two02 is never touched.
  const std::vector<Case> cases = {
      {"song.dmm", "out.xm", "\nError: Couldn't save \"out\\.xm\" \\(file too large\\)!\n", 400},
      {"song.xm", "out.dmm", "\nError: Couldn't save \"DMIU[0-9][0-9]02\" \\(file too large\\)!\n", 200},
      {"song.xm", "out.dmm",
       "\nError: Couldn't save \"out\\.dmm\" \\(file too large\\)! Its 2 new instruments stay for a later "
       "run\\.\n",
       1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " limit " + std::to_string(c.limit));
    TScratchDir dir;
    MakeSongFiles(dir);
    std::vector<uint8_t> old(150, 0x55);
    WriteFileBytes(dir.File(c.output), old);
    WriteFileBytes(dir.File("Two02"), old);
    size_t before = EntriesIn(dir.Path());

    TRunResult r = RunProgram({"-y", "-o", c.output, c.input}, dir.Path(), c.limit);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(std::regex_search(r.Output, std::regex(c.error + "$"))) << r.Output;
    EXPECT_EQ(ReadFileBytes(dir.File(c.output)), old);
    size_t written = 0;
    if (c.input == "song.xm") {
      EXPECT_EQ(ReadFileBytes(dir.File("One01")).size(), 108u);  // complete
      EXPECT_EQ(ReadFileBytes(dir.File("Two02")), old);
      written = 1;
      for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        std::string name = entry.path().filename().string();
        if (!std::regex_match(name, std::regex("DMIU[0-9][0-9]02"))) continue;
        EXPECT_GE(c.limit, 308u) << name;
        EXPECT_EQ(ReadFileBytes(entry.path().string()).size(), 308u);
        ++written;
      }
    }
    EXPECT_EQ(EntriesIn(dir.Path()), before + written);  // no temporary file left
  }
}
