// Commands written to lose a file through the arguments: an empty argument,
// quotes inside a name, an -o named as another format, a lump or DMI named as
// a Windows device. Each scenario runs in a folder of its own and checks that
// every file there before is byte for byte the same afterwards, and which
// files the run may make.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "io/stream.h"
#include "module/module.h"
#include "tests/support/dmm_builder.h"
#include "tests/support/module_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"

namespace {

namespace fs = std::filesystem;
using TFileBytes = std::vector<uint8_t>;
using TFiles = std::map<std::string, TFileBytes>;

// Closes the output of the runs refused over an empty argument. The refusals over an -o name or a
// lump name end without it, and as they are compared whole, adding this line there would fail
// them.
const std::string kRunHelp = "Run tuvero -h for the options.\n";

// A module's sample name shows in the files a conversion to DMM makes: sample "M" gives "M01"
// beside the DMM. Giving each module its own name tells the modules apart in Made and keeps their
// bytes different.
TFileBytes ModuleBytes(const std::string& sampleName) {
  TXMModule module;
  SetOneNoteSong(module);
  TSample& sample = AddSample(AddInstrument(module, 1), 0, 4);
  sample.Name = sampleName;
  for (int32_t& value : sample.Data) value = 3 * 256;
  TStream out;
  // EXPECT rather than ASSERT, since ASSERT returns void and can't be used in a function with a
  // result. After a failed save the bytes written so far are still returned.
  EXPECT_TRUE(module.SaveToStream(out));
  return TFileBytes(out.Data(), out.Data() + out.GetSize());
}

// One track of ten notes, 24 to 33, in one pattern played once. The instruments are only names
// inside the song; a scenario that wants them found must put files of those names in Before.
TFileBytes SongBytes(const std::vector<std::string>& instruments) {
  using namespace dmmtest;
  TTrack track;
  for (uint8_t k = 0; k < 10; ++k) track.push_back(Note(static_cast<uint8_t>(24 + k), 1, 127, 8));
  return DMMFileBytes(MakeSong({PatternWords({track})}, {0}, instruments));
}

const TFileBytes kKick = BuildFilledDMI({4, 8363, 0, 0}, 0x10);

// The tables below fill this by position, so a field added or moved here has to be added or moved
// in every scenario.
struct TScenario {
  const char* Name;
  // Keys are paths relative to the scratch folder with forward slashes, the form FilesOf returns;
  // any other spelling would be reported as gone.
  TFiles Before;
  std::vector<std::string> Args;
  // The whole console text when it starts with an echo line, else pieces
  // that must come in this order.
  std::vector<std::string> Output;
  // 1 also when only some of the conversions failed; missing instruments that merely bring
  // warnings leave it 0.
  int ExitCode;
  std::vector<std::string> Made;  // files the run may add; no file changes
};

// Reads the folder and those below it into a map from relative path to bytes, so sub/a.xm has the
// key "sub/a.xm" on every system. Only regular files count: a folder the run makes and leaves
// empty goes unnoticed.
TFiles FilesOf(const std::string& folder) {
  TFiles files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = ReadFileBytes(entry.path().string());
  return files;
}

// Writes the files of Before, runs the program there, then compares exit code, console text and
// files. It must return void, as the ASSERT macros leave it early; the caller's loop still goes on
// to the next scenario.
void RunScenario(const TScenario& s) {
  SCOPED_TRACE(s.Name);
  TScratchDir dir;
  for (const auto& [name, bytes] : s.Before) {
    fs::create_directories(fs::path(dir.File(name)).parent_path());
    WriteFileBytes(dir.File(name), bytes);
  }
  TRunResult r = RunProgram(s.Args, dir.Path());
  EXPECT_EQ(r.ExitCode, s.ExitCode) << r.Output;
  // rfind from position 0 can only match at the start, so this asks whether the text begins with a
  // quote. A single string that does is compared whole; a single ":: Saving" line is only searched
  // for, and other text may surround it.
  if (s.Output.size() == 1 && s.Output[0].rfind("\"", 0) == 0) {
    EXPECT_EQ(r.Output, s.Output[0]);
  } else {
    size_t at = 0;
    for (const std::string& piece : s.Output) {
      size_t found = r.Output.find(piece, at);
      ASSERT_NE(found, std::string::npos) << "missing in order: " << piece << "\n" << r.Output;
      // The next search starts behind this piece, so pieces out of order fail, and a piece listed
      // twice must be printed twice.
      at = found + piece.size();
    }
  }
  TFiles after = FilesOf(dir.Path());
  for (const auto& [name, bytes] : s.Before) {
    auto kept = after.find(name);
    ASSERT_NE(kept, after.end()) << name << " is gone";
    EXPECT_EQ(kept->second, bytes) << name << " changed";
    // Taking out the files that were there before leaves just those the run added.
    after.erase(kept);
  }
  std::vector<std::string> made;
  for (const auto& entry : after) made.push_back(entry.first);
  std::vector<std::string> expected = s.Made;
  // The map gives its names in ascending byte order, so the expected ones are sorted alike and
  // Made may list them in any order: "new.dmm", "M01" becomes "M01", "new.dmm".
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(made, expected);
}

}  // namespace

