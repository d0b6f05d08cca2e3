// Backward conversions into a WAD archive (-w): what the archive holds, what
// the run says, and that the forward conversion reads it as the loose files.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "module/module.h"
#include "tests/support/dmm_builder.h"
#include "tests/support/module_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"
#include "wad/wad_file.h"

namespace {

namespace fs = std::filesystem;
using TByteVector = std::vector<uint8_t>;

// Converts modules and loose songs into WAD archives with -w, then reads the archives back through
// TWadFile to check their lumps. Most tests write modules with SaveModule, run the program in a
// scratch folder and compare its console text, the names in the archive's directory, and lump
// bytes with those of loose files made by a second run. Names are central: an instrument's lump is
// named by its sample name and slot, a song's by its DMM, and a clash gives either a made-up name
// or an error. Failed runs are checked for leaving the folder as it was.
struct TInstrumentSetup {
  int Slot;
  std::string SampleName;
  int Fill;  // every frame's value, so equal setups give equal DMIs
};

// One pattern with one note of instrument 1.
void SaveModule(const std::string& path, const std::vector<TInstrumentSetup>& instruments, int note = 49) {
  TXMModule module;
  module.NumChannels = 1;
  module.SongLength = 1;
  module.Patterns[0]->Resize(4, 1);
  // The cell always plays instrument 1. Changing only the note therefore gives another song with
  // the same DMIs, which the update test needs.
  module.Patterns[0]->SetNote(0, 0, MakeCell(note, 1, 0, 0, 0));
  for (const TInstrumentSetup& setup : instruments) {
    TSample& sample = AddSample(AddInstrument(module, setup.Slot), 0, 16);
    sample.Name = setup.SampleName;
    // A frame's value times 256 comes out as one byte of the DMI: fill 99 is stored as 25344 and
    // read back as 99 in the checks against BuildFilledDMI.
    for (int32_t& value : sample.Data) value = setup.Fill * 256;
  }
  ASSERT_TRUE(module.SaveToFile(path)) << path;
}

// Gives the names in directory order, repeats included, so comparing with a list checks order and
// count at once.
std::vector<std::string> LumpNames(const std::string& path) {
  TWadFile wad(path);
  std::vector<std::string> names;
  for (const TWadRecord& record : wad.Records) names.push_back(record.Name());
  return names;
}

// Gives the bytes of the named lump, or nothing if there is none. A check that compares two lumps
// should thus have one side known to hold data.
TByteVector Lump(const std::string& path, const std::string& name) {
  TWadFile wad(path);
  int32_t index = wad.FindLump(name);
  if (index < 0) return {};
  TByteVector bytes(wad.AvailableSize(index));
  wad.SetPosition(wad.Records[static_cast<size_t>(index)].LumpOffset);
  wad.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return bytes;
}

// Lists one level of the folder, without order. Comparing it with an exact set shows temporary
// files or loose output that a run left behind.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += a + " ";
  return joined;
}

// An XM with its module name and every instrument and sample name blanked:
// names are the one thing the archive may change (lump names, made-up
// names drawn anew, the 8-byte cut).
TByteVector WithoutNames(TByteVector xm) {
  // Reads past the end give 0 and blank() stops there, so a short file cannot make the walk below
  // leave the buffer.
  auto u16 = [&](size_t at) { return at + 1 < xm.size() ? size_t{xm[at]} | size_t{xm[at + 1]} << 8 : 0; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto blank = [&](size_t at, size_t width) {
    for (size_t i = at; i < at + width && i < xm.size(); ++i) xm[i] = 0;
  };
  blank(17, 20);
  // The header's size field at offset 60 counts from itself: a size of 276 puts the first pattern
  // at 336.
  size_t at = 60 + u32(60);
  const size_t patterns = u16(70), instruments = u16(72);
  // A pattern takes its header length plus the packed size stored at offset 7: 9 + 20 bytes move
  // on by 29.
  for (size_t p = 0; p < patterns && at < xm.size(); ++p) at += u32(at) + u16(at + 7);
  for (size_t i = 0; i < instruments && at < xm.size(); ++i) {
    blank(at + 4, 22);
    const size_t samples = u16(at + 27);
    // The size of the sample headers is read before the position moves past the instrument, and
    // only if there are samples, as the field has no use otherwise.
    const size_t headerSize = samples > 0 ? u32(at + 29) : 0;
    at += u32(at);
    // All sample headers of an instrument come before all its sample data. The lengths are summed
    // while the headers are walked, then skipped in one step to reach the next instrument.
    size_t data = 0;
    for (size_t s = 0; s < samples && at < xm.size(); ++s, at += headerSize) {
      blank(at + 18, 22);
      data += u32(at);
    }
    at += data;
  }
  return xm;
}

// Ten bytes, a song without patterns, orders or instruments; it serves where only the presence of
// a song lump matters.
const std::string kTinyDmm = std::string("DMM\0\0", 5) + std::string(5, '\0');

}  // namespace

