#include "xm/pattern_packing.h"

namespace {

constexpr uint8_t kPackedFlag = 0x80;

uint8_t LowByte(int32_t value) {
  return static_cast<uint8_t>(value);
}

bool HasVolume(const TPatternNote& cell) {
  return cell.Volume > 15;
}

// Every field is present, and the note byte cannot be mistaken for a flag
// byte by a reader (notes of 0x80 and up would be).
bool UsesPlainForm(const TPatternNote& cell) {
  return cell.Note != 0 && cell.Instrument != 0 && HasVolume(cell) &&
         (cell.Effect != 0 || cell.EffectParameter != 0) && LowByte(cell.Note) < kPackedFlag;
}

}  // namespace

void PackCell(const TPatternNote& cell, std::vector<uint8_t>& out) {
  if (UsesPlainForm(cell)) {
    out.insert(out.end(), {LowByte(cell.Note), LowByte(cell.Instrument), LowByte(cell.Volume),
                           LowByte(cell.Effect), LowByte(cell.EffectParameter)});
    return;
  }
  uint8_t flags = kPackedFlag;
  if (cell.Note != 0) flags |= 0x01;
  if (cell.Instrument != 0) flags |= 0x02;
  if (HasVolume(cell)) flags |= 0x04;
  if (cell.Effect != 0) flags |= 0x08;
  if (cell.EffectParameter != 0) flags |= 0x10;
  out.push_back(flags);
  if (flags & 0x01) out.push_back(LowByte(cell.Note));
  if (flags & 0x02) out.push_back(LowByte(cell.Instrument));
  if (flags & 0x04) out.push_back(LowByte(cell.Volume));
  if (flags & 0x08) out.push_back(LowByte(cell.Effect));
  if (flags & 0x10) out.push_back(LowByte(cell.EffectParameter));
}

std::vector<uint8_t> PackPattern(const TPattern& pattern) {
  std::vector<uint8_t> packed;
  if (pattern.IsEmpty()) return packed;
  packed.reserve(static_cast<size_t>(pattern.Rows) * pattern.Channels * 2);
  for (int32_t row = 0; row < pattern.Rows; ++row)
    for (int32_t channel = 0; channel < pattern.Channels; ++channel)
      PackCell(pattern.GetNote(row, channel), packed);
  return packed;
}
