/*
 * Collects new lumps in memory and streams out a whole archive: header, old bytes if there is a
 * base archive, added lumps, then a fresh directory. WriteTo settles every offset before the first
 * byte goes out, because the header already names the directory's place. A replaced song's old
 * bytes stay in the file; only its directory records move to the new data. WriteTo gives up the
 * base archive, so opening it, checking names and adding lumps must come before.
 */
#include "wad/wad_writer.h"

#include <algorithm>
#include <cstring>

#include "io/field_layout.h"

namespace {
constexpr uint32_t kHeaderSize = kWadHeaderSize;
constexpr uint32_t kRecordSize = kWadRecordSize;
constexpr uint32_t kCopyBlock = 32768;
constexpr uint32_t kRecordsPerBlock = 256;

// Summed in 64 bits, since a large offset plus a large size would wrap in 32 and pass for a small
// end.
uint64_t LumpEnd(const TWadRecord& record) {
  return uint64_t{record.LumpOffset} + record.LumpSize;
}

bool WriteAll(TStream& out, const void* bytes, uint32_t count) {
  return count == 0 || out.Write(bytes, count) == count;
}

using TStoredName = std::array<uint8_t, kLumpNameBytes>;

void PutRecord(uint8_t* p, uint32_t offset, uint32_t size, const TStoredName& name) {
  using namespace wad_record;
  PutField(p, kLumpOffset, offset);
  PutField(p, kLumpSize, size);
  std::memcpy(p + kLumpName.Offset, name.data(), name.size());
}

TStoredName StoredName(const std::string& name) {
  TStoredName stored{};
  PutText(stored.data(), name, stored.size());
  return stored;
}
}  // namespace

// Works byte by byte, so "my song-10" becomes "MY_SONG_", and a character of two UTF-8 bytes
// becomes two underscores. Empty text gives an empty name.
std::string LumpNameOf(const std::string& text) {
  std::string name;
  for (char c : text) {
    if (name.size() == kLumpNameBytes) break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    name.push_back(kept ? c : '_');
  }
  return name;
}

bool IsWellFormedWad(const TWadFile& wad) {
  const uint64_t size = wad.GetSize();
  if (!wad.Valid || size < kHeaderSize || wad.LumpCount < 0) return false;
  const uint64_t count = static_cast<uint64_t>(wad.LumpCount);
  if (count > 0 && wad.DirectoryOffset < kHeaderSize) return false;  // records over the header
  if (wad.DirectoryOffset + count * kRecordSize > size) return false;
  // A directory whose loading stopped for lack of memory has fewer records than LumpCount; an
  // update based on it would silently drop lumps.
  if (wad.Records.size() != count) return false;
  return std::all_of(wad.Records.begin(), wad.Records.end(),
                     [size](const TWadRecord& record) { return LumpEnd(record) <= size; });
}

TWadWriter::~TWadWriter() = default;

bool TWadWriter::OpenForUpdate(const std::string& fileName) {
  return OpenForUpdate(std::make_unique<TWadFile>(fileName));
}

bool TWadWriter::OpenForUpdate(std::unique_ptr<TWadFile> wad) {
  if (!wad || !IsWellFormedWad(*wad)) return false;
  // Carried over so that an updated IWAD stays an IWAD.
  Signature = wad->Signature;
  Base = std::move(wad);
  return true;
}

// The pointer leads into Added, so a later AddSong or AddLump may invalidate it.
const TWadWriter::TLump* TWadWriter::FindAdded(const std::string& name) const {
  for (const TLump& lump : Added)
    if (lump.Name == name) return &lump;
  return nullptr;
}

bool TWadWriter::AddedSong(const std::string& name) const {
  const TLump* lump = FindAdded(name);
  return lump != nullptr && lump->Song;
}

