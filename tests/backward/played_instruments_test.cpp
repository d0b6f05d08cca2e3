// The instruments of an as-played conversion: one DMM instrument and DMI per
// (instrument, sample) pair that plays.
#include "backward/played_instruments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "backward/as_played.h"
#include "backward/backward.h"
#include "base/console.h"
#include "dmm/dmm_song.h"
#include "module/module.h"
#include "tests/support/module_builder.h"

namespace {

struct TPlayedNote {
  int Note = 0;  // DMM note
  int Instrument = 0;
  bool operator==(const TPlayedNote&) const = default;
};

struct TPlayedExport {
  TDMMSong Song;
  TDMIExports DMIs;
  std::vector<TPlayedNote> Notes;  // in word order
  std::string Console;
};

// One channel playing notes (XM notes, with their instruments) a row each.
TPlayedExport ConvertNotes(TXMModule& module, const std::vector<std::pair<int, int>>& notes) {
  module.Speed = 6;
  module.Tempo = 125;
  module.NumChannels = 1;
  module.Patterns[0]->Resize(static_cast<int32_t>(notes.size()), 1);
  for (size_t r = 0; r < notes.size(); ++r)
    module.Patterns[0]->SetNote(static_cast<int32_t>(r), 0,
                                MakeCell(notes[r].first, notes[r].second, 0, 0, 0));
  module.SongLength = 1;
  TPlayedExport result;
  TConsoleCapture console;
  TPlayedInstruments played;
  BuildPlayedDMMNotes(module, result.Song, &played);
  result.DMIs = MakePlayedDMIExports(module, played, result.Song);
  for (const TDMMNote& w : result.Song.Notes)
    if (w.Volume != 0 && w.Note != kPauseNote && !IsEndOfTrack(w))
      result.Notes.push_back({w.Note, w.Instrument});
  result.Console = console.Text;
  return result;
}

TSample& AddNamedSample(TInstrument& instrument, int slot, int frames, const std::string& name) {
  TSample& sample = AddSample(instrument, slot, frames);
  sample.Name = name;
  return sample;
}

uint16_t Field(const TDMIExport& dmi, size_t offset) {
  return static_cast<uint16_t>(dmi.Bytes[offset] | dmi.Bytes[offset + 1] << 8);
}

}  // namespace

TEST(PlayedInstruments, EachSampleOfAKeyMapIsItsOwnInstrument) {
  TXMModule module;
  module.Clear();
  // A drum kit: keys 49..52 play samples 2, 0, 3, 1; instrument 2 never plays.
  TInstrument& kit = AddInstrument(module, 1);
  for (int s = 0; s < 4; ++s) AddNamedSample(kit, s, 10 + s, "drum" + std::to_string(s));
  const int keys[] = {2, 0, 3, 1};
  for (int k = 0; k < 4; ++k) kit.SampleMap[static_cast<size_t>(48 + k)] = static_cast<uint8_t>(keys[k]);
  AddNamedSample(AddInstrument(module, 2), 0, 20, "bass");
  TPlayedExport result = ConvertNotes(module, {{49, 1}, {50, 1}, {51, 1}, {52, 1}, {49, 1}});

  // Sample 2 plays first and keeps slot 1; the others follow slot 2.
  EXPECT_EQ(result.Notes, (std::vector<TPlayedNote>{{24, 1}, {25, 3}, {26, 4}, {27, 5}, {24, 1}}));
  EXPECT_EQ(result.Song.InstrumentCount, 5);
  ASSERT_EQ(result.DMIs.size(), 5u);
  const int lengths[] = {12, 20, 10, 13, 11};
  const char* names[] = {"drum201", "bass02", "drum003", "drum304", "drum105"};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result.DMIs[i].Number, static_cast<int>(i) + 1);
    EXPECT_EQ(Field(result.DMIs[i], 0), lengths[i]);
    EXPECT_EQ(result.DMIs[i].Name, names[i]);
  }
  EXPECT_EQ(result.Console, "");
}

