// The instruments of an as-played conversion: one DMM instrument and DMI per
// (instrument, sample) pair that plays.
#include "backward/played_instruments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backward/as_played.h"
#include "backward/backward.h"
#include "base/console.h"
#include "base/random.h"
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
  TRandomSource random;
  random.Seed = 7;
  result.DMIs = MakePlayedDMIExports(module, played, result.Song, random);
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