// The run reports a song's instruments before the song, yet in the directory the song's lump
// stands first. The lump names are the sample name and the two-digit slot: "Bass" in slot 2 is
// Bass02.
TEST(WadOutput, NewArchiveHoldsEachSongThenItsInstruments) {
  TScratchDir dir;
  SaveModule(dir.File("a.xm"), {{1, "Piano", 10}, {2, "Bass", 20}});
  SaveModule(dir.File("b.xm"), {{1, "Drum", 30}});
  TRunResult run = RunProgram({"-w", "music.wad", "a.xm", "b.xm"}, dir.Path());
  EXPECT_EQ(
      run.Output,
      "\"-w\"\n\"a.xm\"\n\"b.xm\"\n"
      ":: Reading module: \"a.xm\"...\n:: Converting module to DMM...\n"
      ":: Adding DMI \"Piano01\"... OK.\n:: Adding DMI \"Bass02\"... OK.\n:: Adding DMM as \"A\"... OK.\n"
      ":: Reading module: \"b.xm\"...\n:: Converting module to DMM...\n"
      ":: Adding DMI \"Drum01\"... OK.\n:: Adding DMM as \"B\"... OK.\n"
      ":: Saving WAD \"music.wad\"... OK.\n\n:: 2 of 2 conversions finished.\n");
  EXPECT_EQ(run.ExitCode, 0);
  // The exact set shows that no loose DMM or DMI was written beside the archive.
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.xm", "b.xm", "music.wad"}));
  const TByteVector wad = ReadFileBytes(dir.File("music.wad"));
  EXPECT_EQ(std::string(wad.begin(), wad.begin() + 4), "PWAD");
  EXPECT_EQ(LumpNames(dir.File("music.wad")),
            (std::vector<std::string>{"A", "Piano01", "Bass02", "B", "Drum01"}));

  // The lumps are the loose files' bytes.
  TScratchDir loose;
  // The same module is converted in a folder of its own, as its loose files would upset the check
  // of the first folder.
  SaveModule(loose.File("a.xm"), {{1, "Piano", 10}, {2, "Bass", 20}});
  ASSERT_EQ(RunProgram({"a.xm"}, loose.Path()).ExitCode, 0);
  EXPECT_EQ(Lump(dir.File("music.wad"), "A"), ReadFileBytes(loose.File("a.dmm")));
  EXPECT_EQ(Lump(dir.File("music.wad"), "Bass02"), ReadFileBytes(loose.File("Bass02")));

  // The listing shows the songs of at least 80 bytes: B's one instrument
  // keeps it below.
  ASSERT_GE(Lump(dir.File("music.wad"), "A").size(), 80u);
  // The two size checks guard the listing check: B has to stay below 80 bytes, or its absence from
  // the list would prove nothing.
  ASSERT_LT(Lump(dir.File("music.wad"), "B").size(), 80u);
  TRunResult listing = RunProgram({"music.wad"}, dir.Path());
  EXPECT_EQ(listing.Output,
            "\"music.wad\"\nTo convert XM directly from WAD file, set -f <name> parameter.\n"
            "Valid DMM names found in \"music.wad\":\nA\n");
}

// The name is the file part of the path without its extension, in capitals, with other characters
// made into underscores and cut to eight. "Level-One.v2.dmm" gives "LEVEL_ON" and
// "long_song_name.xm" gives "LONG_SON". An -o that ends in a slash names no song, so the input's
// name is used.
TEST(WadOutput, SongNameComesFromTheDMMName) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Song;
  };
  const std::vector<TCase> cases = {
      {{"-w", "x.wad", "my tune.xm"}, "MY_TUNE"},
      {{"-w", "x.wad", "-o", "out/Level-One.v2.dmm", "my tune.xm"}, "LEVEL_ON"},
      {{"-w", "x.wad", "-o", "out/", "my tune.xm"}, "MY_TUNE"},
      {{"-w", "x.wad", "sub/long_song_name.xm"}, "LONG_SON"},
  };
  for (const TCase& c : cases) {
    TScratchDir dir;
    fs::create_directory(dir.File("out"));
    fs::create_directory(dir.File("sub"));
    // The last argument is the input, so each case creates the very module it converts.
    SaveModule(dir.File(c.Args.back()), {{1, "Piano", 10}});
    TRunResult run = RunProgram(c.Args, dir.Path());
    EXPECT_EQ(run.ExitCode, 0) << Joined(c.Args) << run.Output;
    EXPECT_NE(run.Output.find(":: Adding DMM as \"" + c.Song + "\"... OK.\n"), std::string::npos)
        << run.Output;
    EXPECT_EQ(LumpNames(dir.File("x.wad")), (std::vector<std::string>{c.Song, "Piano01"})) << Joined(c.Args);
    EXPECT_TRUE(fs::is_empty(dir.File("out"))) << "no loose file is written";
  }
}

