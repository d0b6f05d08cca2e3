/*
 * Both reads clamp the count to the bytes left, so Position advances only over bytes that exist.
 */
#include "xm/read_cursor.h"

#include <cstring>

size_t TReadCursor::ReadBytes(uint8_t* dest, size_t count) {
  size_t available = static_cast<size_t>(count <= BytesLeft() ? count : BytesLeft());
  if (available < count) std::memset(dest, 0, count);
  if (available > 0) std::memcpy(dest, Buffer + Position, available);
  Position += available;
  return available;
}

const uint8_t* TReadCursor::Take(uint64_t count, uint64_t& available) {
  available = count <= BytesLeft() ? count : BytesLeft();
  // Null when nothing can be taken; otherwise the pointer aliases Buffer and owns nothing.
  const uint8_t* data = available > 0 ? Buffer + Position : nullptr;
  Position += available;
  return data;
}
