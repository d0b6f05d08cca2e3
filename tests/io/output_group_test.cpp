// A group of output files lands in order, each whole or not at all, and a
// failure leaves what saving one after another would.
#include "io/output_group.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

// Failed starts at 0, which is also a valid index, so it means something only when Saved is false.
struct TGroupRun {
  std::vector<std::string> Events;
  size_t Failed = 0;
  platform::FileError Error;
  bool Saved = false;
};

std::string Event(const char* what, size_t i) {
  std::string text = what;
  text += std::to_string(i);
  return text;
}

// The callbacks write into the local run by reference, which works because they are needed only
// while SaveOutputGroup runs.
TGroupRun Save(const std::vector<TGroupedOutput>& files) {
  TGroupRun run;
  TOutputGroupEvents events;
  events.OnTurn = [&](size_t i) { run.Events.push_back(Event("turn ", i)); };
  events.OnSaved = [&](size_t i) { run.Events.push_back(Event("saved ", i)); };
  run.Saved = SaveOutputGroup(files, events, run.Failed, run.Error);
  return run;
}

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(OutputGroup, FailureKeepsTheFilesBeforeItAndMakesNoneAfter) {
  TScratchDir dir;
  const std::vector<uint8_t> bytes{1, 2, 3};
  // The folder of the second file does not exist, so the failure falls in the middle, with one
  // file before it and one after.
  TGroupRun run = Save({{dir.File("a.dmi"), WriteBytes(bytes)},
                        {dir.File("missing/b.dmi"), WriteBytes(bytes)},
                        {dir.File("c.dmm"), WriteBytes(bytes)}});
  EXPECT_FALSE(run.Saved);
  EXPECT_EQ(run.Failed, 1u);
  EXPECT_EQ(run.Error.Kind, platform::ErrorKind::NoSuchFolder);
  // A failing file gets its turn but no saved event, and the third file does not even get a turn.
  EXPECT_EQ(run.Events, (std::vector<std::string>{"turn 0", "saved 0", "turn 1"}));
  EXPECT_EQ(ReadFileBytes(dir.File("a.dmi")), bytes);
  EXPECT_FALSE(FileExists(dir.File("c.dmm")));
  EXPECT_EQ(EntriesIn(dir.Path()), 1u) << "no temporary file stays";
}

TEST(OutputGroup, ManyFilesLandInOrderAndAnEmptyWriteLeavesItsFile) {
  TScratchDir dir;
  constexpr size_t kFiles = 150;  // more than are open at once
  WriteFileText(dir.File("kept.dmi"), "there already");
  std::vector<std::vector<uint8_t>> contents(kFiles);
  std::vector<TGroupedOutput> files;
  for (size_t i = 0; i < kFiles; ++i) {
    // File i holds i + 1 bytes of value i, so no file is empty and swapped contents would show.
    contents[i].assign(i + 1, static_cast<uint8_t>(i));
    if (i == 70)
      files.push_back({dir.File("kept.dmi"), {}});
    else
      files.push_back({dir.File(Event("f", i)), WriteBytes(contents[i])});
  }
  TGroupRun run = Save(files);
  ASSERT_TRUE(run.Saved);
  std::vector<std::string> expected;
  for (size_t i = 0; i < kFiles; ++i) {
    // File 70 has nothing to write but still reports both events, in its place.
    expected.push_back(Event("turn ", i));
    expected.push_back(Event("saved ", i));
  }
  EXPECT_EQ(run.Events, expected);
  for (size_t i = 0; i < kFiles; ++i) {
    if (i == 70) continue;
    EXPECT_EQ(ReadFileBytes(dir.File(Event("f", i))), contents[i]) << i;
  }
  const std::string kept = "there already";
  EXPECT_EQ(ReadFileBytes(dir.File("kept.dmi")), std::vector<uint8_t>(kept.begin(), kept.end()));
  // The 149 new files and kept.dmi make 150; a leftover temporary file would raise the count.
  EXPECT_EQ(EntriesIn(dir.Path()), kFiles);
}

}  // namespace
