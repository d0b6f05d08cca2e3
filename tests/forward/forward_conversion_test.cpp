// Whole forward runs: console output and XM bytes for a small song, loose
// and as a WAD lump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "io/stream.h"
#include "module/module.h"
#include "tests/support/dmm_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"

using namespace dmmtest;

namespace {

// At quantization 4 the first pattern lasts 12 ticks on both tracks, so 3 rows, and the second 8
// ticks, so 2 rows. The order restarts at 1, and the third instrument, GONE, has no DMI in these
// tests, which exercises the path for instruments that cannot be found. ExpectedXM and
// ExpectedReport are tied to these values and must change with them.
TDMMSong SmallSong() {
  TDMMNotes pattern0 = PatternWords({
      {Note(24, 1, 127, 4), Note(26, 1, 64, 6), NoteOff(2)},
      {Pause(4), Note(31, 2, 127, 8)},
  });
  TDMMNotes pattern1 = PatternWords({{Note(24, 1, 127, 8)}});
  return MakeSong({pattern0, pattern1}, {0, 1, 0, 255, 1}, {"KICK", "HAT", "GONE"});
}

// The header values are length, rate, loop start and loop length. KICK has the base rate and no
// loop; HAT has twice that rate and loops over both its frames.
const std::vector<uint8_t> kKick = BuildDMI({4, 8363, 0, 0}, {0x10, 0x20, 0x30, 0x40});
const std::vector<uint8_t> kHat = BuildDMI({2, 16726, 0, 2}, {0x7F, 0x80});

std::unique_ptr<TSample> Sample(const std::string& name, std::vector<int32_t> data, int32_t panning) {
  auto s = std::make_unique<TSample>();
  s->Name = name;
  // The length must be taken before the data is moved away, since the moved-from vector no longer
  // holds it.
  s->Length = static_cast<int32_t>(data.size());
  s->Data = std::move(data);
  s->Panning = panning;
  return s;
}

// The module the conversion must produce, built by hand.
std::vector<uint8_t> ExpectedXM(const std::string& name) {
  // The bytes come from the module's own SaveToStream, so what is compared is the content the
  // conversion gives the module. Anything not set here is expected to keep its default.
  TXMModule m;
  m.Name = name;
  m.LinearSlides = true;
  m.Tempo = 166;
  // The speed equals the quantization of 4, so each XM row lasts as many ticks as the DMM ticks it
  // stands for.
  m.Speed = 4;
  m.Comment = "Converted with tuvero v1.4.1 [21 Dec 2013] by the tuvero authors";
  m.InstrumentSlot(1) = std::make_unique<TInstrument>();
  // The 8-bit DMI values appear multiplied by 256: 0x10 becomes 0x1000, and HAT's 0x80, which is
  // -128 as a signed byte, becomes -0x8000.
  m.Instrument(1)->Samples[0] = Sample("KICK", {0x1000, 0x2000, 0x3000, 0x4000}, 112);
  m.InstrumentSlot(2) = std::make_unique<TInstrument>();
  m.Instrument(2)->Samples[0] = Sample("HAT", {0x7F00, -0x8000}, 128);
  TSample& hat = *m.Instrument(2)->Samples[0];
  // 16726 is twice 8363, one octave up, hence 12 semitones.
  hat.RelativeNote = 12;
  hat.Loop = true;
  hat.LoopLength = 2;
  m.InstrumentSlot(3) = std::make_unique<TInstrument>();
  // The instrument that was not found keeps its slot and name with an empty sample, so instrument
  // numbers in the song stay valid.
  m.Instrument(3)->Samples[0] = Sample("GONE", {}, 144);

  const TPatternNote keyOff = MakeCell(97, 0, 0, 0, 0);
  TPattern& p0 = *m.Patterns[0];
  p0.Resize(3, 2);
  p0.SetNote(0, 0, MakeCell(49, 1, 0, 0, 0));
  // A channel that starts a pattern without a note gets a key off in row 0. XM players let notes
  // ring on across patterns, so without it a note from the previous pattern would still sound.
  p0.SetNote(0, 1, keyOff);
  // DMM note numbers are 25 below the XM ones: 24 is 49, 26 is 51 and 31 is 56. Volume 64 of 127
  // becomes 0x30, which is 32 of 64 in XM's volume column, while full volume leaves the column
  // empty.
  p0.SetNote(1, 0, MakeCell(51, 1, 0x30, 0, 0));
  p0.SetNote(1, 1, MakeCell(56, 2, 0, 0, 0));
  // The note off falls at tick 4 + 6 = 10 and lands in row 2, which covers ticks 8 to 11.
  p0.SetNote(2, 0, keyOff);
  TPattern& p1 = *m.Patterns[1];
  p1.Resize(2, 2);
  p1.SetNote(0, 0, MakeCell(49, 1, 0, 0, 0));
  p1.SetNote(0, 1, keyOff);
  m.Orders[0] = 0;
  m.Orders[1] = 1;
  m.Orders[2] = 0;
  m.SongLength = 3;
  m.RestartPosition = 1;
  m.NumChannels = 2;
  TStream out;
  EXPECT_TRUE(m.SaveToStream(out));
  return std::vector<uint8_t>(out.Data(), out.Data() + out.GetSize());
}

// The whole text is compared, so the order of the lines matters as much as their wording. The
// archive name only affects the line that says where instruments were searched.
std::string ExpectedReport(const std::string& output, const std::string& archive = "") {
  return ":: Reading instruments...\n"
         "Warning: Couldn't find instrument \"GONE\".\n" +
         InstrumentSearchLine("", archive) +
         ":: Recording notes with quantization = 4...\n"
         "DMM pattern 0......ok, ticks: 12, notes: 3, rows: 3 -> XM pattern 0\n"
         "DMM pattern 1......ok, ticks: 8, notes: 1, rows: 2 -> XM pattern 1\n"
         "Minimum note delay was 4.\n"
         "Restart position: 1 -> 1\n"
         "Track length: 3\n"
         "DMM Patterns: 0 1 0 (loop)\n"
         " XM Patterns: 0 1 0 \n"
         ":: Optimizing...\n"
         "Only 2 of 8 channels used. Removed unused channels.\n"
         ":: Saving to \"" +
         output + "\"... OK.\n\n";
}

}  // namespace

