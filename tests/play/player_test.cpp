// The player: the rows each tracker family plays, and play that only counts
// its rows against play that keeps them.
#include "play/player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/cell_codes.h"
#include "module/module.h"

namespace {

// One effect in one cell. Rows and channels count from 0, and the channel is 0 or 1 because Build
// makes two. Which of the two matters: several rules below depend on what stands to the left on a
// row.
struct TPlacedEffect {
  int Pattern;
  int Row;
  int Channel;
  int Effect;
  int Parameter;
};

struct TShape {
  // Pattern numbers by order position. The Scream Tracker 3 case also puts 254 and 255 here, which
  // are no patterns.
  std::vector<int> Order;
  // A count of 0 is allowed and builds the pattern of no rows that two cases ask for.
  std::vector<int> Rows;  // per pattern
  std::vector<TPlacedEffect> Effects = {};
  // An explicit 0 is not the same as leaving it out: 0 makes a song of length 0 whose order table
  // still has entries.
  int SongLength = -1;  // the order's length when not given
  int Tempo = 125;
  int Speed = 6;
  // An order position. One at or past the song length makes the song end instead of loop.
  int Restart = 0;
  bool ModPlugMade = false;
};

// Fills the module from the shape. It is cleared first, so nothing of an earlier song stays, and
// the patterns get their size before any effect is placed in them.
void Build(TXMModule& module, const TShape& shape, TTrackerFamily family) {
  module.Clear();
  module.Tracker = family;
  module.Speed = static_cast<uint8_t>(shape.Speed);
  module.Tempo = static_cast<uint8_t>(shape.Tempo);
  module.NumChannels = 2;
  for (size_t p = 0; p < shape.Rows.size(); ++p) module.Patterns[p]->Resize(shape.Rows[p], 2);
  for (const TPlacedEffect& e : shape.Effects)
    module.Patterns[static_cast<size_t>(e.Pattern)]->SetNote(e.Row, e.Channel,
                                                             MakeCell(0, 0, 0, e.Effect, e.Parameter));
  for (size_t i = 0; i < shape.Order.size(); ++i) module.Orders[i] = static_cast<uint8_t>(shape.Order[i]);
  module.RestartPosition = shape.Restart;
  module.ModPlugMade = shape.ModPlugMade;
  // Tests for 0 and above, not for above 0, so that a given length of 0 is kept.
  module.SongLength = shape.SongLength >= 0 ? shape.SongLength : static_cast<int32_t>(shape.Order.size());
}

// "position:row" a row, "xN" after a row played N times (x0: skipped).
std::string Rows(const TPlayback& playback) {
  // "0:0x2 1:2x0 1:3" reads: row 0 of position 0 played twice, row 2 of position 1 passed over,
  // then its row 3 played once. The number before the colon is the order position, not the
  // pattern.
  std::string text;
  for (const TRowPlay& row : playback.Rows) {
    if (!text.empty()) text += ' ';
    text += std::to_string(row.OrderPosition) + ':' + std::to_string(row.Row);
    if (row.Repeats != 1) text += 'x' + std::to_string(row.Repeats);
  }
  return text;
}

}  // namespace

