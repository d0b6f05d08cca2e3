// DMM songs converted from modules, against the modules as libopenmpt plays
// them: the DMM must start the module's notes at their time and last as long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/dmm_builder.h"
#include "tests/support/module_builder.h"
#include "tests/support/played_notes.h"
#include "tests/support/scratch.h"
#include "xm/module.h"

using namespace dmmtest;

// Has the form googletest looks for when it prints a value, so that a failed list comparison can
// name the fields.
void PrintTo(const TTimedNote& note, std::ostream* out) {
  *out << "{tick " << note.Tick << ", note " << note.Note << ", instrument " << note.Instrument << "}";
}

namespace {

struct TPlacedCell {
  int Pattern;
  int Row;
  int Channel;
  TPatternNote Cell;
};

// Two channels; instrument 1 plays at full volume, instrument 2's sample has
// volume 0. Patterns have four rows unless rows says otherwise.
std::vector<uint8_t> BuildModule(const TScratchDir& dir, const std::vector<int>& order,
                                 const std::vector<TPlacedCell>& cells, std::vector<int> rows = {}) {
  TXMModule module;
  module.Clear();
  module.Speed = 6;
  module.Tempo = 125;
  module.NumChannels = 2;
  AddSample(AddInstrument(module, 1), 0, 64);
  AddSample(AddInstrument(module, 2), 0, 64).Volume = 0;
  // order must hold at least one entry, because the largest one is dereferenced here. The order
  // {1, 0} gives two patterns, and cells may name no higher one.
  int patterns = 1 + *std::max_element(order.begin(), order.end());
  // Keeps the row counts given and fills up with 4: {4, 2} stays as it is, an empty list becomes
  // {4, 4} for two patterns.
  rows.resize(static_cast<size_t>(patterns), 4);
  for (int p = 0; p < patterns; ++p)
    module.Patterns[static_cast<size_t>(p)]->Resize(rows[static_cast<size_t>(p)], 2);
  for (const TPlacedCell& c : cells)
    module.Patterns[static_cast<size_t>(c.Pattern)]->SetNote(c.Row, c.Channel, c.Cell);
  module.SongLength = static_cast<int32_t>(order.size());
  for (size_t i = 0; i < order.size(); ++i) module.Orders[i] = static_cast<uint8_t>(order[i]);
  std::string path = dir.File("song.xm");
  // EXPECT rather than ASSERT, since googletest's ASSERT macros return without a value and this
  // function has to return one.
  EXPECT_TRUE(module.SaveToFile(path));
  return ReadFileBytes(path);
}

TPatternNote NoteCell(int note, int instrument, int volume = 0, int effect = 0, int parameter = 0) {
  return MakeCell(note, instrument, volume, effect, parameter);
}
TPatternNote EffectCell(int effect, int parameter) {
  return MakeCell(0, 0, 0, effect, parameter);
}

struct TPlayCase {
  const char* Name;
  std::vector<int> Order;
  std::vector<TPlacedCell> Cells;
  // Ticks are rounded to the nearest: row 1 starts at 7.968 and is listed as 8.
  std::vector<TTimedNote> Notes;  // DMM note 24 is XM note 49
  double PlayedTicks;
  std::vector<int> Rows = {};
};

// A row at speed 6, tempo 125 lasts 996 / 125 = 7.968 DMM ticks.
constexpr double kRow = 7.968;

}  // namespace

TEST(AsPlayedInterop, ModulePlayFollowsTheOrderOfPlayToTheTick) {
  // Expected ticks come from summing rows in the order they play. The loop case plays rows 0 1 0 1
  // 2 3, with its note in the second and fourth, at 7.968 and 23.904. At speed 3 a row lasts
  // 3.984, so two rows of pattern 1 put pattern 0's notes at 8 and 12. Instrument 2 is silent by
  // itself: its note counts where the volume column gives 0x30 and where a cell without instrument
  // keeps that volume. Note 13 would be -12 in DMM numbering and is lifted to 0.
  const std::vector<TPlayCase> cases = {
      {"rows add up exactly",
       {0},
       {{0, 0, 0, NoteCell(49, 1)}, {0, 3, 1, NoteCell(50, 1)}},
       {{0, 24, 1}, {24, 25, 1}},
       4 * kRow},
      {"a pattern delay lengthens its row and plays its notes once",
       {0},
       {{0, 0, 0, NoteCell(49, 1, 0, 14, 0xE1)}, {0, 1, 0, NoteCell(49, 1)}},
       {{0, 24, 1}, {16, 24, 1}},
       5 * kRow},
      {"a note delay moves the note within its row, one of the speed drops it",
       {0},
       {{0, 1, 0, NoteCell(49, 1, 0, 14, 0xD3)}, {0, 2, 1, NoteCell(49, 1, 0, 14, 0xD6)}},
       {{12, 24, 1}},
       4 * kRow},
      {"tone-portamento notes start nothing",
       {0},
       {{0, 0, 0, NoteCell(49, 1)},
        {0, 1, 0, NoteCell(53, 1, 0, 3, 8)},
        {0, 2, 0, NoteCell(55, 0, 0xF8)},
        {0, 3, 1, NoteCell(56, 1, 0, 5, 1)}},
       {{0, 24, 1}},
       4 * kRow},
      {"a pattern loop plays its rows again",
       {0},
       {{0, 0, 1, EffectCell(14, 0x60)}, {0, 1, 0, NoteCell(49, 1, 0, 14, 0x61)}},
       {{8, 24, 1}, {24, 24, 1}},
       6 * kRow},
      {"a break goes to its target row",
       {0, 1},
       {{0, 0, 0, NoteCell(49, 1)}, {0, 1, 1, EffectCell(13, 0x02)}, {1, 2, 0, NoteCell(51, 1)}},
       {{0, 24, 1}, {16, 26, 1}},
       4 * kRow},
      {"a jump back ends play",
       {0, 1},
       {{0, 1, 0, NoteCell(49, 1, 0, 11, 0)}, {1, 0, 0, NoteCell(51, 1)}},
       {{8, 24, 1}},
       2 * kRow},
      {"speed changes count in play order",
       {1, 0},
       {{1, 0, 0, EffectCell(15, 3)}, {0, 0, 0, NoteCell(49, 1)}, {0, 1, 0, NoteCell(49, 1)}},
       {{8, 24, 1}, {12, 24, 1}},
       3 * kRow,
       {4, 2}},
      {"a note plays its sample's volume unless the cell sets one",
       {0},
       {{0, 0, 0, NoteCell(49, 2)},
        {0, 1, 0, NoteCell(49, 2, 0x30)},
        {0, 2, 0, NoteCell(49, 0)},
        {0, 3, 0, NoteCell(49, 2, 0, 12, 0)}},
       {{8, 24, 2}, {16, 24, 2}},
       4 * kRow},
      {"the instrument carries over in play order, low notes go up by octaves",
       {0, 1},
       {{0, 3, 0, NoteCell(13, 1)}, {1, 0, 0, NoteCell(24, 0)}, {1, 1, 1, NoteCell(24, 0)}},
       {{24, 0, 1}, {32, 11, 1}},
       8 * kRow},
  };
  for (const TPlayCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchDir dir;
    TModulePlay play = PlayModuleWithOpenmpt(BuildModule(dir, c.Order, c.Cells, c.Rows));
    ASSERT_TRUE(play.Loaded);
    EXPECT_EQ(play.Notes, c.Notes);
    EXPECT_NEAR(play.PlayedTicks, c.PlayedTicks, 1e-9);
    // A DMM tick lasts 2.5 / 166 s. Four rows are 31.872 ticks, or 0.48 s, the same as 24 module
    // ticks of 2.5 / 125 s.
    EXPECT_NEAR(play.DurationSeconds, c.PlayedTicks * 2.5 / 166, 0.001);
  }
}

