// Writing WAD archives: a new one, or an update of an existing one that keeps
// every byte it had and streams them, so an archive of any size costs a block
// of memory, not its size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/stream.h"
#include "platform/platform.h"
#include "wad/wad_file.h"

// A lump name as the game looks it up: ASCII upper case, every byte other
// than A-Z, 0-9 and '_' turned into '_', at most 8 bytes.
std::string LumpNameOf(const std::string& text);

// What an update relies on beyond the reader's signature test: a whole
// header, LumpCount >= 0, the directory and every record's bytes inside the
// file, and the whole directory read.
bool IsWellFormedWad(const TWadFile& wad);

class TWadWriter {
 public:
  // How a name stands in the archive as it will be saved.
  enum class TNameUse {
    Free,
    SameBytes,   // the lump there holds exactly the bytes asked about
    OtherBytes,  // another lump, or a song, holds the name
  };

  // The lumps of a new "PWAD" archive; OpenForUpdate makes it an update.
  TWadWriter() = default;
  ~TWadWriter();
  TWadWriter(const TWadWriter&) = delete;
  TWadWriter& operator=(const TWadWriter&) = delete;

  // Bases the archive on fileName, which stays open until the archive is
  // written. False when it is not well formed; the writer is then unchanged.
  bool OpenForUpdate(const std::string& fileName);
  // The same for an archive already open (over a file or bytes in memory).
  bool OpenForUpdate(std::unique_ptr<TWadFile> wad);
  bool IsUpdate() const { return Base != nullptr; }
  // The archive an update is based on; null for a new one.
  TWadFile* BaseArchive() const { return Base.get(); }

  TNameUse NameUse(const std::string& name, const std::vector<uint8_t>& bytes);
  bool AddedSong(const std::string& name) const;
  // Any lump of that name added by this writer.
  bool Adds(const std::string& name) const { return FindAdded(name) != nullptr; }
  // A song replaces the lumps of its name that the old archive has; false
  // when this writer already holds a lump of that name.
  bool AddSong(const std::string& name, std::vector<uint8_t> bytes);
  // Any other lump takes a free name only: false when the name is in use.
  bool AddLump(const std::string& name, std::vector<uint8_t> bytes);
  size_t AddedCount() const { return Added.size(); }

  // Streams the whole archive into out, once: the old bytes up to its
  // directory (and any lump lying beyond it), the added lumps, the directory.
  // The old archive is closed afterwards, so the writer writes only once.
  // False when a write fails, the old archive reads short, or the archive
  // would not fit the 32-bit offsets.
  bool WriteTo(TStream& out);
  // WriteTo through the atomic file output: on failure the file at fileName
  // is left as it was, nothing else is left behind, and error says why.
  bool Save(const std::string& fileName, platform::FileError& error);

 private:
  struct TLump {
    std::string Name;
    std::vector<uint8_t> Bytes;
    bool Song = false;
  };
  const TLump* FindAdded(const std::string& name) const;
  bool LumpHolds(int32_t index, const std::vector<uint8_t>& bytes);
  bool CopyOldBytes(TWadFile& base, TStream& out, uint32_t end);

  std::unique_ptr<TWadFile> Base;
  std::array<uint8_t, 4> Signature{'P', 'W', 'A', 'D'};
  std::vector<TLump> Added;
  platform::FileError Fault;  // a failure of WriteTo that is not a write's
};
