/*
 * Implements a growable memory stream and a file stream behind the same calls. The memory stream
 * keeps its bytes in Memory, and writes or seeks past the end grow it through SetSize and
 * SetCapacity. The file stream passes calls on to the platform layer, or uses the memory reads
 * when it was built from a file image. An output goes to a temporary file that Commit or CommitAs
 * puts in place and the destructor otherwise aborts. Failed stays set after a fault, so one check
 * at the end covers a whole series of writes.
 */
#include "io/stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
constexpr uint32_t kGrowStep = 65536;
constexpr uint32_t kCopyBlock = 4096;
}  // namespace

void TStream::Clear() {
  std::vector<uint8_t>().swap(Memory);
  Position = Size = Capacity = 0;
}

void TStream::SetCapacity(uint32_t newCapacity) {
  // Rounds up to whole 64 KiB steps in 64 bits so the sum cannot wrap: 1 gives 65536, 65537 gives
  // 131072. Near the 32-bit limit it settles for the largest whole step.
  uint64_t raised = (static_cast<uint64_t>(newCapacity) + kGrowStep - 1) / kGrowStep * kGrowStep;
  if (raised > UINT32_MAX) raised = UINT32_MAX / kGrowStep * kGrowStep;
  if (raised == Capacity) return;
  try {
    if (raised == 0)
      std::vector<uint8_t>().swap(Memory);
    else
      Memory.resize(static_cast<size_t>(raised), 0);  // new bytes are zero
  } catch (const std::bad_alloc&) {
    // A failed resize leaves Memory as it was, so Capacity must keep its old value too.
    Failed = true;
    return;
  }
  Capacity = static_cast<uint32_t>(raised);
}

void TStream::SetSize(uint32_t newSize) {
  Size = newSize;
  if (Position > Size) Position = Size;
  SetCapacity(newSize);
  // When memory could not grow, Size falls back to what is there; Write and Seek compare Size
  // afterwards to notice it.
  if (Capacity < Size) Size = std::min(Size, Capacity);
  if (Position > Size) Position = Size;
}

uint32_t TStream::Read(void* buffer, uint32_t count) {
  if (count == 0 || Position >= Size) return 0;
  uint32_t n = std::min(count, Size - Position);
  std::memcpy(buffer, Memory.data() + Position, n);
  Position += n;
  return n;
}

uint32_t TStream::Write(const void* buffer, uint32_t count) {
  if (count == 0) return 0;
  uint64_t end = static_cast<uint64_t>(Position) + count;
  if (end > UINT32_MAX) {
    Failed = true;
    return 0;
  }
  if (end > Size) SetSize(static_cast<uint32_t>(end));
  if (Size < end) {
    Failed = true;
    return 0;
  }
  std::memcpy(Memory.data() + Position, buffer, count);
  Position = static_cast<uint32_t>(end);
  return count;
}

uint32_t TStream::Seek(uint32_t offset) {
  if (offset <= Size) {
    Position = offset;
    return offset;
  }
  uint32_t oldSize = Size;
  SetSize(offset);
  if (Size < offset) {
    Failed = true;
    Position = Size;
    return Size;
  }
  // Shrinking leaves old bytes in the buffer, so the gap is cleared: after SetSize(10) on 100
  // bytes, Seek(50) zeroes bytes 10 to 49.
  std::fill(Memory.begin() + oldSize, Memory.begin() + offset, uint8_t{0});
  Position = offset;
  return offset;
}

// Copies the source from its start to this stream's current position. 10000 bytes go as two blocks
// of 4096 and a rest of 1808. The result counts bytes read from the source; a short write shows in
// Failed.
uint32_t TStream::CopyFrom(TStream& source) {
  uint32_t remaining = source.GetSize();
  if (source.SetPosition(0) != 0) return 0;
  uint8_t block[kCopyBlock];
  uint32_t total = 0;
  while (remaining >= kCopyBlock) {
    uint32_t n = source.Read(block, kCopyBlock);
    if (Write(block, n) != n) Failed = true;
    total += n;
    remaining -= kCopyBlock;
  }
  uint32_t n = source.Read(block, remaining);
  if (Write(block, n) != n) Failed = true;
  return total + n;
}

