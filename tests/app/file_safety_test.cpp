// Scenarios of a run that tries to lose a file: every file that was there
// before a run is byte for byte the same afterwards unless the rules let it
// change, and each run says why it refused what it refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dmm/dmm_song.h"
#include "io/stream.h"
#include "module/module.h"
#include "tests/support/dmm_builder.h"
#include "tests/support/module_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"
#include "wad/wad_file.h"

using namespace dmmtest;

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

// Ten notes in one track, each one above the last: the default gives 24 to 33, and 36 gives 36 to
// 45. That is what makes a/demo.dmm and b/demo.dmm differ in bytes under one file name.
TBytes SongFile(const std::vector<std::string>& instruments, uint8_t firstNote = 24) {
  TTrack track;
  for (uint8_t k = 0; k < 10; ++k) track.push_back(Note(static_cast<uint8_t>(firstNote + k), 1, 127, 8));
  return DMMFileBytes(MakeSong({PatternWords({track})}, {0}, instruments));
}

// An XM with one note and one instrument of one sample per entry.
TBytes ModuleFile(const std::vector<std::pair<std::string, std::vector<int8_t>>>& samples) {
  TXMModule module;
  SetOneNoteSong(module);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto& values = samples[i].second;
    TSample& sample =
        AddSample(AddInstrument(module, static_cast<int>(i) + 1), 0, static_cast<int>(values.size()));
    sample.Name = samples[i].first;
    // The 8-bit value moves up into the high byte of a wider sample, 9 becoming 2304. A backward
    // run brings it down again, as kBassDMI expects the plain 9, 8, 7 for the same samples.
    for (size_t k = 0; k < values.size(); ++k) sample.Data[k] = values[k] * 256;
  }
  TStream out;
  // An ASSERT_ would not compile here, since it returns without a value and this function has to
  // give one.
  EXPECT_TRUE(module.SaveToStream(out));
  return TBytes(out.Data(), out.Data() + out.GetSize());
}

// The files a scenario may start with, by name.
const std::map<std::string, std::function<TBytes()>>& Fixtures() {
  // Each entry holds a builder, not bytes. Both a/song.xm and b/song.xm name their sample Bass but
  // with different data, so both want the DMI name Bass01.
  static const std::map<std::string, std::function<TBytes()>> fixtures = {
      {"demo.dmm", [] { return SongFile({"KICK"}); }},
      {"a/demo.dmm", [] { return SongFile({"KICK"}); }},
      {"b/demo.dmm", [] { return SongFile({"KICK"}, 36); }},
      {"KICK",
       [] {
         return BuildDMI({4, 8363, 0, 0}, {0x10, 0x20, 0x30, 0x40});
       }},
      {"demo.xm",
       [] {
         return ModuleFile({{"Kick", {1, 2, 3, 4}}});
       }},
      {"song.xm",
       [] {
         return ModuleFile({{"Bass", {9, 8, 7}}});
       }},
      {"a/song.xm",
       [] {
         return ModuleFile({{"Bass", {9, 8, 7}}});
       }},
      {"b/song.xm",
       [] {
         return ModuleFile({{"Bass", {5, 5, 5, 5, 5}}});
       }},
      {"demo.wad",
       [] {
         return BuildWad({{"SONG", SongFile({"BASS"})},
                          {"BASS", BuildDMI({4, 8363, 0, 0}, {1, 2, 3, 4})},
                          {"MAP01", TBytes(200, 7)}});
       }},
  };
  return fixtures;
}

// Rows fill this by position, so a field added or moved here shifts each table below. Absent comes
// last and has a default, so a row with nothing to forbid can leave it out.
struct TScenario {
  const char* Name;
  std::vector<std::string> Files;                 // from Fixtures(); "out/" makes a folder
  std::function<void(const TScratchDir&)> Setup;  // more, where a table row is not enough
  std::vector<std::string> Args;
  std::vector<std::string> Pieces;  // in this order in the console text
  int ExitCode;
  // Names are relative to the scratch folder with forward slashes, as Snapshot writes them. Being
  // listed permits a change but does not demand one.
  std::set<std::string> MayChange;       // files of before that the rules let change
  std::vector<std::string> Absent = {};  // names nothing may have afterwards
};