// The modules named beside the empty argument are good ones, yet none may be converted. The
// expected echo leaves out the value of an option, so an empty -o value doesn't show, while an
// empty input shows as "".
TEST(ArgumentScenarios, EmptyArgumentsConvertNothing) {
  const TFiles modules = {{"a.xm", ModuleBytes("A")}, {"b.xm", ModuleBytes("B")}};
  const std::vector<TScenario> scenarios = {
      // OUT=""; tuvero -y -o "$OUT" a.xm b.xm: b's DMM went over a.xm.
      {"empty -o value",
       modules,
       {"-y", "-o", "", "a.xm", "b.xm"},
       {"\"-y\"\n\"-o\"\n\"a.xm\"\n\"b.xm\"\nError: Option \"-o\" needs a value!\n" + kRunHelp},
       1,
       {}},
      {"empty -q value",
       modules,
       {"-q", "", "a.xm"},
       {"\"-q\"\n\"a.xm\"\nError: Option \"-q\" needs a value!\n" + kRunHelp},
       1,
       {}},
      {"empty input",
       modules,
       {"a.xm", "", "b.xm"},
       {"\"a.xm\"\n\"\"\n\"b.xm\"\nError: An empty argument is no file name!\n" + kRunHelp},
       1,
       {}},
      {"empty last argument",
       modules,
       {"-y", "a.xm", ""},
       {"\"-y\"\n\"a.xm\"\n\"\"\nError: An empty argument is no file name!\n" + kRunHelp},
       1,
       {}},
  };
  for (const TScenario& s : scenarios) RunScenario(s);
}

#ifndef _WIN32
// Windows names hold no double quotes.
TEST(ArgumentScenarios, QuotesInAFileNameAreBytesOfTheName) {
  // Put between plain quotes and split again, this name would fall apart into an empty argument,
  // -y, -o, victim.txt and x.xm. It ends in .xm, so the DMM's name is the same text with .dmm at
  // the end.
  const std::string trap = "\" -y -o \"victim.txt\" \"x.xm";
  const std::string remix = "Song \"Remix\" v2.xm";
  // x.xm beside it is a real module, so a name taken apart would have something to convert over
  // this file, and the comparison of bytes would show it.
  const TFileBytes victim = {'k', 'e', 'e', 'p', '\n'};
  const std::vector<TScenario> scenarios = {
      // Once run as -y -o victim.txt x.xm.
      {"a name made of options",
       {{"victim.txt", victim}, {"x.xm", ModuleBytes("X")}},
       {trap},
       {"\"" + trap + "\"\nError: File \"" + trap + "\" not found!\n"},
       1,
       {}},
      {"a name made of options, there",
       {{"victim.txt", victim}, {"x.xm", ModuleBytes("X")}, {trap, ModuleBytes("T")}},
       {trap},
       {":: Saving DMM to \"\" -y -o \"victim.txt\" \"x.dmm\"... OK.\n\n"},
       0,
       {"\" -y -o \"victim.txt\" \"x.dmm", "T01"}},
      // Once looked for as Song Remix v2.xm.
      {"a quoted word",
       {{remix, ModuleBytes("R")}},
       {remix},
       {":: Saving DMM to \"Song \"Remix\" v2.dmm\"... OK.\n\n"},
       0,
       {"Song \"Remix\" v2.dmm", "R01"}},
  };
  for (const TScenario& s : scenarios) RunScenario(s);
}
#endif

