// The command line as a user meets it: argument errors, help and version,
// several inputs in one run, the output folder, lump patterns, and the rules
// that keep the user's files: what each prints, where, and the exit status.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "io/le.h"
#include "io/stream.h"
#include "module/module.h"
#include "tests/support/dmm_builder.h"
#include "tests/support/module_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"

using namespace dmmtest;

namespace {

using TBytes = std::vector<uint8_t>;

// Compared byte for byte with the whole output of a run, because its leading line break makes
// StartsAnOutput take it for a complete text. An option added or reworded in the program needs the
// same change here.
const std::string kUsage =
    "\ntuvero v1.4.1 [21 Dec 2013] by the tuvero authors\n\n"
    "Usage: tuvero [-q <number>] [-r <number>] [-o <file>|<folder/>] [-f <name>] [-m] [-b] [-y] [-w "
    "<file.wad>]\n"
    "              <song.dmm>|<file.wad> ...\n"
    "Backward conversion: tuvero [-o <file>|<folder/>] [-y] [-p|-s] [-w <file.wad>]\n"
    "                            <song.xm>|<song.mod>|<song.s3m>|<song.it> ...\n\n"
    "Parameters:\n"
    "  -q   Set quantization, 1..31. Default value: 4.\n"
    "  -r   Set max number of rows per pattern, 1..1024. Default value: 256.\n"
    "  -o   Set output file or folder. Default value: name of input file + extension.\n"
    "  -f   Specify the DMM lump to convert from a WAD (* and ? match). Default WAD: kalvar.wad\n"
    "  -m   Leave converted song in mono.\n"
    "  -b   Emulate SoundBlaster bug at 44 KHz (finetune+64).\n"
    "  -y   Replace output files that already exist.\n"
    "  -p   Convert a module as it is played (the default).\n"
    "  -s   Convert a module pattern by pattern (rows rounded to whole ticks).\n"
    "  -w   Write the songs and their instruments into a WAD archive (an existing one only with -y).\n"
    "  -h   Show this text.\n"
    "  -V   Show the version.\n\n"
    "Note: Instruments (DMI files, no extension) are looked for next to the song,\n"
    "      next to the program, and in a dmi folder of either.\n";
// Ends the errors about the arguments themselves. A -q value out of range or a named file that is
// missing prints its error without this line.
const std::string kRunHelp = "Run tuvero -h for the options.\n";
// The same words open kUsage, but there a line break stands before them, so a run that prints the
// wrong one of the two texts fails the comparison.
const std::string kVersion = "tuvero v1.4.1 [21 Dec 2013] by the tuvero authors\n";

// A one-pattern song naming the given instruments; long enough to count as a
// song when it is a lump.
TBytes SongFile(const std::vector<std::string>& instruments) {
  TTrack track;
  for (uint8_t k = 0; k < 10; ++k) track.push_back(Note(static_cast<uint8_t>(24 + k), 1, 127, 8));
  return DMMFileBytes(MakeSong({PatternWords({track})}, {0}, instruments));
}

// These four bytes differ from kKickValues, so the KICK file beside a.dmm and the Kick01 made from
// b.xm can't pass for each other in a byte comparison.
const TBytes kKick = BuildDMI({4, 8363, 0, 0}, {0x10, 0x20, 0x30, 0x40});

struct TSampleSpec {
  std::string Name;
  std::vector<int8_t> Values;
  // In semitones, as XM has it. Zero leads to the rate 8363 that DMIOf expects; a large value
  // pushes the rate up until it no longer fits the instrument file.
  int32_t RelativeNote = 0;
};

// An XM module with one note and one instrument per sample, in slot order.
TBytes ModuleFile(const std::vector<TSampleSpec>& samples) {
  TXMModule module;
  SetOneNoteSong(module);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Instrument numbers start at 1 while the vector starts at 0, hence the + 1. The number comes
    // back in the file names: the sample "Kick" in slot 1 is saved as Kick01.
    TSample& sample = AddSample(AddInstrument(module, static_cast<int>(i) + 1), 0,
                                static_cast<int>(samples[i].Values.size()));
    sample.Name = samples[i].Name;
    sample.RelativeNote = samples[i].RelativeNote;
    // The 8-bit value goes into the high byte of a 16-bit one, so 9 becomes 2304. The low byte
    // stays zero, and reducing the sample to 8 bits again gives exactly the value put in.
    for (size_t k = 0; k < samples[i].Values.size(); ++k) sample.Data[k] = samples[i].Values[k] * 256;
  }
  TStream out;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so can't stand in
  // a function that returns one.
  EXPECT_TRUE(module.SaveToStream(out));
  // The bytes are copied out because the stream that holds them ends with this function.
  return TBytes(out.Data(), out.Data() + out.GetSize());
}

// The DMI a sample of these values becomes (rate 8363, no loop).
TBytes DMIOf(const std::vector<int8_t>& values) {
  TBytes data;
  // Negative values keep their two's complement bits: -1 is stored as 0xFF.
  for (int8_t v : values) data.push_back(static_cast<uint8_t>(v));
  // The length field has 16 bits, so this holds for up to 65535 values; a longer list would be
  // given a wrapped length.
  return BuildDMI({static_cast<uint16_t>(values.size()), 8363, 0, 0}, data);
}

const std::vector<int8_t> kKickValues = {1, 2, 3, 4};
// Differs from kKickValues in length as well as in content. Two modules that both call their
// sample "Kick" can thus ask for one file name with different bytes.
const std::vector<int8_t> kOtherValues = {9, 8, 7};

// The folder most cases run in: a.dmm naming KICK (beside it), b.xm with one
// instrument "Kick", a WAD of lumps, a text file, a folder.
void MakeFiles(const TScratchDir& dir) {
  WriteFileBytes(dir.File("a.dmm"), SongFile({"KICK"}));
  WriteFileBytes(dir.File("KICK"), kKick);
  WriteFileBytes(dir.File("b.xm"), ModuleFile({{"Kick", kKickValues}}));
  const TBytes song = SongFile({"KICK"});
  // Two records share the name DEMO, and the second names no instruments. KICK and NOTSONG are
  // lumps that must not count as songs. This leaves four song records under three names: a listing
  // shows four, while the pattern * makes three conversions.
  WriteFileBytes(dir.File("game.wad"), BuildWad({{"DEMO", song},
                                                 {"Other", song},
                                                 {"KICK", kKick},
                                                 {"DEMO", SongFile({})},
                                                 {"A:B", song},
                                                 {"NOTSONG", TBytes(100, 1)}}));
  WriteFileText(dir.File("bad.wad"), "not an archive");
  // The extension promises a module and the content is none, so the run gets as far as reading it
  // and fails there.
  WriteFileText(dir.File("text.xm"), "hello\n");
  std::filesystem::create_directory(dir.File("sub"));
}

