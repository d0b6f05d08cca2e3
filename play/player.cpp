#include "play/player.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/key_set.h"
#include "dmm/dmm_song.h"
#include "module/cell_codes.h"
#include "module/module.h"
#include "module/scream_cells.h"
#include "play/play_rules.h"
#include "play/played_patterns.h"

namespace {

constexpr int32_t kNoRow = -1;
// Marks the state of a skipped row apart from every loop state.
constexpr uint64_t kSkippedRowState = 0xFF;
// The effects a row's play depends on, as bits.
constexpr uint32_t kRowFlowEffects =
    1u << kEffectPositionJump | 1u << kEffectPatternBreak | 1u << kEffectExtended | 1u << kEffectSpeedTempo;

int64_t DMMTicksOfSeconds(int64_t seconds) {
  // A DMM tick lasts 2.5 / kDMMTickTempo seconds.
  return seconds * kDMMTickTempo * 2 / 5;
}

constexpr uint8_t kEndOfSongEntry = 255;

// The entries of the order that a player looks at.
std::vector<int32_t> PlayedOrder(const TXMModule& module, const TPlayRules& rules) {
  std::vector<int32_t> order;
  int32_t length = std::clamp<int32_t>(module.SongLength, 0, rules.OrderEntries);
  if (length == 0) {
    if (!rules.EmptySongPlaysTable) return {0};
    length = rules.OrderEntries;
    while (length > 1 && module.Orders[static_cast<size_t>(length - 1)] == 0) --length;
  }
  for (int32_t i = 0; i < length; ++i) {
    if (rules.EndMarkEndsSong && module.Orders[static_cast<size_t>(i)] == kEndOfSongEntry) break;
    order.push_back(module.Orders[static_cast<size_t>(i)]);
  }
  if (order.empty()) order.push_back(0);
  return order;
}

int32_t DecimalRow(int32_t parameter) {
  return (parameter >> 4) * 10 + (parameter & 0x0F);
}

// Where play is: the order position and row it plays next, in the state of
// the pattern loops.
struct TPlayCursor {
  int32_t Position = 0;
  int32_t Row = 0;
  uint64_t LoopState = 0;
  bool operator==(const TPlayCursor&) const = default;
};

// Plays a row at a time; the jobs below say what becomes of the rows.
class TPlayer {
 public:
  TPlayer(const TXMModule& module, const TPlayRules& rules)
      : Module(module),
        Patterns(module),
        Rules(rules),
        Order(PlayedOrder(module, rules)),
        Marks(Order.size()) {
    Speed = module.Speed > 0 ? module.Speed : 6;
    Tempo = module.Tempo > 0 ? module.Tempo : 125;
    Tempo = std::max(Tempo, rules.MinTempo);
    for (int32_t p = 0; p < TXMModule::kPatternSlots; ++p) {
      PatternRows[static_cast<size_t>(p)] = Patterns.Rows(p);
      PatternChannels[static_cast<size_t>(p)] = Patterns.Channels(p);
      LoopChannels =
          std::max<size_t>(LoopChannels, static_cast<size_t>(PatternChannels[static_cast<size_t>(p)]));
    }
    Cells.resize(LoopChannels);
    Position = Resolve(0);
  }

  // Where play is; false once play stopped past the last order entry.
  bool Enter(TPlayCursor& at) {
    at.Position = Position;
    if (Position < 0) return false;
    if (Row >= PatternRows[static_cast<size_t>(Order[static_cast<size_t>(Position)])]) Row = 0;
    at.Row = Row;
    at.LoopState = LoopStateHash();
    return true;
  }

  // True when the row at was played before in this loop state; marks it.
  bool Revisits(const TPlayCursor& at) {
    const int32_t position = at.Position;
    std::vector<uint8_t>& rows = Marks[static_cast<size_t>(position)];
    if (rows.empty())
      rows.assign(static_cast<size_t>(PatternRows[static_cast<size_t>(Order[static_cast<size_t>(position)])]),
                  0);
    uint8_t& mark = rows[static_cast<size_t>(at.Row)];
    const bool wasVisited = (mark & kVisitedRow) != 0;
    const bool hasLoops = at.LoopState != kHashBasis;
    const bool hadLoops = (mark & kLoopedRow) != 0;
    if (!hadLoops && !hasLoops && wasVisited) return true;
    if (hadLoops && LoopStates.Contains(StateKey(at))) return true;
    if (hadLoops || hasLoops) {
      if (!hadLoops && wasVisited) LoopStates.Insert(StateKey({at.Position, at.Row, kHashBasis}));
      LoopStates.Insert(StateKey(at));
      mark |= kLoopedRow;
    }
    mark |= kVisitedRow;
    return false;
  }