TEST(PlayedInstruments, NotesKeepTheirPitchThroughAnOctaveShift) {
  struct TShiftCase {
    const char* Name;
    int RelativeNote;
    std::vector<int> XMNotes;
    std::vector<TPlayedNote> Notes;
    std::vector<int> Rates;  // of the DMIs in number order
    std::string Console;
  };
  std::vector<int> lowest(24);
  std::vector<TPlayedNote> lowestPlayed;
  for (int n = 1; n <= 24; ++n) {
    lowest[static_cast<size_t>(n - 1)] = n;
    lowestPlayed.push_back({n - 1, 1});
  }
  const std::vector<TShiftCase> cases = {
      // C-0..B-1 lie below DMM note 0: two octaves down, a quarter of the rate.
      {"notes C-0..B-1", 0, lowest, lowestPlayed, {2091}, ""},
      // 84294 Hz is 40 semitones above 8363 Hz: an octave down fits the field.
      {"a rate of 84294 Hz", 40, {49, 56}, {{36, 1}, {43, 1}}, {42147}, ""},
      // No one shift holds C-0 and B-7: one DMI each, the lower shift first.
      {"notes six octaves apart", 0, {96, 1}, {{71, 1}, {0, 2}}, {8363, 2091}, ""},
      // B-7 with a rate above the field: no shift fits, the nearest pitch.
      {"no shift fits", 40, {96}, {{71, 1}}, {65535}, ""},
  };
  for (const TShiftCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    module.Clear();
    AddNamedSample(AddInstrument(module, 1), 0, 16, "tone").RelativeNote = c.RelativeNote;
    std::vector<std::pair<int, int>> notes;
    for (int n : c.XMNotes) notes.emplace_back(n, 1);
    TPlayedExport result = ConvertNotes(module, notes);
    EXPECT_EQ(result.Notes, c.Notes);
    std::vector<int> rates;
    for (const TDMIExport& dmi : result.DMIs) rates.push_back(Field(dmi, 2));
    EXPECT_EQ(rates, c.Rates);
    EXPECT_EQ(result.Console, c.Console);
  }
}

TEST(PlayedInstruments, LongSampleIsHalvedWholeAtItsPitch) {
  TXMModule module;
  module.Clear();
  // 150001 frames: halved twice to 37501, the odd last frame kept alone.
  TSample& sample = AddNamedSample(AddInstrument(module, 1), 0, 150001, "pad");
  for (size_t i = 0; i < sample.Data.size(); ++i) sample.Data[i] = static_cast<int32_t>(i % 4) * 2560;
  sample.Loop = true;
  sample.LoopStart = 1001;
  sample.LoopLength = 4000;
  TPlayedExport result = ConvertNotes(module, {{49, 1}});
  EXPECT_EQ(result.Notes, (std::vector<TPlayedNote>{{24, 1}}));
  ASSERT_EQ(result.DMIs.size(), 1u);
  const TDMIExport& dmi = result.DMIs[0];
  EXPECT_EQ(Field(dmi, 0), 37501);
  EXPECT_EQ(Field(dmi, 2), 2091);
  EXPECT_EQ(Field(dmi, 4), 250);   // 1001 / 2 / 2
  EXPECT_EQ(Field(dmi, 6), 1000);  // up to 5001 / 2 / 2
  ASSERT_EQ(dmi.Bytes.size(), 8u + 37501u);
  // Each frame the mean of four: (0 + 10 + 20 + 30) / 4; the last is frame
  // 150000 alone.
  EXPECT_EQ(dmi.Bytes[8], 15);
  EXPECT_EQ(dmi.Bytes[8 + 37499], 15);
  EXPECT_EQ(dmi.Bytes[8 + 37500], 0);
  EXPECT_EQ(DMICutWarnings(dmi),
            "Warning: Sample \"pad01\" too long, halved 2 times (its highest tones are lost).\n");
}

TEST(PlayedInstruments, MoreThanTheDMMHoldsKeepsTheMostPlayed) {
  TXMModule module;
  module.Clear();
  // Three instruments whose 96 keys each play a sample of their own: 288
  // pairs. All play once, then all but keys 2..34 of instrument 1 again.
  for (int i = 1; i <= 3; ++i) {
    TInstrument& instrument = AddInstrument(module, i);
    for (int k = 0; k < 96; ++k) {
      AddSample(instrument, k, 4);
      instrument.SampleMap[static_cast<size_t>(k)] = static_cast<uint8_t>(k);
    }
  }
  std::vector<std::pair<int, int>> notes;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i <= 3; ++i)
      for (int k = 1; k <= 96; ++k)
        if (pass == 0 || i != 1 || k < 2 || k > 34) notes.emplace_back(k, i);
  TPlayedExport result = ConvertNotes(module, notes);
  EXPECT_EQ(result.Song.InstrumentCount, 255);
  EXPECT_EQ(result.DMIs.size(), 255u);
  // The left-out pairs' notes are not played: 33 of the first pass.
  EXPECT_EQ(result.Notes.size(), notes.size() - 33);
  EXPECT_EQ(result.Console, "Warning: 288 instruments are played, only the 255 most played are kept.\n");
}
