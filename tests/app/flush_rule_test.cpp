// Which saves flush: only a file that replaces one the user had (an output
// over an existing file, every update of an archive). A new file is renamed
// into place without waiting for the disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/output_group.h"
#include "io/stream.h"
#include "tests/support/scratch.h"
#include "wad/wad_writer.h"

namespace {

using TBytes = std::vector<uint8_t>;

// The flushes one save made.
template <typename TSave>
uint64_t FlushesOf(TSave save) {
  // The counter is a running total that nothing here sets back, so only the difference tells what
  // save() added.
  const uint64_t before = platform::OutputFlushCount();
  save();
  return platform::OutputFlushCount() - before;
}

TEST(FlushRule, OnlyFilesThatReplaceOneAreFlushed) {
  const TBytes bytes{'n', 'e', 'w'};
  struct TCase {
    const char* Name;
    // The expected flushes equal the number of true entries: false, false, false, true gives 1.
    std::vector<bool> Existing;  // per file of one group, in order
    uint64_t Flushes;
  };
  const TCase cases[] = {
      {"one new file", {false}, 0},
      {"one file over an existing one (-y)", {true}, 1},
      {"a song's new DMIs and its new DMM", {false, false, false, false}, 0},
      {"new DMIs and a DMM over an existing one", {false, false, false, true}, 1},
      {"every file of the group replaces one", {true, true, true}, 3},
  };
  for (const TCase& c : cases) {
    TScratchDir dir;
    std::vector<TGroupedOutput> files;
    for (size_t i = 0; i < c.Existing.size(); ++i) {
      const std::string path = dir.File("out" + std::to_string(i));
      // The old content is longer than the new, nine bytes to three, so a file written over
      // without being cut would fail the comparison of bytes below.
      if (c.Existing[i]) WriteFileText(path, "old bytes");
      files.push_back({path, WriteBytes(bytes)});
    }
    size_t failed = 0;
    platform::FileError error;
    bool saved = false;
    EXPECT_EQ(FlushesOf([&] { saved = SaveOutputGroup(files, {}, failed, error); }), c.Flushes) << c.Name;
    EXPECT_TRUE(saved) << c.Name;
    for (const TGroupedOutput& file : files) EXPECT_EQ(ReadFileBytes(file.Path), bytes) << c.Name;
  }
}

TEST(FlushRule, ANewArchiveIsNotFlushedAndAnUpdateIs) {
  TScratchDir dir;
  const std::string path = dir.File("music.wad");
  platform::FileError error;
  {
    // The block ends the first writer before the archive is opened again for the update.
    TWadWriter writer;
    ASSERT_TRUE(writer.AddSong("INTRO", TBytes(100, 1)));
    EXPECT_EQ(FlushesOf([&] { EXPECT_TRUE(writer.Save(path, error)); }), 0u);
  }
  TWadWriter update;
  ASSERT_TRUE(update.OpenForUpdate(path));
  ASSERT_TRUE(update.AddSong("BATTLE", TBytes(100, 2)));
  // The archive now holds two lumps but is one file, so the update flushes once.
  EXPECT_EQ(FlushesOf([&] { EXPECT_TRUE(update.Save(path, error)); }), 1u);
}

TEST(FlushRule, ADeviceWrittenInPlaceIsNotFlushed) {
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  // The write and the commit both have to succeed, so the count of 0 is not that of a save that
  // failed early. A device cannot be replaced by a renamed file, hence the writing in place.
  EXPECT_EQ(FlushesOf([&] {
              TFileStream file(device, TFileStream::TMode::CreateForWriting);
              EXPECT_EQ(file.Write("x", 1), 1u);
              EXPECT_TRUE(file.Commit());
            }),
            0u);
}

}  // namespace
