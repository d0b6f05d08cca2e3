// Little-endian field access. Every file layout of the program is decoded
// and encoded through these helpers; a field reaching past the end of the
// bytes reads its missing bytes as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A bounded view of a header or block: fields by offset, zero past the end.
class TFieldReader {
 public:
  TFieldReader(const uint8_t* data, size_t size) : Data(data), Length(data ? size : 0) {}

  uint8_t U8(size_t offset) const { return offset < Length ? Data[offset] : 0; }
  int8_t S8(size_t offset) const { return static_cast<int8_t>(U8(offset)); }
  uint16_t U16(size_t offset) const { return static_cast<uint16_t>(U8(offset) | (U8(offset + 1) << 8)); }
  uint16_t U16BE(size_t offset) const { return static_cast<uint16_t>((U8(offset) << 8) | U8(offset + 1)); }
  uint32_t U32(size_t offset) const {
    return static_cast<uint32_t>(U16(offset)) | (static_cast<uint32_t>(U16(offset + 2)) << 16);
  }
  // The bytes of a fixed text field up to its first zero byte.
  std::string Text(size_t offset, size_t width) const {
    std::string text;
    for (size_t i = 0; i < width; ++i) {
      uint8_t c = U8(offset + i);
      if (c == 0) break;
      text.push_back(static_cast<char>(c));
    }
    return text;
  }
  size_t Size() const { return Length; }

 private:
  const uint8_t* Data;
  size_t Length;
};

inline void PutU8(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
}
inline void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v & 0xFFFF);
  PutU16(p + 2, v >> 16);
}
// Copies at most width bytes of text; the rest of the field is left as is.
inline void PutText(uint8_t* p, const std::string& text, size_t width) {
  for (size_t i = 0; i < width && i < text.size(); ++i) p[i] = static_cast<uint8_t>(text[i]);
}
