// Faults while writing, in both directions: each ends with its error line
// and exit status 1, leaves existing files as they were and no partial
// output behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "tests/support/dmm_builder.h"
#include "tests/support/scratch.h"
#include "xm/module.h"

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
  };
  const std::vector<Case> cases = {
      {"song.dmm", "missing/out.xm", "\nError: Couldn't save \"missing/out.xm\"!\n"},
      {"song.dmm", "plain/out.xm", "\nError: Couldn't save \"plain/out.xm\"!\n"},
      {"song.dmm", "folder", "\nError: Couldn't save \"folder\"!\n"},
      {"song.dmm", "full", "\nError: Couldn't save \"full\"!\n"},
      {"song.xm", "missing/out.dmm", "\nError: Couldn't save \"missing/out.dmm\"!\n"},
      {"song.xm", "plain/out.dmm", "\nError: Couldn't save \"plain/out.dmm\"!\n"},
      {"song.xm", "folder", "\nError: Couldn't save \"folder\"!\n"},
      {"song.xm", "full", "\nError: Couldn't save \"full\"!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    TScratchDir dir;
    MakeSongFiles(dir);
    WriteFileText(dir.File("plain"), "a regular file");
    std::filesystem::create_directory(dir.File("folder"));
    ASSERT_EQ(mknod(dir.File("full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    size_t before = EntriesIn(dir.Path());

    TRunResult r = RunProgram({"-o", c.output, c.input}, dir.Path());
    EXPECT_EQ(r.ExitCode, 1);
    ASSERT_GE(r.Output.size(), c.error.size());
    EXPECT_EQ(r.Output.substr(r.Output.size() - c.error.size()), c.error) << r.Output;

    struct stat st {};
    ASSERT_EQ(stat(dir.File("full").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
    EXPECT_EQ(ReadFileBytes(dir.File("plain")).size(), 14u);
    // The backward run's instrument files are complete before the song fails.
    size_t instruments = c.input == "song.xm" ? 2 : 0;
    EXPECT_EQ(EntriesIn(dir.Path()), before + instruments);
  }
}

TEST(WriteFaults, FileSizeLimitMidWayKeepsExistingFilesAndLeavesNoPartialOne) {
  struct Case {
    std::string input, output, error;
    uint64_t limit;
  };
  const std::vector<Case> cases = {
      {"song.dmm", "out.xm", "\nError: Couldn't save \"out.xm\"!\n", 400},
      {"song.xm", "out.dmm", "Error: Couldn't save \"Two02\"!\n", 200},  // the second instrument
      {"song.xm", "out.dmm", "\nError: Couldn't save \"out.dmm\"!\n", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " limit " + std::to_string(c.limit));
    TScratchDir dir;
    MakeSongFiles(dir);
    std::vector<uint8_t> old(150, 0x55);
    WriteFileBytes(dir.File(c.output), old);
    WriteFileBytes(dir.File("Two02"), old);
    size_t before = EntriesIn(dir.Path());

    TRunResult r = RunProgram({"-o", c.output, c.input}, dir.Path(), c.limit);
    EXPECT_EQ(r.ExitCode, 1);
    ASSERT_GE(r.Output.size(), c.error.size());
    EXPECT_EQ(r.Output.substr(r.Output.size() - c.error.size()), c.error) << r.Output;
    EXPECT_EQ(ReadFileBytes(dir.File(c.output)), old);
    if (c.input == "song.xm") {
      EXPECT_EQ(ReadFileBytes(dir.File("One01")).size(), 108u);  // complete
      if (c.limit < 308) {
        EXPECT_EQ(ReadFileBytes(dir.File("Two02")), old);
      } else {
        EXPECT_EQ(ReadFileBytes(dir.File("Two02")).size(), 308u);
      }
    }
    EXPECT_EQ(EntriesIn(dir.Path()), before + (c.input == "song.xm" ? 1 : 0));  // no temporary file left
  }
}
