// The order of play of a module as its tracker plays it, by the rules of
// its family (play/play_rules.h): which rows, in which order, at which exact
// times.
#pragma once

#include <cstdint>
#include <vector>

#include "module/module.h"
#include "play/exact_ticks.h"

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
  // Impulse Tracker's fine pattern delay (S6x): ticks added to the row.
  uint8_t ExtraTicks = 0;
  // Play entered the order position here (start of a stretch of play).
  bool StartsStretch = false;

  // The exact time of tick k of the row, the row starting at start.
  TExactTicks TickTime(const TExactTicks& start, int32_t tick) const;
  // Adds the row's length to time.
  void AddLength(TExactTicks& time) const;
};

enum class TPlayEnd {
  Looped,   // play came back to a row in the same loop state
  Ended,    // play went past the last order entry, and no restart position goes on
  Bounded,  // stopped after kMaxPlayedRows
};

struct TPlayback {
  std::vector<TRowPlay> Rows;
  TExactTicks End;  // the time after the last row
  TPlayEnd Ending = TPlayEnd::Ended;
  // The row of Rows where play goes on after the end, or -1 when there is
  // none (a song that stops, or one whose play was bounded).
  int64_t LoopTarget = -1;
};

// What the conversion's size depends on, of play that keeps no rows.
struct TPlayCount {
  TExactTicks End;
  TPlayEnd Ending = TPlayEnd::Ended;
  int64_t StretchStarts = 0;
  // Cells with a note, a set volume, a cut or a key off on the rows played,
  // of the channels below NumChannels and 8: each gives the DMM two events
  // at most, the other cells none. An S3M or IT retrigger counts once more
  // for each tick of its row.
  int64_t EventCells = 0;
};

constexpr int64_t kMaxPlayedRows = int64_t{1} << 20;

// S3M and IT: S00 plays the channel's last Sxy again. Keeps a cell's Sxy
// in last, or gives an S00 the effect last holds.
void RecallExtended(uint8_t& last, TPatternNote& cell);

// Follows the order of play from order position 0, keeping every row.
void FollowPlay(const TXMModule& module, TPlayback& playback);
// The same, counting the rows instead.
void CountPlay(const TXMModule& module, TPlayCount& count);