  // Plays the row Enter found, adds its length to Time and moves on.
  TRowPlay Play() {
    const int32_t position = Position;
    const int32_t row = Row;
    const int32_t pattern = Order[static_cast<size_t>(position)];
    const int32_t rows = PatternRows[static_cast<size_t>(pattern)];
    TRowPlay play;
    play.OrderPosition = static_cast<uint8_t>(position);
    play.Pattern = static_cast<uint8_t>(pattern);
    play.Row = static_cast<uint16_t>(row);
    play.StartsStretch = Entered;

    // Where play goes when the row has no effect on it.
    int32_t nextPosition = position;
    int32_t nextRow = row + 1;
    if (nextRow >= rows) {
      nextPosition = position + 1;
      nextRow = Rules.LoopRowCarriesOn ? NextPatternStartRow : 0;
      NextPatternStartRow = 0;
    }

    bool breakToRow = false;
    if (SkipRow) {
      play.Speed = static_cast<uint8_t>(Speed);
      play.Tempo = play.FirstTickTempo = static_cast<uint8_t>(Tempo);
      play.Repeats = 0;
      SkipRow = false;
    } else {
      RowPattern = pattern;
      Patterns.ReadRow(pattern, row, PatternChannels[static_cast<size_t>(pattern)], Cells.data());
      breakToRow = PlayRow(row, rows, position, play, nextPosition, nextRow);
      SkipRow = Rules.DelayedBreakSkipsRow && play.Repeats > 1 && breakToRow;
    }
    play.AddLength(Elapsed);
    if (Rules.NewPatternResetsLoopRow && (nextRow == 0 || breakToRow)) LoopRow.fill(0);

    Entered = breakToRow || nextPosition != position;
    Position = GoOnAt(nextPosition);
    Row = nextRow;
    return play;
  }

  // Of the row last read, played as play says.
  int64_t EventCells(const TRowPlay& play) const {
    const int32_t channels =
        std::min({Module.NumChannels, 8, PatternChannels[static_cast<size_t>(RowPattern)]});
    int64_t count = 0;
    int64_t retriggers = 0;
    for (int32_t c = 0; c < channels; ++c) {
      const TPatternNote& cell = Cells[static_cast<size_t>(c)];
      const int32_t parameter = cell.EffectParameter & 0xFF;
      // Bitwise, not short-circuit: the cells vary too much to branch on.
      count += (cell.Note != 0) |
               (cell.Volume >= kVolumeSetBase && cell.Volume <= kVolumeSetBase + kFullVolume) |
               (cell.Effect == kEffectSetVolume) | (cell.Effect == kEffectKeyOff) |
               (cell.Effect == kEffectExtended && (parameter & 0xF0) == kNoteCutBase);
      retriggers += cell.Effect == kScreamRetrigger;
    }
    // A retrigger may play its note again on every tick of the row.
    if (Rules.Retriggers && retriggers > 0)
      count += retriggers * (static_cast<int64_t>(play.Speed) * play.Repeats + play.ExtraTicks);
    return count;
  }

  const TExactTicks& Time() const { return Elapsed; }

 private:
  // Where play goes on for position: past the last entry players go on at
  // the restart position, until a row comes again in the same loop state;
  // -1 for a song that stops there.
  int32_t GoOnAt(int32_t position) const {
    const int32_t resolved = Resolve(position);
    if (resolved >= 0) return resolved;
    if (Module.RestartPosition < 0 || Module.RestartPosition >= static_cast<int32_t>(Order.size())) return -1;
    return Resolve(Module.RestartPosition);
  }

  // The first position from position on whose pattern exists, or -1.
  int32_t Resolve(int32_t position) const {
    for (int32_t p = position; p >= 0 && p < static_cast<int32_t>(Order.size()); ++p)
      if (PatternRows[static_cast<size_t>(Order[static_cast<size_t>(p)])] > 0) return p;
    return -1;
  }

