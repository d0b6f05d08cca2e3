/*
 * Reads a WAD archive's header and directory while the stream is being constructed, then answers
 * lookups from the records held in memory. Both constructors end in ReadDirectory, which sets
 * Valid on the signature alone, decodes the records block by block and finally builds the name
 * index. Records keep their directory positions, so an index returned by a find can be passed to
 * SeekToRecord or AvailableSize.
 */
#include "wad/wad_file.h"

#include <algorithm>
#include <new>

#include "base/text.h"
#include "io/byte_reader.h"

namespace {
constexpr uint32_t kHeaderSize = kWadHeaderSize;
constexpr uint32_t kRecordSize = kWadRecordSize;
// Records decoded per read, so a huge directory never needs a second copy.
constexpr uint32_t kRecordsPerBlock = 4096;

bool IsWadSignature(const TByteReader& header) {
  const std::string signature = GetTextField(header, wad_header::kSignature);
  return signature == "IWAD" || signature == "PWAD";
}

// Only records that begin inside the file are kept: the rest would be all
// zero, and a claimed count alone must not decide the allocation.
uint32_t RecordsInFile(int32_t lumpCount, uint32_t directoryOffset, uint32_t fileSize) {
  if (lumpCount <= 0 || directoryOffset >= fileSize) return 0;
  // Rounds up, so a record cut off by the end of the file still counts: 40 bytes left give (40 +
  // 15) / 16 = 3 records.
  uint64_t present = (static_cast<uint64_t>(fileSize - directoryOffset) + kRecordSize - 1) / kRecordSize;
  return static_cast<uint32_t>(std::min<uint64_t>(present, static_cast<uint32_t>(lumpCount)));
}

TWadRecord DecodeRecord(const TByteReader& bytes) {
  using namespace wad_record;
  TWadRecord record;
  record.LumpOffset = GetField(bytes, kLumpOffset);
  record.LumpSize = GetField(bytes, kLumpSize);
  for (size_t i = 0; i < record.LumpName.size(); ++i) record.LumpName[i] = bytes.U8(kLumpName.Offset + i);
  return record;
}
}  // namespace

std::string TWadRecord::Name() const {
  return TByteReader(LumpName.data(), LumpName.size()).Text(0, kLumpNameBytes);
}

TWadFile::TWadFile(const std::string& fileName) : TFileStream(fileName, TMode::OpenForReading) {
  ReadDirectory();
}

TWadFile::TWadFile(std::vector<uint8_t> image) : TFileStream(std::move(image)) {
  ReadDirectory();
}

void TWadFile::ReadDirectory() {
  uint8_t headerBytes[kHeaderSize] = {};
  uint32_t got = Read(headerBytes, kHeaderSize);
  TByteReader header(headerBytes, got);
  // Without the signature Records stays empty and the index unbuilt, so every find returns -1.
  if (!IsWadSignature(header)) return;
  Valid = true;
  std::copy(headerBytes, headerBytes + Signature.size(), Signature.begin());
  // Kept as stored, even when negative or more than the file can hold; IsWellFormedWad later
  // compares it with the number of records read.
  LumpCount = static_cast<int32_t>(GetField(header, wad_header::kLumpCount));
  DirectoryOffset = GetField(header, wad_header::kDirectoryOffset);

  uint32_t count = RecordsInFile(LumpCount, DirectoryOffset, GetSize());
  if (count == 0 || SetPosition(DirectoryOffset) != DirectoryOffset) return;
  try {
    Records.reserve(count);
    std::vector<uint8_t> block(static_cast<size_t>(std::min(count, kRecordsPerBlock)) * kRecordSize);
    while (Records.size() < count) {
      uint32_t inBlock = std::min<uint32_t>(count - static_cast<uint32_t>(Records.size()), kRecordsPerBlock);
      // A short read still appends inBlock records, so the outer loop ends even when the file
      // yields fewer bytes than expected.
      uint32_t read = Read(block.data(), inBlock * kRecordSize);
      TByteReader fields(block.data(), read);
      for (uint32_t i = 0; i < inBlock; ++i)
        Records.push_back(DecodeRecord(fields.Range(uint64_t{i} * kRecordSize, kRecordSize)));
    }
  } catch (const std::bad_alloc&) {
    // A directory too large for memory: what was read stays usable.
  }
  // Comes last because the index stores positions in Records; changing Records afterwards would
  // make it stale.
  Index.Build(Records, GetSize());
}

int32_t TWadFile::FindLump(const std::string& name) const {
  return Index.Find(name);
}

// Scans the records in order, since the index keys keep the case of the stored names. The offset
// test matches the one in TLumpIndex::Build, so both finds pass over the same records.
int32_t TWadFile::FindLumpCaseBlind(const std::string& name) const {
  const std::string wanted = LowerCaseAscii(name);
  const uint32_t size = GetSize();
  for (size_t i = 0; i < Records.size(); ++i)
    if (Records[i].LumpOffset <= size && LowerCaseAscii(Records[i].Name()) == wanted)
      return static_cast<int32_t>(i);
  return -1;
}

bool TWadFile::SeekToRecord(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= Records.size()) return false;
  uint32_t offset = Records[static_cast<size_t>(index)].LumpOffset;
  return SetPosition(offset) == offset;
}

bool TWadFile::SeekToLump(const std::string& name) {
  int32_t index = FindLump(name);
  if (index < 0) return false;
  SetPosition(Records[static_cast<size_t>(index)].LumpOffset);
  return true;
}

uint32_t TWadFile::AvailableSize(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= Records.size()) return 0;
  const TWadRecord& record = Records[static_cast<size_t>(index)];
  uint32_t size = GetSize();
  if (record.LumpOffset > size) return 0;
  // The test above keeps the subtraction from wrapping. A lump at 900 with a recorded size of 200
  // in a 1000-byte archive gives 100.
  return std::min(record.LumpSize, size - record.LumpOffset);
}
