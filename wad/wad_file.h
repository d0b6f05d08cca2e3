// A WAD archive: a reading file stream that knows the archive's directory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/stream.h"
#include "wad/lump_index.h"
#include "wad/wad_layout.h"

struct TWadRecord {
  uint32_t LumpOffset = 0;
  uint32_t LumpSize = 0;
  std::array<uint8_t, kLumpNameBytes> LumpName{};
  // The name bytes up to the first zero byte, at most 8.
  std::string Name() const;
};
using TWadRecords = std::vector<TWadRecord>;

class TWadFile : public TFileStream {
 public:
  explicit TWadFile(const std::string& fileName);
  // An archive over bytes already in memory (behaves as the file would).
  explicit TWadFile(std::vector<uint8_t> fileImage);

  // Index of the first record named exactly name, or -1. Records whose
  // offset lies beyond the end of the archive are passed over.
  int32_t FindLump(const std::string& name) const;
  // The same with ASCII letters compared case-blind: the first such record.
  int32_t FindLumpCaseBlind(const std::string& name) const;
  bool SeekToLump(const std::string& name);
  // Positions the stream at record index's first byte.
  bool SeekToRecord(int32_t index);
  // Bytes of record index that the archive really holds: its recorded size,
  // cut at the end of the archive.
  uint32_t AvailableSize(int32_t index) const;

  TWadRecords Records;
  std::array<uint8_t, 4> Signature{};  // IWAD or PWAD when Valid
  int32_t LumpCount = 0;
  uint32_t DirectoryOffset = 0;
  bool Valid = false;

 private:
  void ReadDirectory();
  TLumpIndex Index;
};