  uint64_t LoopStateHash() const {
    uint64_t hash = kHashBasis;
    // A row that is skipped is not played: coming to it again plays it.
    if (SkipRow) hash = HashStep(hash, kSkippedRowState);
    if (ActiveLoops == 0) return hash;
    for (size_t c = 0; c < LoopChannels; ++c) {
      if (LoopCount[c] == 0) continue;
      hash = HashStep(HashStep(hash, c), LoopCount[c]);
    }
    return hash;
  }

  static uint64_t StateKey(const TPlayCursor& at) {
    return HashStep(HashStep(at.LoopState, static_cast<uint64_t>(at.Position)),
                    static_cast<uint64_t>(at.Row));
  }

  // Applies the speed, tempo, delay and flow effects of the row last read;
  // returns whether play breaks to another row or position.
  bool PlayRow(int32_t row, int32_t rows, int32_t position, TRowPlay& play, int32_t& nextPosition,
               int32_t& nextRow) {
    const int32_t tempoBefore = Tempo;
    int32_t patternDelay = 0;
    int32_t breakRow = kNoRow;
    int32_t jump = kNoRow;
    int32_t loopRow = kNoRow;
    int32_t extraTicks = 0;
    int32_t tempoSlide = 0;
    const int32_t channels = PatternChannels[static_cast<size_t>(RowPattern)];
    for (int32_t c = 0; c < channels; ++c) {
      TPatternNote& cell = Cells[static_cast<size_t>(c)];
      if (Rules.ScreamTrackerEffects && static_cast<size_t>(c) < LastExtended.size())
        RecallExtended(LastExtended[static_cast<size_t>(c)], cell);
      // Most cells hold none of these; one test passes them by.
      if (static_cast<uint32_t>(cell.Effect) >= 32) {
        if (Rules.ScreamTrackerEffects) ScreamTrackerEffect(cell, extraTicks, tempoSlide);
        continue;
      }
      if (((kRowFlowEffects >> cell.Effect) & 1) == 0) continue;
      const int32_t parameter = cell.EffectParameter & 0xFF;
      switch (cell.Effect) {
        case kEffectSpeedTempo:
          if (parameter == 0) break;
          if (parameter < kFirstTempo || Rules.VBlank)
            Speed = parameter;
          else
            Tempo = parameter;
          break;
        case kEffectExtended:
          // The first delay of the row holds in S3M and IT, the last in the others.
          if ((parameter & 0xF0) == kPatternDelayBase &&
              !(Rules.FirstPatternDelayHolds && patternDelay != 0) &&
              !(Rules.ZeroPatternDelayIgnored && (parameter & 0x0F) == 0))
            patternDelay = 1 + (parameter & 0x0F);
          if ((parameter & 0xF0) == kPatternLoopBase && c < 256 &&
              PatternLoop(static_cast<size_t>(c), row, parameter & 0x0F, breakRow, loopRow) &&
              Rules.JumpAfterLoopWins)
            jump = kNoRow;
          break;
        case kEffectPositionJump:
          NextPatternStartRow = 0;
          jump = parameter;
          // A jump after a break on the same row resets the break's row.
          if (breakRow != kNoRow && Rules.JumpResetsBreakRow) breakRow = 0;
          break;
        case kEffectPatternBreak:
          NextPatternStartRow = 0;
          breakRow = Rules.BreakToRowZero ? 0 : Rules.BreakRowIsNumber ? parameter : DecimalRow(parameter);
          break;
        default:
          break;
      }
    }
    play.Repeats = static_cast<uint8_t>(std::max(patternDelay, 1));
    // A break or a jump is read again on every later tick of its row, where
    // the loops of the first are not: a row of more ticks than one starts
    // the next pattern at row 0 whichever of them is to the right.
    if ((breakRow != kNoRow || jump != kNoRow) && Speed * play.Repeats > 1) NextPatternStartRow = 0;
    play.Speed = static_cast<uint8_t>(Speed);
    play.Tempo = static_cast<uint8_t>(Tempo);
    // At speed 1 the new tempo waits for the next row's tick 0.
    play.FirstTickTempo = static_cast<uint8_t>(Rules.TempoOnSecondTick ? tempoBefore : Tempo);
    play.ExtraTicks = static_cast<uint8_t>(std::min(extraTicks, 255));
    if (tempoSlide != 0) {
      // The ticks after the first each move the tempo; the row takes the
      // tempo of its middle tick, play goes on at the last.
      const int32_t ticks = Speed * play.Repeats + play.ExtraTicks - 1;
      play.FirstTickTempo = static_cast<uint8_t>(Tempo);
      play.Tempo =
          static_cast<uint8_t>(std::clamp(Tempo + tempoSlide * (ticks + 1) / 2, Rules.MinTempo, 255));
      Tempo = std::clamp(Tempo + tempoSlide * ticks, Rules.MinTempo, 255);
    }

    const TFlow flow{position, rows, breakRow, jump, patternDelay};
    bool broke = Steer(flow, loopRow, nextPosition, nextRow) == TSteer::Break;
    // ProTracker runs a delayed row's effects again on each repetition: its
    // loops count on, and the last repetition that steers play decides.
    if (Rules.DelayRepeatsEffects)
      for (int32_t repetition = 1; repetition < play.Repeats; ++repetition)
        broke |= Steer(flow, RepeatLoops(row), nextPosition, nextRow) == TSteer::Break;
    if (broke && Rules.BreakEndsLoops && nextPosition != position) EndLoops();
    return broke;
  }