// The input decides the direction: a module becomes a DMM, a DMM or a lump becomes an XM. An -o
// name with the extension of another known format is refused in any case of letters, and the
// message repeats it as typed.
TEST(ArgumentScenarios, OutputNamedAsAnotherFormatIsRefusedFirst) {
  // KICK lies beside demo.dmm because the song names it; adding a song to a WAD fails when an
  // instrument is not found.
  const TFiles files = {{"song.mod", ModuleBytes("M")},
                        {"x.xm", ModuleBytes("X")},
                        {"demo.dmm", SongBytes({"KICK"})},
                        {"KICK", kKick},
                        {"game.wad", BuildWad({{"DEMO", SongBytes({"KICK"})}})}};
  // Both openings stop after the quote, and each scenario adds the name and the closing quote.
  const std::string backward = "Error: A backward conversion writes a DMM, not \"";
  const std::string forward = "Error: A forward conversion writes an XM, not \"";
  const std::vector<TScenario> scenarios = {
      // Wrote a DMM named x.xm.
      {"DMM as .xm",
       files,
       {"-y", "-o", "x.xm", "song.mod"},
       {"\"-y\"\n\"-o\"\n\"song.mod\"\n" + backward + "x.xm\"!\n"},
       1,
       {}},
      // Wrote an XM named .mod.
      {"XM as .mod",
       files,
       {"-y", "-o", "song.mod", "demo.dmm"},
       {"\"-y\"\n\"-o\"\n\"demo.dmm\"\n" + forward + "song.mod\"!\n"},
       1,
       {}},
      {"any case",
       files,
       {"-o", "NEW.MOD", "demo.dmm"},
       {"\"-o\"\n\"demo.dmm\"\n" + forward + "NEW.MOD\"!\n"},
       1,
       {}},
      {"names of formats not read yet",
       files,
       {"-o", "new.it", "x.xm"},
       {"\"-o\"\n\"x.xm\"\n" + backward + "new.it\"!\n"},
       1,
       {}},
      {"a lump as an archive",
       files,
       {"-f", "DEMO", "-o", "new.wad", "game.wad"},
       {"\"-f\"\n\"-o\"\n\"game.wad\"\n" + forward + "new.wad\"!\n"},
       1,
       {}},
      {"a song into an archive as an XM",
       files,
       {"-w", "new.wad", "-o", "new.xm", "demo.dmm"},
       {"\"-w\"\n\"-o\"\n\"demo.dmm\"\nError: A song added to a WAD takes its name from a DMM, not "
        "\"new.xm\"!\n"},
       1,
       {}},
      // Checked before a missing input is noticed.
      {"before anything is read",
       files,
       {"-o", "a.dmm", "missing.dmm"},
       {"\"-o\"\n\"missing.dmm\"\n" + forward + "a.dmm\"!\n"},
       1,
       {}},
      // What the conversion writes, other extensions and none stay allowed.
      {"DMM as .dmm",
       files,
       {"-o", "new.dmm", "song.mod"},
       {":: Saving DMM to \"new.dmm\"... OK.\n\n"},
       0,
       {"new.dmm", "M01"}},
      {"XM as .XM",
       files,
       {"-o", "new.XM", "demo.dmm"},
       {":: Saving to \"new.XM\"... OK.\n\n"},
       0,
       {"new.XM"}},
      {"other extension",
       files,
       {"-o", "song.bak", "song.mod"},
       {":: Saving DMM to \"song.bak\"... OK.\n\n"},
       0,
       {"song.bak", "M01"}},
      {"no extension", files, {"-o", "tune", "demo.dmm"}, {":: Saving to \"tune\"... OK.\n\n"}, 0, {"tune"}},
      {"a song into an archive as a DMM",
       files,
       {"-w", "new.wad", "-o", "TITLE.dmm", "demo.dmm"},
       {":: Adding DMM as \"TITLE\"... OK.\n"},
       0,
       {"new.wad"}},
  };
  for (const TScenario& s : scenarios) RunScenario(s);
}