struct TCase {
  std::vector<std::string> Args;
  // In this order in the output. A lone piece that starts where an output
  // starts (an echo line, the usage or the version) is the whole output.
  std::vector<std::string> Pieces;
  // The status of the whole run: 1 as soon as one of its conversions fails, even if others
  // finished.
  int ExitCode;
};

bool StartsAnOutput(const std::string& text) {
  // The empty test comes first because text[0] is read next. rfind with position 0 can match only
  // at the start, so it serves as a "starts with" test. A piece that begins with "::", "Error:" or
  // "Warning:" is therefore searched for and not compared whole.
  return !text.empty() && (text[0] == '"' || text[0] == '\n' || text.rfind("tuvero", 0) == 0);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  // Used as a label in failure messages, so the trailing blank does no harm.
  for (const std::string& a : args) text += a + " ";
  return text;
}

void ExpectRun(const TCase& c, const TScratchDir& dir) {
  // The program runs with the scratch folder as its working folder, which is why the cases can use
  // bare names such as a.dmm and expect the same names back in the messages.
  TRunResult r = RunProgram(c.Args, dir.Path());
  SCOPED_TRACE(Joined(c.Args));
  // Not fatal, so that a wrong status doesn't hide what the text check below has to say.
  EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Output;
  // An exact comparison also proves that nothing else was printed, such as an extra warning or a
  // count line. To get the looser search for text that starts an output, a case needs at least two
  // pieces.
  if (c.Pieces.size() == 1 && StartsAnOutput(c.Pieces[0])) {
    EXPECT_EQ(r.Output, c.Pieces[0]);
    return;
  }
  // The search goes on behind the last match, so pieces can't overlap or swap places, and a text
  // listed twice must be printed twice. What stands between two pieces is not checked.
  size_t at = 0;
  for (const std::string& piece : c.Pieces) {
    size_t found = r.Output.find(piece, at);
    // A fatal failure leaves this helper but not the test that called it, so a loop over cases
    // still runs the remaining ones.
    ASSERT_NE(found, std::string::npos) << "missing in order: " << piece << "\n" << r.Output;
    at = found + piece.size();
  }
}

// Every case in a folder of its own, made by MakeFiles.
void ExpectRunsInFreshFolders(const std::vector<TCase>& cases) {
  // Runs leave files behind. In a shared folder a second conversion of a.dmm without -y would be
  // refused because a.xm is there, and the result of a case would depend on its place in the
  // table.
  for (const TCase& c : cases) {
    TScratchDir dir;
    MakeFiles(dir);
    ExpectRun(c, dir);
  }
}

std::string Echo(const std::vector<std::string>& args) {
  std::string text;
  // Callers pass only the arguments the program echoes, and it leaves out the value of an option:
  // for -o nowhere/ a.dmm the lines are "-o" and "a.dmm".
  for (const std::string& a : args) text += "\"" + a + "\"\n";
  return text;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order. The sort goes by byte value, so capitals come before
  // small letters and the expected lists read Kick01, a.xm, b.dmm. Folders directly inside are
  // listed too, but not their contents.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(CommandLine, ArgumentErrorsEndTheRunBeforeAnyFileIsTested) {
  TScratchDir dir;
  MakeFiles(dir);
  // One folder serves all the cases here, because none of them may create a file. Comparing the
  // listing before and after proves that for the whole table at once.
  const std::vector<std::string> before = FilesIn(dir.Path());
  // Nearly all the pieces start with a quote and stand alone, so each is the complete output. For
  // "missing.dmm -x" this shows that the option error comes first and the missing file is not
  // mentioned at all.
  const std::vector<TCase> cases = {
      {{"-x", "a.dmm"}, {Echo({"-x", "a.dmm"}) + "Error: Unknown option \"-x\"!\n" + kRunHelp}, 1},
      {{"-q2", "a.dmm"}, {Echo({"-q2", "a.dmm"}) + "Error: Unknown option \"-q2\"!\n" + kRunHelp}, 1},
      {{"-mb", "a.dmm"}, {Echo({"-mb", "a.dmm"}) + "Error: Unknown option \"-mb\"!\n" + kRunHelp}, 1},
      {{"--foo"}, {Echo({"--foo"}) + "Error: Unknown option \"--foo\"!\n" + kRunHelp}, 1},
      {{"-Q", "8"}, {Echo({"-Q", "8"}) + "Error: Unknown option \"-Q\"!\n" + kRunHelp}, 1},
      {{"a.dmm", "-r"}, {Echo({"a.dmm", "-r"}) + "Error: Option \"-r\" needs a value!\n" + kRunHelp}, 1},
      {{"a.dmm", "-o"}, {Echo({"a.dmm", "-o"}) + "Error: Option \"-o\" needs a value!\n" + kRunHelp}, 1},
      {{"-f"}, {Echo({"-f"}) + "Error: Option \"-f\" needs a value!\n" + kRunHelp}, 1},
      {{"a.xm", "-w"}, {Echo({"a.xm", "-w"}) + "Error: Option \"-w\" needs a value!\n" + kRunHelp}, 1},
      {{"-q", "a.dmm"}, {"\"-q\"\nError: Option \"-q\" needs a number, not \"a.dmm\"!\n" + kRunHelp}, 1},
      {{"-r", "x", "a.dmm"},
       {"\"-r\"\n\"a.dmm\"\nError: Option \"-r\" needs a number, not \"x\"!\n" + kRunHelp},
       1},
      {{"-q", "--4", "a.dmm"},
       {"\"-q\"\n\"a.dmm\"\nError: Option \"-q\" needs a number, not \"--4\"!\n" + kRunHelp},
       1},
      // A value is never an option: "-V" is the value of -q, "-h" a file name.
      {{"-q", "-V"}, {"\"-q\"\nError: Option \"-q\" needs a number, not \"-V\"!\n" + kRunHelp}, 1},
      {{"-o", "-h", "-r"}, {"\"-o\"\n\"-r\"\nError: Option \"-r\" needs a value!\n" + kRunHelp}, 1},
      // The first problem in argument order decides; all are echoed first.
      {{"-r", "x", "-Q"},
       {"\"-r\"\n\"-Q\"\nError: Option \"-r\" needs a number, not \"x\"!\n" + kRunHelp},
       1},
      {{"-Q", "-r", "x"}, {"\"-Q\"\n\"-r\"\nError: Unknown option \"-Q\"!\n" + kRunHelp}, 1},
      {{"missing.dmm", "-x"},
       {Echo({"missing.dmm", "-x"}) + "Error: Unknown option \"-x\"!\n" + kRunHelp},
       1},
      // A lone dash is a file name.
      {{"-"}, {"\"-\"\nError: File \"-\" not found!\n"}, 1},
      {{"-m"}, {"\"-m\"\nError: File \"\" not found!\n" + kRunHelp}, 1},
  };
  for (const TCase& c : cases) ExpectRun(c, dir);
  EXPECT_EQ(FilesIn(dir.Path()), before);
}

