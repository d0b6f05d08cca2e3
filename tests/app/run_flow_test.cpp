// The run flow as a user sees it: echo lines, the checks in their order,
// their messages and exit statuses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "module/module.h"
#include "tests/support/module_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"
#include "tests/support/xm_builder.h"

namespace {

// Runs the program in scratch folders and compares its console text and exit status with what a
// user should see. Most tests write small input files, run one or more command lines in that
// folder and compare either the whole output or its beginning, so the order of echo lines,
// warnings and errors is part of what is checked. Cases that share a folder also share the files
// left by earlier runs. This constant is a ten-byte song with nothing in it; the explicit lengths
// keep the zero bytes, at which a plain literal would end.
const std::string kTinyDmm = std::string("DMM\0\0", 5) + std::string(3, '\0') + std::string(2, '\0');

// One command line with its expected result. The output is compared in full, so an extra or a
// missing warning fails the case.
struct Case {
  std::vector<std::string> args;
  std::string output;  // the whole console output
  int exitCode;
};

// Runs the cases one after another in the same folder, so a file that one case writes is there for
// the next. The joined arguments only label a failure, and EXPECT lets the remaining cases run.
void ExpectRuns(const std::vector<Case>& cases, const TScratchDir& dir) {
  for (const auto& c : cases) {
    TRunResult r = RunProgram(c.args, dir.Path());
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.Output, c.output) << joined;
    EXPECT_EQ(r.ExitCode, c.exitCode) << joined;
  }
}

}  // namespace

