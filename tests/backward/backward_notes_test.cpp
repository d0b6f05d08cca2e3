/*
 * Checks how XM patterns become DMM note words, first one pattern at a time through
 * ConvertPatternToDMM, then a whole module through BuildDMMNotes. Fill places the cells, the
 * conversion emits eight tracks that each close with an end word, and SplitTracks cuts them apart
 * for comparison. PlayBack instead turns a track into start times, for spans too long to list word
 * by word. The conversion takes TDMMTiming by reference and leaves the last speed and tempo in it,
 * so a test starts each pattern it converts itself with a fresh one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backward/backward.h"
#include "backward/pattern_to_dmm.h"
#include "base/console.h"
#include "dmm/dmm_song.h"
#include "tests/support/dmm_builder.h"
#include "module/module.h"

namespace {

using dmmtest::Pause;
// Separates the tracks in a word list. SplitTracks compares whole words with it, so a note word
// must differ from it in at least one field.
const TDMMNote kEnd = dmmtest::End();

struct TCellAt {
  int32_t Row;
  int32_t Channel;
  TPatternNote Cell;
};

// Notes use XM numbering: 0 is no note, 49 becomes DMM note 24, and 97 is the key off. A volume of
// 0 means an empty volume column, while 0x10 to 0x50 set volumes 0 to 64.
TPatternNote Note(int32_t note, int32_t instrument, int32_t volume = 0, int32_t effect = 0,
                  int32_t param = 0) {
  return MakeCell(note, instrument, volume, effect, param);
}
// The effects used here are 12 (set volume), 13 (pattern break) and 15, which sets the speed for
// parameters below 32 and the tempo from 32 up.
TPatternNote Fx(int32_t effect, int32_t param) {
  return MakeCell(0, 0, 0, effect, param);
}

// The backward conversion's note off: the lowest note at volume 0.
TDMMNote OffWord(uint8_t delay) {
  return TDMMNote{24, 0, 0, delay};
}

// Resize has to come first, because the cells are set by row and channel within the new
// dimensions. Cells that are not listed stay empty.
void Fill(TPattern& pattern, int32_t rows, uint8_t channels, const std::vector<TCellAt>& cells) {
  pattern.Resize(rows, channels);
  for (const TCellAt& c : cells) pattern.SetNote(c.Row, c.Channel, c.Cell);
}

// The eight tracks of one converted pattern, end words removed.
std::vector<TDMMNotes> SplitTracks(const TDMMNotes& words) {
  std::vector<TDMMNotes> tracks(1);
  for (const TDMMNote& w : words) {
    if (w == kEnd)
      tracks.emplace_back();
    else
      tracks.back().push_back(w);
  }
  // The last end word has already opened one more track, which is dropped here. Words after the
  // last end word would be dropped with it, so a missing end word shows up as a count other than
  // eight.
  tracks.pop_back();
  return tracks;
}

// The timing goes in as the state before the first row and comes out as the state after the last
// row played, so callers can check what a pattern leaves behind.
std::vector<TDMMNotes> Convert(const TPattern& pattern, int32_t channels, TDMMTiming& timing) {
  TDMMNotes words;
  ConvertPatternToDMM(pattern, words, channels, timing);
  return SplitTracks(words);
}

struct TEvent {
  int64_t Start;
  TDMMNote Word;
};
// Length is the running time while the track is read, and so the start of the next event. At the
// end it is the length of the whole track in ticks.
struct TTrackTiming {
  std::vector<TEvent> Events;  // notes and note offs
  int64_t Length = 0;
};

// Plays a track back as the forward conversion reads it.
TTrackTiming PlayBack(const TDMMNotes& track) {
  TTrackTiming timing;
  for (const TDMMNote& w : track) {
    // A pause spreads its ticks over two bytes, with Instrument as the high one: 1 and 88 make 344
    // ticks. It moves time on but is no event.
    if (w.Note == 254) {
      timing.Length += w.Instrument * 256 + w.Delay;
      continue;
    }
    timing.Events.push_back({timing.Length, w});
    // A note has a single byte for its delay, and 0 there stands for 256 ticks. In a pause, 0 and
    // 0 really mean no time at all.
    timing.Length += w.Delay == 0 ? 256 : w.Delay;
  }
  return timing;
}

// A row lasts speed * 166 / tempo ticks, so 6 at 125 gives 7.968 and rounds to 8. The two exact
// halves pin the rounding mode: 41.5 goes up to 42 but 124.5 goes down to 124, where rounding
// halves up would give 125. Speed 0 gives rows of no length.
TEST(RowTicks, NearestIntegerWithHalvesToEven) {
  struct TCase {
    int32_t Speed, Tempo, Ticks;
  };
  const std::vector<TCase> cases = {
      {6, 125, 8},                              // 7.968
      {3, 150, 3},                              // 3.32
      {4, 83, 8},                               // exact
      {1, 4, 42},                               // 41.5 rounds up to even
      {3, 4, 124},                              // 124.5 rounds down to even
      {31, 32, 161},                            // 160.8125
      {1, 255, 1},                              // 0.65
      {255, 32, 1323}, {0, 125, 0}, {6, 0, 8},  // no tempo: the default 125
  };
  for (const TCase& c : cases) EXPECT_EQ(RowTicksOf(c.Speed, c.Tempo), c.Ticks) << c.Speed << "/" << c.Tempo;
}

struct TPatternCase {
  std::string Name;
  int32_t Speed, Tempo, Rows, Channels;
  std::vector<TCellAt> Cells;
  // Only the track of channel 0 is compared. Where a case has a second channel, it carries nothing
  // but speed or tempo effects.
  TDMMNotes Track0;
};

// A word's delay runs to the next event or to the end of the pattern. With 8 ticks a row, notes on
// rows 0 and 4 of 8 last 32 ticks each. A break on row 10 still plays that row, so a note from row
// 0 lasts 11 * 8 = 88 ticks.
TEST(ConvertPatternToDMM, PatternExamples) {
  // Volumes map to twice the value plus one: 0x30 in the column is 32 and gives 65, effect value
  // 0x10 is 16 and gives 33, and full volume gives 127. A note is written once its length is
  // known, with the instrument its channel has by then. That is why a note on row 0 without an
  // instrument takes number 5 from row 1, and stays silent if none turns up.
  const std::vector<TPatternCase> cases = {
      {"DelayIsRowDistanceInTicks",
       6,
       125,
       8,
       1,
       {{0, 0, Note(49, 1)}, {4, 0, Note(50, 1)}},
       {dmmtest::Note(24, 1, 127, 32), dmmtest::Note(25, 1, 127, 32)}},
      {"LowestXMNoteIsDMMNoteZero", 6, 125, 1, 1, {{0, 0, Note(25, 2)}}, {dmmtest::Note(0, 2, 127, 8)}},
      {"KeyOffIsNoteOff",
       6,
       125,
       2,
       1,
       {{0, 0, Note(49, 1)}, {1, 0, Note(97, 0)}},
       {dmmtest::Note(24, 1, 127, 8), OffWord(8)}},
      {"NoteWithVolumeEffectZeroIsNoteOff",
       6,
       125,
       2,
       1,
       {{0, 0, Note(49, 1)}, {1, 0, Note(52, 1, 0, 12, 0)}},
       {dmmtest::Note(24, 1, 127, 8), OffWord(8)}},
      {"VolumeColumnSetsVolume", 6, 125, 1, 1, {{0, 0, Note(49, 1, 0x30)}}, {dmmtest::Note(24, 1, 65, 8)}},
      {"VolumeEffectSetsVolume",
       6,
       125,
       1,
       1,
       {{0, 0, Note(49, 1, 0, 12, 0x20)}},
       {dmmtest::Note(24, 1, 65, 8)}},
      {"VolumeEffectWinsOverColumn",
       6,
       125,
       1,
       1,
       {{0, 0, Note(49, 1, 0x30, 12, 0x10)}},
       {dmmtest::Note(24, 1, 33, 8)}},
      {"FullVolumeColumnIsDefaultVolume",
       6,
       125,
       1,
       1,
       {{0, 0, Note(49, 1, 0x50)}},
       {dmmtest::Note(24, 1, 127, 8)}},
      {"InstrumentCarriedFromEarlierRow",
       6,
       125,
       4,
       1,
       {{0, 0, Note(49, 3)}, {2, 0, Note(51, 0)}},
       {dmmtest::Note(24, 3, 127, 16), dmmtest::Note(26, 3, 127, 16)}},
      {"InstrumentOnlyCellCarriesWithoutEvent",
       6,
       125,
       4,
       1,
       {{0, 0, Note(49, 0)}, {1, 0, Note(0, 5)}, {2, 0, Note(51, 0)}},
       {dmmtest::Note(24, 5, 127, 16), dmmtest::Note(26, 5, 127, 16)}},
      {"UnknownInstrumentBecomesSilent",
       6,
       125,
       3,
       1,
       {{0, 0, Note(49, 0)}, {2, 0, Note(51, 0)}},
       {dmmtest::Note(24, 0, 0, 16), dmmtest::Note(26, 0, 0, 8)}},
      {"SpeedAndTempoOfOneRowApplyTogether",
       6,
       125,
       1,
       2,
       {{0, 0, Note(49, 1, 0, 15, 3)}, {0, 1, Fx(15, 150)}},
       {dmmtest::Note(24, 1, 127, 3)}},
      {"HighestChannelSetsSpeed",
       6,
       125,
       1,
       2,
       {{0, 0, Note(49, 1, 0, 15, 3)}, {0, 1, Fx(15, 5)}},
       {dmmtest::Note(24, 1, 127, 7)}},  // 5 * 166 / 125 = 6.64
      {"PatternBreakEndsPatternAfterItsRow",
       6,
       125,
       32,
       1,
       {{0, 0, Note(49, 1)}, {10, 0, Fx(13, 0)}, {11, 0, Note(50, 1, 0, 15, 3)}},
       {dmmtest::Note(24, 1, 127, 88)}},
      {"CarriedNoteTakesInstrumentOfItsRow",
       6,
       125,
       33,
       1,
       {{0, 0, Note(49, 0)}, {31, 0, Note(0, 7)}},
       {dmmtest::Note(24, 7, 127, 0), Pause(8)}},
      {"LeadingEmptyRowsArePause",
       6,
       125,
       4,
       1,
       {{2, 0, Note(49, 1)}},
       {Pause(16), dmmtest::Note(24, 1, 127, 16)}},
  };
  for (const TPatternCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPattern pattern;
    Fill(pattern, c.Rows, static_cast<uint8_t>(c.Channels), c.Cells);
    // Built anew for each case, since effect 15 in one case would otherwise change the row length
    // of the next.
    TDMMTiming timing{c.Speed, c.Tempo};
    std::vector<TDMMNotes> tracks = Convert(pattern, c.Channels, timing);
    ASSERT_EQ(tracks.size(), 8u);
    EXPECT_EQ(tracks[0], c.Track0);
  }
}

// Row 11 lies behind the break on row 10 and is never played, so its speed of 3 must not leak into
// the timing handed to the next pattern.
TEST(ConvertPatternToDMM, BreakRowIgnoresLaterSpeedChanges) {
  TPattern pattern;
  Fill(pattern, 32, 1, {{10, 0, Fx(13, 0)}, {11, 0, Fx(15, 3)}});
  TDMMTiming timing{6, 125};
  Convert(pattern, 1, timing);
  EXPECT_EQ(timing.Speed, 6);
}

TEST(ConvertPatternToDMM, SixteenEmptyRowsAreOnePausePerUsedChannel) {
  TPattern pattern;
  Fill(pattern, 16, 2, {});
  TDMMTiming timing{6, 125};
  std::vector<TDMMNotes> tracks = Convert(pattern, 2, timing);
  ASSERT_EQ(tracks.size(), 8u);
  for (size_t c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    // Sixteen rows of 8 ticks make 128. The six tracks past the channel count hold no pause at
    // all, just their end words.
    EXPECT_EQ(tracks[c], c < 2 ? TDMMNotes{Pause(128)} : TDMMNotes{});
  }
}

// Without rows there is no time to fill, so even the four channels in use get no pause, not even
// one of zero ticks.
TEST(ConvertPatternToDMM, PatternWithoutRowsIsEightEndWords) {
  TPattern pattern;
  Fill(pattern, 0, 4, {});
  TDMMTiming timing{6, 125};
  TDMMNotes words;
  ConvertPatternToDMM(pattern, words, 4, timing);
  EXPECT_EQ(words, TDMMNotes(8, kEnd));
}

TEST(ConvertPatternToDMM, NotesBelowLowestDMMNoteAreRaisedByOctaves) {
  struct TCase {
    int32_t XMNote;
    uint8_t DMMNote;
  };
  // XM note 25 is DMM note 0, and lower notes go up by whole octaves until they reach it. Note 13
  // rises by 12 to 25 and gives 0; note 1 needs two octaves to get there. Note 96 needs no shift:
  // 96 - 25 = 71.
  const std::vector<TCase> cases = {{1, 0}, {12, 11}, {13, 0}, {23, 10}, {24, 11}, {25, 0}, {96, 71}};
  for (const TCase& c : cases) {
    TPattern pattern;
    Fill(pattern, 1, 1, {{0, 0, Note(c.XMNote, 1)}});
    TDMMTiming timing{6, 125};
    std::vector<TDMMNotes> tracks = Convert(pattern, 1, timing);
    EXPECT_EQ(tracks[0], TDMMNotes{dmmtest::Note(c.DMMNote, 1, 127, 8)}) << "XM note " << c.XMNote;
  }
}

TEST(ConvertPatternToDMM, LongNoteIsCarriedByPauses) {
  // 8 ticks a row: 600 ticks are 75 rows.
  TPattern pattern;
  Fill(pattern, 75, 1, {{0, 0, Note(49, 2)}});
  TDMMTiming timing{4, 83};
  std::vector<TDMMNotes> tracks = Convert(pattern, 1, timing);
  // The note takes the first 256 ticks, written as delay 0, and pauses take the rest: 600 = 256 +
  // 256 + 88.
  EXPECT_EQ(tracks[0], (TDMMNotes{dmmtest::Note(24, 2, 127, 0), Pause(256), Pause(88)}));
}

// The pause is written as soon as it reaches 256 ticks, and a new one starts counting from 0. The
// note on row 8 then closes that new pause although nothing has been added to it.
TEST(ConvertPatternToDMM, PendingPauseOfZeroTicksIsStillWritten) {
  // 32 ticks a row: eight empty rows make exactly 256 ticks.
  TPattern pattern;
  Fill(pattern, 9, 1, {{8, 0, Note(49, 1)}});
  TDMMTiming timing{16, 83};
  std::vector<TDMMNotes> tracks = Convert(pattern, 1, timing);
  EXPECT_EQ(tracks[0], (TDMMNotes{Pause(256), Pause(0), dmmtest::Note(24, 1, 127, 32)}));
}

TEST(ConvertPatternToDMM, EventsKeepTheirTimeAcrossLongSpans) {
  struct TCase {
    std::string Name;
    int32_t Speed, Tempo, Rows;
    std::vector<int32_t> NoteRows;  // a key off on every other one
  };
  // The spans sit around the limits of a word. 8750 rows of 8 ticks are 70000, more than the two
  // bytes of one pause can hold. Rows of 1323 ticks outlast a note's 256 on their own, and rows of
  // one tick put events at ticks 255 and 256.
  const std::vector<TCase> cases = {
      {"PauseOf70000Ticks", 4, 83, 8751, {8750}},
      {"RowsLongerThanAnEvent", 255, 32, 6, {0, 1, 3, 5}},
      {"NoteOffHeldLong", 31, 32, 40, {0, 2, 39}},
      {"ShortRows", 1, 255, 600, {0, 255, 256, 599}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPattern pattern;
    std::vector<TCellAt> cells;
    for (size_t i = 0; i < c.NoteRows.size(); ++i)
      cells.push_back({c.NoteRows[i], 0, i % 2 == 0 ? Note(49, 1) : Note(97, 0)});
    Fill(pattern, c.Rows, 1, cells);
    TDMMTiming timing{c.Speed, c.Tempo};
    std::vector<TDMMNotes> tracks = Convert(pattern, 1, timing);
    const int64_t rowTicks = RowTicksOf(c.Speed, c.Tempo);
    TTrackTiming played = PlayBack(tracks[0]);
    // The track has to fill the whole pattern, including the time after the last event, or the
    // next pattern would start too early.
    EXPECT_EQ(played.Length, rowTicks * c.Rows);
    // A carried event leaves only pauses behind: the events are the cells.
    ASSERT_EQ(played.Events.size(), c.NoteRows.size());
    for (size_t i = 0; i < played.Events.size(); ++i)
      EXPECT_EQ(played.Events[i].Start, rowTicks * c.NoteRows[i]) << i;
    for (const TDMMNote& w : tracks[0]) {
      if (w.Note == 254) {
        EXPECT_LE(w.Instrument * 256 + w.Delay, 65535);
      }
    }
  }
}

// Speed 6 at tempo 125 gives the 8 ticks a row that the expected words below are counted in.
TXMModule& EmptyModule(TXMModule& module, int32_t channels) {
  module.Speed = 6;
  module.Tempo = 125;
  module.NumChannels = channels;
  return module;
}

// A key off, or a note at volume 0, has nothing to silence at the start of a pattern, so it turns
// into a pause. Column value 0x10 is volume 0, which leaves the second channel with one pause of
// 16 ticks.
TEST(BuildDMMNotes, SilentFirstCellBecomesPause) {
  TXMModule module;
  EmptyModule(module, 2);
  Fill(*module.Patterns[0], 2, 2, {{0, 0, Note(97, 0)}, {0, 1, Note(49, 1, 0x10)}, {1, 0, Note(49, 1)}});
  TDMMSong song;
  // Set before the call, because it tells BuildDMMNotes how many patterns to convert.
  song.PatternCount = 1;
  BuildDMMNotes(module, song);
  std::vector<TDMMNotes> tracks = SplitTracks(song.Notes);
  ASSERT_EQ(tracks.size(), 8u);
  EXPECT_EQ(tracks[0], (TDMMNotes{Pause(8), dmmtest::Note(24, 1, 127, 8)}));
  EXPECT_EQ(tracks[1], TDMMNotes{Pause(16)});
  // The silent cell is cleared in the module itself, so the module passed in is changed by the
  // call.
  EXPECT_TRUE(module.Patterns[0]->GetNote(0, 0).IsEmpty());
  EXPECT_EQ(song.NoteCount, song.Notes.size());
}

// The order list plays pattern 1 first, but patterns are converted by number. Speed 3 from pattern
// 0 therefore also shortens the row of pattern 1 to 4 ticks.
TEST(BuildDMMNotes, SpeedCarriesOverInPatternNumberOrder) {
  TXMModule module;
  EmptyModule(module, 1);
  Fill(*module.Patterns[0], 1, 1, {{0, 0, Fx(15, 3)}});
  Fill(*module.Patterns[1], 1, 1, {{0, 0, Note(49, 1)}});
  module.SongLength = 2;
  module.Orders[0] = 1;
  module.Orders[1] = 0;
  TDMMSong song;
  song.PatternCount = 2;
  BuildDMMNotes(module, song);
  // 3 * 166 / 125 = 3.984
  TDMMNotes expected = {Pause(4)};
  // Eight end words in a row: one closes the first track, seven stand for the empty ones.
  expected.insert(expected.end(), 8, kEnd);
  expected.push_back(dmmtest::Note(24, 1, 127, 4));
  expected.insert(expected.end(), 8, kEnd);
  EXPECT_EQ(song.Notes, expected);
}

TEST(BuildDMMNotes, OrderEndsWithLoopMarkerAndRestart) {
  struct TCase {
    std::string Name;
    int32_t SongLength, Restart;
    std::vector<uint8_t> Order;
  };
  // 253 entries plus the marker 255 and the restart byte make 255, the highest length one byte can
  // hold. The restart keeps its low byte alone, so 300 becomes 300 - 256 = 44.
  std::vector<uint8_t> full(253);
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint8_t>(i % 7);
  std::vector<uint8_t> fullWithLoop = full;
  fullWithLoop.push_back(255);
  fullWithLoop.push_back(2);
  const std::vector<TCase> cases = {
      {"ThreeEntries", 3, 1, {0, 1, 2, 255, 1}},
      {"NoEntries", 0, 4, {255, 4}},
      {"RestartLowByte", 1, 300, {0, 255, 44}},
      {"MostThatFit", 253, 2, fullWithLoop},
      {"LengthBeyondTableKeepsItsStart", 1000, 2, fullWithLoop},
      {"NegativeLength", -5, 0, {255, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    EmptyModule(module, 1);
    // The whole table is filled, so an entry taken from beyond the song length would show in the
    // result.
    for (size_t i = 0; i < module.Orders.size(); ++i) module.Orders[i] = static_cast<uint8_t>(i % 7);
    module.SongLength = c.SongLength;
    module.RestartPosition = c.Restart;
    TDMMSong song;
    TConsoleCapture console;
    BuildDMMNotes(module, song);
    EXPECT_EQ(song.Order, c.Order);
    EXPECT_EQ(song.OrderLength, c.Order.size());
  }
}

TEST(BuildDMMNotes, LongOrderIsCutWithWarning) {
  TXMModule module;
  EmptyModule(module, 1);
  // One entry more than fits. The last one is dropped, and with marker and restart the length is
  // again 255.
  module.SongLength = 254;
  TDMMSong song;
  TConsoleCapture console;
  BuildDMMNotes(module, song);
  EXPECT_EQ(song.OrderLength, 255);
  EXPECT_EQ(console.Text, "Warning: Pattern order too long, only first 253 entries used.\n");
}

TEST(BuildDMMNotes, TooManyWordsKeepWholePatternsAndWarnBeforeOrder) {
  // 8 tracks of 256 notes and an end word: 2056 words a pattern, 31 fit.
  TXMModule module;
  EmptyModule(module, 8);
  for (size_t p = 0; p < 40; ++p) {
    std::vector<TCellAt> cells;
    for (int32_t r = 0; r < 256; ++r)
      for (int32_t c = 0; c < 8; ++c) cells.push_back({r, c, Note(49 + c, 1)});
    Fill(*module.Patterns[p], 256, 8, cells);
  }
  module.SongLength = 300;
  TDMMSong song;
  song.PatternCount = 40;
  TConsoleCapture console;
  BuildDMMNotes(module, song);
  // The count is lowered to the patterns kept. 31 * 2056 is 63736 words, and one more pattern
  // would make 65792, past what a 16-bit count can hold.
  EXPECT_EQ(song.PatternCount, 31);
  EXPECT_EQ(song.NoteCount, 31 * 2056);
  EXPECT_EQ(song.Notes.size(), 31u * 2056u);
  EXPECT_EQ(console.Text,
            "Warning: Song too long for DMM, only first 31 patterns kept.\n"
            "Warning: Pattern order too long, only first 253 entries used.\n");
}

TEST(BuildDMMNotes, ChannelsBeyondThePatternReadAsEmpty) {
  // A pattern narrower than the module must not borrow the next row's cells.
  TXMModule module;
  EmptyModule(module, 2);
  // The pattern has one channel, so the note on row 1 is the second cell overall. Reading channel
  // 1 of row 0 without a width check would land on it.
  Fill(*module.Patterns[0], 2, 1, {{1, 0, Note(49, 1)}});
  TDMMSong song;
  song.PatternCount = 1;
  BuildDMMNotes(module, song);
  std::vector<TDMMNotes> tracks = SplitTracks(song.Notes);
  ASSERT_EQ(tracks.size(), 8u);
  EXPECT_EQ(tracks[1], TDMMNotes{Pause(16)});
}

}  // namespace