uint32_t TStream::ReadAll(void* buffer, uint32_t count) {
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    uint32_t n = Read(bytes + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

TFileStream::TFileStream(const std::string& fileName, TMode mode) {
  if (mode == TMode::OpenForReading) {
    Handle = platform::OpenFileForReading(fileName);
  } else {
    Writing = true;
    if (platform::BeginOutputFile(fileName, Output, mode == TMode::CreateForWriting))
      Handle = Output.Handle;
    else
      WriteError = Output.Error;
  }
}

TFileStream::TFileStream(std::vector<uint8_t> fileImage) : FromImage(true) {
  Memory = std::move(fileImage);
  Size = Capacity = static_cast<uint32_t>(Memory.size());
}

TFileStream::~TFileStream() {
  if (Writing)
    platform::AbortOutputFile(Output);
  else
    platform::CloseFile(Handle);
}

bool TFileStream::IsOpen() const {
  return FromImage || Handle != platform::kInvalidFile;
}

void TFileStream::Clear() {
  Position = 0;
}

uint32_t TFileStream::Read(void* buffer, uint32_t count) {
  if (FromImage) return TStream::Read(buffer, count);
  if (count == 0 || Writing) return 0;
  int64_t n = platform::ReadFile(Handle, buffer, count);
  // A read error looks like the end of the file to the caller.
  if (n < 0) return 0;
  Position += static_cast<uint32_t>(n);
  return static_cast<uint32_t>(n);
}

uint32_t TFileStream::Write(const void* buffer, uint32_t count) {
  if (!Writing || count == 0) {
    if (count != 0) Failed = true;
    return 0;
  }
  int64_t n = platform::WriteFile(Handle, buffer, count);
  if (n < 0 || static_cast<uint32_t>(n) != count) {
    // The first fault is the one to report.
    if (WriteError.Kind == platform::ErrorKind::None) WriteError = platform::LastFileError();
    Failed = true;
  }
  if (n < 0) return 0;
  // A short write still moves Position by the bytes that were written.
  Position += static_cast<uint32_t>(n);
  return static_cast<uint32_t>(n);
}

uint32_t TFileStream::Seek(uint32_t offset) {
  // Unlike the memory stream, a file is not extended by seeking: an offset past the end returns 0
  // and leaves Position alone.
  if (offset > GetSize()) return 0;
  if (!FromImage && !platform::SetFilePointer(Handle, offset)) return 0xFFFFFFFFu;
  Position = offset;
  return offset;
}

uint32_t TFileStream::GetSize() const {
  if (FromImage) return Size;
  return static_cast<uint32_t>(platform::GetFileSize(Handle));
}

void TFileStream::StartFlush() {
  if (Writing && !Failed) platform::StartOutputFlush(Output);
}

bool TFileStream::Flush() {
  if (!Writing || Failed) return false;
  if (platform::FlushOutputFile(Output)) return true;
  WriteError = Output.Error;
  return false;
}

bool TFileStream::Commit() {
  if (!Writing) return false;
  if (Failed || Handle == platform::kInvalidFile) {
    // With Writing off, the destructor does not abort the same output again.
    Writing = false;
    platform::AbortOutputFile(Output);
    return false;
  }
  // Handle is a copy of Output.Handle; forgetting it here keeps the destructor from closing it a
  // second time.
  Handle = platform::kInvalidFile;
  return Committed(platform::CommitOutputFile(Output));
}

bool TFileStream::CommitAs(const std::string& fileName) {
  return Writing && Committed(platform::CommitOutputFileAs(Output, fileName));
}

bool TFileStream::Committed(bool placed) {
  if (placed) {
    Writing = false;
    return true;
  }
  WriteError = Output.Error;
  // A taken name keeps the temporary file for CommitAs (or the destructor).
  Writing = WriteError.Kind == platform::ErrorKind::NameTaken;
  return false;
}
