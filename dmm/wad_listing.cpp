/*
 * Finds songs in a WAD archive by content: a record counts as a DMM lump when its bytes begin with
 * the DMM signature, whatever its name. The listing, the pattern search and the name check share
 * that one test, which moves the archive's read position.
 */
#include "dmm/wad_listing.h"

#include <cstdint>
#include <set>

#include "base/console.h"
#include "base/text.h"
#include "dmm/dmm_song.h"
#include "wad/wad_file.h"

namespace {
// Smaller lumps cannot hold a DMM header and are not opened.
constexpr uint32_t kMinDMMSize = 80;

bool LumpStartsAsDMM(TWadFile& wad, uint32_t wadSize, const TWadRecord& record) {
  // Decided from the directory entry alone, so these lumps cost no seek or read.
  if (record.LumpSize < kMinDMMSize || record.LumpOffset > wadSize) return false;
  if (wad.SetPosition(record.LumpOffset) != record.LumpOffset) return false;
  std::array<uint8_t, kDMMSignature.size()> signature{};
  if (wad.Read(signature.data(), signature.size()) != signature.size()) return false;
  return signature == kDMMSignature;
}
}  // namespace

void ListDMMLumps(const std::string& wadFileName) {
  TWadFile wad(wadFileName);
  ListDMMLumps(wad, wadFileName);
}

void ListDMMLumps(TWadFile& wad, const std::string& wadFileName) {
  if (!wad.Valid) {
    WriteMessage("Error: Invalid WAD file: \"" + wadFileName + "\".\n");
    return;
  }
  WriteMessage("To convert XM directly from WAD file, set -f <name> parameter.\nValid DMM names found in \"" +
               wadFileName + "\":\n");
  const uint32_t wadSize = wad.GetSize();
  for (const TWadRecord& record : wad.Records)
    if (LumpStartsAsDMM(wad, wadSize, record)) WriteMessage(record.Name() + "\n");
}

std::vector<int32_t> MatchingDMMLumps(TWadFile& wad, const std::string& pattern) {
  std::vector<int32_t> found;
  if (!wad.Valid) return found;
  const uint32_t wadSize = wad.GetSize();
  std::set<std::string> names;
  for (size_t i = 0; i < wad.Records.size(); ++i) {
    const TWadRecord& record = wad.Records[i];
    std::string name = record.Name();
    // The name is remembered only once the signature test passes: of two records named SONG, the
    // first not a song, index 1 is returned.
    if (names.count(name) != 0 || !MatchesPattern(pattern, name) || !LumpStartsAsDMM(wad, wadSize, record))
      continue;
    names.insert(name);
    found.push_back(static_cast<int32_t>(i));
  }
  return found;
}

// Every record of the name is tested, so one non-song among duplicates gives false; a name not
// found gives true.
bool LumpsOfNameAreSongs(TWadFile& wad, const std::string& name) {
  const uint32_t wadSize = wad.GetSize();
  for (const TWadRecord& record : wad.Records)
    if (record.Name() == name && !LumpStartsAsDMM(wad, wadSize, record)) return false;
  return true;
}
