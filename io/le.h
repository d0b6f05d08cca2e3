// Little-endian field writing for the encoders; the reading side is
// TByteReader (io/byte_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
