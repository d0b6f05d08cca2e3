/*
 * Turns model sample values into the delta bytes that the decoders in module/sample_decoders.cpp
 * add up again. A value is first scaled and clamped to the stored width, then coded as its
 * difference from the stored value before it. The caller holds that value between calls, so a
 * block can be coded in pieces.
 */
#include "module/sample_encoding.h"

#include <algorithm>

int8_t StoredByte(int32_t value) {
  // Division truncates toward zero, as the model's convention asks.
  return static_cast<int8_t>(std::clamp(value / 256, -128, 127));
}

int16_t StoredWord(int32_t value) {
  return static_cast<int16_t>(std::clamp(value, -32768, 32767));
}

uint32_t SampleFrames(const TSample& sample) {
  return static_cast<uint32_t>(std::max(sample.Length, 0));
}

uint32_t SampleFrameBytes(const TSample& sample) {
  return (sample.Bits == 16 ? 2u : 1u) * (sample.Channels == 2 ? 2u : 1u);
}

bool HasDataLayout(const TSample& sample) {
  return (sample.Bits == 8 || sample.Bits == 16) && (sample.Channels == 1 || sample.Channels == 2);
}

// previous must be 0 at the start of each channel's block, because the decoders start their sum at
// 0 there.
void EncodeSampleDeltas(const TSample& sample, int channel, uint32_t first, uint32_t count, int32_t& previous,
                        std::vector<uint8_t>& out) {
  const size_t stride = sample.Channels == 2 ? 2 : 1;
  const bool words = sample.Bits == 16;
  out.reserve(out.size() + static_cast<size_t>(count) * (words ? 2 : 1));
  for (uint32_t frame = first; frame < first + count; ++frame) {
    size_t index = static_cast<size_t>(frame) * stride + static_cast<size_t>(channel);
    int32_t value = index < sample.Data.size() ? sample.Data[index] : 0;
    int32_t stored = words ? StoredWord(value) : StoredByte(value);
    // Only the low bits are written, as the decoder's sum wraps too: from 127 to -128 the byte is
    // 1, and 127 + 1 reads back as -128.
    uint32_t delta = static_cast<uint32_t>(stored - previous);
    previous = stored;
    out.push_back(static_cast<uint8_t>(delta));
    if (words) out.push_back(static_cast<uint8_t>(delta >> 8));
  }
}