TEST(CommandLine, HelpAndVersionPrintOnlyThemselves) {
  TScratchDir dir;
  MakeFiles(dir);
  // Help wins over the version, and both win over errors elsewhere on the line, wherever they
  // stand: "-x a.dmm -h" prints the usage with status 0, and "a.dmm -V -o" prints the version
  // although -o has no value.
  const std::vector<TCase> cases = {
      {{}, {kUsage}, 0},
      {{"-h"}, {kUsage}, 0},
      {{"--help"}, {kUsage}, 0},
      {{"-x", "a.dmm", "-h"}, {kUsage}, 0},
      {{"-V", "-h"}, {kUsage}, 0},
      {{"--version", "--help", "-q"}, {kUsage}, 0},
      {{"-V"}, {kVersion}, 0},
      {{"--version"}, {kVersion}, 0},
      {{"a.dmm", "-V", "-o"}, {kVersion}, 0},
  };
  for (const TCase& c : cases) ExpectRun(c, dir);
  // Several cases name a.dmm next to -h or -V; a.xm would be its default output if one of them
  // converted it after all.
  EXPECT_FALSE(FileExists(dir.File("a.xm")));
}

TEST(CommandLine, OptionsApplyToEveryInputAndTheLastValueWins) {
  // One leading digit, after at most one sign, makes a number: "4x" counts as 4 and "+6" as 6.
  // "-1" is a number as well, so it gets past the argument check and fails the range check of the
  // conversion. That check belongs to forward conversions, so with -q 0 b.xm still finishes and
  // a.dmm fails, which gives 1 of 2.
  ExpectRunsInFreshFolders({
      {{"a.dmm", "-q", "5"}, {":: Recording notes with quantization = 5...\n"}, 0},
      {{"-q", "2", "a.dmm", "-q", "3"}, {":: Recording notes with quantization = 3...\n"}, 0},
      {{"-q", "4x", "a.dmm"}, {":: Recording notes with quantization = 4...\n"}, 0},
      {{"-q", "+6", "a.dmm"}, {":: Recording notes with quantization = 6...\n"}, 0},
      {{"-q", "-1", "a.dmm"},
       {"\"-q\"\n\"a.dmm\"\nError: Invalid quantization value, should be 1 <= Q <= 31.\n"},
       1},
      // The rows check and warning belong to each forward conversion.
      {{"-r", "300", "a.dmm", "b.xm"},
       {"Warning: Rows value > 256, non-standard, some players WILL glitch!\n:: Reading DMM: \"a.dmm\"",
        ":: Reading module: \"b.xm\"...\nWarning: Option \"-r\" has no effect on a backward conversion.\n"
        ":: Converting module to DMM...\n",
        ":: 2 of 2 conversions finished.\n"},
       0},
      {{"-q", "0", "b.xm", "a.dmm"},
       {":: Saving DMM to \"b.dmm\"... OK.\n\n",
        "Error: Invalid quantization value, should be 1 <= Q <= 31.\n:: 1 of 2 conversions finished.\n"},
       1},
  });
}

TEST(CommandLine, BackwardRunWarnsAboutEachForwardOptionOnce) {
  // The warnings come in the fixed order -q, -r, -m, -b, not in the order typed, and the second -m
  // adds none. In the second case the warning stands before the load error, so it doesn't depend
  // on whether the module can be read.
  ExpectRunsInFreshFolders({
      {{"-b", "-m", "-r", "300", "-q", "2", "-m", "b.xm"},
       {":: Reading module: \"b.xm\"...\n"
        "Warning: Option \"-q\" has no effect on a backward conversion.\n"
        "Warning: Option \"-r\" has no effect on a backward conversion.\n"
        "Warning: Option \"-m\" has no effect on a backward conversion.\n"
        "Warning: Option \"-b\" has no effect on a backward conversion.\n"
        ":: Converting module to DMM...\n"},
       0},
      {{"-m", "text.xm"},
       {"\"-m\"\n\"text.xm\"\n:: Reading module: \"text.xm\"...\n"
        "Warning: Option \"-m\" has no effect on a backward conversion.\n"
        "Error: Couldn't load \"text.xm\" (not a module this program reads)!\n"},
       1},
  });
}

TEST(CommandLine, BatchConvertsEachInputInTurnAndCountsThem) {
  // The count line belongs to runs of several conversions; the tables of whole outputs show that a
  // single one ends without it. The pattern * on game.wad counts as 3: DEMO once, Other and A:B.
  // The plain listing of the same archive counts as one conversion, yet prints DEMO twice, once
  // for each record.
  ExpectRunsInFreshFolders({
      {{"a.dmm", "missing.dmm", "b.xm"},
       {"\"a.dmm\"\n\"missing.dmm\"\n\"b.xm\"\n:: Reading DMM: \"a.dmm\"...\n",
        ":: Saving to \"a.xm\"... OK.\n\n",
        "Error: File \"missing.dmm\" not found!\n:: Reading module: \"b.xm\"...\n",
        ":: Saving DMM to \"b.dmm\"... OK.\n\n:: 2 of 3 conversions finished.\n"},
       1},
      {{"a.dmm", "b.xm"}, {":: Saving to \"a.xm\"... OK.\n\n", ":: 2 of 2 conversions finished.\n"}, 0},
      // No output is another input of the run, there yet or not: a
      // conversion never writes what a later one would read.
      {{"b.dmm", "b.xm"},
       {"Error: File \"b.dmm\" not found!\n",
        "Error: \"b.dmm\" is an input of this run, it stays!\n:: 0 of 2 conversions finished.\n"},
       1},
      {{"b.xm", "b.dmm"},
       {"Error: \"b.dmm\" is an input of this run, it stays!\nError: File \"b.dmm\" not found!\n"
        ":: 0 of 2 conversions finished.\n"},
       1},
      {{"-o", "one", "a.dmm", "b.xm"},
       {"\"-o\"\n\"a.dmm\"\n\"b.xm\"\nError: Option \"-o\" names one file, but there are 2 conversions!\n" +
        kRunHelp},
       1},
      {{"-o", "one", "-f", "*", "game.wad"},
       {"\"-o\"\n\"-f\"\n\"game.wad\"\nError: Option \"-o\" names one file, but there are 3 conversions!\n" +
        kRunHelp},
       1},
      // A WAD listing and a failed input count as conversions.
      {{"game.wad", "sub", "a.dmm"},
       {"Valid DMM names found in \"game.wad\":\nDEMO\nOther\nDEMO\nA:B\n",
        "Error: \"sub\" is a folder, not a file!\n", ":: 2 of 3 conversions finished.\n"},
       1},
  });
}