  // The flow effects of a row: where its breaks and jumps lead (kNoRow for
  // none), and its pattern delay.
  struct TFlow {
    int32_t Position;
    int32_t Rows;
    int32_t BreakRow;
    int32_t Jump;
    int32_t PatternDelay;
  };
  enum class TSteer { None, Loop, Break };

  // Sets where play goes after the row by its flow and the loop target the
  // row's loops give; None leaves it as it was.
  TSteer Steer(const TFlow& flow, int32_t loopRow, int32_t& nextPosition, int32_t& nextRow) const {
    const int32_t orderLength = static_cast<int32_t>(Order.size());
    if ((flow.BreakRow != kNoRow || flow.Jump != kNoRow) &&
        (loopRow == kNoRow || !Rules.LoopOverridesBreak ||
         (Rules.JumpAfterLoopWins && flow.Jump != kNoRow))) {
      const int32_t jump = flow.Jump == kNoRow ? flow.Position + 1 : flow.Jump;
      nextPosition = jump < orderLength ? jump : orderLength;
      nextRow = flow.BreakRow == kNoRow ? 0 : flow.BreakRow;
      return TSteer::Break;
    }
    if (loopRow == kNoRow) return TSteer::None;
    nextPosition = flow.Position;
    // A delayed row skips the first row of the loop.
    nextRow = loopRow + (flow.PatternDelay != 0 && Rules.DelayedLoopSkipsRow ? 1 : 0);
    if (loopRow >= flow.Rows) {
      nextPosition = flow.Position + 1;
      nextRow = 0;
    }
    return TSteer::Loop;
  }

  // The loop target of the row last read's loops run once more; kNoRow for
  // none.
  int32_t RepeatLoops(int32_t row) {
    int32_t loopRow = kNoRow;
    int32_t breakRow = kNoRow;
    const int32_t channels = std::min(PatternChannels[static_cast<size_t>(RowPattern)], 256);
    for (int32_t c = 0; c < channels; ++c) {
      const TPatternNote& cell = Cells[static_cast<size_t>(c)];
      const int32_t parameter = cell.EffectParameter & 0xFF;
      if (cell.Effect == kEffectExtended && (parameter & 0xF0) == kPatternLoopBase)
        PatternLoop(static_cast<size_t>(c), row, parameter & 0x0F, breakRow, loopRow);
    }
    return loopRow;
  }

  void EndLoops() {
    LoopCount.fill(0);
    ActiveLoops = 0;
  }

  // The model's own codes of S3M and IT effects that the row's play
  // depends on.
  void ScreamTrackerEffect(const TPatternNote& cell, int32_t& extraTicks, int32_t& tempoSlide) {
    const int32_t parameter = cell.EffectParameter & 0xFF;
    if (cell.Effect == kEffectSetSpeed && parameter > 0) Speed = parameter;
    if (cell.Effect == kEffectFinePatternDelay) extraTicks += parameter & 0x0F;
    if (cell.Effect == kEffectTempoSlide && Rules.TempoSlides && (parameter & 0x0F) != 0)
      tempoSlide = (parameter & 0xF0) == 0x10 ? (parameter & 0x0F)
                   : (parameter & 0xF0) == 0  ? -(parameter & 0x0F)
                                              : 0;
  }