// Every entry under the folder: the bytes of a file, the target of a link.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string name = fs::relative(it->path(), root, error).generic_string();
    // This has to come before the regular file check, which follows a link and would say yes for
    // one that points to a file.
    if (it->is_symlink(error)) {
      entries[name] = "link to " + fs::read_symlink(it->path(), error).generic_string();
    } else if (it->is_regular_file(error)) {
      const TBytes bytes = ReadFileBytes(it->path().string());
      entries[name] = std::string(bytes.begin(), bytes.end());
    }
  }
  return entries;
}

// Each scenario gets a new scratch folder and one run. A file that the run creates is no failure
// here unless its name holds .tmp- or stands in Absent.
void RunScenarios(const std::vector<TScenario>& scenarios) {
  for (const TScenario& s : scenarios) {
    SCOPED_TRACE(s.Name);
    TScratchDir dir;
    for (const std::string& name : s.Files) {
      // For out/ the parent path is out itself, so the folder gets made; for a/demo.dmm it is a.
      fs::create_directories(fs::path(dir.File(name)).parent_path());
      if (name.back() != '/') WriteFileBytes(dir.File(name), Fixtures().at(name)());
    }
    if (s.Setup) s.Setup(dir);
    const std::map<std::string, std::string> before = Snapshot(dir.Path());
    TRunResult r = RunProgram(s.Args, dir.Path());
    EXPECT_EQ(r.ExitCode, s.ExitCode) << r.Output;
    size_t at = 0;
    for (const std::string& piece : s.Pieces) {
      const size_t found = r.Output.find(piece, at);
      // ASSERT_ leaves the whole function, so after a missing piece neither the file checks of
      // this row nor the rows behind it are run.
      ASSERT_NE(found, std::string::npos) << "missing in order: " << piece << "\n" << r.Output;
      // The search goes on behind the match, so two equal pieces need two places in the text, and
      // a piece printed too early is not found.
      at = found + piece.size();
    }
    const std::map<std::string, std::string> after = Snapshot(dir.Path());
    for (const auto& [name, content] : before) {
      if (s.MayChange.count(name) != 0) continue;
      auto it = after.find(name);
      EXPECT_TRUE(it != after.end() && it->second == content) << name << " changed\n" << r.Output;
    }
    for (const auto& [name, content] : after)
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name << " left behind";
    for (const std::string& name : s.Absent) EXPECT_FALSE(FileExists(dir.File(name))) << name;
  }
}

TEST(FileSafety, NoConversionReplacesAnotherFileOfTheRun) {
  RunScenarios({
      {"two forward conversions of one run write one output",
       {"a/demo.dmm", "b/demo.dmm", "out/"},
       {},
       {"-y", "-o", "out/", "a/demo.dmm", "b/demo.dmm"},
       {":: Saving to \"out/demo.xm\"... OK.\n\n",
        "Error: \"out/demo.xm\" was written by this run already!\n:: 1 of 2 conversions finished.\n"},
       1,
       {}},
      {"two backward conversions of one run write one output",
       {"a/song.xm", "b/song.xm", "out/"},
       {},
       {"-y", "-o", "out/", "a/song.xm", "b/song.xm"},
       {":: Saving DMM to \"out/song.dmm\"... OK.\n\n",
        "Error: \"out/song.dmm\" was written by this run already!\n:: 1 of 2 conversions finished.\n"},
       1,
       {}},
      {"a DMI of equal bytes written earlier in the run is shared",
       {"a/song.xm", "out/"},
       [](const TScratchDir& dir) { fs::copy_file(dir.File("a/song.xm"), dir.File("a/other.xm")); },
       {"-o", "out/", "a/song.xm", "a/other.xm"},
       {":: Saving DMI \"out/Bass01\"... OK.\n", ":: Saving DMI \"out/Bass01\"... unchanged.\n",
        ":: 2 of 2 conversions finished.\n"},
       0,
       {}},
      {"an output that is another input of the run",
       {"demo.dmm", "KICK", "demo.xm"},
       {},
       {"-y", "demo.dmm", "demo.xm"},
       {"Error: \"demo.xm\" is an input of this run, it stays!\n",
        "Error: \"demo.dmm\" is an input of this run, it stays!\n:: 0 of 2 conversions finished.\n"},
       1,
       {}},
      {"a conversion's own input keeps its text",
       {"demo.dmm"},
       [](const TScratchDir& dir) { fs::rename(dir.File("demo.dmm"), dir.File("tune")); },
       {"-y", "-o", "tune", "tune"},
       {"Error: Output file \"tune\" would replace the input!\n"},
       1,
       {}},
      {"the archive of -w is an output of the run from the start",
       {"demo.wad"},
       {},
       {"-w", "SONG.xm", "-f", "SONG", "demo.wad"},
       {"Error: \"SONG.xm\" was written by this run already!\n"},
       1,
       {},
       {"SONG.xm"}},
      {"-y -w refuses to replace an instrument lump with a song",
       {"demo.wad", "song.xm"},
       {},
       {"-y", "-w", "demo.wad", "-o", "BASS.dmm", "song.xm"},
       {"Error: Lump \"BASS\" of \"demo.wad\" is not a DMM song, it stays!\n"},
       1,
       {}},
      {"-y -w refuses to replace any lump of the game with a song",
       {"demo.wad", "song.xm"},
       {},
       {"-y", "-w", "demo.wad", "-o", "map01.dmm", "song.xm"},
       {"Error: Lump \"MAP01\" of \"demo.wad\" is not a DMM song, it stays!\n"},
       1,
       {}},
      {"-y -w replaces a song lump",
       {"demo.wad", "song.xm"},
       {},
       {"-y", "-w", "demo.wad", "-o", "SONG.dmm", "song.xm"},
       {":: Adding DMM as \"SONG\"... OK.\n", ":: Saving WAD \"demo.wad\"... OK.\n\n"},
       0,
       {"demo.wad"}},
      {"the archive of -w is no input of the run",
       {"demo.dmm", "KICK", "song.xm"},
       {},
       {"-y", "-w", "demo.dmm", "song.xm", "demo.dmm"},
       {"Error: \"demo.dmm\" is an input of this run, it stays!\n",
        "Error: Output file \"demo.dmm\" would replace the input!\n:: 0 of 2 conversions finished.\n"},
       1,
       {}},
  });
}

