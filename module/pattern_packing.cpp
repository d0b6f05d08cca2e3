#include "module/pattern_packing.h"

#include <algorithm>
#include <span>

namespace {

constexpr uint8_t kPackedFlag = 0x80;
constexpr size_t kLongestForm = 6;

template <typename T>
uint8_t LowByte(T value) {
  return static_cast<uint8_t>(value);
}

// One rule for model cells and stored cells: on a stored cell's fields it
// gives the bytes it gives on the cell that was stored. Writes at most
// kLongestForm bytes at out and returns how many; each field byte is written
// whether or not it is present, and only the count tells, so that the mix of
// fields costs no branch.
template <typename TCell>
size_t PackFields(const TCell& cell, uint8_t* out) {
  const uint8_t note = LowByte(cell.Note);
  const unsigned present = (cell.Note != 0 ? 0x01u : 0) | (cell.Instrument != 0 ? 0x02u : 0) |
                           (cell.Volume > 15 ? 0x04u : 0) | (cell.Effect != 0 ? 0x08u : 0) |
                           (cell.EffectParameter != 0 ? 0x10u : 0);
  // Every field is present, and the note byte cannot be mistaken for a flag
  // byte by a reader (notes of 0x80 and up would be).
  if ((present & 0x07) == 0x07 && (present & 0x18) != 0 && note < kPackedFlag) {
    out[0] = note;
    out[1] = LowByte(cell.Instrument);
    out[2] = LowByte(cell.Volume);
    out[3] = LowByte(cell.Effect);
    out[4] = LowByte(cell.EffectParameter);
    return 5;
  }
  out[0] = static_cast<uint8_t>(kPackedFlag | present);
  size_t n = 1;
  out[n] = note;
  n += present & 0x01;
  out[n] = LowByte(cell.Instrument);
  n += (present >> 1) & 0x01;
  out[n] = LowByte(cell.Volume);
  n += (present >> 2) & 0x01;
  out[n] = LowByte(cell.Effect);
  n += (present >> 3) & 0x01;
  out[n] = LowByte(cell.EffectParameter);
  n += (present >> 4) & 0x01;
  return n;
}

constexpr size_t kChunkCells = 4096;

void MakeRoom(std::vector<uint8_t>& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(std::max(size, 2 * buffer.size()));
}

// A pattern that reads its cells from packed bytes, a row at a time.
size_t PackReadCells(const TPattern& pattern, std::vector<uint8_t>& buffer) {
  size_t used = 0;
  for (int32_t row = 0; row < pattern.Rows; ++row) {
    MakeRoom(buffer, used + pattern.Channels * kLongestForm);
    uint8_t* out = buffer.data() + used;
    for (int32_t channel = 0; channel < pattern.Channels; ++channel) {
      const TPatternNote cell = pattern.GetNote(row, channel);
      if (cell.IsEmpty())
        *out++ = kPackedFlag;
      else
        out += PackFields(cell, out);
    }
    used = static_cast<size_t>(out - buffer.data());
  }
  return used;
}

}  // namespace

void PackCell(const TPatternNote& cell, std::vector<uint8_t>& out) {
  uint8_t bytes[kLongestForm];
  out.insert(out.end(), bytes, bytes + PackFields(cell, bytes));
}

size_t PackPattern(const TPattern& pattern, std::vector<uint8_t>& buffer) {
  if (pattern.IsEmpty()) return 0;
  if (pattern.ReadsPacked()) return PackReadCells(pattern, buffer);
  const size_t cells = static_cast<size_t>(pattern.Rows) * pattern.Channels;
  std::span<const TStoredCell> held = pattern.HeldCells();
  const size_t written = std::min(held.size(), cells);
  size_t used = 0;
  // Room for the longest form of each cell, made a chunk at a time: room
  // for a whole pattern of them would be mostly made for nothing.
  for (size_t first = 0; first < written; first += kChunkCells) {
    const size_t count = std::min(kChunkCells, written - first);
    MakeRoom(buffer, used + count * kLongestForm);
    uint8_t* out = buffer.data() + used;
    for (const TStoredCell& cell : held.subspan(first, count)) {
      if (cell.IsEmpty())
        *out++ = kPackedFlag;  // most cells of a pattern
      else
        out += PackFields(cell, out);
    }
    used = static_cast<size_t>(out - buffer.data());
  }
  // Each cell past the held ones is one flag byte.
  MakeRoom(buffer, used + (cells - written));
  std::fill_n(buffer.data() + used, cells - written, kPackedFlag);
  return used + (cells - written);
}
