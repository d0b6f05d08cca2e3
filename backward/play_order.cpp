#include "backward/play_order.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <utility>

#include "xm/cell_codes.h"
#include "xm/module.h"

namespace {

constexpr int64_t kDMMTempo = 166;
// Beyond this base a fraction is kept to the nearest 1/Base: only a module
// that cycles through many tempos gets there, and the error stays far below
// a tick.
constexpr int64_t kMaxBase = int64_t{1} << 31;
constexpr int32_t kMaxPatternRows = 1024;
constexpr int32_t kEmptyPatternRows = 64;
constexpr int32_t kMinXMTempo = 32;
constexpr int32_t kEffectPositionJump = 11;
constexpr int32_t kNoRow = -1;

constexpr uint64_t kHashBasis = 14695981039346656037ull;
constexpr uint64_t kHashPrime = 1099511628211ull;

int32_t RowsOf(const TXMModule& module, int32_t patternNumber) {
  const TPattern* pattern = module.Patterns[static_cast<size_t>(patternNumber)].get();
  if (pattern == nullptr || pattern->Channels == 0) return 0;
  if (pattern->Rows > 0) return std::min(pattern->Rows, kMaxPatternRows);
  // FastTracker 2 reads a pattern of 0 rows as 64 empty rows.
  return module.FromMod ? 0 : kEmptyPatternRows;
}

// The entries of the order that a player looks at.
std::vector<int32_t> PlayedOrder(const TXMModule& module) {
  std::vector<int32_t> order;
  int32_t length = std::clamp<int32_t>(module.SongLength, 0, module.FromMod ? 128 : 256);
  if (length == 0) {
    if (!module.FromMod) return {0};
    // ProTracker plays the whole table up to its last non-zero entry.
    length = 128;
    while (length > 1 && module.Orders[static_cast<size_t>(length - 1)] == 0) --length;
  }
  for (int32_t i = 0; i < length; ++i) order.push_back(module.Orders[static_cast<size_t>(i)]);
  return order;
}

int32_t DecimalRow(int32_t parameter) {
  return (parameter >> 4) * 10 + (parameter & 0x0F);
}

class TPlayer {
 public:
  TPlayer(const TXMModule& module, TPlayback& playback)
      : Module(module), Playback(playback), Order(PlayedOrder(module)), Visited(Order.size()) {
    Speed = module.Speed > 0 ? module.Speed : 6;
    Tempo = module.Tempo > 0 ? module.Tempo : 125;
    if (!module.FromMod) Tempo = std::max(Tempo, kMinXMTempo);
    LoopRow.fill(0);
    LoopCount.fill(0);
  }

  void Play() {
    Playback.Rows.clear();
    Playback.LoopTarget = -1;
    int32_t position = Resolve(0);
    int32_t row = 0;
    bool entered = true;
    bool skipRow = false;
    for (;;) {
      if (position < 0) {
        EndPastLastEntry(row);
        break;
      }
      const int32_t pattern = Order[static_cast<size_t>(position)];
      const int32_t rows = RowsOf(Module, pattern);
      if (row >= rows) row = 0;
      const uint64_t loopState = LoopStateHash();
      if (Visit(position, row, loopState)) {
        Playback.Ending = TPlayEnd::Looped;
        Playback.LoopTarget = FirstVisit(position, row, loopState, true);
        break;
      }
      if (static_cast<int64_t>(Playback.Rows.size()) >= kMaxPlayedRows) {
        Playback.Ending = TPlayEnd::Bounded;
        break;
      }

      TRowPlay play;
      play.OrderPosition = position;
      play.Pattern = pattern;
      play.Row = row;
      play.StartsStretch = entered;
      play.LoopState = loopState;
      play.Start = Time;

      // Where play goes when the row has no effect on it.
      int32_t nextPosition = position;
      int32_t nextRow = row + 1;
      if (nextRow >= rows) {
        nextPosition = position + 1;
        nextRow = Module.FromMod ? 0 : NextPatternStartRow;
        NextPatternStartRow = 0;
      }

      bool breakToRow = false;
      if (skipRow) {
        // ProTracker never plays the row that a break on a delayed row leads to.
        play.Speed = Speed;
        play.Tempo = play.FirstTickTempo = Tempo;
        play.Repeats = 0;
        skipRow = false;
      } else {
        breakToRow = PlayRow(*Module.Patterns[static_cast<size_t>(pattern)], row, rows, position, play,
                             nextPosition, nextRow);
        skipRow = Module.FromMod && play.Repeats > 1 && breakToRow;
      }
      Playback.Rows.push_back(play);
      AddRowLength(play);

      entered = breakToRow || nextPosition != position;
      if (nextPosition >= static_cast<int32_t>(Order.size())) {
        position = -1;
      } else {
        position = Resolve(nextPosition);
      }
      row = nextRow;
    }
    Playback.End = Time;
  }

