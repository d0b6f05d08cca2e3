/*
 * Checks how the samples of a module become named instrument files and song entries. Most tests
 * fill slots with AddInstrument and go through Export, which runs ExportInstrumentSlots with a
 * writer that records names and lengths instead of touching the disk, and keeps the console text.
 * The last test passes WriteDMI as the writer and compares the bytes on disk. CleanName, which
 * supplies the readable part of a name, is also tested by itself.
 */
#include "dmm/instrument_export.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/settings.h"
#include "app/text.h"
#include "dmm/backward.h"
#include "tests/support/scratch.h"
#include "wad/dmi_writer.h"
#include "xm/module.h"

namespace {

TSample& AddInstrument(TXMModule& module, int number, const std::string& instrumentName,
                       const std::string& sampleName, int32_t length = 4) {
  auto instrument = std::make_unique<TInstrument>();
  instrument->Name = instrumentName;
  instrument->Samples[0] = std::make_unique<TSample>();
  TSample& sample = *instrument->Samples[0];
  sample.Name = sampleName;
  sample.Length = length;
  // The clamp keeps a negative length from turning into a huge size_t.
  sample.Data.assign(static_cast<size_t>(std::max(length, 0)), 256);
  // Moving the pointer hands over ownership but leaves the objects where they are, so the returned
  // reference holds as long as the slot keeps this instrument.
  module.InstrumentSlot(number) = std::move(instrument);
  return sample;
}

struct TWritten {
  std::string Name;
  int32_t Length;
};

struct TExport {
  bool Result = false;
  std::vector<TWritten> Files;
  std::string Console;
};

TExport Export(const TXMModule& module, int32_t count, TDMMSong& song, const std::string& failOn = {}) {
  TRunSettings settings;
  // Fixed, so that made-up names do not change from run to run.
  settings.Seed = 12345;
  TExport result;
  TConsoleCapture console;
  result.Result = ExportInstrumentSlots(module, count, song, settings,
                                        [&](const TSample& sample, const std::string& name) {
                                          // Recorded before the result is decided, so a file whose
                                          // write fails is listed too. With failOn left empty no
                                          // named file fails.
                                          result.Files.push_back({name, sample.Length});
                                          return name != failOn;
                                        });
  result.Console = console.Text;
  return result;
}

bool IsMadeUp(const std::string& name, const std::string& number) {
  // regex_match has to cover the whole name: slot 12 gives DMIU, two free digits and 12.
  return std::regex_match(name, std::regex("DMIU[0-9][0-9]" + number));
}

TEST(CleanName, KeepsFirstSixNameCharacters) {
  struct TCase {
    std::string Text, Clean;
  };
  // Filtering comes before the cut: Bass Drum #2 loses its space and still yields six characters.
  // A zero byte is dropped and does not end the text, hence the string built with a length of 3.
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
  // The number has at least two digits and is not cut: Strings in slot 120 gives String120, nine
  // characters. A name that cleans to nothing counts as missing, so slot 12 gets a made-up one.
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
  ASSERT_TRUE(result.Result);
  ASSERT_EQ(song.InstrumentCount, 120);
  ASSERT_EQ(song.Instruments.size(), 120u);
  for (const TCase& c : cases) {
    const TDMMInstrument& entry = song.Instruments[static_cast<size_t>(c.Number - 1)];
    std::string name;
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

TEST(ExportInstruments, InstrumentsWithoutSampleDataKeepEmptyEntries) {
  TXMModule module;
  module.InstrumentSlot(1) = std::make_unique<TInstrument>();  // no sample
  AddInstrument(module, 2, "", "Empty", 0);
  AddInstrument(module, 4, "", "Kick");
  TDMMSong song;
  TExport result = Export(module, 4, song);
  ASSERT_TRUE(result.Result);
  EXPECT_EQ(song.InstrumentCount, 4);
  ASSERT_EQ(song.Instruments.size(), 4u);
  TDMMInstrument empty;
  // Slot 1 has no sample, slot 2 a sample of length 0 and slot 3 no instrument. Their entries stay
  // in place, so Kick is still entry 4 and named Kick04.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(song.Instruments[i].NameBytes, empty.NameBytes) << i;
  ASSERT_EQ(result.Files.size(), 1u);
  EXPECT_EQ(result.Files[0].Name, "Kick04");
}

TEST(ExportInstruments, NamesAreUniqueWithinOneExport) {
  TXMModule module;
  // A1 plus 23 and A plus 123 both give A123. The lower slot gets that name, the later one a
  // made-up name with its own number.
  AddInstrument(module, 23, "", "A1");
  AddInstrument(module, 123, "", "A");
  TDMMSong song;
  TExport result = Export(module, 123, song);
  ASSERT_TRUE(result.Result);
  ASSERT_EQ(result.Files.size(), 2u);
  EXPECT_EQ(result.Files[0].Name, "A123");
  EXPECT_TRUE(IsMadeUp(result.Files[1].Name, "123")) << result.Files[1].Name;
}

TEST(ExportInstruments, CutsAreWarnedBeforeTheirFile) {
  TXMModule module;
  TSample& both = AddInstrument(module, 1, "", "Long", 70000);
  // 40 semitones above 8363 Hz is about 84294 Hz, more than the 65535 a 16-bit field holds, and so
  // is the length of 70000. The length is reported first.
  both.RelativeNote = 40;
  TSample& high = AddInstrument(module, 2, "", "High");
  high.RelativeNote = 40;
  TDMMSong song;
  TExport result = Export(module, 2, song);
  ASSERT_TRUE(result.Result);
  EXPECT_EQ(result.Console,
            "Warning: Sample \"Long01\" too long, cut to 65535 frames.\n"
            "Warning: Sample \"Long01\" rate too high, set to 65535 Hz.\n"
            "Warning: Sample \"High02\" rate too high, set to 65535 Hz.\n");
}

TEST(ExportInstruments, FailedWriteIsAnErrorAndStops) {
  TXMModule module;
  AddInstrument(module, 1, "", "Kick");
  AddInstrument(module, 2, "", "Snare");
  AddInstrument(module, 3, "", "Hat");
  TDMMSong song;
  TExport result = Export(module, 3, song, "Snare02");
  EXPECT_FALSE(result.Result);
  EXPECT_EQ(result.Console, "Error: Couldn't save \"Snare02\"!\n");
  // The failed file counts as the second; Hat is not offered to the writer any more.
  EXPECT_EQ(result.Files.size(), 2u);
}

TEST(ExportInstruments, WritesFilesTheLoaderLayoutDescribes) {
  TScratchDir dir;
  TXMModule module;
  TSample& sample = AddInstrument(module, 2, "", "Bell");
  sample.Data = {256, -512, 32767, -32768};
  sample.Loop = true;
  sample.LoopStart = 1;
  sample.LoopLength = 2;
  TDMMSong song;
  TRunSettings settings;
  ASSERT_TRUE(ExportInstrumentSlots(
      module, 2, song, settings,
      [&](const TSample& s, const std::string& name) { return WriteDMI(s, dir.File(name)); }));
  // Four little-endian 16-bit fields come first: 4 frames, 8363 Hz (0x20AB), loop start 1, loop
  // length 2. Then each sample value gives its high byte: 256 is 1, -512 is 0xFE, 32767 is 0x7F.
  EXPECT_EQ(ReadFileBytes(dir.File("Bell02")),
            (std::vector<uint8_t>{4, 0, 0xAB, 0x20, 1, 0, 2, 0, 1, 0xFE, 0x7F, 0x80}));
}

}  // namespace