// Both ".dmm" and ".xm" are extensions with nothing before them, which leaves no name for the
// lump. The error must end the run before an archive exists.
TEST(WadOutput, SongWithoutALumpNameIsRefused) {
  TScratchDir dir;
  SaveModule(dir.File("a.xm"), {{1, "Piano", 10}});
  SaveModule(dir.File(".xm"), {{1, "Piano", 10}});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-w", "x.wad", "-o", ".dmm", "a.xm"},
                                               std::vector<std::string>{"-w", "x.wad", ".xm"}}) {
    TRunResult run = RunProgram(args, dir.Path());
    EXPECT_NE(run.Output.find("...\nError: The song has no lump name, name its DMM with -o!\n"),
              std::string::npos)
        << Joined(args) << run.Output;
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_FALSE(FileExists(dir.File("x.wad")));
  }
}

// Goes through one archive's life: made, refused without -y, then updated. The update replaces
// song A where it stands in the directory, shares DMIs whose name and bytes are already there, and
// puts new lumps at the end.
TEST(WadOutput, UpdateReplacesASongAndAddsOneOnlyWithY) {
  TScratchDir dir;
  SaveModule(dir.File("a.xm"), {{1, "Piano", 10}, {2, "Bass", 20}});
  ASSERT_EQ(RunProgram({"-w", "game.wad", "a.xm"}, dir.Path()).ExitCode, 0);
  const TByteVector old = ReadFileBytes(dir.File("game.wad"));
  const TWadFile oldWad(old);

  // Note 61 instead of 49 changes the song alone, so its two instruments must be reported as
  // unchanged.
  SaveModule(dir.File("a.xm"), {{1, "Piano", 10}, {2, "Bass", 20}}, 61);  // new notes
  SaveModule(dir.File("c.xm"), {{1, "Piano", 10}, {2, "Lead", 40}});
  // Each conversion is refused by itself, after its reading line and before any converting, and
  // the summary still counts both.
  TRunResult refused = RunProgram({"-w", "game.wad", "a.xm", "c.xm"}, dir.Path());
  const std::string exists = "Error: \"game.wad\" exists, add -y to update it!\n";
  EXPECT_EQ(refused.Output, "\"-w\"\n\"a.xm\"\n\"c.xm\"\n:: Reading module: \"a.xm\"...\n" + exists +
                                ":: Reading module: \"c.xm\"...\n" + exists +
                                ":: 0 of 2 conversions finished.\n");
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir.File("game.wad")), old);

  TRunResult run = RunProgram({"-y", "-w", "game.wad", "a.xm", "c.xm"}, dir.Path());
  EXPECT_EQ(run.Output,
            "\"-y\"\n\"-w\"\n\"a.xm\"\n\"c.xm\"\n"
            ":: Reading module: \"a.xm\"...\n:: Converting module to DMM...\n"
            ":: Adding DMI \"Piano01\"... unchanged.\n:: Adding DMI \"Bass02\"... unchanged.\n"
            ":: Adding DMM as \"A\"... OK.\n"
            ":: Reading module: \"c.xm\"...\n:: Converting module to DMM...\n"
            ":: Adding DMI \"Piano01\"... unchanged.\n:: Adding DMI \"Lead02\"... OK.\n"
            ":: Adding DMM as \"C\"... OK.\n"
            ":: Saving WAD \"game.wad\"... OK.\n\n:: 2 of 2 conversions finished.\n");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.xm", "c.xm", "game.wad"}));

  const TByteVector updated = ReadFileBytes(dir.File("game.wad"));
  // The slices below reach up to the old directory's offset, so the new file must be longer than
  // that.
  ASSERT_GT(updated.size(), oldWad.DirectoryOffset);
  EXPECT_EQ(TByteVector(updated.begin(), updated.begin() + 4), TByteVector(old.begin(), old.begin() + 4));
  // Bytes 4 to 11, the lump count and directory offset, may change. Everything from 12 up to the
  // old directory must stay, so the new data of song A cannot have been written over the old.
  EXPECT_EQ(TByteVector(updated.begin() + 12, updated.begin() + oldWad.DirectoryOffset),
            TByteVector(old.begin() + 12, old.begin() + oldWad.DirectoryOffset));
  EXPECT_EQ(LumpNames(dir.File("game.wad")),
            (std::vector<std::string>{"A", "Piano01", "Bass02", "C", "Lead02"}));
  TScratchDir loose;
  SaveModule(loose.File("a.xm"), {{1, "Piano", 10}, {2, "Bass", 20}}, 61);
  ASSERT_EQ(RunProgram({"a.xm"}, loose.Path()).ExitCode, 0);
  EXPECT_EQ(Lump(dir.File("game.wad"), "A"), ReadFileBytes(loose.File("a.dmm")));
  // A and C come from modules with different notes; equal lumps would mean that one song was
  // stored under both names.
  EXPECT_NE(Lump(dir.File("game.wad"), "A"), Lump(dir.File("game.wad"), "C"));
}