 private:
  // The first position from position on whose pattern exists, or -1.
  int32_t Resolve(int32_t position) const {
    for (int32_t p = position; p >= 0 && p < static_cast<int32_t>(Order.size()); ++p)
      if (RowsOf(Module, Order[static_cast<size_t>(p)]) > 0) return p;
    return -1;
  }

  // Play loops back to the restart position, where the DMM loops too.
  void EndPastLastEntry(int32_t row) {
    Playback.Ending = TPlayEnd::Ended;
    if (Module.RestartPosition < 0 || Module.RestartPosition >= static_cast<int32_t>(Order.size())) return;
    int32_t restart = Resolve(Module.RestartPosition);
    if (restart < 0) return;
    if (row >= RowsOf(Module, Order[static_cast<size_t>(restart)])) row = 0;
    Playback.LoopTarget = FirstVisit(restart, row, 0, false);
  }

  int64_t FirstVisit(int32_t position, int32_t row, uint64_t loopState, bool sameState) const {
    for (size_t i = 0; i < Playback.Rows.size(); ++i) {
      const TRowPlay& r = Playback.Rows[i];
      if (r.OrderPosition == position && r.Row == row && (!sameState || r.LoopState == loopState))
        return static_cast<int64_t>(i);
    }
    return -1;
  }

  uint64_t LoopStateHash() const {
    uint64_t hash = kHashBasis;
    for (size_t c = 0; c < LoopCount.size(); ++c) {
      if (LoopCount[c] == 0) continue;
      hash = (hash ^ c) * kHashPrime;
      hash = (hash ^ LoopCount[c]) * kHashPrime;
    }
    return hash;
  }

  // True when the row was played before in this loop state.
  bool Visit(int32_t position, int32_t row, uint64_t loopState) {
    std::vector<bool>& rows = Visited[static_cast<size_t>(position)];
    if (rows.empty())
      rows.assign(static_cast<size_t>(RowsOf(Module, Order[static_cast<size_t>(position)])), false);
    const bool wasVisited = rows[static_cast<size_t>(row)];
    const bool hasLoops = loopState != kHashBasis;
    auto states = LoopStates.find({position, row});
    const bool hadLoops = states != LoopStates.end() && !states->second.empty();
    if (!hadLoops && !hasLoops && wasVisited) return true;
    if (hadLoops &&
        std::find(states->second.begin(), states->second.end(), loopState) != states->second.end())
      return true;
    if (hadLoops || hasLoops) {
      std::vector<uint64_t>& set = LoopStates[{position, row}];
      if (!hadLoops && wasVisited) set.push_back(kHashBasis);
      set.push_back(loopState);
    }
    rows[static_cast<size_t>(row)] = true;
    return false;
  }

