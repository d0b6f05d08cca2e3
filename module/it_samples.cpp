#include "module/it_samples.h"

#include <algorithm>
#include <vector>

#include "io/byte_reader.h"
#include "module/module.h"

namespace {

bool GiveValues(TSample& sample, uint32_t count) {
  return count <= INT32_MAX && sample.SetDataLength(static_cast<int32_t>(count));
}

// Bits taken low first from the bytes of one block; reading past its end
// fails, which ends the block.
class TBitReader {
 public:
  explicit TBitReader(const TByteReader& bytes) : Bytes(bytes) {}
  bool Read(int width, uint32_t& value) {
    while (Held < width) {
      if (Next >= Bytes.Size()) return false;
      Buffer |= static_cast<uint64_t>(Bytes.U8(Next++)) << Held;
      Held += 8;
    }
    value = static_cast<uint32_t>(Buffer & ((uint64_t{1} << width) - 1));
    Buffer >>= width;
    Held -= width;
    return true;
  }

 private:
  const TByteReader& Bytes;
  uint64_t Next = 0;
  uint64_t Buffer = 0;
  int Held = 0;
};

struct TCodec {
  int Width;   // the full width, which also marks mode C
  int FetchA;  // bits of a new width in mode A
  int LowerB;  // mode B: values topBit + LowerB .. topBit + UpperB change the width
  int UpperB;
  int Shift;  // from the value's width to the 16-bit scale
};
constexpr TCodec kCodec8{9, 3, -4, 3, 8};
constexpr TCodec kCodec16{17, 4, -8, 7, 0};

int NewWidth(int current, uint32_t code) {
  int width = static_cast<int>(code) + 1;
  return width >= current ? width + 1 : width;
}

// One block into out[0..count): returns the values written. A block whose
// width goes past the full width stops there, as Impulse Tracker's does.
uint32_t DecodeBlock(const TByteReader& block, const TCodec& codec, bool it215, int32_t* out,
                     uint32_t count) {
  TBitReader bits(block);
  uint32_t first = 0, second = 0;  // the deltas, kept modulo 2^32
  const uint32_t mask = codec.Width == 9 ? 0xFFu : 0xFFFFu;
  int width = codec.Width;
  uint32_t written = 0;
  while (written < count) {
    if (width > codec.Width) break;
    uint32_t v = 0;
    if (!bits.Read(width, v)) break;
    const uint32_t top = 1u << (width - 1);
    int32_t value = 0;
    if (width <= 6) {
      if (v == top) {
        uint32_t code = 0;
        if (!bits.Read(codec.FetchA, code)) break;
        width = NewWidth(width, code);
        continue;
      }
      value = (v & top) ? static_cast<int32_t>(v) - static_cast<int32_t>(top << 1) : static_cast<int32_t>(v);
    } else if (width < codec.Width) {
      const int64_t low = static_cast<int64_t>(top) + codec.LowerB,
                    high = static_cast<int64_t>(top) + codec.UpperB;
      if (v >= low && v <= high) {
        width = NewWidth(width, static_cast<uint32_t>(v - low));
        continue;
      }
      value = (v & top) ? static_cast<int32_t>(v) - static_cast<int32_t>(top << 1) : static_cast<int32_t>(v);
    } else {
      if (v & top) {
        width = static_cast<int>(v & ~top) + 1;
        continue;
      }
      value = static_cast<int32_t>(v);
    }
    first += static_cast<uint32_t>(value);
    second += first;
    const uint32_t kept = (it215 ? second : first) & mask;
    const int32_t sample = codec.Width == 9 ? static_cast<int8_t>(kept) : static_cast<int16_t>(kept);
    out[written++] = sample * (1 << codec.Shift);
  }
  return written;
}

// Decodes the blocks of one channel from the cursor on, frames values of
// them into out (when given); returns where the blocks end.
void DecodeChannel(TByteReader& cursor, const TCodec& codec, bool it215, int32_t* out, uint32_t frames,
                   uint64_t& end) {
  const uint32_t blockValues = codec.Width == 9 ? 0x8000 : 0x4000;
  std::vector<int32_t> scratch(out ? 0 : blockValues);
  uint32_t written = 0;
  while (written < frames && cursor.BytesLeft() >= 2) {
    const uint16_t size = cursor.ReadWord();
    end = cursor.Position();
    if (size == 0) continue;
    end = cursor.Position() + size;
    const TByteReader block = cursor.ReadChunk(size);
    const uint32_t count = std::min(frames - written, blockValues);
    written += DecodeBlock(block, codec, it215, out ? out + written : scratch.data(), count);
  }
}

}  // namespace

bool ReadCompressedSample(const TByteReader& bytes, TSample& sample, uint32_t frames, bool bits16, bool it215,
                          uint64_t& end, bool stereo, uint32_t length) {
  end = 0;
  if (!GiveValues(sample, frames)) return false;
  const TCodec& codec = bits16 ? kCodec16 : kCodec8;
  TByteReader cursor = bytes;
  DecodeChannel(cursor, codec, it215, sample.Data.data(), frames, end);
  if (stereo) {
    // Past the kept frames, the first channel's blocks are only walked.
    DecodeChannel(cursor, codec, it215, nullptr, length - frames, end);
    DecodeChannel(cursor, codec, it215, nullptr, length, end);
  }
  return true;
}

bool ReadPcmSample(const TByteReader& bytes, TSample& sample, uint32_t frames, TPcmFormat format) {
  if (!GiveValues(sample, frames)) return false;
  const uint32_t width = format.Bits16 ? 2 : 1;
  const uint64_t present = std::min<uint64_t>(bytes.Size() / width, frames);
  int32_t* out = sample.Data.data();
  uint32_t accumulator = 0;
  for (uint64_t i = 0; i < present; ++i) {
    uint32_t raw = !format.Bits16 ? bytes.U8(i) : format.BigEndian ? bytes.U16BE(i * 2) : bytes.U16(i * 2);
    if (format.Delta) raw = accumulator += raw;
    if (format.Bits16) {
      const uint16_t word = static_cast<uint16_t>(format.Signed ? raw : raw ^ 0x8000u);
      out[i] = static_cast<int16_t>(word);
    } else {
      const uint8_t byte = static_cast<uint8_t>(format.Signed ? raw : raw ^ 0x80u);
      out[i] = static_cast<int8_t>(byte) * 256;
    }
  }
  return true;
}
