/*
 * Checks how RecordPattern turns the words of one DMM pattern into cells of consecutive XM
 * patterns. Each test feeds words to a TRecording through Record, then compares some of the
 * results: returned pattern count, console text, cells, pattern lengths, counters and misaligned
 * notes. All of these except the returned count build up across Record calls on one TRecording, so
 * most cases start with a new one. Cells are addressed by their row in the whole DMM pattern,
 * which Cell splits into an XM pattern and a row.
 */
#include "forward/recording.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/console.h"
#include "base/settings.h"
#include "tests/support/dmm_builder.h"
#include "module/module.h"

using namespace dmmtest;

namespace {

// Note 97 is the XM key off. Recording puts it in row 0 of the first XM pattern, where it stays in
// a channel until an event lands on it.
const TPatternNote kKeyOff = MakeCell(97, 0, 0, 0, 0);
const TPatternNote kEmpty{};

// A module sized the way song assembly sizes it before recording.
struct TRecording {
  // Quantization is the number of ticks to a row, maxRows the number of rows to an XM pattern.
  // Every pattern starts at full length; recording shortens the last one it fills.
  TRecording(int32_t quantization, int32_t maxRows) {
    Settings.Quantization = quantization;
    Settings.MaxRows = maxRows;
    for (auto& pattern : Module.Patterns) pattern->Resize(maxRows, 8);
  }
  int32_t Record(const TDMMNotes& words, int32_t pattern, int32_t first) {
    return RecordPattern(Module, words, pattern, first, Settings, Counters, Misaligned);
  }
  // The cell of overall row `row` of a DMM pattern that starts at `first`.
  TPatternNote Cell(int32_t first, int64_t row, int32_t channel) const {
    // With MaxRows 64 and first 10, overall row 70 is row 70 % 64 = 6 of pattern 10 + 70 / 64 =
    // 11.
    const TPattern& pattern = *Module.Patterns[static_cast<size_t>(first + row / Settings.MaxRows)];
    return pattern.GetNote(static_cast<int32_t>(row % Settings.MaxRows), channel);
  }
  // Every cell apart from the key offs of row 0 is empty.
  bool OnlyKeyOffs(int32_t number) const {
    const TPattern& pattern = *Module.Patterns[static_cast<size_t>(number)];
    for (int32_t row = 0; row <= pattern.Rows; ++row)
      for (int32_t channel = 0; channel < 8; ++channel)
        if (pattern.GetNote(row, channel) != (row == 0 ? kKeyOff : kEmpty)) return false;
    return true;
  }

  TRunSettings Settings;
  TRecordingCounters Counters;
  TXMModule Module;
  TMisalignedNotes Misaligned;
  TConsoleCapture Console;
};

struct TCellAt {
  int64_t Row;
  int32_t Channel;
  TPatternNote Cell;
};

void ExpectMisaligned(const TMisalignedNotes& actual, const TMisalignedNotes& expected) {
  // A size mismatch leaves the helper here, before the loop could index past the shorter list; the
  // calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].OldDelay, expected[i].OldDelay) << i;
    EXPECT_EQ(actual[i].NewDelay, expected[i].NewDelay) << i;
    EXPECT_EQ(actual[i].Pattern, expected[i].Pattern) << i;
    EXPECT_EQ(actual[i].Row, expected[i].Row) << i;
    EXPECT_EQ(actual[i].Channel, expected[i].Channel) << i;
  }
}