// A device name counts in any case and with any extension, as con.txt and Lpt9.xm show. COM10
// passes, since the device numbers have one digit.
TEST(ArgumentScenarios, WindowsDeviceNamesAreNoFileNames) {
  const TFileBytes song = SongBytes({"KICK"});
  // All the songs are the same bytes, so only the name decides. Their order matters, as the
  // messages are expected in it. KICK is an instrument, not a song, which is why eight lumps make
  // 7 conversions.
  const TFiles archive = {{"game.wad", BuildWad({{"NUL", song},
                                                 {"con.txt", song},
                                                 {"COM1", song},
                                                 {"Lpt9.xm", song},
                                                 {"AUX", song},
                                                 {"PRN", song},
                                                 {"COM10", song},
                                                 {"KICK", kKick}})}};
  const std::string unsafe = "\" is not a safe file name!\n";
  // A song naming DMIs as devices; elsewhere than on Windows files of
  // those names lie beside it.
  TFiles loose = {{"song.dmm", SongBytes({"NUL", "com3.dmi"})}};
#ifndef _WIN32
  // The instruments are really there and must still be reported as not found, so the refusal rests
  // on the name and the output is the same on every system.
  loose.insert({{"NUL", kKick}, {"com3.dmi", kKick}});
#endif
  // A lump typed as nul is found as NUL, and the message has the archive's spelling. Missing
  // instruments give warnings and a silent XM, but stop a song bound for a WAD at the first one,
  // so com3.dmi isn't mentioned there.
  const std::vector<TScenario> scenarios = {
      // The XM went to a device: Saving to "NUL.xm"... OK.
      {"matched by a pattern",
       archive,
       {"-f", "*", "game.wad"},
       {"Error: Lump name \"NUL" + unsafe, "Error: Lump name \"con.txt" + unsafe,
        "Error: Lump name \"COM1" + unsafe, "Error: Lump name \"Lpt9.xm" + unsafe,
        "Error: Lump name \"AUX" + unsafe, "Error: Lump name \"PRN" + unsafe,
        ":: Saving to \"COM10.xm\"... OK.\n\n", ":: 1 of 7 conversions finished.\n"},
       1,
       {"COM10.xm"}},
      {"typed exactly",
       archive,
       {"-f", "NUL", "game.wad"},
       {"\"-f\"\n\"game.wad\"\nError: Lump name \"NUL" + unsafe},
       1,
       {}},
      {"typed exactly in another case",
       archive,
       {"-f", "nul", "game.wad"},
       {"\"-f\"\n\"game.wad\"\nError: Lump name \"NUL" + unsafe},
       1,
       {}},
      // An output named with -o makes the lump's name no file name.
      {"typed with an output",
       archive,
       {"-f", "NUL", "-o", "null.xm", "game.wad"},
       {":: Saving to \"null.xm\"... OK.\n\n"},
       0,
       {"null.xm"}},
      {"instruments named as devices",
       loose,
       {"song.dmm"},
       {"Warning: Couldn't find instrument \"NUL\".\n", "Warning: Couldn't find instrument \"com3.dmi\".\n",
        "Warning: No instrument was found, the module will be silent!\n",
        ":: Saving to \"song.xm\"... OK.\n\n"},
       0,
       {"song.xm"}},
      {"instruments named as devices into an archive",
       loose,
       {"-w", "new.wad", "song.dmm"},
       {"\"-w\"\n\"song.dmm\"\n:: Reading DMM: \"song.dmm\"...\nError: Instrument \"NUL\" of \"song.dmm\" "
        "not found, the song "
        "is not added!\n"},
       1,
       {}},
  };
  for (const TScenario& s : scenarios) RunScenario(s);
}