// Compared in pieces: a lump of the old archive may be of any size.
bool TWadWriter::LumpHolds(int32_t index, const std::vector<uint8_t>& bytes) {
  const TWadRecord& record = Base->Records[static_cast<size_t>(index)];
  // Comparing sizes first spares reading the lump when they differ. A comparison that goes on
  // moves the base archive's stream position.
  if (record.LumpSize != bytes.size()) return false;
  if (Base->SetPosition(record.LumpOffset) != record.LumpOffset) return false;
  uint8_t block[kCopyBlock];
  for (size_t done = 0; done < bytes.size();) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(kCopyBlock, bytes.size() - done));
    if (Base->Read(block, n) != n || std::memcmp(block, bytes.data() + done, n) != 0) return false;
    done += n;
  }
  return true;
}

// Added lumps are asked first, because an added song takes the place of the old lump of its name.
// An added song counts as OtherBytes even when its bytes are equal.
TWadWriter::TNameUse TWadWriter::NameUse(const std::string& name, const std::vector<uint8_t>& bytes) {
  if (const TLump* lump = FindAdded(name))
    return !lump->Song && lump->Bytes == bytes ? TNameUse::SameBytes : TNameUse::OtherBytes;
  if (!Base) return TNameUse::Free;
  int32_t index = Base->FindLump(name);
  if (index < 0) return TNameUse::Free;
  return LumpHolds(index, bytes) ? TNameUse::SameBytes : TNameUse::OtherBytes;
}

bool TWadWriter::AddSong(const std::string& name, std::vector<uint8_t> bytes) {
  // Only Added is checked: a name held by the base archive is allowed here, and WriteTo redirects
  // its records to the song.
  if (FindAdded(name)) return false;
  Added.push_back({name, std::move(bytes), true});
  return true;
}

bool TWadWriter::AddLump(const std::string& name, std::vector<uint8_t> bytes) {
  if (FindAdded(name) || (Base && Base->FindLump(name) >= 0)) return false;
  Added.push_back({name, std::move(bytes), false});
  return true;
}

// Copies from just behind the header, which WriteTo has already written anew, up to but excluding
// end. A failed write sets no Fault, because Save takes that error from the output stream.
bool TWadWriter::CopyOldBytes(TWadFile& base, TStream& out, uint32_t end) {
  const char* changed = "the archive changed while it was read";
  if (base.SetPosition(kHeaderSize) != kHeaderSize) {
    Fault = {platform::ErrorKind::Other, changed};
    return false;
  }
  uint8_t block[kCopyBlock];
  for (uint32_t at = kHeaderSize; at < end;) {
    uint32_t n = std::min(kCopyBlock, end - at);
    if (base.Read(block, n) != n) {
      Fault = {platform::ErrorKind::Other, changed};
      return false;
    }
    if (!WriteAll(out, block, n)) return false;
    at += n;
  }
  return true;
}

