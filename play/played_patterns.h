// The patterns as the player reads them: rows past what play reaches are
// never read, and a pattern stored without rows plays as its family says.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "module/module.h"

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
    const TPattern& stored = *Module.Patterns[static_cast<size_t>(pattern)];
    // A row within the held cells is read as one run of them.
    const std::span<const TStoredCell> held = stored.HeldCells();
    const int64_t first = static_cast<int64_t>(row) * stored.Channels;
    if (row >= 0 && channels > 0 &&
        static_cast<uint64_t>(first) + static_cast<uint64_t>(channels) <= held.size() &&
        static_cast<uint64_t>(first) + static_cast<uint64_t>(channels) <= stored.CellCount()) {
      const TStoredCell* in = held.data() + first;
      for (int32_t c = 0; c < channels; ++c) cells[c] = in[c].ToNote();
    } else {
      for (int32_t c = 0; c < channels; ++c) cells[c] = stored.GetNote(row, c);
    }
    if (ReadsOwnCells) ReadAsTracker(cells, channels);
  }

 private:
  // Cells as the module's tracker reads them.
  void ReadAsTracker(TPatternNote* cells, int32_t channels) const;

  const TXMModule& Module;
  int32_t EmptyPatternRows = 0;
  bool NoExtendedEffects = false;
  int32_t MaxSpeedTempo = 0xFF;
  bool ReadsOwnCells = false;
};
