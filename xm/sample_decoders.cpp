#include "xm/sample_decoders.h"

#include "xm/module.h"
#include "xm/read_cursor.h"

namespace {

// One channel block of delta bytes into every step-th value from first.
void DecodeDelta8Block(TReadCursor& cursor, std::vector<int32_t>& data, size_t first, size_t step,
                       uint32_t count) {
  uint64_t available = 0;
  const uint8_t* bytes = cursor.Take(count, available);
  uint8_t accumulator = 0;
  size_t index = first;
  for (uint32_t i = 0; i < count; ++i, index += step) {
    if (i < available) accumulator = static_cast<uint8_t>(accumulator + bytes[i]);
    data[index] = static_cast<int8_t>(accumulator) * 256;
  }
}

void DecodeDelta16Block(TReadCursor& cursor, std::vector<int32_t>& data, size_t first, size_t step,
                        uint32_t words) {
  uint64_t available = 0;
  const uint8_t* bytes = cursor.Take(static_cast<uint64_t>(words) * 2, available);
  uint16_t accumulator = 0;
  size_t index = first;
  for (uint32_t i = 0; i < words; ++i, index += step) {
    uint64_t at = static_cast<uint64_t>(i) * 2;
    uint16_t word = 0;
    if (at < available) word = bytes[at];
    if (at + 1 < available) word = static_cast<uint16_t>(word | (bytes[at + 1] << 8));
    accumulator = static_cast<uint16_t>(accumulator + word);
    data[index] = static_cast<int16_t>(accumulator);
  }
}

// Values are counted in 32 bits by the model; the loaders cut lengths far
// below that.
bool GiveValues(TSample& sample, uint64_t count) {
  return count <= INT32_MAX && sample.SetDataLength(static_cast<int32_t>(count));
}

}  // namespace

bool ReadDelta8Sample(TReadCursor& cursor, TSample& sample, uint32_t count) {
  if (!GiveValues(sample, count)) return false;
  if (count == 0) return true;
  if (sample.Channels == 2) {
    DecodeDelta8Block(cursor, sample.Data, 0, 2, count / 2);
    DecodeDelta8Block(cursor, sample.Data, 1, 2, count / 2);
  } else {
    DecodeDelta8Block(cursor, sample.Data, 0, 1, count);
  }
  return true;
}

bool ReadDelta16Sample(TReadCursor& cursor, TSample& sample, uint32_t count) {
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

bool ReadAdpcmSample(TReadCursor& cursor, TSample& sample, uint32_t count) {
  if (!GiveValues(sample, count)) return false;
  uint8_t steps[16];
  cursor.ReadBytes(steps, sizeof steps);
  uint64_t packedSize = (static_cast<uint64_t>(count) + 1) / 2;
  uint64_t available = 0;
  const uint8_t* packed = cursor.Take(packedSize, available);
  uint8_t accumulator = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t byte = i / 2 < available ? packed[i / 2] : 0;
    uint8_t nibble = (i % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
    accumulator = static_cast<uint8_t>(accumulator + steps[nibble]);
    sample.Data[i] = static_cast<int8_t>(accumulator) * 256;
  }
  return true;
}

bool ReadSigned8Sample(TReadCursor& cursor, TSample& sample, uint32_t count) {
  if (!GiveValues(sample, count)) return false;
  uint64_t available = 0;
  const uint8_t* bytes = cursor.Take(count, available);
  for (uint64_t i = 0; i < available; ++i) sample.Data[i] = static_cast<int8_t>(bytes[i]) * 256;
  return true;
}
