// The read cursor of one module load: the file's bytes, borrowed, and an
// exact position in them. Reads at or past the end give zeros; positions are
// never wrapped, so a position past the end stays past it.
#pragma once

#include <cstddef>
#include <cstdint>

class TReadCursor {
 public:
  TReadCursor(const uint8_t* buffer, size_t size) : Buffer(buffer), Size(buffer ? size : 0) {}

  // Copies up to count bytes to dest and returns how many were available;
  // on a short read all count bytes of dest are zeroed first.
  size_t ReadBytes(uint8_t* dest, size_t count);
  uint8_t ReadByte() { return Position < Size ? Buffer[Position++] : 0; }
  uint16_t ReadWord() {
    uint8_t low = ReadByte();
    return static_cast<uint16_t>(low | (ReadByte() << 8));
  }
  // Hands out up to count bytes in place and moves past them; available
  // receives how many there were.
  const uint8_t* Take(uint64_t count, uint64_t& available);
  uint64_t BytesLeft() const { return Position < Size ? Size - Position : 0; }
  bool AtEnd() const { return Position >= Size; }

  const uint8_t* Buffer;
  uint64_t Size;
  uint64_t Position = 0;
};