  // Returns whether the channel's loop sends play back.
  bool PatternLoop(size_t channel, int32_t row, int32_t count, int32_t& breakRow, int32_t& loopRow) {
    if (Rules.SharedLoopMemory) channel = 0;
    if (count == 0) {
      LoopRow[channel] = row;
      return false;
    }
    if (LoopCount[channel] > 0) {
      if (--LoopCount[channel] == 0) {
        --ActiveLoops;
        if (Rules.LoopEndMovesStart) LoopRow[channel] = row + 1;
        return false;
      }
    } else {
      if (Rules.OneLoopAtATime && ActiveLoops > 0) return false;
      LoopCount[channel] = static_cast<uint8_t>(count);
      ++ActiveLoops;
    }
    // FastTracker 2 starts the next pattern at the loop's row, and a loop
    // overrides a break to its left.
    NextPatternStartRow = LoopRow[channel];
    if (breakRow != kNoRow && Rules.LoopRowCarriesOn) breakRow = LoopRow[channel];
    loopRow = LoopRow[channel];
    return true;
  }

  const TXMModule& Module;
  const TPlayedPatterns Patterns;
  const TPlayRules Rules;
  std::vector<int32_t> Order;
  // Per order position and row: played, and played with loop states recorded.
  static constexpr uint8_t kVisitedRow = 1;
  static constexpr uint8_t kLoopedRow = 2;
  std::vector<std::vector<uint8_t>> Marks;
  // The player's view of each pattern, read once.
  std::array<int32_t, TXMModule::kPatternSlots> PatternRows{};
  std::array<int32_t, TXMModule::kPatternSlots> PatternChannels{};
  TKeySet LoopStates;
  std::array<int32_t, 256> LoopRow{};
  std::array<uint8_t, 256> LoopCount{};
  std::array<uint8_t, 256> LastExtended{};  // S3M and IT: each channel's last Sxy
  size_t LoopChannels = 0;                  // the most channels a pattern has
  std::vector<TPatternNote> Cells;          // the row last read, of RowPattern
  int32_t RowPattern = 0;
  int32_t ActiveLoops = 0;  // channels of a LoopCount above 0
  int32_t NextPatternStartRow = 0;
  // The row to play next, and whether play enters its position there.
  int32_t Position = -1;
  int32_t Row = 0;
  bool Entered = true;
  // ProTracker never plays the row that a break on a delayed row leads to.
  bool SkipRow = false;
  int32_t Speed = 6;
  int32_t Tempo = 125;
  TExactTicks Elapsed;
};

// The index of the first row played at target, or -1: rows keep no loop
// states, so play that came back to a row finds where it first was so.
int64_t FindRow(const TXMModule& module, const TPlayRules& rules, const TPlayCursor& target) {
  TPlayer player(module, rules);
  TPlayCursor at;
  for (int64_t index = 0; player.Enter(at); ++index) {
    if (at == target) return index;
    if (index >= kMaxPlayedRows) return -1;
    player.Play();
  }
  return -1;
}

// Plays and keeps the rows; false when play was given up on at stopAtWhole
// ticks, before its end.
bool RecordPlay(const TXMModule& module, const TPlayRules& rules, TPlayback& playback, int64_t stopAtWhole) {
  TPlayer player(module, rules);
  TPlayCursor at;
  bool stopped = false;
  for (;;) {
    if (!player.Enter(at)) {
      playback.Ending = TPlayEnd::Ended;
      break;
    }
    if (player.Revisits(at)) {
      playback.Ending = TPlayEnd::Looped;
      playback.LoopTarget = FindRow(module, rules, at);
      break;
    }
    if (static_cast<int64_t>(playback.Rows.size()) >= kMaxPlayedRows) {
      playback.Ending = TPlayEnd::Bounded;
      break;
    }
    playback.Rows.push_back(player.Play());
    if (player.Time().Whole >= stopAtWhole) {
      stopped = true;
      break;
    }
  }
  playback.End = player.Time();
  return !stopped;
}

// Plays and counts the rows; false as RecordPlay.
bool CountRows(const TXMModule& module, const TPlayRules& rules, TPlayCount& count, int64_t stopAtWhole) {
  TPlayer player(module, rules);
  TPlayCursor at;
  bool stopped = false;
  for (int64_t index = 0;; ++index) {
    if (!player.Enter(at)) {
      count.Ending = TPlayEnd::Ended;
      break;
    }
    if (player.Revisits(at)) {
      count.Ending = TPlayEnd::Looped;
      break;
    }
    if (index >= kMaxPlayedRows) {
      count.Ending = TPlayEnd::Bounded;
      break;
    }
    const TRowPlay play = player.Play();
    count.StretchStarts += play.StartsStretch ? 1 : 0;
    if (play.Repeats > 0) count.EventCells += player.EventCells(play);
    if (player.Time().Whole >= stopAtWhole) {
      stopped = true;
      break;
    }
  }
  count.End = player.Time();
  return !stopped;
}

// Plays by the module's rules; where its family's modules may have been
// meant for the vertical blank, plays again so, and keeps that play when it
// is shorter. Time only grows: the second play is given up on once it
// reaches the first one's length.
template <typename TResult, typename TPlay>
void PlayByRules(const TXMModule& module, TResult& result, TPlay play) {
  TModuleRules rules = ModuleRules(module);
  play(module, rules.Rules, result, INT64_MAX);
  if (!rules.MayBeVBlank || rules.Rules.VBlank ||
      result.End.Whole < DMMTicksOfSeconds(rules.VBlankFromSeconds))
    return;
  rules.Rules.VBlank = true;
  TResult vblank;
  if (play(module, rules.Rules, vblank, result.End.Whole) && vblank.End.Whole < result.End.Whole)
    result = std::move(vblank);
}

}  // namespace

