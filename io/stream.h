// Byte streams: an in-memory stream and a file stream behind the same
// operations. Offsets and counts are bytes, 32-bit as in the file formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

class TStream {
 public:
  TStream() = default;
  virtual ~TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  virtual void Clear();
  virtual uint32_t Read(void* buffer, uint32_t count);
  virtual uint32_t Write(const void* buffer, uint32_t count);
  virtual uint32_t Seek(uint32_t offset);
  virtual uint32_t GetPosition() const { return Position; }
  virtual uint32_t GetSize() const { return Size; }

  void SetCapacity(uint32_t newCapacity);
  void SetSize(uint32_t newSize);
  uint32_t SetPosition(uint32_t offset) { return Seek(offset); }
  uint32_t CopyFrom(TStream& source);
  // Reads until count bytes came or a read gives none; returns how many came.
  uint32_t ReadAll(void* buffer, uint32_t count);

  // The content bytes (in-memory streams only).
  const uint8_t* Data() const { return Memory.data(); }
  uint32_t GetCapacity() const { return Capacity; }
  // True once a write came out short or an allocation failed: lets a saver
  // check every write of a file in one place.
  bool HasFailed() const { return Failed; }

 protected:
  uint32_t Position = 0;
  uint32_t Size = 0;
  uint32_t Capacity = 0;
  std::vector<uint8_t> Memory;
  bool Failed = false;
};

class TFileStream : public TStream {
 public:
  // CreateNew: a file that takes its name only if it is still free when
  // committed (never replaces one).
  enum class TMode { OpenForReading, CreateForWriting, CreateNew };

  TFileStream(const std::string& fileName, TMode mode);
  // A read-only stream over bytes that behave exactly like a file's.
  explicit TFileStream(std::vector<uint8_t> fileImage);
  ~TFileStream() override;

  void Clear() override;
  uint32_t Read(void* buffer, uint32_t count) override;
  uint32_t Write(const void* buffer, uint32_t count) override;
  uint32_t Seek(uint32_t offset) override;
  uint32_t GetSize() const override;

  bool IsOpen() const;
  // Writing streams only: completes the file (flush, close, atomic replace).
  // False when any write failed or came out short, or completing failed; the
  // target is then left as it was. Without Commit nothing is left behind.
  bool Commit();
  // After Commit of a CreateNew file failed because its name was taken
  // (Error() is NameTaken): the same bytes under another name beside it,
  // with the same answers as Commit.
  bool CommitAs(const std::string& fileName);
  // Writing streams only, for saving several files together: StartFlush
  // starts putting the bytes on disk, Flush waits until they are there
  // (false on failure: the stream must then be dropped, not committed), and
  // Commit only renames (see platform::CommitOutputFile).
  void StartFlush();
  bool Flush();
  // Why opening, a write or completing failed (None while all went well).
  const platform::FileError& Error() const { return WriteError; }

 private:
  bool Committed(bool placed);

  platform::FileHandle Handle = platform::kInvalidFile;
  platform::OutputFile Output;
  bool Writing = false;
  // The bytes are then the in-memory content, read as TStream reads it.
  bool FromImage = false;
  platform::FileError WriteError;
};
