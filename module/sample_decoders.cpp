#include "module/sample_decoders.h"

#include <algorithm>

#include "io/byte_reader.h"
#include "module/module.h"

namespace {

// One channel block of count delta bytes; its first `decoded` values go to
// every step-th value from first.
void DecodeDelta8Block(TByteReader& cursor, std::vector<int32_t>& data, size_t first, size_t step,
                       uint32_t count, uint32_t decoded) {
  const TByteReader bytes = cursor.ReadChunk(count);
  const uint8_t* in = bytes.Bytes();
  const uint32_t present = static_cast<uint32_t>(std::min<uint64_t>(bytes.Size(), decoded));
  int32_t* out = data.data() + first;
  uint8_t accumulator = 0;
  for (uint32_t i = 0; i < present; ++i, out += step) {
    accumulator = static_cast<uint8_t>(accumulator + in[i]);
    *out = static_cast<int8_t>(accumulator) * 256;
  }
  // Bytes past the end of the file read as zero: the value stays.
  for (uint32_t i = present; i < decoded; ++i, out += step) *out = static_cast<int8_t>(accumulator) * 256;
}

void DecodeDelta16Block(TByteReader& cursor, std::vector<int32_t>& data, size_t first, size_t step,
                        uint32_t words, uint32_t decoded) {
  const TByteReader bytes = cursor.ReadChunk(static_cast<uint64_t>(words) * 2);
  const uint8_t* in = bytes.Bytes();
  const uint32_t present = static_cast<uint32_t>(std::min<uint64_t>(bytes.Size() / 2, decoded));
  int32_t* out = data.data() + first;
  uint16_t accumulator = 0;
  // A pointer to the word, not an index: the two bytes then load as one.
  for (const uint8_t* word = in; word != in + 2 * static_cast<size_t>(present); word += 2, out += step) {
    accumulator = static_cast<uint16_t>(accumulator + (word[0] | (word[1] << 8)));
    *out = static_cast<int16_t>(accumulator);
  }
  // A word cut by the end of the file keeps its low byte; missing bytes are 0.
  for (uint32_t i = present; i < decoded; ++i, out += step) {
    accumulator = static_cast<uint16_t>(accumulator + bytes.U16(static_cast<uint64_t>(i) * 2));
    *out = static_cast<int16_t>(accumulator);
  }
}

// Values are counted in 32 bits by the model; the loaders cut lengths far
// below that.
bool GiveValues(TSample& sample, uint64_t count) {
  return count <= INT32_MAX && sample.SetDataLength(static_cast<int32_t>(count));
}

// The values a sample of `values` values in `channels` blocks gets when at
// most `frames` frames are decoded: all of them when none is left out.
uint64_t KeptValues(uint64_t values, uint32_t channels, uint32_t frames) {
  return values / channels > frames ? static_cast<uint64_t>(frames) * channels : values;
}

}  // namespace

bool ReadDelta8Sample(TByteReader& cursor, TSample& sample, uint32_t count, uint32_t frames) {
  const uint32_t channels = sample.Channels == 2 ? 2 : 1;
  if (!GiveValues(sample, KeptValues(count, channels, frames))) return false;
  if (count == 0) return true;
  const uint32_t block = count / channels;
  const uint32_t decoded = std::min(block, frames);
  for (uint32_t c = 0; c < channels; ++c) DecodeDelta8Block(cursor, sample.Data, c, channels, block, decoded);
  return true;
}

bool ReadDelta16Sample(TByteReader& cursor, TSample& sample, uint32_t count, uint32_t frames) {
  const uint32_t channels = sample.Channels == 2 ? 2 : 1;
  if (!GiveValues(sample, KeptValues(count / 2, channels, frames))) return false;
  if (count / 2 == 0) return true;
  const uint32_t block = count / 2 / channels;
  const uint32_t decoded = std::min(block, frames);
  for (uint32_t c = 0; c < channels; ++c)
    DecodeDelta16Block(cursor, sample.Data, c, channels, block, decoded);
  return true;
}

bool ReadAdpcmSample(TByteReader& cursor, TSample& sample, uint32_t count, uint32_t frames) {
  const uint32_t decoded = std::min(count, frames);
  if (!GiveValues(sample, decoded)) return false;
  const TByteReader steps = cursor.ReadChunk(16);
  const TByteReader packed = cursor.ReadChunk((static_cast<uint64_t>(count) + 1) / 2);
  uint8_t accumulator = 0;
  for (uint32_t i = 0; i < decoded; ++i) {
    uint8_t byte = packed.U8(i / 2);
    uint8_t nibble = (i % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
    accumulator = static_cast<uint8_t>(accumulator + steps.U8(nibble));
    sample.Data[i] = static_cast<int8_t>(accumulator) * 256;
  }
  return true;
}

bool ReadSigned8Sample(TByteReader& cursor, TSample& sample, uint32_t count, uint32_t frames) {
  const uint32_t decoded = std::min(count, frames);
  if (!GiveValues(sample, decoded)) return false;
  const TByteReader bytes = cursor.ReadChunk(count);
  const uint64_t present = std::min<uint64_t>(bytes.Size(), decoded);
  const uint8_t* in = bytes.Bytes();
  int32_t* out = sample.Data.data();
  for (uint64_t i = 0; i < present; ++i) out[i] = static_cast<int8_t>(in[i]) * 256;
  return true;
}