TEST(CommandLine, OutputFolderTakesEveryDefaultName) {
  TScratchDir dir;
  MakeFiles(dir);
  std::filesystem::create_directory(dir.File("out"));
  // The folder applies to the instrument files as well as to the songs, so Kick01 lands in out and
  // not beside b.xm.
  ExpectRun({{"-o", "out/", "a.dmm", "b.xm"},
             {":: Saving to \"out/a.xm\"... OK.\n\n", ":: Saving DMI \"out/Kick01\"... OK.\n",
              ":: Saving DMM to \"out/b.dmm\"... OK.\n\n:: 2 of 2 conversions finished.\n"},
             0},
            dir);
  // The exact list also shows that nothing temporary was left behind.
  EXPECT_EQ(FilesIn(dir.File("out")), (std::vector<std::string>{"Kick01", "a.xm", "b.dmm"}));
  // An existing folder needs no separator; a backslash is a separator.
  ExpectRun({{"-o", "sub", "a.dmm"}, {":: Saving to \"sub/a.xm\"... OK.\n\n"}, 0}, dir);
  // The separator appears in the message as it was typed, while the file itself lands in the same
  // folder as the one from the run before.
  ExpectRun({{"-o", "sub\\", "-f", "DEMO", "game.wad"}, {":: Saving to \"sub\\DEMO.xm\"... OK.\n\n"}, 0},
            dir);
  // Both runs wrote here, so the list holds the results of both; taking out one run changes what
  // is expected.
  EXPECT_EQ(FilesIn(dir.File("sub")), (std::vector<std::string>{"DEMO.xm", "a.xm"}));
  // A folder that is not there is no run at all: nothing read, no count.
  ExpectRun({{"-o", "nowhere/", "a.dmm", "b.xm"},
             {Echo({"-o", "a.dmm", "b.xm"}) + "Error: Folder \"nowhere/\" does not exist!\n"},
             1},
            dir);
  // The trailing backslash asks for a folder, and a.dmm exists but is a file, so it is reported
  // like a folder that is missing.
  ExpectRun(
      {{"b.xm", "-o", "a.dmm\\"}, {Echo({"b.xm", "-o"}) + "Error: Folder \"a.dmm\\\" does not exist!\n"}, 1},
      dir);
  // The runs before this sent b.dmm into out or stopped at the folder error, so one in the top
  // folder could only come from a refused run.
  EXPECT_FALSE(FileExists(dir.File("b.dmm")));
}

TEST(CommandLine, LumpPatternsAndCaseBlindNames) {
  // The pattern is the value of -f and is not echoed. As the text starts with a quote, the cases
  // built from it compare the whole output and so prove that no "Reading" line was printed.
  const std::string exact = "\"-f\"\n\"game.wad\"\n";
  // Matching ignores case and ? stands for one character: "o?HER" finds Other, while "KICK?" would
  // need a fifth character. With bad.wad and game.wad the total is 4, made of one for the
  // unreadable archive and three for the names in the other. DEMO and Other finish and A:B is
  // refused, which leaves 2 of 4.
  ExpectRunsInFreshFolders({
      // Directory order; a name two records share converts once; a stored
      // name that is no plain file name is refused for that lump.
      {{"-f", "*", "game.wad"},
       {":: Reading DMM from WAD: \"DEMO\"...\n", ":: Saving to \"DEMO.xm\"... OK.\n\n",
        ":: Reading DMM from WAD: \"Other\"...\n", ":: Saving to \"Other.xm\"... OK.\n\n",
        "Error: Lump name \"A:B\" is not a safe file name!\n:: 2 of 3 conversions finished.\n"},
       1},
      {{"-f", "o?HER", "game.wad"},
       {":: Reading DMM from WAD: \"Other\"...\n", ":: Saving to \"Other.xm\"... OK.\n\n"},
       0},
      {{"-f", "demo", "game.wad"},
       {":: Reading DMM from WAD: \"DEMO\"...\n", ":: Saving to \"DEMO.xm\"... OK.\n\n"},
       0},
  // A name typed exactly is the user's own choice; Windows reads "A:B.xm"
  // as a file in drive A's current folder.
#ifdef _WIN32
      {{"-f", "A:B", "game.wad"},
       {":: Reading DMM from WAD: \"A:B\"...\n",
        ":: Saving to \"A:B.xm\"...\nError: Couldn't save \"A:B.xm\" (no such folder)!\n"},
       1},
#else
      {{"-f", "A:B", "game.wad"},
       {":: Reading DMM from WAD: \"A:B\"...\n", ":: Saving to \"A:B.xm\"... OK.\n\n"},
       0},
#endif
      {{"-f", "Z*", "game.wad"}, {exact + "Error: No DMM lump matches \"Z*\" in WAD!\n"}, 1},
      {{"-f", "KICK?", "game.wad"}, {exact + "Error: No DMM lump matches \"KICK?\" in WAD!\n"}, 1},
      {{"-f", "NONE", "game.wad"}, {exact + "Error: File \"NONE\" not found in WAD!\n"}, 1},
      {{"game.wad", "-f", "Other"},
       {"\"game.wad\"\n\"-f\"\n:: Reading DMM from WAD: \"Other\"...\n",
        ":: Saving to \"Other.xm\"... OK.\n\n"},
       0},
      {{"-f", "*", "bad.wad", "game.wad"},
       {"Error: Invalid WAD file: \"bad.wad\".\n", ":: 2 of 4 conversions finished.\n"},
       1},
      {{"-f", "DEMO", "a.dmm"},
       {"\"-f\"\n\"a.dmm\"\nError: Option \"-f\" takes a lump from a WAD archive, \"a.dmm\" is not one!\n"},
       1},
      {{"-f", "DEMO", "sub"}, {"\"-f\"\n\"sub\"\nError: \"sub\" is a folder, not a file!\n"}, 1},
      {{"-f", "DEMO", "gone.wad"}, {"\"-f\"\n\"gone.wad\"\nError: File \"gone.wad\" not found!\n"}, 1},
  });
}

TEST(CommandLine, LumpFoundByPatternLeavesItsOutputInTheFolderGiven) {
  TScratchDir dir;
  MakeFiles(dir);
  std::filesystem::create_directory(dir.File("out"));
  // "*E*" finds DEMO and, because case is ignored, the small e in Other. A:B has no e, so the
  // refused name stays out of this run and the status is 0. The second DEMO record adds no
  // conversion.
  ExpectRun({{"-f", "*E*", "-o", "out", "game.wad"},
             {":: Saving to \"out/DEMO.xm\"... OK.\n\n", ":: Saving to \"out/Other.xm\"... OK.\n\n",
              ":: 2 of 2 conversions finished.\n"},
             0},
            dir);
  EXPECT_EQ(FilesIn(dir.File("out")), (std::vector<std::string>{"DEMO.xm", "Other.xm"}));
}

