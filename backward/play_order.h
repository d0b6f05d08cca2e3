// The order of play of a module as its tracker plays it (FastTracker 2 for
// XM, ProTracker for MOD): which rows, in which order, at which exact times.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "module/module.h"

// The patterns as the player reads them. ProTracker reads a module of 4
// channels whose size also fits 8 as 4 channels: each pattern of the model
// is then two.
class TPlayedPatterns {
 public:
  explicit TPlayedPatterns(const TXMModule& module);
  // 0 for a pattern that is not there (play skips its order entries).
  int32_t Rows(int32_t pattern) const;
  int32_t Channels(int32_t pattern) const;
  // Channels 0..channels - 1 of a row into cells: play reads a row once for
  // all that depends on it.
  void ReadRow(int32_t pattern, int32_t row, int32_t channels, TPatternNote* cells) const {
    if (pattern < 0 || pattern >= TXMModule::kPatternSlots) {
      std::fill(cells, cells + std::max(channels, 0), TPatternNote{});
      return;
    }
    if (!Split) {
      const TPattern& stored = *Module.Patterns[static_cast<size_t>(pattern)];
      for (int32_t c = 0; c < channels; ++c) cells[c] = stored.GetNote(row, c);
      return;
    }
    // Row r of a 4-channel pattern lies in half of an 8-channel row.
    const TPattern& stored = *Module.Patterns[static_cast<size_t>(pattern / 2)];
    const int32_t storedRow = (pattern % 2) * 32 + row / 2;
    const int32_t first = (row % 2) * 4;
    for (int32_t c = 0; c < channels; ++c) cells[c] = stored.GetNote(storedRow, first + c);
  }

 private:
  const TXMModule& Module;
  bool Split = false;
};

// FNV-1a, a 64-bit value a step: the keys of play's sets and indexes.
inline constexpr uint64_t kHashBasis = 14695981039346656037ull;
inline uint64_t HashStep(uint64_t hash, uint64_t value) {
  return (hash ^ value) * 1099511628211ull;
}

// DMM ticks as an exact fraction Whole + Part / Base (0 <= Part < Base), so
// that no rounding error adds up over a song. Part / Base is not kept in
// lowest terms: the base is a multiple of the tempos added, so that most
// additions need no gcd.
struct TExactTicks {
  int64_t Whole = 0;
  int32_t Part = 0;
  int32_t Base = 1;

  // Adds numerator / denominator, both positive, the denominator at most 255.
  void Add(int64_t numerator, int64_t denominator);
  // The same when the base is a multiple of the denominator, which leaves
  // the base as it is; false, and nothing added, when it is not.
  bool AddWithinBase(int64_t numerator, int64_t denominator);
  // The nearest whole tick; a half goes to the even neighbour.
  int64_t Rounded() const;
};

// One row as played; kept small, a hostile module plays a million rows. Its
// time is the sum of the rows before it (AddLength).
struct TRowPlay {
  uint8_t OrderPosition = 0;
  uint8_t Pattern = 0;
  uint16_t Row = 0;
  uint8_t Speed = 6;
  uint8_t Tempo = 125;
  // ProTracker takes a new tempo from the row's second tick on.
  uint8_t FirstTickTempo = 125;
  // 1 + the pattern delay; 0 for a row that is skipped and takes no time.
  uint8_t Repeats = 1;
  // Play entered the order position here (start of a stretch of play).
  bool StartsStretch = false;

  // The exact time of tick k of the row, the row starting at start.
  TExactTicks TickTime(const TExactTicks& start, int32_t tick) const;
  // Adds the row's length to time.
  void AddLength(TExactTicks& time) const;
};

enum class TPlayEnd {
  Looped,   // play came back to a row in the same loop state
  Ended,    // play went past the last order entry
  Bounded,  // stopped after kMaxPlayedRows
};

struct TPlayback {
  std::vector<TRowPlay> Rows;
  TExactTicks End;  // the time after the last row
  TPlayEnd Ending = TPlayEnd::Ended;
  // The row of Rows where play goes on after the end, or -1 when there is
  // none (a song that stops, or one whose play was bounded).
  int64_t LoopTarget = -1;

  // False for a walk that only times play: it keeps no rows and finds no
  // loop target, but counts what the conversion's size depends on.
  bool KeepRows = true;
  int64_t StretchStarts = 0;
  // Cells with a note, a set volume, a cut or a key off on the rows played,
  // of the channels below NumChannels and 8: each gives the DMM two events
  // at most, the other cells none.
  int64_t EventCells = 0;
};

constexpr int64_t kMaxPlayedRows = int64_t{1} << 20;

// Follows the order of play from order position 0.
void FollowPlay(const TXMModule& module, TPlayback& playback);
