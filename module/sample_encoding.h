// Sample values as an XM file stores them: 8- or 16-bit, delta-coded, one
// block per channel.
#pragma once

#include <cstdint>
#include <vector>

#include "module/module.h"

// Model value (16-bit scale) to the value stored at the given resolution.
int8_t StoredByte(int32_t value);
int16_t StoredWord(int32_t value);

// Frames the sample holds; a negative Length counts as none.
uint32_t SampleFrames(const TSample& sample);
// Bytes per frame in the file: doubled for 16 bits, again for stereo.
uint32_t SampleFrameBytes(const TSample& sample);
// Whether the writer has a data layout for the sample's Bits and Channels.
bool HasDataLayout(const TSample& sample);

// Delta-codes frames [first, first + count) of one channel block (0 = left
// or mono, 1 = right), continuing from the stored value before them, which
// is updated. Values the sample does not hold are coded as zero.
void EncodeSampleDeltas(const TSample& sample, int channel, uint32_t first, uint32_t count, int32_t& previous,
                        std::vector<uint8_t>& out);