// The S effects are of several of the model's codes: each Sxy back as the
// byte it was read from.
void RecallExtended(uint8_t& last, TPatternNote& cell) {
  constexpr int32_t kScreamS = kScreamEffectBase + ('S' - 'A' + 1);
  constexpr int32_t kLoopS = 0xB0;
  const int32_t parameter = cell.EffectParameter & 0xFF;
  int32_t written = 0;
  if (cell.Effect == kEffectExtended)
    written = (parameter & 0xF0) == kPatternLoopBase ? kLoopS | (parameter & 0x0F) : parameter;
  else if (cell.Effect == kEffectFinePatternDelay)
    written = 0x60 | parameter;
  else if (cell.Effect == kEffectInstrumentControl)
    written = 0x70 | parameter;
  else if (cell.Effect == kScreamS)
    written = parameter;
  else
    return;
  if (written != 0) {
    last = static_cast<uint8_t>(written);
    return;
  }
  int32_t effect = 0, recalled = 0;
  TranslateScreamEffect('S' - 'A' + 1, last, true, effect, recalled);
  cell.Effect = effect;
  cell.EffectParameter = recalled;
}

TExactTicks TRowPlay::TickTime(const TExactTicks& start, int32_t tick) const {
  TExactTicks time = start;
  if (tick <= 0) return time;
  time.Add(kDMMTickTempo, FirstTickTempo);
  if (tick > 1) time.Add(kDMMTickTempo * (tick - 1), Tempo);
  return time;
}

void TRowPlay::AddLength(TExactTicks& time) const {
  if (Repeats == 0) return;
  const int64_t ticks = static_cast<int64_t>(Speed) * Repeats + ExtraTicks;
  // In a base that holds the tempo both parts add exactly, as one.
  if (FirstTickTempo == Tempo && time.AddWithinBase(kDMMTickTempo * ticks, Tempo)) return;
  time.Add(kDMMTickTempo, FirstTickTempo);
  if (ticks > 1) time.Add(kDMMTickTempo * (ticks - 1), Tempo);
}

void FollowPlay(const TXMModule& module, TPlayback& playback) {
  playback = TPlayback{};
  PlayByRules(module, playback, RecordPlay);
}

void CountPlay(const TXMModule& module, TPlayCount& count) {
  count = TPlayCount{};
  PlayByRules(module, count, CountRows);
}