TEST(ForwardConversion, LooseSongGivesExactReportAndModule) {
  TScratchDir dir;
  WriteFileBytes(dir.File("song.dmm"), DMMFileBytes(SmallSong()));
  WriteFileBytes(dir.File("KICK"), kKick);
  WriteFileBytes(dir.File("HAT"), kHat);
  TRunResult r = RunProgram({"-o", "out.xm", "song.dmm"}, dir.Path());
  // The echoed arguments include the option but not its value: "-o" is printed and "out.xm" is
  // not.
  EXPECT_EQ(r.Output, "\"-o\"\n\"song.dmm\"\n:: Reading DMM: \"song.dmm\"...\n" + ExpectedReport("out.xm"));
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out.xm")), ExpectedXM("song"));
}

TEST(ForwardConversion, WadLumpGivesTheSameModuleNamedAfterTheLump) {
  TScratchDir dir;
  WriteFileBytes(dir.File("game.wad"),
                 BuildWad({{"SONG", DMMFileBytes(SmallSong())}, {"KICK", kKick}, {"HAT", kHat}}));
  // Without -o the result is named after the lump, not the archive, and written to the working
  // folder.
  TRunResult r = RunProgram({"-f", "SONG", "game.wad"}, dir.Path());
  EXPECT_EQ(r.Output, "\"-f\"\n\"game.wad\"\n:: Reading DMM from WAD: \"SONG\"...\n" +
                          ExpectedReport("SONG.xm", "game.wad"));
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("SONG.xm")), ExpectedXM("SONG"));
}

TEST(ForwardConversion, InstrumentsAreFoundInTheSongsDmiFolderWithEitherSeparator) {
  TScratchDir dir;
  std::filesystem::create_directories(dir.File("music/dmi"));
  WriteFileBytes(dir.File("music/song.dmm"), DMMFileBytes(SmallSong()));
  WriteFileBytes(dir.File("music/dmi/KICK"), kKick);
  WriteFileBytes(dir.File("music/dmi/HAT"), kHat);
  // The DMI files lie only in the dmi folder beside the song, not in the working folder, so they
  // are found only if the song's folder is split off correctly. Both spellings must end in the
  // same output file.
  for (const std::string input : {"music/song.dmm", "music\\song.dmm"}) {
    // The second run replaces the first one's XM.
    TRunResult r = RunProgram({"-y", input}, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output.find("Couldn't find instrument \"KICK\""), std::string::npos) << r.Output;
    EXPECT_EQ(ReadFileBytes(dir.File("music/song.xm")), ExpectedXM("song")) << input;
  }
}

