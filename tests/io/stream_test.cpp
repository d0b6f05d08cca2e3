/*
 * Pins down what the memory and file streams do at their edges: growth, short reads, seeks past
 * the end, refused writes and files that cannot be opened. The memory stream grows when a seek
 * goes past its end, while a file stream stays where it is and returns 0. A file stream made for
 * writing leaves the old file in place until Commit, and going out of scope without it drops the
 * new bytes. The tests share no state: each makes its own streams and, where it needs files, its
 * own scratch folder.
 */
#include "io/stream.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

#include "tests/support/scratch.h"

namespace {

// Neighbouring bytes differ and values wrap at 256, so a shifted or stale byte shows up:
// Bytes(10)[4] is 4 * 7 + 1 = 29.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

}  // namespace

TEST(MemoryStream, NewStreamIsEmpty) {
  TStream s;
  uint8_t b = 0;
  EXPECT_EQ(s.Read(&b, 1), 0u);
  EXPECT_EQ(s.GetSize(), 0u);
  EXPECT_EQ(s.GetCapacity(), 0u);
}

TEST(MemoryStream, CapacityGrowsInSteps) {
  TStream s;
  auto data = Bytes(65536);
  EXPECT_EQ(s.Write(data.data(), 1), 1u);
  EXPECT_EQ(s.GetSize(), 1u);
  EXPECT_EQ(s.GetPosition(), 1u);
  EXPECT_EQ(s.GetCapacity(), 65536u);
  // One byte is already stored, so this write needs room for 65537 and takes a second step of
  // 65536.
  EXPECT_EQ(s.Write(data.data(), 65536), 65536u);
  EXPECT_EQ(s.GetCapacity(), 131072u);
  // Shrinking gives the second step back and pulls the position from 65537 down to the new end.
  s.SetSize(10);
  EXPECT_EQ(s.GetCapacity(), 65536u);
  EXPECT_EQ(s.GetPosition(), 10u);
}

TEST(MemoryStream, SeekPastEndExtendsWithZeros) {
  TStream s;
  EXPECT_EQ(s.Seek(10), 10u);
  EXPECT_EQ(s.GetSize(), 10u);
  s.Seek(0);
  std::vector<uint8_t> back(10, 0xAA);
  EXPECT_EQ(s.Read(back.data(), 10), 10u);
  EXPECT_EQ(back, std::vector<uint8_t>(10, 0));
}

TEST(MemoryStream, ShortReadAtTheEnd) {
  TStream s;
  auto data = Bytes(10);
  s.Write(data.data(), 10);
  s.Seek(6);
  uint8_t buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 4u);
  EXPECT_EQ(s.GetPosition(), 10u);
  EXPECT_EQ(s.Read(buf, 8), 0u);
  s.Seek(8);
  s.SetSize(5);
  EXPECT_EQ(s.GetPosition(), 5u);
}

TEST(MemoryStream, ShrinkThenGrowGivesZerosNotOldBytes) {
  TStream s;
  auto data = Bytes(100);
  s.Write(data.data(), 100);
  s.SetSize(10);
  // Growing from 10 to 50 brings bytes 10 to 49 back into range. Byte 20 held 20 * 7 + 1 = 141
  // before the shrink, so reading 0 there proves it was cleared.
  s.Seek(50);
  s.Seek(20);
  uint8_t b = 0xAA;
  EXPECT_EQ(s.Read(&b, 1), 1u);
  EXPECT_EQ(b, 0);
}

TEST(MemoryStream, CopyFromAppendsWholeSource) {
  TStream source, target;
  auto data = Bytes(10000);
  source.Write(data.data(), 10000);
  target.Write("x", 1);
  // The write left the source at its end, yet all 10000 bytes must come, so the copy cannot start
  // from the source's position.
  EXPECT_EQ(target.CopyFrom(source), 10000u);
  ASSERT_EQ(target.GetSize(), 10001u);
  EXPECT_EQ(std::vector<uint8_t>(target.Data() + 1, target.Data() + 10001), data);
  TStream empty;
  EXPECT_EQ(target.CopyFrom(empty), 0u);
  EXPECT_EQ(target.GetSize(), 10001u);
}