TEST(CommandLine, InputsAndLoadErrorsNameTheirCause) {
  TScratchDir dir;
  MakeFiles(dir);
  TBytes shortXM(40, 0);
  // The 17 characters of the tag mark the file as an XM, but 40 bytes end inside its header. The
  // expected cause is therefore "cut short" and not "not a module this program reads".
  PutText(shortXM.data(), "Extended Module: ", 17);
  WriteFileBytes(dir.File("short.xm"), shortXM);
  // A tagged MOD that holds its header but none of the pattern it orders.
  TBytes cutMod(1084, 0);
  // Offset 950 holds the song length of a MOD. With length 1 the zeroed order table asks for
  // pattern 0, which would take 64 rows x 4 channels x 4 bytes = 1024 bytes after offset 1084,
  // where this file ends.
  cutMod[950] = 1;
  PutText(&cutMod[1080], "M.K.", 4);
  WriteFileBytes(dir.File("cut.mod"), cutMod);
  // Not const, because the pipe case is added below on systems that have FIFOs.
  std::vector<TCase> cases = {
      {{"sub"}, {"\"sub\"\nError: \"sub\" is a folder, not a file!\n"}, 1},
      {{"text.xm"},
       {"\"text.xm\"\n:: Reading module: \"text.xm\"...\nError: Couldn't load \"text.xm\" (not a module this "
        "program reads)!\n"},
       1},
      {{"short.xm"},
       {"\"short.xm\"\n:: Reading module: \"short.xm\"...\nError: Couldn't load \"short.xm\" (cut short)!\n"},
       1},
      {{"cut.mod"},
       {"\"cut.mod\"\n:: Reading module: \"cut.mod\"...\nError: Couldn't load \"cut.mod\" (cut short)!\n"},
       1},
  };
#ifndef _WIN32
  // Windows has no FIFOs.
  ASSERT_EQ(mkfifo(dir.File("pipe.xm").c_str(), 0644), 0);
  // Nothing ever writes to this pipe, and a plain blocking open for reading would wait for a
  // writer. The program has to report an error instead of waiting, or the test would hang here.
  cases.push_back(
      {{"pipe.xm"},
       {"\"pipe.xm\"\n:: Reading module: \"pipe.xm\"...\nError: Couldn't load \"pipe.xm\" (cannot be "
        "read)!\n"},
       1});
#endif
  for (const TCase& c : cases) ExpectRun(c, dir);
  // A module that fails to load must not leave a song behind, not even an empty one.
  EXPECT_FALSE(FileExists(dir.File("text.dmm")));
  EXPECT_FALSE(FileExists(dir.File("cut.dmm")));
}

TEST(CommandLine, OutputNeverReplacesWhatItsConversionReads) {
  // The common start of the messages expected in the symbolic link cases below.
  const std::string input = "Error: Output file \"";
  // The name is judged first, which is why ./a.dmm and a.dmm get the same kind of refusal and -y
  // doesn't help. KICK has no extension and passes that step; it clashes later, once the song has
  // loaded the file of that name. Kick01 meets the instrument file that b.xm is about to produce.
  ExpectRunsInFreshFolders({
      // An output named as its own input is named as a format the
      // conversion does not write: refused before anything is read.
      {{"-o", "a.dmm", "a.dmm"},
       {"\"-o\"\n\"a.dmm\"\nError: A forward conversion writes an XM, not \"a.dmm\"!\n"},
       1},
      {{"-y", "-o", "./a.dmm", "a.dmm"}, {"Error: A forward conversion writes an XM, not \"./a.dmm\"!\n"}, 1},
      {{"-y", "-o", "b.xm", "b.xm"}, {"Error: A backward conversion writes a DMM, not \"b.xm\"!\n"}, 1},
      {{"-y", "-f", "DEMO", "-o", "game.wad", "game.wad"},
       {"Error: A forward conversion writes an XM, not \"game.wad\"!\n"},
       1},
      // A DMI the song loads is read too: checked once the instruments are in.
      {{"-y", "-o", "KICK", "a.dmm"},
       {":: Reading DMM: \"a.dmm\"...\n:: Reading instruments...\nError: Output file \"KICK\" would replace "
        "the "
        "input!\n"},
       1},
      // The song and its instruments are outputs of one conversion.
      {{"-o", "Kick01", "b.xm"},
       {":: Converting module to DMM...\nError: Output file \"Kick01\" would replace another output!\n"},
       1},
  });
#ifndef _WIN32
  // Making a symbolic link on Windows takes a privilege.
  TScratchDir dir;
  MakeFiles(dir);
  // Kept to show at the end that no run wrote through one of the links into its own input.
  const TBytes song = ReadFileBytes(dir.File("a.dmm"));
  const TBytes module = ReadFileBytes(dir.File("b.xm"));
  // A relative link target is resolved from the folder of the link, so "a.dmm" means the file
  // beside it. The name ends in .xm and so passes the check of the output format; only comparing
  // the files themselves can reveal the clash.
  std::filesystem::create_symlink("a.dmm", dir.File("link.xm"));
  std::filesystem::create_symlink("b.xm", dir.File("link.dmm"));
  // The instrument of b.xm will be saved as Kick01, and this link leads that write back to the
  // module being converted.
  std::filesystem::create_symlink("b.xm", dir.File("Kick01"));
  // The second case has no -y and still reports the input, not "exists, add -y": advice to add -y
  // would lead straight to the refusal in the first case.
  const std::vector<TCase> cases = {
      {{"-y", "-o", "link.xm", "a.dmm"}, {input + "link.xm\" would replace the input!\n"}, 1},
      {{"-o", "link.xm", "a.dmm"}, {input + "link.xm\" would replace the input!\n"}, 1},
      {{"-y", "-o", "link.dmm", "b.xm"}, {input + "link.dmm\" would replace the input!\n"}, 1},
      {{"-y", "-o", "x.dmm", "b.xm"}, {input + "Kick01\" would replace the input!\n"}, 1},
  };
  for (const TCase& c : cases) ExpectRun(c, dir);
  EXPECT_EQ(ReadFileBytes(dir.File("a.dmm")), song);
  EXPECT_EQ(ReadFileBytes(dir.File("b.xm")), module);
  // The clash is in the instrument file, yet the song must not appear either: the outputs of one
  // conversion are checked before it is written.
  EXPECT_FALSE(FileExists(dir.File("x.dmm")));
#endif
}

