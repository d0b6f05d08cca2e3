// Decoders of module sample data into model values (16-bit scale). Each
// gives the sample its values first, so bytes missing at the end of the file
// decode as zeros. False only when the values could not be allocated.
// frames: at most that many frames of each channel are decoded and kept (the
// cursor still moves past all of the data the count covers).
#pragma once

#include <cstdint>
#include <limits>

constexpr uint32_t kAllFrames = std::numeric_limits<uint32_t>::max();

class TByteReader;
class TSample;

// Delta-coded signed bytes; count is in bytes. A stereo sample holds the
// left half, then the right half.
bool ReadDelta8Sample(TByteReader& cursor, TSample& sample, uint32_t count, uint32_t frames = kAllFrames);
// Delta-coded little-endian words; count is in bytes.
bool ReadDelta16Sample(TByteReader& cursor, TSample& sample, uint32_t count, uint32_t frames = kAllFrames);
// A 16-byte step table, then (count + 1) / 2 bytes of nibbles, low first;
// count is in values. Mono 8-bit only.
bool ReadAdpcmSample(TByteReader& cursor, TSample& sample, uint32_t count, uint32_t frames = kAllFrames);
// Plain signed bytes, one value each.
bool ReadSigned8Sample(TByteReader& cursor, TSample& sample, uint32_t count, uint32_t frames = kAllFrames);