TEST(MemoryStream, ReadAllGathersShortReadsUpToTheEnd) {
  // A stream that hands out at most three bytes a read, as a pipe might.
  struct TTrickle : TStream {
    uint32_t Read(void* buffer, uint32_t count) override {
      return TStream::Read(buffer, std::min(count, 3u));
    }
  };
  TTrickle s;
  auto data = Bytes(10);
  s.Write(data.data(), 10);
  s.Seek(0);
  std::vector<uint8_t> back(12, 0xEE);
  // ReadAll has to go through the overridden Read and keep asking: 3 + 3 + 3 + 1 bytes, then a
  // read of 0 ends it two bytes short of the 12 wanted.
  EXPECT_EQ(s.ReadAll(back.data(), 12), 10u);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 10), data);
  EXPECT_EQ(s.ReadAll(back.data(), 1), 0u);
}

TEST(FileStream, SeekBeyondTheEndDoesNotMove) {
  TScratchDir dir;
  WriteFileBytes(dir.File("f"), Bytes(10));
  TFileStream f(dir.File("f"), TFileStream::TMode::OpenForReading);
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(f.GetSize(), 10u);
  EXPECT_EQ(f.Seek(4), 4u);
  // A refused seek returns 0, the same as a successful seek to the start, so GetPosition has to
  // tell the two apart.
  EXPECT_EQ(f.Seek(11), 0u);
  EXPECT_EQ(f.GetPosition(), 4u);
  uint8_t b = 0;
  EXPECT_EQ(f.Read(&b, 1), 1u);
  EXPECT_EQ(b, Bytes(10)[4]);
  EXPECT_EQ(f.Seek(10), 10u);
  EXPECT_EQ(f.Read(&b, 1), 0u);
}

TEST(FileStream, MissingFileTransfersNothing) {
  TScratchDir dir;
  TFileStream f(dir.File("missing"), TFileStream::TMode::OpenForReading);
  uint8_t b = 0;
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Read(&b, 1), 0u);
  EXPECT_EQ(f.GetSize(), 0u);
}

TEST(FileStream, ImageReadsLikeTheFile) {
  TFileStream f(Bytes(10));
  uint8_t buf[4] = {};
  EXPECT_EQ(f.Seek(8), 8u);
  EXPECT_EQ(f.Read(buf, 4), 2u);
  EXPECT_EQ(f.Seek(11), 0u);
  EXPECT_EQ(f.GetPosition(), 10u);
}

TEST(FileStream, ImageRefusesWritesAndKeepsItsBytes) {
  TFileStream f(Bytes(10));
  EXPECT_EQ(f.Write("x", 1), 0u);
  EXPECT_TRUE(f.HasFailed());
  std::vector<uint8_t> back(10, 0);
  EXPECT_EQ(f.Seek(0), 0u);
  EXPECT_EQ(f.Read(back.data(), 10), 10u);
  EXPECT_EQ(back, Bytes(10));
}

TEST(FileStream, CreateReplacesOnlyOnCommit) {
  TScratchDir dir;
  WriteFileText(dir.File("out"), "old contents");
  {
    TFileStream f(dir.File("out"), TFileStream::TMode::CreateForWriting);
    f.Write("new", 3);
    EXPECT_EQ(ReadFileBytes(dir.File("out")).size(), 12u);  // not yet replaced
    f.Clear();
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_TRUE(f.Commit());
  }
  EXPECT_EQ(ReadFileBytes(dir.File("out")), (std::vector<uint8_t>{'n', 'e', 'w'}));
  {
    TFileStream f(dir.File("out"), TFileStream::TMode::CreateForWriting);
    f.Write("abandoned", 9);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("out")).size(), 3u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no temp file left
}

TEST(FileStream, FifoIsNotOpenedForReading) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs";
#else
  TScratchDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  TFileStream f(dir.File("fifo"), TFileStream::TMode::OpenForReading);  // used to block forever
  EXPECT_FALSE(f.IsOpen());
#endif
}

TEST(FileStream, FifoWithoutReaderFailsInsteadOfBlocking) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs";
#else
  TScratchDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // POSIX lets a plain open of a FIFO for writing wait until a reader comes; here the attempt must
  // end and show up as a failed Commit.
  TFileStream f(dir.File("fifo"), TFileStream::TMode::CreateForWriting);
  f.Write("x", 1);
  EXPECT_FALSE(f.Commit());
#endif
}