TEST(CommandLine, ExistingOutputIsReplacedOnlyWithY) {
  TScratchDir dir;
  MakeFiles(dir);
  const TBytes old = {'o', 'l', 'd'};
  WriteFileBytes(dir.File("a.xm"), old);
  WriteFileBytes(dir.File("b.dmm"), old);
  // The forward run is refused before its "Reading DMM" line, the backward run after its "Reading
  // module" line. Both pieces are whole outputs, so moving the check in the program would show up
  // here.
  ExpectRun({{"a.dmm"}, {"\"a.dmm\"\nError: \"a.xm\" exists, add -y to replace it!\n"}, 1}, dir);
  ExpectRun({{"b.xm"},
             {"\"b.xm\"\n:: Reading module: \"b.xm\"...\nError: \"b.dmm\" exists, add -y to replace it!\n"},
             1},
            dir);
  EXPECT_EQ(ReadFileBytes(dir.File("a.xm")), old);
  EXPECT_EQ(ReadFileBytes(dir.File("b.dmm")), old);
  // The refusal of b.dmm must come before the instruments are saved, or a failed run would leave a
  // stray Kick01.
  EXPECT_FALSE(FileExists(dir.File("Kick01")));

  ExpectRun({{"-y", "a.dmm"}, {":: Saving to \"a.xm\"... OK.\n\n"}, 0}, dir);
  // Here -y stands after the input, which shows that its place on the line doesn't matter.
  ExpectRun({{"b.xm", "-y"}, {":: Saving DMM to \"b.dmm\"... OK.\n\n"}, 0}, dir);
  EXPECT_NE(ReadFileBytes(dir.File("a.xm")), old);
  EXPECT_NE(ReadFileBytes(dir.File("b.dmm")), old);

#ifndef _WIN32
  // A link is judged by its target; -y replaces the target, the link stays.
  // (Making a symbolic link on Windows takes a privilege.)
  WriteFileBytes(dir.File("real.xm"), old);
  std::filesystem::create_symlink("real.xm", dir.File("out.xm"));
  ExpectRun({{"-o", "out.xm", "a.dmm"},
             {"\"-o\"\n\"a.dmm\"\nError: \"out.xm\" exists, add -y to replace it!\n"},
             1},
            dir);
  // The same song and options as the run that made a.xm above, so the two results can be compared
  // byte for byte below. That comparison relies on the earlier run having come first.
  ExpectRun({{"-y", "-o", "out.xm", "a.dmm"}, {":: Saving to \"out.xm\"... OK.\n\n"}, 0}, dir);
  // Writing a new file and renaming it over the link would leave a plain file here and the old
  // bytes in real.xm; this line and the next rule that out.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("out.xm")));
  EXPECT_EQ(ReadFileBytes(dir.File("real.xm")), ReadFileBytes(dir.File("a.xm")));
#endif

  // Devices are written in place, without -y; the DMIs of a song sent to
  // one go beside the module.
  std::filesystem::create_directory(dir.File("sub/m"));
  // The folder is nested so that "beside the module" can be told apart from the working folder and
  // from the folder of the device.
  WriteFileBytes(dir.File("sub/m/tune.xm"), ModuleFile({{"Bell", kOtherValues}}));
#ifdef _WIN32
  const std::string null = "NUL";
#else
  const std::string null = "/dev/null";
#endif
  ExpectRun({{"-o", null, "a.dmm"}, {":: Saving to \"" + null + "\"... OK.\n\n"}, 0}, dir);
  // The module goes to the device and vanishes, but Bell01 has to be a real file. It takes its
  // folder from the input, since the folder of the output would be /dev.
  ExpectRun({{"-o", null, "sub/m/tune.xm"},
             {":: Saving DMI \"sub/m/Bell01\"... OK.\n:: Saving DMM to \"" + null + "\"... OK.\n\n"},
             0},
            dir);
  EXPECT_EQ(ReadFileBytes(dir.File("sub/m/Bell01")), DMIOf(kOtherValues));
}

TEST(CommandLine, InstrumentsGoBesideTheirSongWhereItsForwardRunFindsThem) {
  TScratchDir dir;
  MakeFiles(dir);
  std::filesystem::create_directory(dir.File("out"));
  ExpectRun({{"-o", "out/song.dmm", "b.xm"},
             {":: Converting module to DMM...\n:: Saving DMI \"out/Kick01\"... OK.\n"
              ":: Saving DMM to \"out/song.dmm\"... OK.\n\n"},
             0},
            dir);
  EXPECT_EQ(ReadFileBytes(dir.File("out/Kick01")), DMIOf(kKickValues));
  EXPECT_FALSE(FileExists(dir.File("Kick01")));
  // The way back is run without -o, so it has to find the instrument by itself and write
  // out/song.xm by default.
  TRunResult forward = RunProgram({"out/song.dmm"}, dir.Path());
  EXPECT_EQ(forward.ExitCode, 0) << forward.Output;
  // A missing instrument would only cause a warning and still end with status 0, so the status
  // alone doesn't prove that Kick01 was found.
  EXPECT_EQ(forward.Output.find("Warning:"), std::string::npos) << forward.Output;
  EXPECT_TRUE(FileExists(dir.File("out/song.xm")));

  // With the default name, beside the module in its folder.
  WriteFileBytes(dir.File("sub/tune.xm"), ModuleFile({{"Bell", kOtherValues}}));
  ExpectRun({{"sub/tune.xm"},
             {":: Saving DMI \"sub/Bell01\"... OK.\n:: Saving DMM to \"sub/tune.dmm\"... OK.\n\n"},
             0},
            dir);
  // The list holds the input, the song and its instrument, and no other file.
  EXPECT_EQ(FilesIn(dir.File("sub")), (std::vector<std::string>{"Bell01", "tune.dmm", "tune.xm"}));
}