TEST(RunFlow, NoArgumentsPrintsUsageOnly) {
  TScratchDir dir;
  TRunResult r = RunProgram({}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // line is left open.
  EXPECT_EQ(r.Output.rfind("\ntuvero v1.4.1 [21 Dec 2013] by ", 0), 0u);
  EXPECT_NE(r.Output.find("Backward conversion: tuvero [-o <file>|<folder/>] [-y] [-p|-s] [-w <file.wad>]\n"
                          "                            <song.xm>|<song.mod>|<song.s3m>|<song.it> ...\n"),
            std::string::npos);
  EXPECT_NE(
      r.Output.find("  -y   Replace output files that already exist.\n"
                    "  -p   Convert a module as it is played (the default).\n"
                    "  -s   Convert a module pattern by pattern (rows rounded to whole ticks).\n"
                    "  -w   Write the songs and their instruments into a WAD archive (an existing one only "
                    "with -y).\n"
                    "  -h   Show this text.\n"),
      std::string::npos);
  EXPECT_NE(r.Output.find("      next to the program, and in a dmi folder of either.\n"), std::string::npos);
}

// The echo shows each argument in quotes but leaves out the value of a known option: "-q 0
// song.dmm" echoes "-q" and "song.dmm". "-Q" is unknown, so its "8" is taken as an argument of its
// own and echoed. With both -q and -r out of range only the -q error appears, and in a backward
// run a bad -q is just an option without effect.
TEST(RunFlow, ChecksComeInOrderWithTheirMessages) {
  TScratchDir dir;
  WriteFileBytes(dir.File("song.dmm"), std::vector<uint8_t>(kTinyDmm.begin(), kTinyDmm.end()));
  WriteFileText(dir.File("bad.dmm"), std::string("DMM\0\1", 5));
  WriteFileText(dir.File("short.dmm"), std::string("DMM\0", 4));
  WriteFileText(dir.File("bad.xm"), "not a module");
  // Twelve bytes without a WAD signature. The archive is refused whether -f stands before it,
  // after it or is not given.
  WriteFileText(dir.File("x.wad"), "JUNKJUNKJUNK");
  const std::string help = "Run tuvero -h for the options.\n";
  const std::string q = "Error: Invalid quantization value, should be 1 <= Q <= 31.\n";
  const std::string r = "Error: Invalid max rows value, should be 1 <= R <= 1024.\n";
  ExpectRuns(
      {
          {{"-m"}, "\"-m\"\nError: File \"\" not found!\n" + help, 1},
          {{"missing.dmm"}, "\"missing.dmm\"\nError: File \"missing.dmm\" not found!\n", 1},
          {{"-Q", "8"}, "\"-Q\"\n\"8\"\nError: Unknown option \"-Q\"!\n" + help, 1},
          {{"song.dmm", "-q"}, "\"song.dmm\"\n\"-q\"\nError: Option \"-q\" needs a value!\n" + help, 1},
          {{"-q", "0", "song.dmm"}, "\"-q\"\n\"song.dmm\"\n" + q, 1},
          {{"-q", "32", "song.dmm"}, "\"-q\"\n\"song.dmm\"\n" + q, 1},
          {{"-q", "-1", "-r", "0", "song.dmm"}, "\"-q\"\n\"-r\"\n\"song.dmm\"\n" + q, 1},
          {{"-r", "0", "song.dmm"}, "\"-r\"\n\"song.dmm\"\n" + r, 1},
          {{"-r", "1025", "song.dmm"}, "\"-r\"\n\"song.dmm\"\n" + r, 1},
          {{"-q", "99", "bad.xm"},
           "\"-q\"\n\"bad.xm\"\n:: Reading module: \"bad.xm\"...\nWarning: Option \"-q\" has no effect on a "
           "backward conversion.\nError: Couldn't load \"bad.xm\" (not a module this program reads)!\n",
           1},
          // bad.xm is there: -y lets the run get as far as the song.
          {{"-y", "bad.dmm"},
           "\"-y\"\n\"bad.dmm\"\n:: Reading DMM: \"bad.dmm\"...\nError: \"bad.dmm\" is not a DMM song!\n",
           1},
          {{"short.dmm"},
           "\"short.dmm\"\n:: Reading DMM: \"short.dmm\"...\nError: \"short.dmm\" is not a DMM song!\n",
           1},
          {{"x.wad"}, "\"x.wad\"\nError: Invalid WAD file: \"x.wad\".\n", 1},
          {{"-f", "SONG", "x.wad"}, "\"-f\"\n\"x.wad\"\nError: Invalid WAD file: \"x.wad\".\n", 1},
          {{"x.wad", "-f", "SONG"}, "\"x.wad\"\n\"-f\"\nError: Invalid WAD file: \"x.wad\".\n", 1},
          {{"-f", "SONG"},
           "\"-f\"\nError: File \"kalvar.wad\" not found (the archive -f reads when no WAD is given)!\n",
           1},
      },
      dir);
  EXPECT_FALSE(FileExists(dir.File("bad.xm.dmm")));
  EXPECT_FALSE(FileExists(dir.File("bad.dmm.xm")));
}

TEST(RunFlow, ForwardInputsThatAreNoSongSayWhatTheyAre) {
  TScratchDir dir;
  // Four words are eight bytes of sample data, the eight that end the module built below.
  TModSampleFields sample;
  sample.LengthWords = 4;
  TBytes mod;
  AppendModHeader(mod, "M.K.", {sample}, 1, 0, {0});
  // One empty pattern takes 64 rows x 4 channels x 4 bytes = 1024 zeros, and the sample's eight
  // bytes follow. The module is complete, so it can be recognised by loading it.
  mod.Zeros(1024).Raw({1, 2, 3, 4, 5, 6, 7, 8});
  TXMModule module;
  module.NumChannels = 1;
  module.SongLength = 1;
  // Saved without an extension, so the run takes it for a DMM and has to find out from the bytes
  // that it is an XM module.
  ASSERT_TRUE(module.SaveToFile(dir.File("song")));
  WriteFileBytes(dir.File("tune.dmm"), mod.Data);
  WriteFileText(dir.File("notes.txt"), "Not much of a song, this.\n");
  WriteFileBytes(dir.File("game.wad"), BuildWad({{"TEXT", std::vector<uint8_t>(100, 'x')}}));
  const std::string reading = ":: Reading DMM: \"";
  ExpectRuns(
      {
          {{"song"},
           "\"song\"\n" + reading +
               "song\"...\nError: \"song\" is not a DMM song but an XM module, name it .xm to convert it "
               "back!\n",
           1},
          {{"tune.dmm"},
           "\"tune.dmm\"\n" + reading +
               "tune.dmm\"...\nError: \"tune.dmm\" is not a DMM song but a MOD module, name it .mod to "
               "convert it back!\n",
           1},
          // The MOD probe takes nearly any file: only a load names a format.
          {{"notes.txt"},
           "\"notes.txt\"\n" + reading + "notes.txt\"...\nError: \"notes.txt\" is not a DMM song!\n",
           1},
          {{"-f", "TEXT", "game.wad"},
           "\"-f\"\n\"game.wad\"\n:: Reading DMM from WAD: \"TEXT\"...\nError: Lump \"TEXT\" of \"game.wad\" "
           "is "
           "not a DMM song!\n",
           1},
      },
      dir);
  // Known module formats not read here are refused before anything is read.
  for (const char* name :
       {"a.mtm", "a.669", "a.med", "a.okt", "a.stm", "a.far", "a.ult", "a.mptm", "a.xrns", "B.MTM"}) {
    // The bytes are a loadable MOD, so the refusal can come only from the extension; B.MTM shows
    // that its case does not matter. The expected text has no "Reading" line.
    WriteFileBytes(dir.File(name), mod.Data);
    ExpectRuns({{{name, "-m"},
                 "\"" + std::string(name) + "\"\n\"-m\"\nError: \"" + name +
                     "\" is a module format this program does not read!\n",
                 1}},
               dir);
  }
  EXPECT_FALSE(FileExists(dir.File("song.xm")));
  EXPECT_FALSE(FileExists(dir.File("a.xm")));
}

// The places searched are listed after the first missing instrument only; the second warning
// follows without them. The song in a folder names that folder in the list, the song in an archive
// names the archive.
TEST(RunFlow, InstrumentsNotFoundSayOnceWhereTheyWereLookedFor) {
  TScratchDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  // Two instruments, neither there.
  std::vector<uint8_t> song = {'D', 'M', 'M', 0, 0, 0, 0, 0, 0, 2};
  // Each table entry is 16 bytes: one zero byte, then the name padded with zeros to 15. "BASS"
  // gives 0, four letters and 11 zeros, so the two entries bring the ten header bytes to 42.
  for (const char* name : {"BASS", "DRUM"}) {
    song.push_back(0);
    for (size_t i = 0; i < 15; ++i) song.push_back(i < std::strlen(name) ? static_cast<uint8_t>(name[i]) : 0);
  }
  WriteFileBytes(dir.File("sub/song.dmm"), song);
  // The same song bytes become a lump, so the two runs differ only in where the song comes from.
  WriteFileBytes(dir.File("game.wad"), BuildWad({{"SONG", song}}));
  const std::string bass = "Warning: Couldn't find instrument \"BASS\".\n";
  const std::string drum = "Warning: Couldn't find instrument \"DRUM\".\n";
  TRunResult loose = RunProgram({"sub/song.dmm", "-o", "a.xm"}, dir.Path());
  EXPECT_NE(loose.Output.find(":: Reading instruments...\n" + bass + InstrumentSearchLine("sub/") + drum +
                              "Warning: No instrument was found"),
            std::string::npos)
      << loose.Output;
  TRunResult lump = RunProgram({"-f", "SONG", "game.wad"}, dir.Path());
  EXPECT_NE(lump.Output.find(bass + InstrumentSearchLine("", "game.wad") + drum), std::string::npos)
      << lump.Output;
}

TEST(RunFlow, RowsAbove256WarnAndGoOn) {
  TScratchDir dir;
  WriteFileBytes(dir.File("song.dmm"), std::vector<uint8_t>(kTinyDmm.begin(), kTinyDmm.end()));
  // 257 is above the 256 that warns but within the limit of 1024, and 31 is the highest
  // quantization value accepted, so neither option stops the run.
  TRunResult r = RunProgram({"-r", "257", "-q", "31", "song.dmm", "-o", "out.xm"}, dir.Path());
  // A find result of 0 means that the output starts with this text, which puts the warning after
  // the echo and before the song is read.
  EXPECT_EQ(
      r.Output.find("\"-r\"\n\"-q\"\n\"song.dmm\"\n\"-o\"\nWarning: Rows value > 256, non-standard, some "
                    "players WILL glitch!\n:: Reading DMM: \"song.dmm\"...\n"),
      0u)
      << r.Output;
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(FileExists(dir.File("out.xm")));
}

TEST(RunFlow, ConversionChoiceOptionsWarnOnForwardRunsBeforeTheSongIsRead) {
  TScratchDir dir;
  WriteFileBytes(dir.File("song.dmm"), std::vector<uint8_t>(kTinyDmm.begin(), kTinyDmm.end()));
  WriteFileBytes(dir.File("game.wad"),
                 BuildWad({{"SONG", std::vector<uint8_t>(kTinyDmm.begin(), kTinyDmm.end())}}));
  const std::string p = "Warning: Option \"-p\" has no effect on a forward conversion.\n";
  const std::string s = "Warning: Option \"-s\" has no effect on a forward conversion.\n";
  // Each pair holds a command line and the start of its output. All cases share the folder, so
  // those that write out.xm again need -y. The last one has no -f and so only lists the archive,
  // but the warning comes all the same.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-p", "song.dmm", "-o", "out.xm", "-y"},
       "\"-p\"\n\"song.dmm\"\n\"-o\"\n\"-y\"\n" + p + ":: Reading DMM: \"song.dmm\"...\n"},
      {{"-s", "song.dmm", "-o", "out.xm", "-y"},
       "\"-s\"\n\"song.dmm\"\n\"-o\"\n\"-y\"\n" + s + ":: Reading DMM: \"song.dmm\"...\n"},
      // One line per option, in the order of each one's first appearance.
      {{"-s", "-p", "-s", "-y", "song.dmm", "-o", "out.xm"},
       "\"-s\"\n\"-p\"\n\"-s\"\n\"-y\"\n\"song.dmm\"\n\"-o\"\n" + s + p +
           ":: Reading DMM: \"song.dmm\"...\n"},
      {{"-p", "-s", "-p", "-y", "song.dmm", "-o", "out.xm"},
       "\"-p\"\n\"-s\"\n\"-p\"\n\"-y\"\n\"song.dmm\"\n\"-o\"\n" + p + s +
           ":: Reading DMM: \"song.dmm\"...\n"},
      {{"-f", "SONG", "-p", "game.wad", "-o", "lump.xm", "-y"},
       "\"-f\"\n\"-p\"\n\"game.wad\"\n\"-o\"\n\"-y\"\n" + p + ":: Reading DMM from WAD: \"SONG\"...\n"},
      {{"game.wad", "-s"}, "\"game.wad\"\n\"-s\"\n" + s},
  };
  for (const auto& [args, start] : cases) {
    TRunResult r = RunProgram(args, dir.Path());
    // Only the start is compared: what follows the reading line, or the listing, is not this
    // test's concern.
    EXPECT_EQ(r.Output.rfind(start, 0), 0u) << r.Output;
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
  }
}

