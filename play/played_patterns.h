// The patterns as the player reads them, which is not always as they are
// stored: see TXMModule::FourChannelPairs.
#pragma once

#include <algorithm>
#include <cstdint>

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
  int32_t EmptyPatternRows = 0;
};