// The lost ticks are the remainder of the longest track by the quantization: 7 ticks at 4 per row
// lose 3.
std::string Lost(int ticks) {
  return "\nWarning: " + std::to_string(ticks) +
         " ticks lost at the pattern end, trying to fix - not all players support this!\n";
}
// Notes are XM numbers, 25 above the DMM ones, so DMM note 10 appears as 35. The column counts
// from 1 and the row is the overall one.
std::string Overwrite(int oldNote, int newNote, int pattern, int column, int row) {
  return "\nWarning: Note " + std::to_string(oldNote) + " overwritten by " + std::to_string(newNote) +
         " at pattern " + std::to_string(pattern) + " column " + std::to_string(column) + " row " +
         std::to_string(row) + ", lost data! Set smaller quantization.\n";
}
const std::string kWrongDelay = "\nWarning: Wrong delay, choose smaller quantization!\n";
const std::string kOccupied = "\nWarning: Effects are all occupied, couldn't fix!\n";

// Differs from the first XM patterns used below, 0 and 10, so a misaligned entry that held the XM
// number would fail.
constexpr int32_t kDMMPattern = 3;

}  // namespace

// Each note or note off takes (offset + length) / quantization rows, but at least one; what is
// left over is the offset of the next event. At quantization 4, lengths 4, 6 and 2 start on rows
// 0, 1 and 2, the third 2 ticks late, hence 0xD2. Lengths 3 and 4 leave the offset 3 - 4 = -1, so
// the second note goes back to row 0 with delay 4 - 1 = 3.
TEST(RecordPattern, PlacesEventsByTheirTicks) {
  struct TCase {
    const char* Name;
    int32_t Quantization;
    int32_t MaxRows;
    int32_t First;
    std::vector<TTrack> Tracks;
    std::vector<TCellAt> Cells;  // overall rows
    std::string Output;
    int32_t Result;
    std::vector<std::pair<int, int32_t>> PatternRows;  // XM pattern, rows
    // Smallest sum of offset and length over notes and note offs: 18 ticks into the row plus
    // length 20 gives 38, offset -6 plus length 4 gives -2. Pauses do not count, so a pattern of
    // pauses leaves 256.
    int64_t MinDelay;
    // Lists notes whose delay exceeded 15, the most one hex digit holds. OldDelay is the offset
    // before the cut, as in 18 - 20 = -2; Channel counts from 1.
    TMisalignedNotes Misaligned;
  };
  const TTrack allDelayed = {Pause(1), Note(10, 1, 127, 4)};
  // Lost ticks go to the last row, into the first channel with a free effect, as effect 33 with
  // parameter 0x60 plus the ticks: 3 gives 0x63, 18 gives 0x72. A note or key off already in that
  // cell is kept.
  const std::vector<TCase> cases = {
      {"notes start on their rows or carry a note delay",
       4,
       64,
       0,
       {{Note(10, 1, 127, 4), Note(11, 1, 127, 6), Note(12, 1, 127, 2)}},
       {{0, 0, MakeCell(35, 1, 0, 0, 0)},
        {1, 0, MakeCell(36, 1, 0, 0, 0)},
        {2, 0, MakeCell(37, 1, 0, 14, 0xD2)},
        {0, 1, kKeyOff},
        {3, 0, kEmpty}},
       "...ok, ticks: 12, notes: 3, rows: 3",
       1,
       {{0, 3}},
       4,
       {}},
      {"a note starting before its row overwrites the note there",
       4,
       64,
       0,
       {{Note(10, 1, 127, 3), Note(11, 1, 127, 4)}},
       {{0, 0, MakeCell(36, 1, 0, 14, 0xD3)}, {1, 0, MakeCell(0, 0, 0, 33, 0x63)}},
       Overwrite(35, 36, 0, 1, 0) + Lost(3) + "...ok, ticks: 7, notes: 2, rows: 2",
       1,
       {{0, 2}},
       3,
       {}},
      {"a start a whole row back is written on its row without delay",
       4,
       64,
       0,
       {{Note(10, 1, 127, 1), Note(11, 1, 127, 1), Note(12, 1, 127, 4)}},
       {{0, 0, MakeCell(36, 1, 0, 14, 0xD1)}, {1, 0, kEmpty}, {2, 0, MakeCell(37, 1, 0, 33, 0x62)}},
       Overwrite(35, 36, 0, 1, 0) + kWrongDelay + Lost(2) + "...ok, ticks: 6, notes: 3, rows: 3",
       1,
       {{0, 3}},
       -2,
       {}},
      {"a note deep into its row is cut to delay 15 and listed",
       20,
       64,
       0,
       {{Pause(18), Note(10, 1, 127, 20)}},
       {{0, 0, MakeCell(35, 1, 0, 14, 0xDF)}, {0, 1, MakeCell(97, 0, 0, 33, 0x72)}},
       Lost(18) + "...ok, ticks: 38, notes: 1, rows: 1",
       1,
       {{0, 1}},
       38,
       {{18, 15, kDMMPattern, 0, 1}}},
      {"a note deep into the previous row is listed with its negative offset",
       20,
       64,
       0,
       {{NoteOff(18), Note(10, 1, 127, 20)}},
       {{0, 0, MakeCell(35, 1, 0, 14, 0xDF)}, {1, 0, MakeCell(0, 0, 0, 33, 0x72)}},
       Lost(18) + "...ok, ticks: 38, notes: 2, rows: 2",
       1,
       {{0, 2}},
       18,
       {{-2, 15, kDMMPattern, 1, 1}}},
      {"ticks short of a full row are made up on the last row",
       4,
       64,
       0,
       {{Note(10, 1, 127, 10)}},
       {{0, 0, MakeCell(35, 1, 0, 0, 0)}, {1, 0, MakeCell(0, 0, 0, 33, 0x62)}},
       Lost(2) + "...ok, ticks: 10, notes: 1, rows: 2",
       1,
       {{0, 2}},
       10,
       {}},
      {"the fix parameter holds up to 30 lost ticks",
       20,
       64,
       0,
       {{Note(10, 1, 127, 37)}},
       {{0, 0, MakeCell(35, 1, 0, 33, 0x71)}},
       Lost(17) + "...ok, ticks: 37, notes: 1, rows: 1",
       1,
       {{0, 1}},
       37,
       {}},
      {"the fix needs a free effect column",
       4,
       64,
       0,
       {allDelayed, allDelayed, allDelayed, allDelayed, allDelayed, allDelayed, allDelayed, allDelayed},
       {{0, 0, MakeCell(35, 1, 0, 14, 0xD1)}, {0, 7, MakeCell(35, 1, 0, 14, 0xD1)}},
       Lost(1) + kOccupied + "...ok, ticks: 5, notes: 1, rows: 1",
       1,
       {{0, 1}},
       5,
       {}},
      {"a pause and a note of delay 0 both last 256 ticks",
       4,
       64,
       0,
       {{Pause(256)}, {Note(10, 1, 127, 0)}},
       {{0, 1, MakeCell(35, 1, 0, 0, 0)}, {0, 0, kKeyOff}},
       "...ok, ticks: 256, notes: 1, rows: 64",
       1,
       {{0, 64}},
       256,
       {}},
      {"a long pattern fills consecutive XM patterns",
       4,
       64,
       10,
       {{Pause(600)}},
       {{0, 0, kKeyOff}},
       "...ok, ticks: 600, notes: 0, rows: 150",
       3,
       {{10, 64}, {11, 64}, {12, 22}, {13, 64}},
       256,
       {}},
      {"a pattern of exactly two XM patterns fixes row 63 of the second",
       4,
       64,
       10,
       {{Pause(514)}},
       {{127, 0, MakeCell(0, 0, 0, 33, 0x62)}},
       Lost(2) + "...ok, ticks: 514, notes: 0, rows: 128",
       2,
       {{10, 64}, {11, 64}, {12, 64}},
       256,
       {}},
      {"warnings name the XM pattern and the overall row",
       4,
       64,
       10,
       {{Pause(280), Note(10, 1, 127, 3), Note(11, 1, 127, 4)}},
       {{70, 0, MakeCell(36, 1, 0, 14, 0xD3)}, {71, 0, MakeCell(0, 0, 0, 33, 0x63)}},
       Overwrite(35, 36, 11, 1, 70) + Lost(3) + "...ok, ticks: 287, notes: 2, rows: 72",
       2,
       {{10, 64}, {11, 8}},
       3,
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecording recording(c.Quantization, c.MaxRows);
    EXPECT_EQ(recording.Record(PatternWords(c.Tracks), kDMMPattern, c.First), c.Result);
    EXPECT_EQ(recording.Console.Text, c.Output);
    for (const TCellAt& at : c.Cells)
      EXPECT_EQ(recording.Cell(c.First, at.Row, at.Channel), at.Cell)
          << "row " << at.Row << " channel " << at.Channel;
    // The last pattern used is cut to what remains, 150 rows being 64 + 64 + 22; a pattern listed
    // after it must keep its 64.
    for (const auto& [number, rows] : c.PatternRows)
      EXPECT_EQ(recording.Module.Patterns[static_cast<size_t>(number)]->Rows, rows) << "pattern " << number;
    EXPECT_EQ(recording.Counters.MinDelay, c.MinDelay);
    ExpectMisaligned(recording.Misaligned, c.Misaligned);
  }
}

// The results fit (rows - 1) / MaxRows + 1 with division truncating toward zero: for 0 rows, -1 /
// 64 is 0 and gives 1, while -1 / 1 is -1 and gives 0.
TEST(RecordPattern, PatternWithoutRowsKeepsItsKeyOffsAndFullLength) {
  struct TCase {
    const char* Name;
    TDMMNotes Words;
    int32_t MaxRows;
    int32_t Result;
  };
  const std::vector<TCase> cases = {
      {"eight empty tracks", PatternWords({}), 64, 1},
      {"no words at all", {}, 64, 1},
      {"no words, one row per pattern", {}, 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecording recording(4, c.MaxRows);
    EXPECT_EQ(recording.Record(c.Words, 0, 5), c.Result);
    EXPECT_EQ(recording.Console.Text, "...ok, ticks: 0, notes: 0, rows: 0");
    EXPECT_EQ(recording.Module.Patterns[5]->Rows, c.MaxRows);
    EXPECT_TRUE(recording.OnlyKeyOffs(5));
    EXPECT_TRUE(recording.Module.Patterns[4]->IsEmpty());
  }
}

TEST(RecordPattern, TrackCutOffByTheStreamEndStillCountsItsRows) {
  // What the pattern split leaves when the note stream runs out mid-track.
  TRecording recording(4, 64);
  // Without an end word the track adds nothing to the reported ticks and notes, but its 8 + 9 = 17
  // ticks still make 17 / 4 = 4 rows.
  EXPECT_EQ(recording.Record({Note(10, 1, 127, 8), Pause(9)}, 0, 0), 1);
  EXPECT_EQ(recording.Console.Text, "...ok, ticks: 0, notes: 0, rows: 4");
  EXPECT_EQ(recording.Module.Patterns[0]->Rows, 4);
}

// The note becomes the DMM note plus 25 without an upper bound, so 72 gives 97, the number of a
// key off. Volumes 1, 64 and 126 become 0x10 plus half their value, 0x10, 0x30 and 0x4F; 127 and
// 200 leave the column 0.
TEST(RecordPattern, VolumeAndNoteGoIntoTheCellUnchecked) {
  struct TCase {
    TDMMNote Word;
    TPatternNote Cell;
  };
  const std::vector<TCase> cases = {
      {Note(10, 1, 127, 4), MakeCell(35, 1, 0, 0, 0)},
      {Note(10, 1, 1, 4), MakeCell(35, 1, 0x10, 0, 0)},
      {Note(10, 1, 64, 4), MakeCell(35, 1, 0x30, 0, 0)},
      {Note(10, 1, 126, 4), MakeCell(35, 1, 0x4F, 0, 0)},
      {Note(10, 1, 200, 4), MakeCell(35, 1, 0, 0, 0)},
      {Note(72, 9, 127, 4), MakeCell(97, 9, 0, 0, 0)},
      {Note(253, 255, 127, 4), MakeCell(278, 255, 0, 0, 0)},
      {Note(0, 0, 127, 4), MakeCell(25, 0, 0, 0, 0)},
  };
  for (const TCase& c : cases) {
    TRecording recording(4, 64);
    recording.Record(PatternWords({{c.Word}}), 0, 0);
    EXPECT_EQ(recording.Cell(0, 0, 0), c.Cell) << int(c.Word.Note) << " volume " << int(c.Word.Volume);
  }
}

// The count starts from 2 even when one channel is used. A note off raises it like a note does, a
// pause does not.
TEST(RecordPattern, UsedChannelsFollowsTheHighestChannelWithAnEvent) {
  struct TCase {
    const char* Name;
    std::vector<TTrack> Tracks;
    int32_t UsedChannels;
  };
  const std::vector<TCase> cases = {
      {"first channel only", {{Note(1, 1, 127, 4)}}, 2},
      {"third channel", {{}, {}, {Note(1, 1, 127, 4)}}, 3},
      {"note off in the fifth channel", {{Note(1, 1, 127, 4)}, {}, {}, {}, {NoteOff(4)}}, 5},
      {"pause in the seventh channel", {{}, {}, {}, {}, {}, {}, {Pause(8)}}, 2},
      {"last channel", {{}, {}, {}, {}, {}, {}, {}, {NoteOff(4)}}, 8},
  };
  for (const TCase& c : cases) {
    TRecording recording(4, 64);
    recording.Record(PatternWords(c.Tracks), 0, 0);
    EXPECT_EQ(recording.Counters.UsedChannels, c.UsedChannels) << c.Name;
  }

  // The counter spans patterns: the second call uses only the first channel, yet the 4 reached
  // before must stay.
  TRecording across(4, 64);
  across.Record(PatternWords({{}, {}, {}, {Note(1, 1, 127, 4)}}), 0, 0);
  across.Record(PatternWords({{Note(1, 1, 127, 4)}}), 1, 1);
  EXPECT_EQ(across.Counters.UsedChannels, 4);
}

TEST(RecordPattern, TracksBeyondTheEighthAreTimedButNotWritten) {
  // Only words other than the exact end word can end a track early, so the
  // list still holds eight exact end words.
  const TDMMNote fakeEnd{254, 0, 128, 0};
  TDMMNotes words = {fakeEnd,
                     End(),
                     End(),
                     End(),
                     End(),
                     End(),
                     End(),
                     fakeEnd,
                     Note(10, 1, 127, 2),
                     Note(11, 1, 127, 6),
                     fakeEnd,
                     Note(12, 1, 127, 4),
                     End()};
  const std::string kRecorded =
      "\nWarning: More than 8 tracks in pattern, extra tracks ignored.\n...ok, ticks: 8, notes: 2, rows: 2";
  TRecording recording(4, 64);
  EXPECT_EQ(recording.Record(words, 0, 0), 1);
  EXPECT_EQ(recording.Console.Text, kRecorded);
  EXPECT_EQ(recording.Record(words, 1, 1), 1);
  EXPECT_EQ(recording.Console.Text, kRecorded + kRecorded);

  for (int number : {0, 1}) {
    EXPECT_TRUE(recording.OnlyKeyOffs(number)) << number;
    EXPECT_EQ(recording.Module.Patterns[static_cast<size_t>(number)]->Rows, 2);
  }
  // The extra tracks do not count as used channels, but they do enter MinDelay, through the first
  // note of length 2.
  EXPECT_EQ(recording.Counters.UsedChannels, 2);
  EXPECT_EQ(recording.Counters.MinDelay, 2);
}

TEST(RecordPattern, LostTicksWithoutRowsWriteNothing) {
  TRecording recording(4, 1);
  EXPECT_EQ(recording.Record(PatternWords({{Note(10, 1, 127, 4)}}), 0, 0), 1);
  recording.Console.Text.clear();

  // Neither pause fills a row of 4 ticks, so there is no last row to carry the fix. Overall row -1
  // would be the single row of pattern 0, which is why its cells are checked again.
  EXPECT_EQ(recording.Record(PatternWords({{Pause(2)}, {Pause(3)}}), 1, 1), 0);
  EXPECT_EQ(recording.Console.Text, Lost(3) + "...ok, ticks: 3, notes: 0, rows: 0");
  EXPECT_EQ(recording.Cell(0, 0, 0), MakeCell(35, 1, 0, 0, 0));
  EXPECT_EQ(recording.Cell(0, 0, 1), kKeyOff);
  EXPECT_TRUE(recording.OnlyKeyOffs(1));
}

TEST(RecordPattern, NothingIsWrittenPastTheLastXMPattern) {
  // Starts in pattern 255 and runs on into 256; the tail is timed and
  // reported as usual, but lands nowhere.
  TRecording recording(20, 64);
  // The pause covers 70 rows and 18 ticks, so both notes start 18 ticks into rows 70 and 71, which
  // belong to pattern 256. The total is 1418 + 20 + 20 = 1458 ticks, and 1458 % 20 = 18 are lost.
  std::vector<TTrack> tracks = {{Pause(20 * 70 + 18), Note(10, 1, 127, 20), Note(10, 1, 127, 20)},
                                {Note(20, 2, 127, 20)}};
  EXPECT_EQ(recording.Record(PatternWords(tracks), 4, 255), 2);
  EXPECT_EQ(recording.Console.Text, Lost(18) + "...ok, ticks: 1458, notes: 2, rows: 72");
  ExpectMisaligned(recording.Misaligned, {{18, 15, 4, 70, 1}, {18, 15, 4, 71, 1}});

  const TPattern& last = *recording.Module.Patterns[255];
  EXPECT_EQ(last.Rows, 64);
  EXPECT_EQ(last.GetNote(0, 0), kKeyOff);
  EXPECT_EQ(last.GetNote(0, 1), MakeCell(45, 2, 0, 0, 0));
  for (int32_t row = 1; row <= 64; ++row)
    for (int32_t channel = 0; channel < 8; ++channel) ASSERT_EQ(last.GetNote(row, channel), kEmpty) << row;
  // A pattern number wrapped from 256 to 0, for example, would leave its notes here.
  for (int number = 0; number < 255; ++number) {
    EXPECT_TRUE(recording.Module.Patterns[static_cast<size_t>(number)]->IsEmpty()) << number;
    EXPECT_EQ(recording.Module.Patterns[static_cast<size_t>(number)]->Rows, 64) << number;
  }
}

TEST(RecordPattern, HugePauseCountsRowsPast32BitsWithoutALoopTurnPerRow) {
  // 32769 pauses of 65535 ticks: a valid song of more than 2^31 rows at
  // quantization 1. A row-by-row loop would not finish.
  TDMMNotes words(32769, Pause(65535));
  TDMMNotes ends = PatternWords({});
  words.insert(words.end(), ends.begin(), ends.end());
  TRecording recording(1, 1);
  // With one row per pattern the pattern count equals the 32769 * 65535 = 2147516415 rows, which
  // int32_t cannot hold, so the result stops at its maximum while the text shows the full number.
  EXPECT_EQ(recording.Record(words, 0, 0), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(recording.Console.Text, "...ok, ticks: 2147516415, notes: 0, rows: 2147516415");
  EXPECT_EQ(recording.Counters.MinDelay, 256);
  EXPECT_EQ(recording.Module.Patterns[0]->GetNote(0, 0), kKeyOff);
}