bool TWadWriter::WriteTo(TStream& out) {
  // Closed on every path: the target may be this very file.
  const std::unique_ptr<TWadFile> base = std::move(Base);
  const TWadRecords none;
  const TWadRecords& old = base ? base->Records : none;

  // Lumps lying past the old directory are kept with it; the directory's
  // bytes then stay as a gap.
  uint64_t oldEnd = kHeaderSize;
  // With the directory at 1000 and a lump at 2000 of 500 bytes, oldEnd is 2500. With no lump past
  // the directory, the new lumps start where the old directory stood.
  if (base) {
    oldEnd = std::max<uint64_t>(oldEnd, base->DirectoryOffset);
    for (const TWadRecord& record : old) oldEnd = std::max(oldEnd, LumpEnd(record));
  }
  std::vector<uint32_t> offsets(Added.size());
  std::vector<bool> replaces(Added.size());
  uint64_t end = oldEnd;
  uint64_t count = old.size();
  for (size_t i = 0; i < Added.size(); ++i) {
    // The clamped value is never written: once end passes UINT32_MAX, the size check below fails
    // first.
    offsets[i] = static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX));
    end += Added[i].Bytes.size();
    // A replacing song reuses existing records and adds none. Ten old records, one replacing song
    // and one new lump make a count of 11.
    replaces[i] = Added[i].Song && base && base->FindLump(Added[i].Name) >= 0;
    if (!replaces[i]) ++count;
  }
  const uint64_t directoryOffset = end;
  // Passing this check also makes the later 32-bit casts of offsets, sizes and the count lossless.
  if (directoryOffset + count * kRecordSize > UINT32_MAX || count > INT32_MAX) {
    Fault = {platform::ErrorKind::FileTooLarge, {}};
    return false;
  }

  uint8_t header[kHeaderSize] = {};
  std::memcpy(header + wad_header::kSignature.Offset, Signature.data(), Signature.size());
  PutField(header, wad_header::kLumpCount, static_cast<uint32_t>(count));
  PutField(header, wad_header::kDirectoryOffset, static_cast<uint32_t>(directoryOffset));
  if (!WriteAll(out, header, kHeaderSize)) return false;
  if (base && !CopyOldBytes(*base, out, static_cast<uint32_t>(oldEnd))) return false;
  for (const TLump& lump : Added)
    if (!WriteAll(out, lump.Bytes.data(), static_cast<uint32_t>(lump.Bytes.size()))) return false;

  uint8_t block[kRecordsPerBlock * kRecordSize];
  uint32_t inBlock = 0;
  // Gathers records and writes them 256 at a time, 4096 bytes; the final return writes the
  // remainder.
  auto put = [&](uint32_t offset, uint32_t size, const TStoredName& name) {
    PutRecord(block + inBlock * kRecordSize, offset, size, name);
    if (++inBlock < kRecordsPerBlock) return true;
    inBlock = 0;
    return WriteAll(out, block, sizeof block);
  };
  // Old records keep their order and stored name bytes. Each one bearing an added song's name is
  // pointed at the new bytes, duplicates included.
  for (const TWadRecord& record : old) {
    const TLump* song = FindAdded(record.Name());
    if (song != nullptr && song->Song) {
      // FindAdded points into Added, so the difference is the lump's position there and also in
      // offsets.
      size_t i = static_cast<size_t>(song - Added.data());
      if (!put(offsets[i], static_cast<uint32_t>(song->Bytes.size()), record.LumpName)) return false;
    } else if (!put(record.LumpOffset, record.LumpSize, record.LumpName)) {
      return false;
    }
  }
  for (size_t i = 0; i < Added.size(); ++i)
    if (!replaces[i] &&
        !put(offsets[i], static_cast<uint32_t>(Added[i].Bytes.size()), StoredName(Added[i].Name)))
      return false;
  // When the record count is a multiple of 256, nothing remains and WriteAll succeeds without
  // writing.
  return WriteAll(out, block, inBlock * kRecordSize) && !out.HasFailed();
}

// The open mode is chosen first, while Base still tells an update from a new archive; WriteTo
// empties it.
bool TWadWriter::Save(const std::string& fileName, platform::FileError& error) {
  // An update replaces the archive; a new one takes its name only if still free.
  TFileStream out(fileName,
                  IsUpdate() ? TFileStream::TMode::CreateForWriting : TFileStream::TMode::CreateNew);
  Fault = {};
  // Commit is reached only after a complete write.
  bool saved = out.IsOpen() && WriteTo(out) && out.Commit();
  // Needed when the output did not open: WriteTo never ran then, and the base archive would stay
  // open.
  Base.reset();
  // The output's own error comes first, then Fault, then a general message, so a failed save
  // always reports a kind other than None.
  if (!saved) error = out.Error().Kind != platform::ErrorKind::None ? out.Error() : Fault;
  if (!saved && error.Kind == platform::ErrorKind::None) error = {platform::ErrorKind::Other, "write failed"};
  return saved;
}