// The DMI of song.xm's one instrument, and its made-up names: FNV-1a 32 of
// the bytes, plus the attempt, mod 100.
const TBytes kBassDMI = BuildDMI({3, 8363, 0, 0}, {9, 8, 7});

// Works out the name the program has to pick. Attempts 0 to 99 give a hundred different names, and
// attempt 100 would give the first one again.
std::string MadeUpBassName(uint32_t attempt) {
  uint32_t hash = 2166136261u;
  for (uint8_t b : kBassDMI) hash = (hash ^ b) * 16777619u;
  // Widened before adding, so the sum cannot wrap: a hash of 4294967295 and attempt 1 give 96,
  // where 32 bits would give 0.
  const uint64_t digits = (static_cast<uint64_t>(hash) + attempt) % 100;
  // Both digits are written even below ten, so 7 becomes DMIU0701, eight characters, the most a
  // WAD lump name can have.
  return std::string("DMIU") + static_cast<char>('0' + digits / 10) + static_cast<char>('0' + digits % 10) +
         "01";
}

// Bass01 is taken by foreign bytes, so the first run has to make up a name. The second run arrives
// at the same name and finds its own bytes there; a name from a counter or the clock would add
// another instrument each time.
TEST(FileSafety, MadeUpNamesComeFromTheBytesAndAReRunSharesThem) {
  TScratchDir dir;
  WriteFileBytes(dir.File("song.xm"), Fixtures().at("song.xm")());
  WriteFileText(dir.File("Bass01"), "someone else's instrument");
  const std::string name = MadeUpBassName(0);
  TRunResult first = RunProgram({"-y", "song.xm"}, dir.Path());
  EXPECT_EQ(first.ExitCode, 0) << first.Output;
  EXPECT_NE(first.Output.find(":: Saving DMI \"" + name + "\"... OK.\n"), std::string::npos) << first.Output;
  EXPECT_EQ(ReadFileBytes(dir.File(name)), kBassDMI);
  const std::map<std::string, std::string> afterFirst = Snapshot(dir.Path());
  TRunResult second = RunProgram({"-y", "song.xm"}, dir.Path());
  EXPECT_EQ(second.ExitCode, 0) << second.Output;
  EXPECT_NE(second.Output.find(":: Saving DMI \"" + name + "\"... unchanged.\n"), std::string::npos)
      << second.Output;
  // Compares names and bytes of the whole folder, so the song written again has to come out the
  // same too.
  EXPECT_EQ(Snapshot(dir.Path()), afterFirst) << "a re-run adds no instrument";

  RunScenarios({
      {"a made-up name held by other bytes gives way to the next",
       {"song.xm"},
       [&](const TScratchDir& d) {
         WriteFileText(d.File("Bass01"), "someone else's instrument");
         WriteFileText(d.File(name), "another one");
       },
       {"song.xm"},
       {"Warning: Instrument \"Bass01\" exists with other bytes, saved as \"" + MadeUpBassName(1) + "\".\n"},
       0,
       {}},
  });
}

