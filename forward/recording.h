// Recording one DMM pattern's timed tracks into rows of XM patterns.
#pragma once

#include <cstdint>
#include <vector>

#include "dmm/dmm_song.h"

struct TRunSettings;
class TXMModule;

// What the recording of a song's patterns found, across all of them.
struct TRecordingCounters {
  int32_t UsedChannels = 2;
  // 64-bit: tick counts of a valid song pass 2^31.
  int64_t MinDelay = 256;
};

struct TMisalignedNote {
  int32_t OldDelay = 0;
  int32_t NewDelay = 0;
  int32_t Pattern = 0;
  int64_t Row = 0;
  int32_t Channel = 0;
};
using TMisalignedNotes = std::vector<TMisalignedNote>;

// Records words (the lists of DMM pattern `pattern`) from XM pattern first
// on; returns the number of XM patterns used (saturated at INT32_MAX). Cells
// past XM pattern 255 are neither written nor resized; reads there are empty.
int32_t RecordPattern(TXMModule& module, const TDMMNotes& words, int32_t pattern, int32_t first,
                      const TRunSettings& settings, TRecordingCounters& counters,
                      TMisalignedNotes& misaligned);