TEST(RunFlow, BackwardRunIsAsPlayedUnlessTheLastChoiceIsPatternByPattern) {
  TScratchDir dir;
  // Pattern 1 plays first and sets speed 3, which pattern 0 keeps in play;
  // the patterns in slot order give pattern 0 speed 6.
  TXMModule module;
  module.Clear();
  module.NumChannels = 2;
  AddSample(AddInstrument(module, 1), 0, 64).Name = "Piano";
  // Both patterns have four rows. In play both run at speed 3: 4 x 3 + 4 x 3 = 24 ticks. In slot
  // order pattern 0 runs at speed 6: 4 x 6 + 4 x 3 = 36 ticks, which is the 50% in the hint.
  for (int p = 0; p < 2; ++p) module.Patterns[static_cast<size_t>(p)]->Resize(4, 2);
  module.Patterns[1]->SetNote(0, 0, MakeCell(49, 1, 0, 15, 3));
  module.SongLength = 2;
  module.Orders[0] = 1;
  module.Orders[1] = 0;
  ASSERT_TRUE(module.SaveToFile(dir.File("song.xm")));
  const std::string converting = ":: Reading module: \"song.xm\"...\n:: Converting module to DMM...\n";
  const std::string hint =
      "Warning: The DMM plays 50% longer than the module; without -s it is converted as played.\n";
  struct TCase {
    std::vector<std::string> Options;
    bool PatternByPattern;
  };
  // With both options given the later one counts: "-s -p" converts as played and "-p -s" pattern
  // by pattern.
  const std::vector<TCase> cases = {
      {{}, false}, {{"-p"}, false}, {{"-s"}, true}, {{"-s", "-p"}, false}, {{"-p", "-s"}, true},
  };
  std::vector<uint8_t> played, byPattern;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Options));
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {"-y", "song.xm", "-o", "out.dmm"});
    TRunResult r = RunProgram(args, dir.Path());
    // The text is matched in one piece up to the first saved DMI, so a hint in an as-played run
    // would break the match and fail.
    EXPECT_NE(r.Output.find(converting + (c.PatternByPattern ? hint : "") + ":: Saving DMI \""),
              std::string::npos)
        << r.Output;
    // The first run of each kind becomes the reference that later runs of that kind must equal
    // byte for byte.
    std::vector<uint8_t>& first = c.PatternByPattern ? byPattern : played;
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("out.dmm"));
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first);
  }
  // Without this check the test would also pass if the options changed nothing at all.
  EXPECT_NE(played, byPattern);
}