TEST(WadOutput, InstrumentWithOtherBytesGetsAMadeUpNameTheSongUses) {
  struct TCase {
    const char* What;
    bool Update;  // the clash is with the old archive, else with the run's first song
  };
  // Both cases end with the same four lumps. In the first, Piano01 is already in the archive on
  // disk; in the second, it was added a moment before by the same run.
  for (const TCase& c : {TCase{"old archive", true}, TCase{"same run", false}}) {
    TScratchDir dir;
    SaveModule(dir.File("first.xm"), {{1, "Piano", 99}});
    SaveModule(dir.File("second.xm"), {{1, "Piano", 10}});
    std::vector<std::string> args = {"-w", "game.wad", "second.xm"};
    if (c.Update) {
      ASSERT_EQ(RunProgram({"-w", "game.wad", "first.xm"}, dir.Path()).ExitCode, 0);
      args.insert(args.begin(), "-y");
    } else {
      // Inserted before the last argument, so first.xm is converted first and gets the plain name,
      // and second.xm has to give way.
      args.insert(args.end() - 1, "first.xm");
    }
    TRunResult run = RunProgram(args, dir.Path());
    ASSERT_EQ(run.ExitCode, 0) << c.What << "\n" << run.Output;
    std::smatch made;
    // The made-up name has eight characters: DMIU, two digits that differ from run to run, and the
    // slot 01. The pattern captures it from the warning for the checks below.
    ASSERT_TRUE(
        std::regex_search(run.Output, made,
                          std::regex(":: Reading module: \"second.xm\"...\n:: Converting module to DMM...\n"
                                     "Warning: Instrument \"Piano01\" exists with other bytes, saved as "
                                     "\"(DMIU[0-9][0-9]01)\".\n:: Adding DMI \"DMIU[0-9][0-9]01\"... OK.\n")))
        << c.What << "\n"
        << run.Output;
    const std::string name = made[1];
    EXPECT_EQ(LumpNames(dir.File("game.wad")), (std::vector<std::string>{"FIRST", "Piano01", "SECOND", name}))
        << c.What;
    // The earlier instrument must keep its name and bytes, here 16 frames of 99, while the later
    // one is stored whole under the new name with 16 frames of 10.
    EXPECT_EQ(Lump(dir.File("game.wad"), "Piano01"), BuildFilledDMI({16, 8363, 0, 0}, 99)) << c.What;
    EXPECT_EQ(Lump(dir.File("game.wad"), name), BuildFilledDMI({16, 8363, 0, 0}, 10)) << c.What;

    // The song's table names the new lump: its forward conversion finds it.
    // (SECOND.xm would be second.xm where names are case-blind.)
    TRunResult forward = RunProgram({"-f", "SECOND", "-o", "back.xm", "game.wad"}, dir.Path());
    EXPECT_EQ(forward.ExitCode, 0) << forward.Output;
    EXPECT_EQ(forward.Output.find("Warning: Couldn't find instrument"), std::string::npos) << forward.Output;
  }
}

// A song never takes over a name already used in the run, whether by a song or an instrument.
// Names are compared after they are made into lump names, so "a.xm" and "sub/A.XM" clash.
TEST(WadOutput, SongNameUsedTwiceFailsTheLaterConversion) {
  struct TCase {
    std::vector<std::string> Inputs;
    std::string Song;
  };
  const std::vector<TCase> cases = {
      {{"a.xm", "sub/a.xm"}, "A"},
      {{"a.xm", "sub/A.XM"}, "A"},
      {{"kick.xm", "kick01.xm"}, "KICK01"},  // the name of the first song's instrument
  };
  for (const TCase& c : cases) {
    TScratchDir dir;
    fs::create_directory(dir.File("sub"));
    SaveModule(dir.File(c.Inputs[0]), {{1, "KICK", 10}});
    SaveModule(dir.File(c.Inputs[1]), {{1, "Snare", 20}});
    std::vector<std::string> args = {"-w", "out.wad"};
    args.insert(args.end(), c.Inputs.begin(), c.Inputs.end());
    TRunResult run = RunProgram(args, dir.Path());
    // The error follows the reading line directly, so the later song is dropped before its
    // conversion. The first song is still saved, although the exit status tells of the failure.
    EXPECT_NE(run.Output.find(":: Reading module: \"" + c.Inputs[1] + "\"...\nError: Song name \"" + c.Song +
                              "\" is used twice in \"out.wad\"!\n:: Saving WAD \"out.wad\"... OK.\n\n"
                              ":: 1 of 2 conversions finished.\n"),
              std::string::npos)
        << Joined(args) << run.Output;
    EXPECT_EQ(run.ExitCode, 1);
    std::vector<std::string> names = LumpNames(dir.File("out.wad"));
    // Just the first song and its KICK01 are there; a Snare01 would show that the refused song
    // left its instrument behind.
    EXPECT_EQ(names.size(), 2u) << Joined(args);
    EXPECT_EQ(names.back(), "KICK01");
  }
}