// The DMI file the song's first instrument names, by its table.
TBytes FirstInstrumentOf(const TScratchDir& dir, const std::string& song) {
  // Goes through the song's own instrument table, as either run may have got Bass01. A song that
  // cannot be read or has no instruments yields no bytes, which equals neither expected DMI.
  TFileStream file(dir.File(song), TFileStream::TMode::OpenForReading);
  TDMMSong read;
  if (!ReadDMMSong(file, read) || read.Instruments.empty()) return {};
  return ReadFileBytes(dir.File("out/" + read.Instruments[0].Name()));
}

// The two modules hold different data under one sample name, so the runs compete for one file.
// Which one wins is a matter of timing, so the check is that each song leads to its own bytes,
// whatever the DMI is called.
TEST(FileSafety, ParallelRunsIntoOneFolderKeepTheirOwnInstruments) {
  const TBytes ownA = kBassDMI;
  const TBytes ownB = BuildDMI({5, 8363, 0, 0}, {5, 5, 5, 5, 5});
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    TScratchDir dir;
    fs::create_directory(dir.File("out"));
    WriteFileBytes(dir.File("a.xm"), Fixtures().at("song.xm")());
    WriteFileBytes(dir.File("b.xm"), Fixtures().at("b/song.xm")());
    // Both find Bass01 free; one of them takes it.
    auto a = std::async(std::launch::async, [&] { return RunProgram({"-o", "out/", "a.xm"}, dir.Path()); });
    // Without launch::async the library may put the run off until get(), and the two would follow
    // each other.
    auto b = std::async(std::launch::async, [&] { return RunProgram({"-o", "out/", "b.xm"}, dir.Path()); });
    const TRunResult ra = a.get();
    const TRunResult rb = b.get();
    ASSERT_EQ(ra.ExitCode, 0) << ra.Output;
    ASSERT_EQ(rb.ExitCode, 0) << rb.Output;
    EXPECT_EQ(FirstInstrumentOf(dir, "out/a.dmm"), ownA) << ra.Output << rb.Output;
    EXPECT_EQ(FirstInstrumentOf(dir, "out/b.dmm"), ownB) << ra.Output << rb.Output;
  }
}

// Two runs at once, each adding its song to music.wad.
std::pair<TRunResult, TRunResult> TwoArchiveRuns(const TScratchDir& dir, bool replace) {
  auto run = [&](const std::string& song) {
    std::vector<std::string> args = {"-w", "music.wad", song};
    if (replace) args.insert(args.begin(), "-y");
    return RunProgram(args, dir.Path());
  };
  auto a = std::async(std::launch::async, run, "a.xm");
  auto b = std::async(std::launch::async, run, "b.xm");
  // Waits for both runs before returning, which the lambda's references to dir and replace depend
  // on.
  return {a.get(), b.get()};
}

std::vector<bool> SongsIn(const TScratchDir& dir) {
  TWadFile wad(dir.File("music.wad"));
  // An archive that is not valid reads as holding neither song. The lumps are A and B because a
  // song is stored under its file name in capitals.
  return {wad.Valid && wad.FindLump("A") >= 0, wad.Valid && wad.FindLump("B") >= 0};
}

void MakeArchiveSongs(const TScratchDir& dir) {
  WriteFileBytes(dir.File("a.xm"), Fixtures().at("song.xm")());
  WriteFileBytes(dir.File("b.xm"), Fixtures().at("b/song.xm")());
}

// The archive exists from the start, so both runs have to update it. If one worked from a copy
// read before the other saved, its own save would drop the other's song.
TEST(FileSafety, ParallelUpdatesOfOneArchiveKeepBothSongs) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    TScratchDir dir;
    MakeArchiveSongs(dir);
    WriteFileBytes(dir.File("music.wad"), Fixtures().at("demo.wad")());
    auto [a, b] = TwoArchiveRuns(dir, true);
    ASSERT_EQ(a.ExitCode, 0) << a.Output;
    ASSERT_EQ(b.ExitCode, 0) << b.Output;
    EXPECT_EQ(SongsIn(dir), (std::vector<bool>{true, true})) << a.Output << b.Output;
    EXPECT_FALSE(FileExists(dir.File("music.wad.lock")));
  }
}

