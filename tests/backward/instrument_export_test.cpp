/*
 * Checks how the instruments of a module become DMI files: their names, their bytes, the warnings
 * for cut values and what happens when a file cannot be saved. Most tests build a module with
 * AddInstrument and pass it to Export, which collects the made files and the console text without
 * touching the disk. Two tests load the same file in full and with ExportedLoad, to show that the
 * shorter decoding exports the same bytes. The rest run the whole program in a scratch folder,
 * where the instrument files are saved before the song, so a failed one leaves no song behind.
 */
#include "backward/instrument_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "backward/backward.h"
#include "base/console.h"
#include "base/text.h"
#include "io/le.h"
#include "module/module.h"
#include "tests/support/scratch.h"
#include "tests/support/xm_builder.h"

namespace {

// Limits decoding to the sample values an export can use. Tests compare its result with an
// unlimited load of the same bytes.
TLoadOptions ExportedLoad() {
  TLoadOptions options;
  options.DecodedSamples = ExportedSampleValues();
  return options;
}

// Slot numbers start at 1, and whatever the slot held before is replaced. The returned sample
// belongs to the module, so the reference is good only while the module keeps that instrument.
// Each value is 256, which a DMI stores as the byte 1.
TSample& AddInstrument(TXMModule& module, int number, const std::string& instrumentName,
                       const std::string& sampleName, int32_t length = 4) {
  auto instrument = std::make_unique<TInstrument>();
  instrument->Name = instrumentName;
  instrument->Samples[0] = std::make_unique<TSample>();
  TSample& sample = *instrument->Samples[0];
  sample.Name = sampleName;
  sample.Length = length;
  sample.Data.assign(static_cast<size_t>(std::max(length, 0)), 256);
  // Moving the pointer hands over ownership but leaves the objects where they are on the heap, so
  // the reference to the sample stays valid.
  module.InstrumentSlot(number) = std::move(instrument);
  return sample;
}

struct TWritten {
  std::string Name;
  int32_t Length;  // frames, as the file's header gives them
};

struct TExport {
  std::vector<TWritten> Files;
  TDMIExports Made;
  std::string Console;
};

// The capture starts before the files are made, so Console holds whatever making them prints. The
// frame count is read back from the first two bytes of each file, low byte first.
TExport Export(const TXMModule& module, int32_t count, TDMMSong& song, size_t maxLength = kAnyNameLength) {
  TExport result;
  TConsoleCapture console;
  result.Made = MakeDMIExportSlots(module, count, song, maxLength);
  for (const TDMIExport& dmi : result.Made)
    result.Files.push_back({dmi.Name, dmi.Bytes[0] | (dmi.Bytes[1] << 8)});
  result.Console = console.Text;
  return result;
}

// A made-up name is DMIU, two digits and the slot number. The match covers the whole name, so
// extra characters on either side fail it.
bool IsMadeUp(const std::string& name, const std::string& number) {
  return std::regex_match(name, std::regex("DMIU[0-9][0-9]" + number));
}

TEST(CleanName, KeepsFirstSixNameCharacters) {
  struct TCase {
    std::string Text, Clean;
  };
  // Letters, digits and underscores stay, and the limit of six counts kept characters alone: "Bass
  // Drum #2" loses its space before it is cut to "BassDr". The last text is given its length of 3,
  // since a plain literal would end at the zero byte inside it.
  const std::vector<TCase> cases = {
      {"Bass Drum #2", "BassDr"},     {"  ", ""},
      {"a_b-c.d", "a_bcd"},           {"Snare!", "Snare"},
      {"\xE4\xF6Pad\xFF", "Pad"},     {"1234567", "123456"},
      {std::string("A\0B", 3), "AB"},
  };
  for (const TCase& c : cases) EXPECT_EQ(CleanName(c.Text), c.Clean) << c.Text;
}

TEST(ExportInstruments, NamesFromSampleThenInstrumentThenMadeUp) {
  struct TCase {
    int Number;
    std::string InstrumentName, SampleName, Expected;  // empty: made up
  };
  // The cleaned name is followed by the slot number in at least two digits: slot 3 gives
  // "Snare03", and "Strings" in slot 120 is cut to six characters first. Slot 12 has names in both
  // places, but cleaning leaves nothing of either, so it counts as unnamed.
  const std::vector<TCase> cases = {
      {3, "Ignored", "Snare!", "Snare03"},
      {1, "Lead", "", "Lead01"},
      {120, "", "Strings", "String120"},
      {12, "#$%", "  ", ""},
      {100, "", "", ""},
  };
  TXMModule module;
  for (const TCase& c : cases) AddInstrument(module, c.Number, c.InstrumentName, c.SampleName);
  TDMMSong song;
  TExport result = Export(module, 120, song);
  // The table runs up to the highest slot asked for and includes the gaps, so that an entry's
  // index stays its slot number minus one.
  ASSERT_EQ(song.InstrumentCount, 120);
  ASSERT_EQ(song.Instruments.size(), 120u);
  for (const TCase& c : cases) {
    const TDMMInstrument& entry = song.Instruments[static_cast<size_t>(c.Number - 1)];
    std::string name;
    // The name field is padded with zero bytes, and a name that fills it has no zero at all, so
    // the loop ends at whichever comes first.
    for (uint8_t b : entry.NameBytes) {
      if (b == 0) break;
      name.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(entry.Reserved, 0);
    if (c.Expected.empty())
      EXPECT_TRUE(IsMadeUp(name, FormatIntPadded(c.Number, 2))) << name;
    else
      EXPECT_EQ(name, c.Expected);
  }
  // Slot order, one file each.
  ASSERT_EQ(result.Files.size(), 5u);
  EXPECT_EQ(result.Files[0].Name, "Lead01");
  EXPECT_EQ(result.Files[4].Name, "String120");
  EXPECT_EQ(result.Console, "");
}

// Slot 1 has no sample, slot 2 a sample of zero frames and slot 3 no instrument. All three keep an
// empty entry and get no file, which leaves "Kick" at number 4.
TEST(ExportInstruments, InstrumentsWithoutSampleDataKeepEmptyEntries) {
  TXMModule module;
  module.InstrumentSlot(1) = std::make_unique<TInstrument>();  // no sample
  AddInstrument(module, 2, "", "Empty", 0);
  AddInstrument(module, 4, "", "Kick");
  TDMMSong song;
  TExport result = Export(module, 4, song);
  EXPECT_EQ(song.InstrumentCount, 4);
  ASSERT_EQ(song.Instruments.size(), 4u);
  TDMMInstrument empty;
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(song.Instruments[i].NameBytes, empty.NameBytes) << i;
  ASSERT_EQ(result.Files.size(), 1u);
  EXPECT_EQ(result.Files[0].Name, "Kick04");
}

// "A1" with 23 and "A" with 123 both give "A123". The lower slot keeps the name and the later one
// gets a made-up name.
TEST(ExportInstruments, NamesAreUniqueWithinOneExport) {
  TXMModule module;
  AddInstrument(module, 23, "", "A1");
  AddInstrument(module, 123, "", "A");
  TDMMSong song;
  TExport result = Export(module, 123, song);
  ASSERT_EQ(result.Files.size(), 2u);
  EXPECT_EQ(result.Files[0].Name, "A123");
  EXPECT_TRUE(IsMadeUp(result.Files[1].Name, "123")) << result.Files[1].Name;
}

// The limit of 8 covers the slot number too, so the text gives way: "Strings" keeps six characters
// before 05 but five before 100. "Abcdef" shrinks to "Abcde" before 110, which is already the name
// of slot 10 ("Abcde1" and 10). That clash exists only after the cut, so uniqueness has to be
// checked on the shortened names.
TEST(ExportInstruments, NamesFitALengthBeforeTheyAreMadeUnique) {
  TXMModule module;
  AddInstrument(module, 5, "", "Strings");
  AddInstrument(module, 10, "", "Abcde1");
  AddInstrument(module, 100, "", "Strings");
  AddInstrument(module, 110, "", "Abcdef");  // cut to slot 10's name
  AddInstrument(module, 150, "", "");
  TDMMSong song;
  TExport result = Export(module, 150, song, 8);
  ASSERT_EQ(result.Files.size(), 5u);
  EXPECT_EQ(result.Files[0].Name, "String05");
  EXPECT_EQ(result.Files[1].Name, "Abcde110");
  EXPECT_EQ(result.Files[2].Name, "Strin100");
  EXPECT_TRUE(std::regex_match(result.Files[3].Name, std::regex("DMIU[0-9]110"))) << result.Files[3].Name;
  EXPECT_TRUE(std::regex_match(result.Files[4].Name, std::regex("DMIU[0-9]150"))) << result.Files[4].Name;
  EXPECT_EQ(song.Instruments[149].Name(), result.Files[4].Name);
  const std::vector<uint8_t> bytes{1, 2, 3};
  // DMIU and a three-digit number leave room for one digit within 8 characters, and two without a
  // limit. The loop goes through all variants, since a longer one would break the limit only when
  // names collide.
  for (int32_t i = 0; i < kMadeUpNames; ++i) EXPECT_EQ(MadeUpDMIName(200, bytes, i, 8).size(), 8u);
  EXPECT_EQ(MadeUpDMIName(200, bytes, 0).size(), 9u);
}

TEST(ExportInstruments, CutsAreWarnedBeforeTheirFile) {
  TXMModule module;
  TSample& both = AddInstrument(module, 1, "", "Long", 70000);
  // 40 semitones up multiply the rate by about 10. From the usual 8363 Hz that is over 84000, more
  // than the two bytes of the rate field can hold.
  both.RelativeNote = 40;
  TSample& high = AddInstrument(module, 2, "", "High");
  high.RelativeNote = 40;
  TDMMSong song;
  TExport result = Export(module, 2, song);
  // Making the files is silent: the warnings come with each file's lines.
  EXPECT_EQ(result.Console, "");
  ASSERT_EQ(result.Made.size(), 2u);
  TConsoleCapture console;
  // The warnings are derived from the finished export, so the caller decides when to print them.
  // For one file the length comes before the rate.
  for (const TDMIExport& dmi : result.Made) WriteMessage(DMICutWarnings(dmi));
  EXPECT_EQ(console.Text,
            "Warning: Sample \"Long01\" too long, cut to 65535 frames.\n"
            "Warning: Sample \"Long01\" rate too high, set to 65535 Hz.\n"
            "Warning: Sample \"High02\" rate too high, set to 65535 Hz.\n");
}

TEST(ExportInstruments, FailedWriteIsAnErrorAndStops) {
  if (!kChildFileSizeLimits) GTEST_SKIP() << "this system cannot limit a child's file sizes";
  TScratchDir dir;
  TXMModule module;
  module.NumChannels = 1;
  module.SongLength = 1;
  module.Patterns[0]->Resize(1, 1);
  AddInstrument(module, 1, "", "Kick");
  AddInstrument(module, 2, "", "Snare", 100);  // the one file above the size limit
  AddInstrument(module, 3, "", "Hat");
  ASSERT_TRUE(module.SaveToFile(dir.File("song.xm")));
  // The limit is 50 bytes a file. "Kick01" needs 8 bytes of header and 4 of data and fits, while
  // "Snare02" needs 108. The module was saved by the test itself, outside the child's limit.
  TRunResult run = RunProgram({"song.xm"}, dir.Path(), 50);
  EXPECT_EQ(run.ExitCode, 1);
  const std::string tail =
      ":: Saving DMI \"Kick01\"... OK.\n"
      ":: Saving DMI \"Snare02\"...\nError: Couldn't save \"Snare02\" (file too large)!\n";
  ASSERT_GE(run.Output.size(), tail.size());
  EXPECT_EQ(run.Output.substr(run.Output.size() - tail.size()), tail) << run.Output;
  EXPECT_TRUE(FileExists(dir.File("Kick01")));
  // Nothing of the failed file stays behind, and neither the next instrument nor the song is
  // begun.
  EXPECT_FALSE(FileExists(dir.File("Snare02")));
  EXPECT_FALSE(FileExists(dir.File("Hat03")));
  EXPECT_FALSE(FileExists(dir.File("song.dmm")));
}

TEST(ExportInstruments, WritesFilesTheLoaderLayoutDescribes) {
  TXMModule module;
  TSample& sample = AddInstrument(module, 2, "", "Bell");
  sample.Data = {256, -512, 32767, -32768};
  sample.Loop = true;
  sample.LoopStart = 1;
  sample.LoopLength = 2;
  TDMMSong song;
  TExport result = Export(module, 2, song);
  ASSERT_EQ(result.Made.size(), 1u);
  EXPECT_EQ(result.Made[0].Name, "Bell02");
  // The header holds the length 4, the rate 0x20AB (8363) and the loop of two frames starting at
  // 1, each in two bytes with the low one first. The data keeps the high byte of each value: 256
  // gives 1, -512 gives 0xFE and -32768 gives 0x80.
  EXPECT_EQ(result.Made[0].Bytes, (std::vector<uint8_t>{4, 0, 0xAB, 0x20, 1, 0, 2, 0, 1, 0xFE, 0x7F, 0x80}));
}

// An XM of two channels: one pattern with a note and a key off, and one
// instrument whose 8-bit sample "Keys" holds 1, 2, 3, 4.
std::vector<uint8_t> SmallXM() {
  // The header size field of 276 counts from its own offset 60, which makes 336 bytes in all. The
  // order table starts at offset 80 and stays zero, so the one song position plays pattern 0.
  std::vector<uint8_t> xm(336, 0);
  PutText(&xm[0], "Extended Module: ", 17);
  PutText(&xm[17], "small", 20);
  xm[37] = 0x1A;
  PutText(&xm[38], "FastTracker v2.00   ", 20);
  PutU16(&xm[58], 0x0104);
  PutU32(&xm[60], 276);
  PutU16(&xm[64], 1);  // song length
  PutU16(&xm[68], 2);  // channels
  PutU16(&xm[70], 1);  // patterns
  PutU16(&xm[72], 1);  // instruments
  PutU16(&xm[74], 1);
  PutU16(&xm[76], 6);
  PutU16(&xm[78], 125);
  // Rows of two cells: the note, an empty row, the key off, an empty row.
  const std::vector<uint8_t> cells = {0x83, 49, 1, 0x80, 0x80, 0x80, 0x81, 97, 0x80, 0x80, 0x80};
  std::vector<uint8_t> pattern(9, 0);
  PutU32(&pattern[0], 9);
  PutU16(&pattern[5], 4);
  PutU16(&pattern[7], static_cast<uint32_t>(cells.size()));
  pattern.insert(pattern.end(), cells.begin(), cells.end());
  xm.insert(xm.end(), pattern.begin(), pattern.end());

  // An instrument header of 243 bytes is followed by one sample header of 40. The type byte at
  // offset 14 of the sample stays zero, which means 8-bit data without a loop.
  std::vector<uint8_t> instrument(243 + 40, 0);
  PutU32(&instrument[0], 243);
  PutText(&instrument[4], "Piano", 22);
  PutU16(&instrument[27], 1);
  PutU32(&instrument[29], 40);
  uint8_t* sample = &instrument[243];
  PutU32(&sample[0], 4);
  sample[12] = 64;
  sample[15] = 128;
  PutText(&sample[18], "Keys", 22);
  xm.insert(xm.end(), instrument.begin(), instrument.end());
  // XM stores each sample value as the difference from the one before, so four ones decode to 1,
  // 2, 3, 4.
  const std::vector<uint8_t> deltas = {1, 1, 1, 1};
  xm.insert(xm.end(), deltas.begin(), deltas.end());
  return xm;
}

TEST(ExportInstruments, ExportedSampleValuesAreAllTheExportReads) {
  // Samples past what a DMI holds, in every stored form, and a second slot.
  TXMHeaderFields h;
  h.Instruments = 4;
  TBytes file;
  AppendXMHeader(file, h);
  uint32_t noise = 1;
  // A generator with a fixed seed gives the same bytes on every run. The state is captured by
  // reference, so each call carries on where the last one stopped and no two samples share their
  // data.
  auto bytes = [&noise](size_t count) {
    std::vector<uint8_t> data(count);
    for (uint8_t& b : data) b = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
    return data;
  };
  const struct {
    uint8_t Type, Reserved;
    uint32_t Bytes;
  } samples[] = {{0x30, 0, 4 * 70000 + 2}, {0x00, 0, 70001}, {0x20, 0, 2 * 65535 + 1}, {0x00, 0xAD, 70001}};
  // The forms are 16-bit stereo, 8-bit mono, 8-bit stereo and, marked by 0xAD, packed data of 16
  // bytes plus half a byte per value: 70001 values take 16 + 35001 bytes. Odd byte counts leave an
  // incomplete frame at the end of the stereo ones. The second sample and the following
  // instruments are found only if the loader skips by the stored size, not by what it decoded.
  for (const auto& layout : samples) {
    AppendXMInstrument(file, "ins", 2);
    TXMSampleFields first;
    first.Length = layout.Bytes;
    first.Type = layout.Type;
    first.Reserved = layout.Reserved;
    AppendXMSampleHeader(file, first);
    TXMSampleFields second;
    second.Length = 10;
    AppendXMSampleHeader(file, second);
    const uint32_t stored = layout.Reserved == 0xAD ? 16 + (layout.Bytes + 1) / 2 : layout.Bytes;
    file.Raw(bytes(stored)).Raw(bytes(10));
  }
  TXMModule whole;
  ASSERT_TRUE(whole.LoadFromMemory(file.Data.data(), file.Size()));
  TXMModule part;
  TLoadReport report;
  ASSERT_TRUE(part.LoadFromMemory(file.Data.data(), file.Size(), ExportedLoad(), report));
  // Makes sure the limit took effect. If both loads decoded everything, the comparison below would
  // prove nothing.
  EXPECT_LT(part.Instrument(1)->Samples[0]->Data.size(), whole.Instrument(1)->Samples[0]->Data.size());

  TDMMSong wholeSong, partSong;
  TDMIExports all = MakeDMIExports(whole, wholeSong);
  TDMIExports some = MakeDMIExports(part, partSong);
  ASSERT_EQ(all.size(), 4u);
  ASSERT_EQ(some.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(some[i].Bytes, all[i].Bytes) << "instrument " << i + 1;
    // The shorter load must still report the cut, although it no longer holds the frames that were
    // cut off.
    EXPECT_EQ(some[i].LengthCut, all[i].LengthCut);
  }
}

TEST(ExportInstruments, ExportedSampleValuesOfAModAreAllTheExportReads) {
  TBytes file;
  // MOD lengths count words of two bytes, so the samples take 80000 and 200 bytes. The short one
  // starts behind data the limited load does not decode.
  AppendModHeader(file, "M.K.", {{"long", 40000}, {"short", 100}}, 1, 0, {0});
  file.Raw(std::vector<uint8_t>(1024, 0));  // one pattern of 4 channels
  // The term i / 300 keeps the bytes from repeating every 256, so data read from a wrong offset
  // does not match by chance.
  for (uint32_t i = 0; i < 2 * 40100; ++i) file.U8(static_cast<uint8_t>(i * 7 + i / 300));
  TXMModule whole;
  ASSERT_TRUE(whole.LoadFromMemory(file.Data.data(), file.Size()));
  TXMModule part;
  TLoadReport report;
  ASSERT_TRUE(part.LoadFromMemory(file.Data.data(), file.Size(), ExportedLoad(), report));
  EXPECT_EQ(part.Instrument(1)->Samples[0]->Data.size(), 65535u);
  TDMMSong wholeSong, partSong;
  TDMIExports all = MakeDMIExports(whole, wholeSong);
  TDMIExports some = MakeDMIExports(part, partSong);
  ASSERT_EQ(all.size(), 2u);
  ASSERT_EQ(some.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(some[i].Bytes, all[i].Bytes) << "instrument " << i + 1;
}

TEST(BackwardRun, ModuleBecomesSongAndInstrumentFile) {
  TScratchDir dir;
  WriteFileBytes(dir.File("small.xm"), SmallXM());
  TRunResult run = RunProgram({"small.xm"}, dir.Path());
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_EQ(ReadFileBytes(dir.File("Keys01")),
            (std::vector<uint8_t>{4, 0, 0xAB, 0x20, 0, 0, 0, 0, 1, 2, 3, 4}));

  // Tracks: the note held 16 ticks, the note off 16, the second channel a
  // pause of 32, six empty tracks.
  std::vector<uint8_t> expected = {'D', 'M', 'M', 0,  0,   1, 11,  0,                   //
                                   24,  1,   127, 16, 24,  0, 0,   16, 255, 0, 128, 0,  //
                                   254, 0,   0,   32, 255, 0, 128, 0};
  for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {255, 0, 128, 0});
  // Three order bytes come first: pattern 0, the marker 255 and the restart 0. Then follows a
  // single instrument, its name filled up with zeros.
  expected.insert(expected.end(), {3, 0, 255, 0, 1, 0, 'K', 'e', 'y', 's', '0', '1'});
  expected.insert(expected.end(), 9, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("small.dmm")), expected);
}

TEST(BackwardRun, UnwritableInstrumentFileEndsTheRunWithoutSong) {
  struct TCase {
    std::string Name;
    bool DirectoryInTheWay;
    uint64_t FileSizeLimit;
    std::string Error;
  };
  // "Keys01" needs 12 bytes, 8 of header and 4 of data, so a limit of 10 stops it partway. The
  // newline at the start of that error ends the progress line already printed. A limit of 0 means
  // none.
  const std::vector<TCase> cases = {
      {"DirectoryInTheWay", true, 0, "Error: Couldn't save \"Keys01\" (is a folder)!\n"},
      {"ShortWrite", false, 10, "\nError: Couldn't save \"Keys01\" (file too large)!\n"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Skips this one case, so the folder case still runs where child limits are not available.
    if (c.FileSizeLimit > 0 && !kChildFileSizeLimits) continue;  // not on this system
    TScratchDir dir;
    WriteFileBytes(dir.File("small.xm"), SmallXM());
    if (c.DirectoryInTheWay) std::filesystem::create_directory(dir.File("Keys01"));
    TRunResult run = RunProgram({"small.xm"}, dir.Path(), c.FileSizeLimit);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find(c.Error), std::string::npos) << run.Output;
    EXPECT_FALSE(FileExists(dir.File("small.dmm")));
  }
}

}  // namespace