TEST(WadOutput, LongInstrumentNamesAreCutBeforeTheyAreMadeUnique) {
  TScratchDir dir;
  // The slot number is kept whole and the name is cut to make room within eight characters:
  // "Strings" in slot 99 gives "String99", in slot 100 "Strin100". "Abcde1" in slot 10 gives
  // "Abcde110", and so does "Abcdef" in slot 110, which therefore needs a made-up name.
  SaveModule(dir.File("big.xm"), {{1, "Piano", 1},
                                  {10, "Abcde1", 2},
                                  {99, "Strings", 3},
                                  {100, "Strings", 4},
                                  {110, "Abcdef", 5},  // "Abcde110" once cut: slot 10's name
                                  {150, "", 6}});
  TRunResult run = RunProgram({"-w", "big.wad", "big.xm"}, dir.Path());
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  std::vector<std::string> names = LumpNames(dir.File("big.wad"));
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"BIG", "Piano01", "Abcde110", "String99", "Strin100"}));
  // A three-digit slot leaves room for a single digit after DMIU. Slot 150 gets such a name as
  // well, because its sample has none.
  EXPECT_TRUE(std::regex_match(names[5], std::regex("DMIU[0-9]110"))) << names[5];
  EXPECT_TRUE(std::regex_match(names[6], std::regex("DMIU[0-9]150"))) << names[6];
  // Starts at 1 because the first name is the song's own.
  for (size_t i = 1; i < names.size(); ++i) {
    EXPECT_NE(run.Output.find(":: Adding DMI \"" + names[i] + "\"... OK.\n"), std::string::npos) << names[i];
    // A DMI here is an 8-byte header and 16 frames of one byte, 24 in all.
    EXPECT_EQ(Lump(dir.File("big.wad"), names[i]).size(), 8u + 16u) << names[i];
  }
  // Every name in the song's table is a lump of the archive. (BIG.xm would
  // be big.xm where names are case-blind.)
  TRunResult forward = RunProgram({"-f", "BIG", "-o", "back.xm", "big.wad"}, dir.Path());
  EXPECT_EQ(forward.ExitCode, 0) << forward.Output;
  EXPECT_EQ(forward.Output.find("Warning: Couldn't find instrument"), std::string::npos) << forward.Output;
}

// The archive's path is checked after the reading line but before converting. Replacing the input
// and naming a folder are reported ahead of the missing -y, and an existing archive is opened and
// checked only once -y is given.
TEST(WadOutput, ArchiveIsCheckedWhereTheSongWouldBe) {
  TScratchDir dir;
  SaveModule(dir.File("a.xm"), {{1, "Piano", 10}});
  fs::create_directory(dir.File("folder"));
  WriteFileText(dir.File("text.wad"), "not an archive");
  TByteVector cut = BuildWad({{"SONG", TByteVector(100, 1)}}, "PWAD");
  cut.resize(cut.size() - 1);  // the directory's last byte is missing
  WriteFileBytes(dir.File("cut.wad"), cut);
  TByteVector lumpOut = BuildWad({{"SONG", TByteVector(100, 1)}}, "IWAD");
  // Overwrites the size in the lump's directory record: 1000 bytes where the file holds 100, so
  // the lump runs past the end of the file.
  PutU32(lumpOut.data() + WadRecordAt(lumpOut, 0) + 4, 1000);
  WriteFileBytes(dir.File("lump.wad"), lumpOut);
  struct TCase {
    std::vector<std::string> Args;
    std::string Error;
  };
  const std::string invalid = "Error: Invalid WAD file: \"";
  const std::vector<TCase> cases = {
      {{"-w", "a.xm", "a.xm"}, "Error: Output file \"a.xm\" would replace the input!\n"},
      {{"-y", "-w", "./a.xm", "a.xm"}, "Error: Output file \"./a.xm\" would replace the input!\n"},
      {{"-w", "folder", "a.xm"}, "Error: Couldn't save \"folder\" (is a folder)!\n"},
      {{"-y", "-w", "folder/", "a.xm"}, "Error: Couldn't save \"folder/\" (is a folder)!\n"},
      {{"-w", "text.wad", "a.xm"}, "Error: \"text.wad\" exists, add -y to update it!\n"},
      {{"-y", "-w", "text.wad", "a.xm"}, invalid + "text.wad\".\n"},
      {{"-y", "-w", "cut.wad", "a.xm"}, invalid + "cut.wad\".\n"},
      {{"-y", "-w", "lump.wad", "a.xm"}, invalid + "lump.wad\".\n"},
  };
  for (const TCase& c : cases) {
    TRunResult run = RunProgram(c.Args, dir.Path());
    std::string echo;
    for (const std::string& a : c.Args)
      if (&a != &c.Args[c.Args.size() - 2]) echo += "\"" + a + "\"\n";
    // Compared in full: no converting or saving line may come before the error.
    EXPECT_EQ(run.Output, echo + ":: Reading module: \"a.xm\"...\n" + c.Error) << Joined(c.Args);
    EXPECT_EQ(run.ExitCode, 1) << Joined(c.Args);
  }
  // All cases ran in this one folder, so the exact set shows that none of them made or removed a
  // file.
  EXPECT_EQ(Entries(dir.Path()),
            (std::set<std::string>{"a.xm", "cut.wad", "folder", "lump.wad", "text.wad"}));
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
  EXPECT_EQ(ReadFileBytes(dir.File("cut.wad")), cut);
  EXPECT_EQ(ReadFileBytes(dir.File("lump.wad")), lumpOut);
}

