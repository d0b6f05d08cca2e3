/*
 * Turns stored sample bytes into the 32-bit values of a sample, in 16-bit range whatever the
 * stored width. Each reader first sizes the sample's data through GiveValues, then takes its chunk
 * from the cursor and decodes it. Stereo delta data is stored one whole channel after the other
 * and comes out interleaved, so Channels must be set before the call.
 */
#include "xm/sample_decoders.h"

#include "io/byte_reader.h"
#include "xm/module.h"

namespace {

// One channel block of delta bytes into every step-th value from first.
void DecodeDelta8Block(TByteReader& cursor, std::vector<int32_t>& data, size_t first, size_t step,
                       uint32_t count) {
  const TByteReader bytes = cursor.ReadChunk(count);
  uint8_t accumulator = 0;
  size_t index = first;
  for (uint32_t i = 0; i < count; ++i, index += step) {
    // The sum wraps at 8 bits by design: 127 plus a delta of 1 becomes -128, stored as -32768.
    accumulator = static_cast<uint8_t>(accumulator + bytes.U8(i));
    data[index] = static_cast<int8_t>(accumulator) * 256;
  }
}

void DecodeDelta16Block(TByteReader& cursor, std::vector<int32_t>& data, size_t first, size_t step,
                        uint32_t words) {
  const TByteReader bytes = cursor.ReadChunk(static_cast<uint64_t>(words) * 2);
  uint16_t accumulator = 0;
  size_t index = first;
  for (uint32_t i = 0; i < words; ++i, index += step) {
    accumulator = static_cast<uint16_t>(accumulator + bytes.U16(static_cast<uint64_t>(i) * 2));
    data[index] = static_cast<int16_t>(accumulator);
  }
}

// Values are counted in 32 bits by the model; the loaders cut lengths far
// below that.
bool GiveValues(TSample& sample, uint64_t count) {
  // The limit is tested before the cast; a larger count would turn negative, and SetDataLength
  // would then empty the data and report success.
  return count <= INT32_MAX && sample.SetDataLength(static_cast<int32_t>(count));
}

}  // namespace

bool ReadDelta8Sample(TByteReader& cursor, TSample& sample, uint32_t count) {
  if (!GiveValues(sample, count)) return false;
  if (count == 0) return true;
  if (sample.Channels == 2) {
    // For a count of 6, the first 3 bytes fill values 0, 2 and 4, and the next 3 fill 1, 3 and 5.
    DecodeDelta8Block(cursor, sample.Data, 0, 2, count / 2);
    DecodeDelta8Block(cursor, sample.Data, 1, 2, count / 2);
  } else {
    DecodeDelta8Block(cursor, sample.Data, 0, 1, count);
  }
  return true;
}

// Here count is in bytes: 8 stereo bytes make 4 values, 2 words per channel.
bool ReadDelta16Sample(TByteReader& cursor, TSample& sample, uint32_t count) {
  if (!GiveValues(sample, count / 2)) return false;
  if (count / 2 == 0) return true;
  if (sample.Channels == 2) {
    DecodeDelta16Block(cursor, sample.Data, 0, 2, count / 4);
    DecodeDelta16Block(cursor, sample.Data, 1, 2, count / 4);
  } else {
    DecodeDelta16Block(cursor, sample.Data, 0, 1, count / 2);
  }
  return true;
}

bool ReadAdpcmSample(TByteReader& cursor, TSample& sample, uint32_t count) {
  if (!GiveValues(sample, count)) return false;
  const TByteReader steps = cursor.ReadChunk(16);
  // Two values share a byte, rounded up: 5 values take 3 bytes. The low nibble comes first, and
  // each nibble picks one of the 16 steps read above.
  const TByteReader packed = cursor.ReadChunk((static_cast<uint64_t>(count) + 1) / 2);
  uint8_t accumulator = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t byte = packed.U8(i / 2);
    uint8_t nibble = (i % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
    accumulator = static_cast<uint8_t>(accumulator + steps.U8(nibble));
    sample.Data[i] = static_cast<int8_t>(accumulator) * 256;
  }
  return true;
}

bool ReadSigned8Sample(TByteReader& cursor, TSample& sample, uint32_t count) {
  if (!GiveValues(sample, count)) return false;
  const TByteReader bytes = cursor.ReadChunk(count);
  for (uint64_t i = 0; i < bytes.Size(); ++i) sample.Data[i] = static_cast<int8_t>(bytes.U8(i)) * 256;
  return true;
}