TEST(CommandLine, InstrumentFilesAreSharedWhenEqualAndNeverReplaced) {
  TScratchDir dir;
  MakeFiles(dir);
  ExpectRun({{"b.xm"}, {":: Converting module to DMM...\n:: Saving DMI \"Kick01\"... OK.\n"}, 0}, dir);
  // Kept to show that a second run gives the same song when the instrument file is already there.
  const TBytes firstSong = ReadFileBytes(dir.File("b.dmm"));
  // -y is needed for b.dmm alone. Kick01 already holds the same bytes, so it is reported as
  // unchanged and keeps its name.
  ExpectRun({{"-y", "b.xm"}, {":: Converting module to DMM...\n:: Saving DMI \"Kick01\"... unchanged.\n"}, 0},
            dir);
  EXPECT_EQ(ReadFileBytes(dir.File("b.dmm")), firstSong);
  EXPECT_EQ(ReadFileBytes(dir.File("Kick01")), DMIOf(kKickValues));

  // Another module whose instrument gets the same name but other bytes.
  WriteFileBytes(dir.File("c.xm"), ModuleFile({{"Kick", kOtherValues}}));
  // Run directly and not through ExpectRun, because the replacement name contains two digits the
  // test can't know in advance.
  TRunResult r = RunProgram({"-y", "c.xm"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // The matches point into r.Output, so that string has to stay alive and unchanged for as long as
  // m is used.
  std::smatch m;
  // The group catches the replacement name, and \1 demands the same name in the "Saving" line. Its
  // last two digits are the instrument number, 01 here as in Kick01.
  ASSERT_TRUE(std::regex_search(
      r.Output, m,
      std::regex(":: Converting module to DMM...\nWarning: Instrument \"Kick01\" exists with "
                 "other bytes, saved as \"(DMIU[0-9][0-9]01)\".\n:: Saving DMI \"\\1\"... "
                 "OK.\n:: Saving DMM to \"c.dmm\"... OK.\n\n$")))
      << r.Output;
  // -y allows the song to be replaced but not an instrument file with other content, since b.dmm
  // still plays this one.
  EXPECT_EQ(ReadFileBytes(dir.File("Kick01")), DMIOf(kKickValues));
  EXPECT_EQ(ReadFileBytes(dir.File(m[1].str())), DMIOf(kOtherValues));
  const TBytes song = ReadFileBytes(dir.File("c.dmm"));
  const std::string madeUp = m[1].str();
  // The song must name the replacement file. If it still said Kick01, it would load the instrument
  // of the other module without a warning.
  EXPECT_NE(std::search(song.begin(), song.end(), madeUp.begin(), madeUp.end()), song.end());
}

TEST(CommandLine, TwoModulesOfOneRunKeepTheirOwnInstruments) {
  TScratchDir dir;
  WriteFileBytes(dir.File("one.xm"), ModuleFile({{"Kick", kKickValues}}));
  WriteFileBytes(dir.File("two.xm"), ModuleFile({{"Kick", kOtherValues}}));
  // Both modules ask for Kick01 in one run, so the second has to notice a file that the first has
  // only just written.
  TRunResult r = RunProgram({"one.xm", "two.xm"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // A dot doesn't match a line break in this regex syntax, so [\s\S]* is used to skip the lines
  // between the two conversions.
  EXPECT_TRUE(
      std::regex_search(r.Output, std::regex(":: Saving DMI \"Kick01\"... OK.\n:: Saving DMM to "
                                             "\"one.dmm\"[\\s\\S]*Warning: Instrument \"Kick01\" exists with "
                                             "other bytes, saved as \"DMIU[0-9][0-9]01\".\n")))
      << r.Output;
  EXPECT_NE(r.Output.find(":: 2 of 2 conversions finished.\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir.File("Kick01")), DMIOf(kKickValues));
  // Each song plays its own instrument again.
  for (const std::string name : {"one", "two"}) {
    // By default the output would be one.xm or two.xm, the modules written above, and the run
    // would be refused because they exist. The .back name avoids that without -y.
    TRunResult forward = RunProgram({"-o", name + ".back.xm", name + ".dmm"}, dir.Path());
    EXPECT_EQ(forward.ExitCode, 0) << forward.Output;
    EXPECT_EQ(forward.Output.find("Warning:"), std::string::npos) << forward.Output;
    TXMModule module;
    ASSERT_TRUE(module.LoadFromFile(dir.File(name + ".back.xm")));
    // Fatal, because the next line follows the pointer.
    ASSERT_NE(module.Instrument(1), nullptr);
    const TSample& sample = *module.Instrument(1)->Samples[0];
    const std::vector<int8_t>& values = name == "one" ? kKickValues : kOtherValues;
    // Fatal as well: the loop below reads as many elements as there are values, and a shorter
    // sample would be read past its end.
    ASSERT_EQ(sample.Length, static_cast<int32_t>(values.size())) << name;
    // The same scaling as in ModuleFile, so the value 9 has to come back as 2304 after both
    // conversions.
    for (size_t k = 0; k < values.size(); ++k) EXPECT_EQ(sample.Data[k], values[k] * 256) << name << k;
  }
}

TEST(CommandLine, InstrumentWarningsComeWithTheirFile) {
  TScratchDir dir;
  // 40 semitones up multiply the rate by 2^(40/12), about 10.08: 8363 becomes roughly 84300 Hz,
  // more than the 65535 that a 16-bit field can hold.
  WriteFileBytes(dir.File("high.xm"), ModuleFile({{"Low", kKickValues}, {"High", kKickValues, 40}}));
  // One byte under the name that the second instrument will want, so its content can't be equal
  // and a replacement name is needed as well.
  WriteFileBytes(dir.File("High02"), {1});
  TRunResult r = RunProgram({"high.xm"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // The order matters: both warnings about High02 come after Low01 is saved and directly before
  // the file they concern, so a reader can tell which file each belongs to.
  EXPECT_TRUE(std::regex_search(r.Output,
                                std::regex(":: Converting module to DMM...\n:: Saving DMI \"Low01\"... OK.\n"
                                           "Warning: Sample \"High02\" rate too high, set to 65535 Hz.\n"
                                           "Warning: Instrument \"High02\" exists with other bytes, saved "
                                           "as \"DMIU[0-9][0-9]02\".\n:: Saving DMI \"DMIU[0-9][0-9]02\"... "
                                           "OK.\n:: Saving DMM")))
      << r.Output;
}

TEST(CommandLine, SongWithoutAnyOfItsInstrumentsWarnsItWillBeSilent) {
  TScratchDir dir;
  // The empty name in the middle is an unused slot and must not cause a warning of its own.
  WriteFileBytes(dir.File("none.dmm"), SongFile({"GONE", "", "LOST"}));
  WriteFileBytes(dir.File("empty.dmm"), SongFile({}));
  WriteFileBytes(dir.File("one.dmm"), SongFile({"GONE", "KICK"}));
  WriteFileBytes(dir.File("KICK"), kKick);
  // One more than the 11 instruments that stereo allows, so both warnings about the module as a
  // whole appear and their order can be checked.
  std::vector<std::string> many(12, "NO");
  WriteFileBytes(dir.File("many.dmm"), SongFile(many));
  const std::string silent = "Warning: No instrument was found, the module will be silent!\n";
  // The line telling where the program looked follows the first missing instrument and is not
  // repeated after the second. The silence warning comes once, after the last one.
  ExpectRun(
      {{"none.dmm"},
       {":: Reading instruments...\nWarning: Couldn't find instrument \"GONE\".\n" + InstrumentSearchLine() +
        "Warning: Couldn't find instrument \"LOST\".\n" + silent + ":: Recording notes"},
       0},
      dir);
  ExpectRun({{"many.dmm"},
             {"Warning: Couldn't find instrument \"NO\".\n" + InstrumentSearchLine() +
                  "Warning: Couldn't find instrument \"NO\".\n",
              "Warning: Couldn't find instrument \"NO\".\n" + silent +
                  "Warning: Found more than 11 instruments, stereo is not available.\n:: Recording notes"},
             0},
            dir);
  // A song that names no instrument misses none, and one with a single instrument found will still
  // sound; neither may get the warning.
  for (const std::string input : {"empty.dmm", "one.dmm"}) {
    TRunResult r = RunProgram({input}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output.find(silent), std::string::npos) << r.Output;
  }
}

#ifndef _WIN32
namespace {

// A small file system of the test's own, full after 64 KiB (or the size
// given, or read-only);
// unmounted on the way out.
class TSmallDisk {
 public:
  explicit TSmallDisk(const std::string& path, unsigned long flags = 0, const char* size = "size=64k")
      : Path(path) {
    std::filesystem::create_directory(path);
    // Mounting needs a privilege that many test machines don't grant. The constructor therefore
    // only records the failure, and each test decides to skip after looking at Mounted.
    Mounted = mount("tuvero-test", path.c_str(), "tmpfs", flags, size) == 0;
    // errno is read at once, before another call can change it.
    if (!Mounted) Why = std::strerror(errno);
  }
  ~TSmallDisk() {
    // MNT_DETACH takes the disk out of the folder tree at once, even if something still has a file
    // open on it.
    if (Mounted) umount2(Path.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time when it is destroyed.
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;
  bool Mounted = false;
  std::string Why;

 private:
  std::string Path;
};

}  // namespace
#endif

TEST(CommandLine, FullDiskIsReportedAndLeavesNoPartialFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no small disk a test can mount";
#else
  TScratchDir dir;
  // Declared after dir and so destroyed before it: the disk is unmounted before the destructor of
  // the scratch folder runs. The other tests with a small disk keep the same order.
  TSmallDisk disk(dir.File("small"));
  if (!disk.Mounted) GTEST_SKIP() << "no tmpfs of the test's own (mount: " << disk.Why << ")";
  // Two instruments of 40000 frames: the song's XM, and its second DMI,
  // outgrow the disk.
  WriteFileBytes(dir.File("big.dmm"), SongFile({"BIG", "BIG"}));
  // One instrument of 40000 bytes fits into the 65536 bytes of the disk, two with 80000 don't.
  // That puts the failure at the second DMI and not at the first.
  WriteFileBytes(dir.File("BIG"), BuildFilledDMI({40000, 8363, 0, 0}, 7));
  std::vector<int8_t> values(40000, 5);
  WriteFileBytes(dir.File("big.xm"), ModuleFile({{"Big", values}, {"Big", values}}));
  // Both cases share one disk, and their order matters. The second can save Big01 only if the
  // first has removed its partial XM and given the space back.
  const std::vector<TCase> cases = {
      {{"-o", "small/", "big.dmm"},
       {":: Saving to \"small/big.xm\"...\nError: Couldn't save \"small/big.xm\" (disk full)!\n"},
       1},
      {{"-o", "small/", "big.xm"},
       {":: Saving DMI \"small/Big01\"... OK.\n:: Saving DMI \"small/Big02\"...\nError: Couldn't save "
        "\"small/Big02\" (disk full)!\n"},
       1},
  };
  for (const TCase& c : cases) ExpectRun(c, dir);
  // Big01 was complete before the disk ran full and stays. There is no part of Big02 or big.xm,
  // and no big.dmm, because the song is not written after an instrument has failed.
  EXPECT_EQ(FilesIn(dir.File("small")), (std::vector<std::string>{"Big01"}));
#endif
}

TEST(CommandLine, ManyInstrumentsAreSavedInOrderAndAFullDiskStopsAtOne) {
  // More DMIs than are saved in one group, each a page of the small disk:
  // it fills in the second group.
  constexpr int kInstruments = 100;
  TScratchDir dir;
  // The samples are all equal, but their slots give them different names, so a hundred separate
  // files are expected and none is shared.
  std::vector<TSampleSpec> samples(kInstruments, TSampleSpec{"S", std::vector<int8_t>(100, 3)});
  WriteFileBytes(dir.File("many.xm"), ModuleFile(samples));
  // Two digits at least: 7 gives S07, 42 gives S42 and 100 gives S100.
  auto name = [](int number) { return std::string(number < 10 ? "S0" : "S") + std::to_string(number); };

  TCase all{{"many.xm"}, {}, 0};
  std::vector<std::string> made = {"many.dmm", "many.xm"};
  for (int i = 1; i <= kInstruments; ++i) {
    // With one piece for each file, the ordered search in ExpectRun turns into a check of the
    // order of saving, even if the program does part of the work in groups.
    all.Pieces.push_back(":: Saving DMI \"" + name(i) + "\"... OK.\n");
    made.push_back(name(i));
  }
  all.Pieces.push_back(":: Saving DMM to \"many.dmm\"... OK.\n\n");
  ExpectRun(all, dir);
  // Built in number order but compared with a sorted listing, where S100 stands between S10 and
  // S11.
  std::sort(made.begin(), made.end());
  EXPECT_EQ(FilesIn(dir.Path()), made);

#ifdef _WIN32
  // The first half has already run at this point, so Windows still checks the order of the files.
  GTEST_SKIP() << "Windows has no small disk a test can mount";
#else
  // With pages of 4 KiB, 320 KiB are at most 80 pages, fewer than the 100 files need and more than
  // the 64 that must succeed below.
  TSmallDisk disk(dir.File("small"), 0, "size=320k");
  if (!disk.Mounted) GTEST_SKIP() << "no tmpfs of the test's own (mount: " << disk.Why << ")";
  TRunResult r = RunProgram({"-o", "small/", "many.xm"}, dir.Path());
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  int saved = 0;
  // Counts the unbroken row of OK lines from number 1. The exact number is left open, because the
  // file system may use some of the space itself.
  while (saved < kInstruments &&
         r.Output.find(":: Saving DMI \"small/" + name(saved + 1) + "\"... OK.\n") != std::string::npos)
    ++saved;
  // Confirms that the disk ran full late enough for the case this test is about; with fewer files
  // saved it would fail within the first group.
  EXPECT_GT(saved, 64) << r.Output;
  // Fatal, since the check below looks for the file after the last one saved, and that one must
  // exist in the module.
  ASSERT_LT(saved, kInstruments) << r.Output;
  EXPECT_NE(r.Output.find(":: Saving DMI \"small/" + name(saved + 1) +
                          "\"...\nError: Couldn't save \"small/" + name(saved + 1) + "\" (disk full)!\n"),
            std::string::npos)
      << r.Output;
  std::vector<std::string> kept;
  for (int i = 1; i <= saved; ++i) kept.push_back(name(i));
  std::sort(kept.begin(), kept.end());
  // If later files of the same group had already been written when this one failed, they must be
  // gone again, so that the folder agrees with what the output reports.
  EXPECT_EQ(FilesIn(dir.File("small")), kept) << "the files before the full one, complete, and no other";
#endif
}

TEST(CommandLine, ReadOnlyDiskIsNotAllowed) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no read-only disk a test can mount";
#else
  TScratchDir dir;
  // A read-only mount refuses writes even to root, whom the permission bits of a folder wouldn't
  // stop, and the right to mount often comes with being root.
  TSmallDisk disk(dir.File("locked"), MS_RDONLY);
  if (!disk.Mounted) GTEST_SKIP() << "no tmpfs of the test's own (mount: " << disk.Why << ")";
  // The inputs go into the scratch folder around the mount and not onto the disk itself, which
  // can't take files.
  MakeFiles(dir);
  // The forward run fails at its module and the backward run at its first instrument, so both
  // kinds of output have to report the cause as "not allowed".
  const std::vector<TCase> cases = {
      {{"-o", "locked/", "a.dmm"},
       {":: Saving to \"locked/a.xm\"...\nError: Couldn't save \"locked/a.xm\" (not allowed)!\n"},
       1},
      {{"-o", "locked/", "b.xm"},
       {":: Saving DMI \"locked/Kick01\"...\nError: Couldn't save \"locked/Kick01\" (not allowed)!\n"},
       1},
  };
  for (const TCase& c : cases) ExpectRun(c, dir);
  EXPECT_TRUE(FilesIn(dir.File("locked")).empty());
#endif
}
