#include "xm/pattern_packing.h"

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
// kLongestForm bytes at out; returns how many.
template <typename TCell>
size_t PackFields(const TCell& cell, uint8_t* out) {
  const bool hasVolume = cell.Volume > 15;
  // Every field is present, and the note byte cannot be mistaken for a flag
  // byte by a reader (notes of 0x80 and up would be).
  if (cell.Note != 0 && cell.Instrument != 0 && hasVolume &&
      (cell.Effect != 0 || cell.EffectParameter != 0) && LowByte(cell.Note) < kPackedFlag) {
    out[0] = LowByte(cell.Note);
    out[1] = LowByte(cell.Instrument);
    out[2] = LowByte(cell.Volume);
    out[3] = LowByte(cell.Effect);
    out[4] = LowByte(cell.EffectParameter);
    return 5;
  }
  size_t n = 1;
  uint8_t flags = kPackedFlag;
  if (cell.Note != 0) {
    flags |= 0x01;
    out[n++] = LowByte(cell.Note);
  }
  if (cell.Instrument != 0) {
    flags |= 0x02;
    out[n++] = LowByte(cell.Instrument);
  }
  if (hasVolume) {
    flags |= 0x04;
    out[n++] = LowByte(cell.Volume);
  }
  if (cell.Effect != 0) {
    flags |= 0x08;
    out[n++] = LowByte(cell.Effect);
  }
  if (cell.EffectParameter != 0) {
    flags |= 0x10;
    out[n++] = LowByte(cell.EffectParameter);
  }
  out[0] = flags;
  return n;
}

}  // namespace

void PackCell(const TPatternNote& cell, std::vector<uint8_t>& out) {
  uint8_t bytes[kLongestForm];
  out.insert(out.end(), bytes, bytes + PackFields(cell, bytes));
}

std::vector<uint8_t> PackPattern(const TPattern& pattern) {
  std::vector<uint8_t> packed;
  if (pattern.IsEmpty()) return packed;
  const size_t cells = static_cast<size_t>(pattern.Rows) * pattern.Channels;
  std::span<const TStoredCell> held = pattern.HeldCells();
  const size_t written = std::min(held.size(), cells);
  // Room for the longest form of every held cell; each cell past them is one
  // flag byte.
  packed.resize(written * kLongestForm + (cells - written));
  uint8_t* out = packed.data();
  for (size_t i = 0; i < written; ++i) out += PackFields(held[i], out);
  out = std::fill_n(out, cells - written, kPackedFlag);
  packed.resize(static_cast<size_t>(out - packed.data()));
  return packed;
}
