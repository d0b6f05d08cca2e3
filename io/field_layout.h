// The fields of a fixed file header, declared once for reader and writer:
// each field's offset and width. Fields are read through the bounded reader
// and written into a zeroed block; a header's layout is a list of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/byte_reader.h"
#include "io/le.h"

// Width in bytes: a number field is 1, 2 or 4 wide; a text field any width.
// Numbers are little-endian unless BigEndian (the MOD family's headers).
struct TField {
  size_t Offset;
  size_t Width;
  bool BigEndian = false;
  constexpr size_t End() const { return Offset + Width; }
  // The field of a record repeated every stride bytes from this one.
  constexpr TField At(size_t index, size_t stride) const {
    return {Offset + index * stride, Width, BigEndian};
  }
};

// A number field of a header read from bytes that start where the header
// starts (shifted back by base when they start later).
inline uint32_t GetField(const TByteReader& bytes, TField field, size_t base = 0) {
  const uint64_t at = field.Offset - base;
  if (field.Width == 1) return bytes.U8(at);
  if (field.Width == 2) return field.BigEndian ? bytes.U16BE(at) : bytes.U16(at);
  return bytes.U32(at);
}
inline std::string GetTextField(const TByteReader& bytes, TField field, size_t base = 0) {
  return bytes.Text(field.Offset - base, field.Width);
}

// Writes a number field into a header block that starts at base; wide
// values are cut to the field's low bytes.
inline void PutField(uint8_t* block, TField field, uint32_t value, size_t base = 0) {
  uint8_t* p = block + (field.Offset - base);
  if (field.Width == 1)
    PutU8(p, value);
  else if (field.Width == 2)
    PutU16(p, value);
  else
    PutU32(p, value);
}
// At most the field's width of text; the rest of the field is left as is.
inline void PutTextField(uint8_t* block, TField field, const std::string& text, size_t base = 0) {
  PutText(block + (field.Offset - base), text, field.Width);
}