TEST(AsPlayedInterop, DMMPlaysItsOrderOnceUpToTheLoopMark) {
  TScratchDir dir;
  // Pattern 0: a note lasting 256 ticks (delay 0), then a pause; pattern 1:
  // a note off, a note of volume 129 (plays as 127), two tracks.
  TDMMSong song =
      MakeSong({PatternWords({{Note(24, 1, 127, 0), Pause(300)}}),
                PatternWords({{NoteOff(10), Note(30, 2, 129, 5)}, {Pause(4), Note(31, 3, 1, 40)}})},
               {1, 0, 7, 1, 255, 0, 0}, {"A", "B", "C"});
  TDMMPlay play = PlayDMMOnce(DMMFileBytes(song));
  ASSERT_TRUE(play.Read);
  // Pattern 1 lasts as long as its longer track, 4 + 40 = 44 ticks, so pattern 0 starts at 44 and
  // runs 256 + 300 = 556. Order entry 7 names no pattern and adds no time, so pattern 1 starts
  // again at 600. Notes are listed track by track, which is why 10 comes before 4.
  EXPECT_EQ(play.Notes,
            (std::vector<TTimedNote>{{10, 30, 2}, {4, 31, 3}, {44, 24, 1}, {610, 30, 2}, {604, 31, 3}}));
  EXPECT_EQ(play.Ticks, 44 + 556 + 44);
  EXPECT_FALSE(PlayDMMOnce({'D', 'M', 'X', 0, 0}).Read);
}

TEST(AsPlayedInterop, NotesMatchOneToOneWithinOneTick) {
  struct TMatchCase {
    const char* Name;
    std::vector<TTimedNote> Module;
    std::vector<TTimedNote> DMM;
    size_t Matched;
  };
  // The fifth case depends on pairing in time order: joining module tick 12 to 11 would leave 10
  // and 13 three ticks apart, one pair instead of two.
  const std::vector<TMatchCase> cases = {
      {"one tick either way", {{10, 24, 1}, {20, 24, 1}}, {{11, 24, 1}, {19, 24, 1}}, 2},
      {"two ticks off", {{10, 24, 1}}, {{12, 24, 1}}, 0},
      {"note or instrument differs", {{10, 24, 1}, {20, 24, 1}}, {{10, 25, 1}, {20, 24, 2}}, 0},
      {"each note matches once", {{10, 24, 1}}, {{10, 24, 1}, {11, 24, 1}}, 1},
      {"earliest pairs first", {{10, 24, 1}, {12, 24, 1}}, {{11, 24, 1}, {13, 24, 1}}, 2},
      {"order of the lists does not count", {{30, 5, 1}, {10, 24, 1}}, {{10, 24, 1}, {30, 5, 1}}, 2},
  };
  for (const TMatchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNoteMatch match = MatchNotes(c.Module, c.DMM);
    EXPECT_EQ(match.Matched, c.Matched);
    // Recall divides by the module's notes and precision by the DMM's, so a surplus DMM note
    // lowers precision alone: one pair from 1 and 2 notes gives 1 and 0.5.
    EXPECT_DOUBLE_EQ(match.Recall, static_cast<double>(c.Matched) / static_cast<double>(c.Module.size()));
    EXPECT_DOUBLE_EQ(match.Precision, static_cast<double>(c.Matched) / static_cast<double>(c.DMM.size()));
  }
  // With both lists empty the ratios would be 0 / 0; they are defined as 1.
  TNoteMatch none = MatchNotes({}, {});
  EXPECT_EQ(none.Recall, 1);
  EXPECT_EQ(none.Precision, 1);
}