// The unreadable module fails after its reading line, the missing one without such a line. With no
// song gathered there is no saving step, and the folder keeps only what it had.
TEST(WadOutput, RunWhoseConversionsAllFailWritesNothing) {
  TScratchDir dir;
  WriteFileText(dir.File("bad.xm"), "not a module");
  TRunResult run = RunProgram({"-w", "out.wad", "bad.xm", "missing.xm"}, dir.Path());
  EXPECT_EQ(run.Output,
            "\"-w\"\n\"bad.xm\"\n\"missing.xm\"\n:: Reading module: \"bad.xm\"...\n"
            "Error: Couldn't load \"bad.xm\" (not a module this program reads)!\n"
            "Error: File \"missing.xm\" not found!\n:: 0 of 2 conversions finished.\n");
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"bad.xm"}));
}

TEST(WadOutput, LumpInputsAndListingsWarnThatTheArchiveOptionDoesNothing) {
  TScratchDir dir;
  WriteFileBytes(dir.File("music.wad"), BuildWad({}, "PWAD"));
  WriteFileBytes(dir.File("songs.wad"), BuildWad({{"SONG", TByteVector(kTinyDmm.begin(), kTinyDmm.end())}}));
  const std::string warning = "Warning: Option \"-w\" has no effect on a forward conversion.\n";
  // The order of the warnings is not that of the arguments: -w is given first, yet its warning
  // follows the one for -p.
  TRunResult lump = RunProgram({"-w", "x.wad", "-p", "-f", "SONG", "-o", "lump.xm", "songs.wad"}, dir.Path());
  EXPECT_NE(lump.Output.find("\"-o\"\n\"songs.wad\"\nWarning: Option \"-p\" has no effect on a forward "
                             "conversion.\n" +
                             warning + ":: Reading DMM from WAD: \"SONG\"...\n"),
            std::string::npos)
      << lump.Output;
  EXPECT_TRUE(FileExists(dir.File("lump.xm")));
  TRunResult listing = RunProgram({"-w", "x.wad", "music.wad"}, dir.Path());
  EXPECT_EQ(listing.Output, "\"-w\"\n\"music.wad\"\n" + warning +
                                "To convert XM directly from WAD file, set -f <name> parameter.\n"
                                "Valid DMM names found in \"music.wad\":\n");
  // The archive named by -w must not appear, not even empty, since nothing was converted backward.
  EXPECT_FALSE(FileExists(dir.File("x.wad")));
}