// Many shapes are played by two families whose rules differ, so that a rule applied to the wrong
// family fails one of the pair.
TEST(Player, EachTrackerFamilyPlaysByItsRules) {
  using enum TTrackerFamily;
  constexpr int kBreak = kEffectPatternBreak;
  constexpr int kExtended = kEffectExtended;
  struct TCase {
    const char* Name;
    TShape Shape;
    TTrackerFamily Family;
    std::string Rows;
    // At speed 6 and tempo 125 a row is 6 x 166 / 125 = 7.968 ticks. So 4 rows are 31.872,
    // expected as 32, and 13 rows are 103.584, expected as 104. A row played N times counts N
    // times, and one marked x0 adds nothing.
    int64_t Ticks;
    TPlayEnd Ending = TPlayEnd::Looped;  // at the restart position
  };
  // The rows "0:0" to "0:63". At 7.968 ticks each they make 509.952, the 510 of the case that uses
  // them.
  const std::string sixtyFour = [] {
    std::string text;
    for (int r = 0; r < 64; ++r) text += (r > 0 ? " 0:" : "0:") + std::to_string(r);
    return text;
  }();
  // Channel 1 starts a loop at row 1 and closes it at row 2, where channel 0 also breaks. In
  // FastTracker 2 the loop's row replaces the break's, so position 1 is entered at row 1. On the
  // second round the loop has run out and position 1 starts at row 0.
  const TShape loopAndBreak = {{0, 1},
                               {4, 4},
                               {{0, 1, 1, kExtended, kPatternLoopBase},
                                {0, 2, 0, kBreak, 0},
                                {0, 2, 1, kExtended, kPatternLoopBase + 1}}};
  // Row 0 is held for one repetition and breaks to row 2 of the next pattern. Whether that row 2
  // sounds makes the difference between 4 rows and 3, 32 ticks and 24.
  const TShape delayedBreak = {
      {0, 1}, {4, 4}, {{0, 0, 0, kExtended, kPatternDelayBase + 1}, {0, 0, 1, kBreak, 0x02}}};
  // At speed 1 a row is a single tick, so a tempo that takes hold one tick late takes hold one row
  // late: 166 / 125 + 3 x 166 / 64 = 9.109 instead of 4 x 166 / 64 = 10.375.
  const TShape tempoAtSpeedOne = {{0}, {4}, {{0, 0, 0, kEffectSpeedTempo, 0x40}}, -1, 125, 1};
  // Row 1 both loops back to row 0 once and is held for one repetition. FastTracker 2 plays 1 + 2
  // + 2 + 1 + 1 = 7 rows, 55.776 ticks. ProTracker stays in the loop, and its play is cut after 3
  // rows.
  const TShape delayedLoop = {{0},
                              {4},
                              {{0, 0, 0, kExtended, kPatternLoopBase},
                               {0, 1, 0, kExtended, kPatternLoopBase + 1},
                               {0, 1, 1, kExtended, kPatternDelayBase + 1}}};
  // The break on the held row leads to row 0 of position 1, which is skipped. The jump on row 2
  // then comes back to that same row, and this time it plays. That leaves 5 rows played, 39.84
  // ticks.
  const TShape skippedThenJumpedTo = {
      {0, 1},
      {4, 4},
      {{0, 0, 0, kExtended, kPatternDelayBase + 1}, {0, 0, 1, kBreak, 0}, {1, 2, 0, kEffectPositionJump, 1}}};
  // Delays of 1 and 3 on one row: the first gives 2 plays of it, the last 4.
  const TShape twoDelays = {
      {0}, {2}, {{0, 0, 0, kExtended, kPatternDelayBase + 1}, {0, 0, 1, kExtended, kPatternDelayBase + 3}}};
  // A delay of 0 left of a delay of 1. Where 0 counts as a delay the row plays once, and where it
  // is passed over the 1 gives two plays.
  const TShape zeroDelayFirst = {
      {0}, {2}, {{0, 0, 0, kExtended, kPatternDelayBase}, {0, 0, 1, kExtended, kPatternDelayBase + 1}}};
  // The length is 0 although the table has three entries, so the two families have to decide for
  // themselves what to play.
  const TShape emptySong = {{0, 1, 1}, {4, 4}, {}, 0};
  // Parameter 0x10 of a break is row 16 when read as a number and row 10 when read as two decimal
  // digits. The S6x case has 2 x 6 + 2 = 14 ticks of 1.328, or 18.59. In the tempo slide the first
  // row takes 7.67 ticks and the other three 22.13 at tempo 135, together 29.80, where a steady
  // 125 would give 31.87.
  const std::vector<TCase> cases = {
      {"FastTracker 2 reads a pattern of no rows as 64 empty rows", {{0}, {0}}, FastTracker2, sixtyFour, 510},
      {"a MOD tracker plays none", {{0}, {0}}, Multichannel, "", 0, TPlayEnd::Ended},
      {"FastTracker 2 plays entry 0 of a song of length 0", emptySong, FastTracker2, "0:0 0:1 0:2 0:3", 32},
      {"a MOD tracker the table up to its last entry not 0", emptySong, Soundtracker,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 2:0 2:1 2:2 2:3", 96},
      // 24 ticks at tempo 32 or at 20: 124.5 or 199.2.
      {"FastTracker 2 plays no tempo below 32", {{0}, {4}, {}, -1, 20}, FastTracker2, "0:0 0:1 0:2 0:3", 124},
      {"a MOD tracker does", {{0}, {4}, {}, -1, 20}, Startrekker, "0:0 0:1 0:2 0:3", 199},
      // The loop counts on past the end: play goes on at the restart position
      // until a row comes again in the same loop state. The break, read on
      // every tick, starts the pattern after at row 0.
      {"FastTracker 2 breaks to the row of a loop to the right of the break", loopAndBreak, FastTracker2,
       "0:0 0:1 0:2 1:1 1:2 1:3 0:0 0:1 0:2 1:0 1:1 1:2 1:3", 104},
      {"a MOD tracker loops, then breaks", loopAndBreak, DigitalTracker,
       "0:0 0:1 0:2 0:1 0:2 1:0 1:1 1:2 1:3", 72},
      {"FastTracker 2 plays the row a break on a delayed row leads to", delayedBreak, FastTracker2,
       "0:0x2 1:2 1:3", 32},
      {"ProTracker skips it", delayedBreak, ProTracker, "0:0x2 1:2x0 1:3", 24},
      {"a row skipped so plays when play comes to it again", skippedThenJumpedTo, Multichannel,
       "0:0x2 1:0x0 1:1 1:2 1:0", 40},
      // 4 ticks at tempo 64 from the first on, or from the second: 10.375 or 9.109.
      {"FastTracker 2 takes a new tempo at once", tempoAtSpeedOne, FastTracker2, "0:0 0:1 0:2 0:3", 10},
      {"ProTracker from the next tick, at speed 1 the next row's", tempoAtSpeedOne, ProTracker,
       "0:0 0:1 0:2 0:3", 9},
      // A loop back from a delayed row skips the loop's first row.
      {"FastTracker 2 runs the loop of a delayed row once", delayedLoop, FastTracker2,
       "0:0 0:1x2 0:1x2 0:2 0:3", 56},
      {"ProTracker on each repetition: this loop never ends", delayedLoop, ProTracker, "0:0 0:1x2", 24,
       TPlayEnd::Looped},
      // Speed 31, not 64, at tempo 125: 164.67 ticks.
      {"Startrekker reads no extended effects and times by the vertical blank up to speed 31",
       {{0}, {4}, {{0, 0, 0, kExtended, kPatternDelayBase + 1}, {0, 0, 1, kEffectSpeedTempo, 0x40}}},
       Startrekker,
       "0:0 0:1 0:2 0:3",
       165},
      {"NoiseTracker breaks to row 0 and times by the vertical blank: F40 is 64 ticks a row",
       {{0, 1}, {1, 2}, {{0, 0, 0, kEffectSpeedTempo, 0x40}, {0, 0, 1, kBreak, 0x01}}},
       NoiseTracker,
       "0:0 1:0 1:1",
       255},
      {"Scream Tracker 3 passes over 254 and ends the song at 255",
       {{0, 254, 1, 255, 0}, {2, 2}},
       ScreamTracker3,
       "0:0 0:1 2:0 2:1",
       32},
      {"Impulse Tracker's break row is a number",
       {{0, 1}, {2, 20}, {{0, 0, 0, kBreak, 0x10}}},
       ImpulseTracker,
       "0:0 1:16 1:17 1:18 1:19",
       40},
      {"Scream Tracker 3's is two decimal digits",
       {{0, 1}, {2, 12}, {{0, 0, 0, kBreak, 0x10}}},
       ScreamTracker3,
       "0:0 1:10 1:11",
       24},
      {"Impulse Tracker's S6x adds ticks to its row",
       {{0}, {2}, {{0, 0, 1, kEffectFinePatternDelay, 2}}},
       ImpulseTracker,
       "0:0 0:1",
       19},
      // From 125 the tempo rises by 2 on each of the row's last 5 ticks.
      {"Impulse Tracker slides the tempo",
       {{0}, {4}, {{0, 0, 0, kEffectTempoSlide, 0x12}}},
       ImpulseTracker,
       "0:0 0:1 0:2 0:3",
       30},
      {"Scream Tracker 3 keeps one loop row for all channels",
       {{0}, {4}, {{0, 1, 0, kExtended, kPatternLoopBase}, {0, 2, 1, kExtended, kPatternLoopBase + 1}}},
       ScreamTracker3,
       "0:0 0:1 0:2 0:1 0:2 0:3",
       48},
      {"Impulse Tracker one for each",
       {{0}, {4}, {{0, 1, 0, kExtended, kPatternLoopBase}, {0, 2, 1, kExtended, kPatternLoopBase + 1}}},
       ImpulseTracker,
       "0:0 0:1 0:2 0:0 0:1 0:2 0:3",
       56},
      {"a loop that ends starts the next one after it",
       {{0}, {4}, {{0, 1, 0, kExtended, kPatternLoopBase + 1}, {0, 3, 0, kExtended, kPatternLoopBase + 1}}},
       ImpulseTracker,
       "0:0 0:1 0:0 0:1 0:2 0:3 0:2 0:3",
       64},
      {"Impulse Tracker keeps a break's row through a jump on its row",
       {{0, 1}, {4, 4}, {{0, 0, 0, kBreak, 2}, {0, 0, 1, kEffectPositionJump, 1}}},
       ImpulseTracker,
       "0:0 1:2 1:3",
       24},
      {"FastTracker 2 goes to row 0",
       {{0, 1}, {4, 4}, {{0, 0, 0, kBreak, 2}, {0, 0, 1, kEffectPositionJump, 1}}},
       FastTracker2,
       "0:0 1:0 1:1 1:2 1:3",
       40},
      {"Impulse Tracker takes a jump right of a loop on its row",
       {{0, 1}, {4, 4}, {{0, 2, 0, kExtended, kPatternLoopBase + 1}, {0, 2, 1, kEffectPositionJump, 1}}},
       ImpulseTracker,
       "0:0 0:1 0:2 1:0 1:1 1:2 1:3 0:0 0:1 0:2 1:0 1:1 1:2 1:3",
       112},
      {"and loops at one to its left",
       {{0, 1}, {4, 4}, {{0, 2, 0, kEffectPositionJump, 1}, {0, 2, 1, kExtended, kPatternLoopBase + 1}}},
       ImpulseTracker,
       "0:0 0:1 0:2 0:0 0:1 0:2 1:0 1:1 1:2 1:3",
       80},
      {"ModPlug Tracker runs one loop at a time",
       {{0},
        {4},
        {{0, 1, 0, kExtended, kPatternLoopBase + 1}, {0, 1, 1, kExtended, kPatternLoopBase + 1}},
        -1,
        125,
        6,
        0,
        true},
       ImpulseTracker,
       "0:0 0:1 0:0 0:1 0:0 0:1 0:2 0:3",
       64},
      {"Impulse Tracker all at once",
       {{0}, {4}, {{0, 1, 0, kExtended, kPatternLoopBase + 1}, {0, 1, 1, kExtended, kPatternLoopBase + 1}}},
       ImpulseTracker,
       "0:0 0:1 0:0 0:1 0:2 0:3",
       48},
      {"Scream Tracker 3 loops from row 0 of a new pattern",
       {{0, 1}, {4, 4}, {{0, 1, 0, kExtended, kPatternLoopBase}, {1, 1, 0, kExtended, kPatternLoopBase + 1}}},
       ScreamTracker3,
       "0:0 0:1 0:2 0:3 1:0 1:1 1:0 1:1 1:2 1:3",
       80},
      {"Impulse Tracker holds the first pattern delay of a row", twoDelays, ImpulseTracker, "0:0x2 0:1", 24},
      {"FastTracker 2 the last", twoDelays, FastTracker2, "0:0x4 0:1", 40},
      {"Scream Tracker 3 passes over SE0", zeroDelayFirst, ScreamTracker3, "0:0x2 0:1", 24},
      {"Impulse Tracker holds it", zeroDelayFirst, ImpulseTracker, "0:0 0:1", 16},
      {"S00 plays the channel's last Sxy again",
       {{0}, {2}, {{0, 0, 0, kExtended, kPatternDelayBase + 1}, {0, 1, 0, kScreamEffectBase + 19, 0}}},
       ImpulseTracker,
       "0:0x2 0:1x2",
       32},
      {"a speed of 32 and more", {{0}, {1}, {{0, 0, 0, kEffectSetSpeed, 0x40}}}, ImpulseTracker, "0:0", 85},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    // The module is new for each case, so orders, patterns and effects of one song cannot reach
    // the next.
    Build(module, c.Shape, c.Family);
    TPlayback playback;
    FollowPlay(module, playback);
    EXPECT_EQ(Rows(playback), c.Rows);
    // Needed beside the rows: the two cases of a new tempo at speed 1 play the same rows and
    // differ only here, 10 ticks against 9.
    EXPECT_EQ(playback.End.Rounded(), c.Ticks);
    EXPECT_EQ(playback.Ending, c.Ending);
  }
}

// Plays each song twice, once with its rows recorded and once only counted, and expects the same
// ending and the same time from both.
TEST(Player, CountingPlayTimesAndEndsAsRecordingPlay) {
  using enum TTrackerFamily;
  struct TCase {
    const char* Name;
    TShape Shape;
    TTrackerFamily Family;
    TPlayEnd Ending;
    // The index in playback.Rows of the row that play goes back to, or -1 when the song ends. A
    // jump to position 1 after a first pattern of 4 rows gives 4.
    int64_t LoopTarget;
  };
  // In the nested case both loops start at row 0 of pattern 1 on separate channels. The one on
  // channel 0 closes at row 2, inside the one that channel 1 closes at row 3, where the jump back
  // also stands. The last case uses 0x1F and 0x20, which are 31 and 32, on either side of the
  // usual border between speeds and tempos.
  const std::vector<TCase> cases = {
      {"a song that starts again at its restart position",
       {{0, 1}, {4, 4}},
       FastTracker2,
       TPlayEnd::Looped,
       0},
      {"a song whose restart position is past its end",
       {{0, 1}, {4, 4}, {}, -1, 125, 6, 2},
       FastTracker2,
       TPlayEnd::Ended,
       -1},
      {"a jump back",
       {{0, 1, 2}, {4, 4, 4}, {{2, 1, 0, kEffectPositionJump, 1}}},
       FastTracker2,
       TPlayEnd::Looped,
       4},
      {"a loop of loops, then a jump back",
       {{0, 1},
        {4, 4},
        {{1, 0, 0, kEffectExtended, kPatternLoopBase},
         {1, 2, 0, kEffectExtended, kPatternLoopBase + 3},
         {1, 0, 1, kEffectExtended, kPatternLoopBase},
         {1, 3, 1, kEffectExtended, kPatternLoopBase + 2},
         {1, 3, 0, kEffectPositionJump, 1}}},
       ProTracker,
       TPlayEnd::Looped,
       4},
      {"a long song of tempo commands, timed by the vertical blank",
       {{0, 0, 0, 0}, {64}, {{0, 0, 0, kEffectSpeedTempo, 0x1F}, {0, 1, 0, kEffectSpeedTempo, 0x20}}},
       ProTracker,
       TPlayEnd::Looped,
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    Build(module, c.Shape, c.Family);
    TPlayback playback;
    FollowPlay(module, playback);
    TPlayCount count;
    // Counts from the same module that was just followed, so a difference can only come from the
    // way of playing.
    CountPlay(module, count);
    EXPECT_EQ(playback.Ending, c.Ending);
    EXPECT_EQ(playback.LoopTarget, c.LoopTarget);
    EXPECT_EQ(count.Ending, c.Ending);
    // Whole and the rounded sum are compared, but not Part and Base, as one fraction can be
    // written with different bases.
    EXPECT_EQ(count.End.Whole, playback.End.Whole);
    EXPECT_EQ(count.End.Rounded(), playback.End.Rounded());
    // Counting keeps no rows to look at, so its number of stretches is held against the rows that
    // the recording marked as the start of one.
    int64_t stretches = 0;
    for (const TRowPlay& row : playback.Rows) stretches += row.StartsStretch ? 1 : 0;
    EXPECT_EQ(count.StretchStarts, stretches);
  }
}