// Builds one complete MOD and one XM, then lengthens or shortens the bytes. Both kinds of damage
// must give a warning right after the reading line and still end in a converted song.
TEST(RunFlow, LoadAllowancesAreWarnedRightAfterTheLoad) {
  TModSampleFields sample;
  sample.LengthWords = 4;
  TBytes mod;
  AppendModHeader(mod, "M.K.", {sample}, 1, 0, {0});
  mod.Zeros(1024).Raw({1, 2, 3, 4, 5, 6, 7, 8});
  TBytes xm;
  TXMHeaderFields h;
  h.Instruments = 2;
  AppendXMHeader(xm, h);
  AppendXMInstrument(xm, "kept", 0);
  AppendXMInstrument(xm, "cut", 0);
  const std::string cutShort = "Warning: Module file is cut short, converted what it holds.\n";
  struct TCase {
    const char* Name;
    TBytes Bytes;
    // Bytes added to the end, or cut from it when negative: -3 leaves the MOD five of its eight
    // sample bytes, and -2 cuts into the XM's last instrument.
    int Extra;
    std::string Warning;
    bool WithMono = false;  // an option of no effect, warned before the load
  };
  const std::string trailing = "Warning: Module file has 7 bytes after its end, ignored.\n";
  const std::vector<TCase> cases = {
      {"exact.mod", mod, 0, ""},
      {"trailing.mod", mod, 7, trailing},
      {"cut.mod", mod, -3, cutShort},
      {"cut.xm", xm, -2, cutShort},
      {"mono.mod", mod, 7, "Warning: Option \"-m\" has no effect on a backward conversion.\n" + trailing,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchDir dir;
    std::vector<uint8_t> bytes = c.Bytes.Data;
    // The sum is made in int so that a negative change works; added bytes are 0x55.
    bytes.resize(static_cast<size_t>(static_cast<int>(bytes.size()) + c.Extra), 0x55);
    WriteFileBytes(dir.File(c.Name), bytes);
    std::vector<std::string> args = {"-o", "out.dmm", c.Name};
    // Put first, -m is also echoed first. Its warning must come before the one about the load.
    if (c.WithMono) args.insert(args.begin(), "-m");
    TRunResult r = RunProgram(args, dir.Path());
    // The next step's line follows the warning directly, so an exact module must give no warning
    // here.
    EXPECT_EQ(r.Output.find(std::string(c.WithMono ? "\"-m\"\n" : "") + "\"-o\"\n\"" + c.Name +
                            "\"\n:: Reading module: \"" + c.Name + "\"...\n" + c.Warning +
                            ":: Converting module to DMM...\n"),
              0u)
        << r.Output;
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_TRUE(FileExists(dir.File("out.dmm")));
  }
}
