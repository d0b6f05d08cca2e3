/*
 * Both the offset calls and the cursor stay inside the borrowed range: a request running past the
 * end is cut to the bytes that remain.
 */
#include "io/byte_reader.h"

#include <cstring>

std::string TByteReader::Text(uint64_t offset, size_t width) const {
  std::string text;
  for (size_t i = 0; i < width; ++i) {
    uint8_t c = U8(offset + i);
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

TByteReader TByteReader::Range(uint64_t offset, uint64_t count) const {
  if (offset >= Length) return TByteReader();
  // Comparing count with the remainder avoids an overflowing offset + count. Length 10, offset 8,
  // count 5 gives 2.
  uint64_t available = count <= Length - offset ? count : Length - offset;
  return TByteReader(Data + offset, available);
}

size_t TByteReader::ReadBytes(uint8_t* dest, size_t count) {
  size_t available = static_cast<size_t>(count <= BytesLeft() ? count : BytesLeft());
  if (available < count) std::memset(dest, 0, count);
  if (available > 0) std::memcpy(dest, Data + At, available);
  At += available;
  return available;
}

TByteReader TByteReader::ReadChunk(uint64_t count) {
  TByteReader chunk = Range(At, count);
  At += chunk.Size();
  return chunk;
}