TEST(WadOutput, LooseSongGoesIntoTheArchiveWithTheInstrumentsItFinds) {
  using namespace dmmtest;
  TScratchDir dir;
  TTrack track;
  // The ten notes go through the instrument numbers 1, 2, 3 and 4 in turn, so the song really
  // plays several entries of its table.
  for (uint8_t k = 0; k < 10; ++k)
    track.push_back(Note(static_cast<uint8_t>(24 + k), static_cast<uint8_t>(1 + k % 4), 127, 8));
  // A name no lump holds (9 bytes), a name the table gives twice, an empty entry.
  const std::vector<std::string> table = {"BASS", "LONGDRUMS", "BASS", "", "PAD"};
  const TDMMSong song = MakeSong({PatternWords({track})}, {0}, table);
  const TByteVector songBytes = DMMFileBytes(song);
  WriteFileBytes(dir.File("song.dmm"), songBytes);
  // The instruments lie in two places, beside the song and in its dmi folder, and all of them must
  // be found there.
  WriteFileBytes(dir.File("BASS"), BuildFilledDMI({64, 8363, 0, 0}, 3));
  fs::create_directory(dir.File("dmi"));
  WriteFileBytes(dir.File("dmi/LONGDRUMS"), BuildFilledDMI({64, 11025, 0, 0}, 5));
  WriteFileBytes(dir.File("PAD"), BuildFilledDMI({64, 22050, 8, 40}, 7));
  // Taken before the first run so that the later comparison allows music.wad as the only new file.
  const std::set<std::string> before = Entries(dir.Path());

  TRunResult added = RunProgram({"-w", "music.wad", "song.dmm"}, dir.Path());
  EXPECT_EQ(added.ExitCode, 0) << added.Output;
  // Five table entries give three DMIs: the second BASS shares the first one's lump and the empty
  // entry adds none. LONGDRUMS has nine letters and stands second in the table, hence the made-up
  // name ending in 02. It is reported with the warning for other bytes although no such lump
  // exists.
  const std::regex expected(
      "\"-w\"\n\"song.dmm\"\n:: Reading DMM: \"song.dmm\"...\n:: Adding DMI \"BASS\"... OK.\n"
      "Warning: Instrument \"LONGDRUMS\" exists with other bytes, saved as \"(DMIU[0-9]{2}02)\".\n"
      ":: Adding DMI \"DMIU[0-9]{2}02\"... OK.\n:: Adding DMI \"PAD\"... OK.\n"
      ":: Adding DMM as \"SONG\"... OK.\n:: Saving WAD \"music.wad\"... OK.\n\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(added.Output, match, expected)) << added.Output;
  const std::string madeUp = match[1];
  EXPECT_EQ(LumpNames(dir.File("music.wad")), (std::vector<std::string>{"SONG", "BASS", madeUp, "PAD"}));
  // Only the entry whose name had to change is rewritten; the DMIs are the files.
  TDMMSong renamed = song;
  // The expected lump is the original song with just this one name exchanged, so any other change
  // to its bytes fails the test.
  renamed.Instruments[1].SetName(madeUp);
  EXPECT_EQ(Lump(dir.File("music.wad"), "SONG"), DMMFileBytes(renamed));
  EXPECT_EQ(Lump(dir.File("music.wad"), madeUp), ReadFileBytes(dir.File("dmi/LONGDRUMS")));
  EXPECT_EQ(Lump(dir.File("music.wad"), "PAD"), ReadFileBytes(dir.File("PAD")));
  std::set<std::string> after = before;
  after.insert("music.wad");
  EXPECT_EQ(Entries(dir.Path()), after);  // no XM

  // The archive's song plays as the loose one.
  TRunResult fromWad = RunProgram({"-f", "SONG", "music.wad"}, dir.Path());
  EXPECT_EQ(fromWad.Output.find("Couldn't find instrument"), std::string::npos) << fromWad.Output;
  // Another name than SONG.xm: names are case-blind on Windows.
  ASSERT_EQ(RunProgram({"-o", "loose.xm", "song.dmm"}, dir.Path()).ExitCode, 0);
  // The two modules may differ in their names, as one run reads the made-up lump name and the
  // other LONGDRUMS. Notes and samples must agree.
  EXPECT_EQ(WithoutNames(ReadFileBytes(dir.File("SONG.xm"))),
            WithoutNames(ReadFileBytes(dir.File("loose.xm"))));

  // An update only with -y, the lump named by -o; equal DMIs are shared.
  TRunResult again = RunProgram({"-w", "music.wad", "-o", "TITLE.dmm", "song.dmm"}, dir.Path());
  EXPECT_EQ(again.Output,
            "\"-w\"\n\"-o\"\n\"song.dmm\"\n:: Reading DMM: \"song.dmm\"...\n"
            "Error: \"music.wad\" exists, add -y to update it!\n");
  EXPECT_EQ(again.ExitCode, 1);
  TRunResult update = RunProgram({"-y", "-w", "music.wad", "-o", "TITLE.dmm", "song.dmm"}, dir.Path());
  EXPECT_EQ(update.ExitCode, 0) << update.Output;
  EXPECT_NE(update.Output.find(":: Adding DMI \"BASS\"... unchanged.\n"), std::string::npos) << update.Output;
  EXPECT_NE(update.Output.find(":: Adding DMM as \"TITLE\"... OK.\n"), std::string::npos) << update.Output;
  // TITLE; the long name's made-up lump is found again by its bytes and shared.
  EXPECT_EQ(LumpNames(dir.File("music.wad")).size(), 5u);

  // A missing instrument keeps the song out, and a run of it alone writes nothing.
  fs::remove(dir.File("PAD"));
  // Read after the instrument is removed and before the run, as the update must leave the archive
  // exactly in this state.
  const TByteVector archive = ReadFileBytes(dir.File("music.wad"));
  TRunResult missing = RunProgram({"-y", "-w", "music.wad", "-o", "OTHER.dmm", "song.dmm"}, dir.Path());
  // No DMI is reported as added before the error, although BASS and LONGDRUMS can still be found:
  // the song goes in whole or not at all.
  EXPECT_EQ(missing.Output,
            "\"-y\"\n\"-w\"\n\"-o\"\n\"song.dmm\"\n:: Reading DMM: \"song.dmm\"...\n"
            "Error: Instrument \"PAD\" of \"song.dmm\" not found, the song is not added!\n");
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(ReadFileBytes(dir.File("music.wad")), archive);
}

TEST(WadOutput, AsPlayedConversionGoesIntoTheArchiveToo) {
  TScratchDir dir;
  // Pattern 1 plays first and sets speed 3: played and as-is conversions differ.
  TXMModule module;
  module.NumChannels = 1;
  AddSample(AddInstrument(module, 1), 0, 16).Name = "Piano";
  for (int p = 0; p < 2; ++p) module.Patterns[static_cast<size_t>(p)]->Resize(4, 1);
  // The last two values of the cell set speed 3. As played, both patterns keep it and take 24
  // ticks; converted in slot order, pattern 0 runs at speed 6 and the sum is 36, hence the 50% in
  // the warning.
  module.Patterns[1]->SetNote(0, 0, MakeCell(49, 1, 0, 15, 3));
  module.SongLength = 2;
  module.Orders[0] = 1;
  module.Orders[1] = 0;
  ASSERT_TRUE(module.SaveToFile(dir.File("song.xm")));
  ASSERT_EQ(RunProgram({"-o", "played.dmm", "song.xm"}, dir.Path()).ExitCode, 0);
  ASSERT_EQ(RunProgram({"-s", "-o", "as_is.dmm", "song.xm"}, dir.Path()).ExitCode, 0);
  // The archive checks compare with these two loose songs and could not tell the conversions apart
  // if they were equal.
  ASSERT_NE(ReadFileBytes(dir.File("played.dmm")), ReadFileBytes(dir.File("as_is.dmm")));

  TRunResult played = RunProgram({"-w", "played.wad", "song.xm"}, dir.Path());
  EXPECT_EQ(played.ExitCode, 0) << played.Output;
  EXPECT_EQ(Lump(dir.File("played.wad"), "SONG"), ReadFileBytes(dir.File("played.dmm")));
  TRunResult asIs = RunProgram({"-s", "-w", "as_is.wad", "song.xm"}, dir.Path());
  // The hint must stand between converting and the first added DMI, the same place as in a run
  // that writes loose files.
  EXPECT_NE(
      asIs.Output.find(":: Converting module to DMM...\nWarning: The DMM plays 50% longer than the module; "
                       "without -s it is converted as played.\n:: Adding DMI \"Piano01\"... OK.\n"),
      std::string::npos)
      << asIs.Output;
  EXPECT_EQ(Lump(dir.File("as_is.wad"), "SONG"), ReadFileBytes(dir.File("as_is.dmm")));
}

TEST(WadOutput, FailedSaveLeavesNoPartialArchiveAndKeepsTheOldOne) {
  if (!kChildFileSizeLimits) GTEST_SKIP() << "this system cannot limit a child's file sizes";
  TScratchDir dir;
  SaveModule(dir.File("a.xm"), {{1, "Piano", 10}});
  const std::string tail =
      ":: Saving WAD \"out.wad\"...\nError: Couldn't save \"out.wad\" (file too large)!\n";
  // The last argument limits the size of files the child may write. 64 bytes cannot hold this
  // archive, so the save itself fails.
  TRunResult fresh = RunProgram({"-w", "out.wad", "a.xm"}, dir.Path(), 64);
  EXPECT_EQ(fresh.ExitCode, 1);
  // Keeps the subtraction below from wrapping round when the output is shorter than the expected
  // end.
  ASSERT_GE(fresh.Output.size(), tail.size());
  EXPECT_EQ(fresh.Output.substr(fresh.Output.size() - tail.size()), tail);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.xm"}));

  ASSERT_EQ(RunProgram({"-w", "out.wad", "a.xm"}, dir.Path()).ExitCode, 0);
  const TByteVector old = ReadFileBytes(dir.File("out.wad"));
  SaveModule(dir.File("b.xm"), {{1, "Bass", 20}});
  // 20 bytes above the old size leave room to begin the update but not to finish it: the two added
  // lumps need 32 bytes for their directory records alone.
  TRunResult update = RunProgram({"-y", "-w", "out.wad", "b.xm"}, dir.Path(), old.size() + 20);
  EXPECT_EQ(update.ExitCode, 1);
  ASSERT_GE(update.Output.size(), tail.size());
  EXPECT_EQ(update.Output.substr(update.Output.size() - tail.size()), tail);
  // The failure must leave the old archive byte for byte, and the set below shows that no partial
  // file stays beside it.
  EXPECT_EQ(ReadFileBytes(dir.File("out.wad")), old);
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.xm", "b.xm", "out.wad"}));
}

// For each module of the corpus, goes two ways to an XM, once through a loose DMM and once through
// an archive, and expects the same result but for the names.
TEST(WadOutputCorpus, ForwardFromTheArchiveGivesTheLooseSongsModule) {
  std::vector<std::string> files = CorpusFiles("good");
  if (files.empty()) GTEST_SKIP() << NoCorpusReason();
  for (const std::string& path : files) {
    TScratchDir dir;
    fs::create_directory(dir.File("loose"));
    // The loose song and its converted module stay in their own folder, apart from the SONG.xm
    // that the archive gives.
    TRunResult backward = RunProgram({"-o", "loose/song.dmm", path}, dir.Path());
    ASSERT_EQ(backward.ExitCode, 0) << path << "\n" << backward.Output;
    ASSERT_EQ(RunProgram({"loose/song.dmm"}, dir.Path()).ExitCode, 0) << path;

    // With -w the name after -o only names the lump, SONG.
    TRunResult into = RunProgram({"-o", "song.dmm", "-w", "music.wad", path}, dir.Path());
    ASSERT_EQ(into.ExitCode, 0) << path << "\n" << into.Output;
    // The listing leaves out lumps too small for a DMM header; a song of few
    // notes played once can be smaller.
    if (Lump(dir.File("music.wad"), "SONG").size() >= 80) {
      TRunResult listing = RunProgram({"music.wad"}, dir.Path());
      // The name must follow the heading's colon directly, so SONG is the first entry of the list.
      EXPECT_NE(listing.Output.find(":\nSONG\n"), std::string::npos) << path << "\n" << listing.Output;
    }
    TRunResult forward = RunProgram({"-f", "SONG", "music.wad"}, dir.Path());
    ASSERT_EQ(forward.ExitCode, 0) << path << "\n" << forward.Output;
    EXPECT_EQ(WithoutNames(ReadFileBytes(dir.File("SONG.xm"))),
              WithoutNames(ReadFileBytes(dir.File("loose/song.xm"))))
        << path;
  }
}