  // Applies the row's speed, tempo, delay and flow effects; returns whether
  // play breaks to another row or position.
  bool PlayRow(const TPattern& pattern, int32_t row, int32_t rows, int32_t position, TRowPlay& play,
               int32_t& nextPosition, int32_t& nextRow) {
    const int32_t channels = pattern.Channels;
    const int32_t speedBefore = Speed;
    const int32_t tempoBefore = Tempo;
    int32_t patternDelay = 0;
    for (int32_t c = 0; c < channels; ++c) {
      TPatternNote cell = pattern.GetNote(row, c);
      if (cell.Effect == kEffectSpeedTempo && cell.EffectParameter > 0) {
        if (cell.EffectParameter < 32)
          Speed = cell.EffectParameter;
        else
          Tempo = cell.EffectParameter;
      }
      if (cell.Effect == kEffectExtended && (cell.EffectParameter & 0xF0) == 0xE0)
        patternDelay = 1 + (cell.EffectParameter & 0x0F);
    }
    play.Speed = Speed;
    play.Tempo = Tempo;
    play.FirstTickTempo = Module.FromMod && speedBefore != 1 ? tempoBefore : Tempo;
    play.Repeats = std::max(patternDelay, 1);

    int32_t breakRow = kNoRow;
    int32_t jump = kNoRow;
    int32_t loopRow = kNoRow;
    for (int32_t c = 0; c < channels; ++c) {
      TPatternNote cell = pattern.GetNote(row, c);
      const int32_t parameter = cell.EffectParameter & 0xFF;
      if (cell.Effect == kEffectPositionJump) {
        NextPatternStartRow = 0;
        jump = parameter;
        // A jump after a break on the same row resets the break's row.
        if (breakRow != kNoRow) breakRow = 0;
      } else if (cell.Effect == kEffectPatternBreak) {
        NextPatternStartRow = 0;
        breakRow = DecimalRow(parameter);
      } else if (cell.Effect == kEffectExtended && (parameter & 0xF0) == 0x60 && c < 256) {
        PatternLoop(static_cast<size_t>(c), row, parameter & 0x0F, breakRow, loopRow);
      }
    }

    const int32_t orderLength = static_cast<int32_t>(Order.size());
    if ((breakRow != kNoRow || jump != kNoRow) && (loopRow == kNoRow || !Module.FromMod)) {
      if (jump == kNoRow) jump = position + 1;
      if (breakRow == kNoRow) breakRow = 0;
      nextPosition = jump < orderLength ? jump : orderLength;
      nextRow = breakRow;
      return true;
    }
    if (loopRow != kNoRow) {
      nextPosition = position;
      // A delayed row skips the first row of the loop.
      nextRow = loopRow + (patternDelay != 0 ? 1 : 0);
      if (loopRow >= rows) {
        nextPosition = position + 1;
        nextRow = 0;
      }
    }
    return false;
  }

  void PatternLoop(size_t channel, int32_t row, int32_t count, int32_t& breakRow, int32_t& loopRow) {
    if (count == 0) {
      LoopRow[channel] = row;
      return;
    }
    if (LoopCount[channel] > 0) {
      if (--LoopCount[channel] == 0) return;
    } else {
      LoopCount[channel] = static_cast<uint8_t>(count);
    }
    // FastTracker 2 starts the next pattern at the loop's row.
    NextPatternStartRow = LoopRow[channel];
    // and a loop overrides a break to its left.
    if (breakRow != kNoRow && !Module.FromMod) breakRow = LoopRow[channel];
    loopRow = LoopRow[channel];
  }

  void AddRowLength(const TRowPlay& play) {
    if (play.Repeats == 0) return;
    const int64_t ticks = static_cast<int64_t>(play.Speed) * play.Repeats;
    Time.Add(kDMMTempo, play.FirstTickTempo);
    if (ticks > 1) Time.Add(kDMMTempo * (ticks - 1), play.Tempo);
  }

  const TXMModule& Module;
  TPlayback& Playback;
  std::vector<int32_t> Order;
  std::vector<std::vector<bool>> Visited;
  std::map<std::pair<int32_t, int32_t>, std::vector<uint64_t>> LoopStates;
  std::array<int32_t, 256> LoopRow{};
  std::array<uint8_t, 256> LoopCount{};
  int32_t NextPatternStartRow = 0;
  int32_t Speed = 6;
  int32_t Tempo = 125;
  TExactTicks Time;
};

}  // namespace

void TExactTicks::Add(int64_t numerator, int64_t denominator) {
  Whole += numerator / denominator;
  int64_t rest = numerator % denominator;
  if (rest == 0) return;
  int64_t g = std::gcd(rest, denominator);
  rest /= g;
  denominator /= g;
  int64_t base = std::lcm(Base, denominator);
  if (base <= kMaxBase) {
    Part = Part * (base / Base) + rest * (base / denominator);
    Base = base;
  } else {
    // rest / denominator to the nearest 1/Base.
    Part += (2 * rest * Base + denominator) / (2 * denominator);
  }
  Whole += Part / Base;
  Part %= Base;
  g = std::gcd(Part, Base);
  if (g > 1) {
    Part /= g;
    Base /= g;
  }
}

int64_t TExactTicks::Rounded() const {
  if (2 * Part < Base) return Whole;
  if (2 * Part > Base) return Whole + 1;
  return Whole % 2 == 0 ? Whole : Whole + 1;
}

TExactTicks TRowPlay::TickTime(int32_t tick) const {
  TExactTicks time = Start;
  if (tick <= 0) return time;
  time.Add(kDMMTempo, FirstTickTempo);
  if (tick > 1) time.Add(kDMMTempo * (tick - 1), Tempo);
  return time;
}

void FollowPlay(const TXMModule& module, TPlayback& playback) {
  TPlayer player(module, playback);
  player.Play();
}
