// The one bounded reader of every file layout: a borrowed range of bytes,
// read by field offset or through a cursor, with sub-ranges for the chunks
// inside it. Bytes missing at the end read as zero; nothing outside the
// range is ever touched. Positions are never wrapped: one past the end stays
// past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TByteReader {
 public:
  TByteReader() = default;
  TByteReader(const uint8_t* data, uint64_t size) : Data(data), Length(data ? size : 0) {}

  uint64_t Size() const { return Length; }
  // Where the bytes begin; only up to Size() of them may be read.
  const uint8_t* Bytes() const { return Data; }

  // Fields by offset from the start of the range.
  uint8_t U8(uint64_t offset) const { return offset < Length ? Data[offset] : 0; }
  int8_t S8(uint64_t offset) const { return static_cast<int8_t>(U8(offset)); }
  // Wide fields test their offset first, so offset + 1 never wraps to the start.
  uint16_t U16(uint64_t offset) const {
    return offset < Length ? static_cast<uint16_t>(U8(offset) | (U8(offset + 1) << 8)) : 0;
  }
  uint16_t U16BE(uint64_t offset) const {
    return offset < Length ? static_cast<uint16_t>((U8(offset) << 8) | U8(offset + 1)) : 0;
  }
  uint32_t U32(uint64_t offset) const {
    return offset < Length
               ? static_cast<uint32_t>(U16(offset)) | (static_cast<uint32_t>(U16(offset + 2)) << 16)
               : 0;
  }
  // The bytes of a fixed text field up to its first zero byte.
  std::string Text(uint64_t offset, size_t width) const;
  // The bytes from offset on, as many of count as the range holds.
  TByteReader Range(uint64_t offset, uint64_t count) const;

  // The cursor.
  uint64_t Position() const { return At; }
  void Seek(uint64_t position) { At = position; }
  void Skip(uint64_t count) { At += count; }
  uint64_t BytesLeft() const { return At < Length ? Length - At : 0; }
  bool AtEnd() const { return At >= Length; }
  uint8_t ReadByte() { return At < Length ? Data[At++] : 0; }
  uint16_t ReadWord() {
    uint8_t low = ReadByte();
    return static_cast<uint16_t>(low | (ReadByte() << 8));
  }
  // Copies up to count bytes to dest and returns how many were available;
  // on a short read all count bytes of dest are zeroed first.
  size_t ReadBytes(uint8_t* dest, size_t count);
  // The next count bytes as a range of their own (shorter at the end of
  // this one); the cursor moves past the bytes the chunk holds.
  TByteReader ReadChunk(uint64_t count);

 private:
  const uint8_t* Data = nullptr;
  uint64_t Length = 0;
  uint64_t At = 0;
};
