/*
 * Checks that reads beyond the end of a byte range give zeros or shorter results instead of
 * failing. Reads at a given offset leave the cursor alone; reads through the cursor move it by the
 * bytes they got, while Seek and Skip can take it past the end. The expected values can be traced
 * to the bytes of one constant array.
 */
#include "io/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The zero at offset 6 ends a text early, and the 'c' at offset 7 has no terminator after it.
const std::vector<uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 'a', 'b', 0, 'c'};

}  // namespace

TEST(ByteReader, FieldsReadTheirMissingBytesAsZero) {
  const TByteReader r(kBytes.data(), kBytes.size());
  struct TCase {
    uint64_t Offset;
    uint32_t U16;
    uint32_t U16BE;
    uint32_t U32;
  };
  // At offset 7 the missing byte is the high one for U16 but the low one for U16BE, hence 0x0063
  // and 0x6300. A U32 at the last offset would take in bytes 0 and 1 if its byte offsets wrapped
  // round.
  for (TCase c : std::vector<TCase>{{0, 0x0201, 0x0102, 0x04030201},
                                    {6, 0x6300, 0x0063, 0x00006300},
                                    {7, 0x0063, 0x6300, 0x00000063},
                                    {8, 0, 0, 0},
                                    {UINT64_MAX - 1, 0, 0, 0}}) {
    SCOPED_TRACE(c.Offset);
    EXPECT_EQ(r.U16(c.Offset), c.U16);
    EXPECT_EQ(r.U16BE(c.Offset), c.U16BE);
    EXPECT_EQ(r.U32(c.Offset), c.U32);
  }
  EXPECT_EQ(r.S8(7), 'c');
  EXPECT_EQ(TByteReader(kBytes.data(), 1).U8(1), 0);
}

TEST(ByteReader, TextStopsAtTheFirstZeroTheWidthOrTheEnd) {
  const TByteReader r(kBytes.data(), kBytes.size());
  EXPECT_EQ(r.Text(4, 8), "ab");
  EXPECT_EQ(r.Text(4, 1), "a");
  EXPECT_EQ(r.Text(7, 8), "c");
  EXPECT_EQ(r.Text(8, 8), "");
}

TEST(ByteReader, NullBytesAreAnEmptyRange) {
  TByteReader r(nullptr, 100);
  EXPECT_EQ(r.Size(), 0u);
  EXPECT_EQ(r.U32(0), 0u);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.ReadChunk(10).Size(), 0u);
}

TEST(ByteReader, CursorReadsZeroAtAndPastTheEndWithoutWrapping) {
  TByteReader r(kBytes.data(), kBytes.size());
  EXPECT_EQ(r.ReadWord(), 0x0201);
  EXPECT_EQ(r.ReadByte(), 0x03);
  EXPECT_EQ(r.Position(), 3u);
  EXPECT_EQ(r.BytesLeft(), 5u);
  r.Seek(7);
  // One byte is left of the word, so the cursor moves by 1 and not by 2.
  EXPECT_EQ(r.ReadWord(), 0x0063);
  EXPECT_EQ(r.Position(), 8u);
  r.Skip(100);
  EXPECT_EQ(r.Position(), 108u);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.BytesLeft(), 0u);
  EXPECT_EQ(r.ReadByte(), 0);
  EXPECT_EQ(r.Position(), 108u);
}

TEST(ByteReader, ShortReadBytesZeroesTheWholeDestination) {
  TByteReader r(kBytes.data(), kBytes.size());
  r.Seek(6);
  // Filled with a marker, so that bytes the read leaves untouched would show.
  uint8_t dest[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(r.ReadBytes(dest, sizeof dest), 2u);
  EXPECT_EQ(std::vector<uint8_t>(dest, dest + 4), (std::vector<uint8_t>{0, 'c', 0, 0}));
  EXPECT_EQ(r.Position(), 8u);
}

TEST(ByteReader, ChunkIsARangeOfItsOwnCutAtTheEnd) {
  TByteReader r(kBytes.data(), kBytes.size());
  r.Seek(2);
  TByteReader chunk = r.ReadChunk(3);
  EXPECT_EQ(chunk.Size(), 3u);
  EXPECT_EQ(chunk.U16(0), 0x0403);
  EXPECT_EQ(chunk.U8(3), 0);  // the parent's next byte is not the chunk's
  EXPECT_EQ(r.Position(), 5u);

  // At the end the chunk holds what is there, and the cursor moves past
  // only that.
  TByteReader tail = r.ReadChunk(10);
  EXPECT_EQ(tail.Size(), 3u);
  EXPECT_EQ(tail.Text(0, 10), "b");
  EXPECT_EQ(r.Position(), 8u);

  r.Seek(20);
  EXPECT_EQ(r.ReadChunk(4).Size(), 0u);
  EXPECT_EQ(r.Position(), 20u);
  // 7 + UINT64_MAX would wrap to 6, so the length has to be cut to the one byte left without that
  // sum.
  EXPECT_EQ(r.Range(7, UINT64_MAX).Size(), 1u);
  EXPECT_EQ(r.Range(9, 1).Size(), 0u);
}
