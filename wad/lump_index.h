// The lump names of an archive in sorted order, so that looking up every
// instrument of a song costs a binary search instead of a directory scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TWadRecord;

class TLumpIndex {
 public:
  // Records whose offset lies beyond archiveSize are left out. An index too
  // large for memory is left empty, so every lookup fails.
  void Build(const std::vector<TWadRecord>& records, uint32_t archiveSize);
  // Index of the first record named exactly name, or -1.
  int32_t Find(const std::string& name) const;

 private:
  struct TEntry {
    uint64_t Key;  // the name bytes up to the first zero, the rest zero
    uint32_t Record;
  };
  // By key, then by record index. Allocated without throwing: the archive's
  // open is the load, and its directory stays usable without an index.
  std::unique_ptr<TEntry[]> Entries;
  size_t Count = 0;
};
