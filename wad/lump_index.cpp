/*
 * Packs each lump name into one 64-bit integer, so that sorting and searching the directory
 * compare integers instead of strings. Build fills and sorts the table; Find packs the wanted name
 * the same way and binary-searches for it. With no table built, lookups give -1.
 */
#include "wad/lump_index.h"

#include <algorithm>
#include <new>

#include "wad/wad_file.h"

namespace {

// The first byte lands in the low bits, so "AB" becomes 0x4241. size must not exceed 8, because a
// shift by 64 bits is undefined.
uint64_t KeyOf(const uint8_t* name, size_t size) {
  uint64_t key = 0;
  for (size_t i = 0; i < size && name[i] != 0; ++i) key |= static_cast<uint64_t>(name[i]) << (8 * i);
  return key;
}
}  // namespace

void TLumpIndex::Build(const std::vector<TWadRecord>& records, uint32_t archiveSize) {
  Entries.reset();
  Count = 0;
  if (records.empty()) return;
  Entries.reset(new (std::nothrow) TEntry[records.size()]);
  if (!Entries) return;
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].LumpOffset <= archiveSize)
      Entries[Count++] = {KeyOf(records[i].LumpName.data(), kLumpNameBytes), static_cast<uint32_t>(i)};
  // The record index breaks ties, so lower_bound in Find lands on the earliest of several equal
  // names.
  std::sort(Entries.get(), Entries.get() + Count, [](const TEntry& a, const TEntry& b) {
    return a.Key != b.Key ? a.Key < b.Key : a.Record < b.Record;
  });
}

int32_t TLumpIndex::Find(const std::string& name) const {
  // A stored name ends at its first zero byte, so a name holding one never matches.
  if (name.size() > kLumpNameBytes || name.find('\0') != std::string::npos) return -1;
  uint64_t key = KeyOf(reinterpret_cast<const uint8_t*>(name.data()), name.size());
  const TEntry* end = Entries.get() + Count;
  const TEntry* it = std::lower_bound(static_cast<const TEntry*>(Entries.get()), end, key,
                                      [](const TEntry& entry, uint64_t k) { return entry.Key < k; });
  if (it == end || it->Key != key) return -1;
  return static_cast<int32_t>(it->Record);
}