TEST(ForwardConversion, DriveLetterWithoutSeparatorNamesAFileInTheCurrentFolder) {
  // Windows reads "C:song.dmm" in drive C's current folder; elsewhere the
  // colon is a byte of the name.
  TScratchDir dir;
#ifdef _WIN32
  // Without this check Windows would look for the song in another drive's folder. rfind with
  // position 0 tests for a prefix.
  if (dir.Path().rfind("C:", 0) != 0) GTEST_SKIP() << "the scratch folder is not on drive C";
  const std::string onDisk = "song";
#else
  const std::string onDisk = "C:song";
#endif
  WriteFileBytes(dir.File(onDisk + ".dmm"), DMMFileBytes(SmallSong()));
  WriteFileBytes(dir.File("KICK"), kKick);
  WriteFileBytes(dir.File("HAT"), kHat);
  TRunResult r = RunProgram({"C:song.dmm"}, dir.Path());
  EXPECT_EQ(r.Output, "\"C:song.dmm\"\n:: Reading DMM: \"C:song.dmm\"...\n" + ExpectedReport("C:song.xm"));
  EXPECT_EQ(r.ExitCode, 0);
  // The name inside the module keeps the "C:" on all platforms, even where the file on disk is
  // plain "song.xm".
  EXPECT_EQ(ReadFileBytes(dir.File(onDisk + ".xm")), ExpectedXM("C:song"));
}

TEST(ForwardConversion, WadListingAndLumpErrors) {
  TScratchDir dir;
  std::vector<uint8_t> dmm = DMMFileBytes(SmallSong());
  // BADSONG starts like a DMM song but breaks off after five bytes, so the listing has to check
  // more than the first letters to leave it out.
  WriteFileBytes(dir.File("game.wad"),
                 BuildWad({{"SONG", dmm}, {"KICK", kKick}, {"BADSONG", {'D', 'M', 'M', 0, 1}}}));
  TRunResult list = RunProgram({"game.wad"}, dir.Path());
  EXPECT_EQ(list.Output,
            "\"game.wad\"\nTo convert XM directly from WAD file, set -f <name> parameter.\n"
            "Valid DMM names found in \"game.wad\":\nSONG\n");
  // Listing the songs counts as success, while a lump that is absent or not a song gives exit code
  // 1.
  EXPECT_EQ(list.ExitCode, 0);
  TRunResult missing = RunProgram({"-f", "NONE", "game.wad"}, dir.Path());
  EXPECT_EQ(missing.Output, "\"-f\"\n\"game.wad\"\nError: File \"NONE\" not found in WAD!\n");
  EXPECT_EQ(missing.ExitCode, 1);
  TRunResult bad = RunProgram({"-f", "KICK", "game.wad"}, dir.Path());
  EXPECT_EQ(bad.Output,
            "\"-f\"\n\"game.wad\"\n:: Reading DMM from WAD: \"KICK\"...\nError: Lump \"KICK\" of "
            "\"game.wad\" is not a "
            "DMM song!\n");
  EXPECT_EQ(bad.ExitCode, 1);
  // A rejected lump must not leave an output file behind.
  EXPECT_FALSE(FileExists(dir.File("KICK.xm")));
}

TEST(ForwardConversion, FailedSaveIsAnError) {
  TScratchDir dir;
  WriteFileBytes(dir.File("song.dmm"), DMMFileBytes(SmallSong()));
  // The folder for the output does not exist, so the conversion runs through and fails only at
  // saving; the reason has to be in the message.
  TRunResult r = RunProgram({"-o", "nowhere/out.xm", "song.dmm"}, dir.Path());
  EXPECT_NE(
      r.Output.find(":: Saving to \"nowhere/out.xm\"...\nError: Couldn't save \"nowhere/out.xm\" (no such "
                    "folder)!\n"),
      std::string::npos)
      << r.Output;
  EXPECT_EQ(r.ExitCode, 1);
}

TEST(ForwardConversion, ClosedStandardOutputDoesNotStopTheConversion) {
  TScratchDir dir;
  WriteFileBytes(dir.File("song.dmm"), DMMFileBytes(SmallSong()));
  WriteFileBytes(dir.File("KICK"), kKick);
  WriteFileBytes(dir.File("HAT"), kHat);
  TChildOptions options;
  options.WorkDir = dir.Path();
  // The reader goes away after one byte, the opening quote of the echoed "-o". On POSIX systems
  // writing to a closed pipe kills a process by default, so the program has to survive this and
  // still write a complete module.
  options.ReadAtMost = 1;  // as "| head -c 1"
  TRunResult r = RunChild(TUVERO_EXE, {"-o", "out.xm", "song.dmm"}, options);
  EXPECT_EQ(r.Output, "\"");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out.xm")), ExpectedXM("song"));
}