TEST(FileSafety, TwoRunsMakingOneNewArchive) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    {
      // With -y the later one adds its song to what the first one made.
      TScratchDir dir;
      MakeArchiveSongs(dir);
      auto [a, b] = TwoArchiveRuns(dir, true);
      ASSERT_EQ(a.ExitCode, 0) << a.Output;
      ASSERT_EQ(b.ExitCode, 0) << b.Output;
      EXPECT_EQ(SongsIn(dir), (std::vector<bool>{true, true})) << a.Output << b.Output;
    }
    {
      // Without, it is told the archive exists; the first one's stays whole.
      TScratchDir dir;
      MakeArchiveSongs(dir);
      auto [a, b] = TwoArchiveRuns(dir, false);
      // A sum of 1 means one run finished with 0 and the other gave up with 1.
      EXPECT_EQ(a.ExitCode + b.ExitCode, 1) << a.Output << b.Output;
      const TRunResult& refused = a.ExitCode != 0 ? a : b;
      EXPECT_NE(refused.Output.find("\"music.wad\" exists, add -y to update it!\n"), std::string::npos)
          << refused.Output;
      const std::vector<bool> songs = SongsIn(dir);
      // One song and not two: the refused run has added nothing. The next check ties the song to
      // the run that reported success.
      EXPECT_NE(songs[0], songs[1]) << a.Output << b.Output;
      EXPECT_EQ(songs[0], a.ExitCode == 0);
    }
  }
}

#ifndef _WIN32
// The conversion of demo.dmm would write demo.xm, which the command line names only as alias.xm,
// so comparing the names as given would miss it. The other output still follows the given name,
// alias.dmm.
TEST(FileSafety, AnInputReachedThroughALinkIsAnInputToo) {
  RunScenarios({
      {"a forward output that is an input by a link",
       {"demo.dmm", "KICK", "demo.xm"},
       [](const TScratchDir& dir) { fs::create_symlink("demo.xm", dir.File("alias.xm")); },
       {"-y", "demo.dmm", "alias.xm"},
       {"Error: \"demo.xm\" is an input of this run, it stays!\n",
        ":: Saving DMM to \"alias.dmm\"... OK.\n\n", ":: 1 of 2 conversions finished.\n"},
       1,
       {}},
  });
}

// The DMI is saved before the song, so when the song's name is refused Bass01 is already there and
// the message has to count it.
TEST(FileSafety, AFailedSongSaveSaysItsInstrumentsStay) {
  // 252 letters and the 4 characters of .dmm make 256, one more than the 255 that common file
  // systems allow in a name.
  const std::string longName = std::string(252, 's') + ".dmm";
  RunScenarios({
      {"a DMM name too long for the file system",
       {"song.xm"},
       {},
       {"-o", longName, "song.xm"},
       {":: Saving DMI \"Bass01\"... OK.\n",
        "Error: Couldn't save \"" + longName +
            "\" (file name too long)! Its 1 new instruments stay for a later run.\n"},
       1,
       {}},
  });
}

// A check that follows a dangling link finds no file and takes Bass01 for free; the write would
// then create the file at the far end, which Absent rules out. The expected text stops after DMIU
// since the digits depend on the DMI's bytes.
TEST(FileSafety, ADMINameThatExistsInAnyFormIsNotFree) {
  RunScenarios({
      {"a dangling link under a DMI's name is not written through",
       {"song.xm", "out/", "outside/"},
       [](const TScratchDir& dir) { fs::create_symlink("../outside/planted", dir.File("out/Bass01")); },
       {"-o", "out/", "song.xm"},
       {"Warning: Instrument \"Bass01\" exists with other bytes, saved as \"DMIU",
        ":: Saving DMM to \"out/song.dmm\"... OK.\n\n"},
       0,
       {},
       {"outside/planted"}},
      {"a link to a file of other bytes is not written through",
       {"song.xm", "KICK", "out/"},
       [](const TScratchDir& dir) { fs::create_symlink("../KICK", dir.File("out/Bass01")); },
       {"-o", "out/", "song.xm"},
       {"Warning: Instrument \"Bass01\" exists with other bytes, saved as \"DMIU",
        ":: Saving DMM to \"out/song.dmm\"... OK.\n\n"},
       0,
       {}},
  });
}
#endif

}  // namespace
