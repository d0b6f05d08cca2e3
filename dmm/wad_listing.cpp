#include "dmm/wad_listing.h"

#include <cstdint>

#include "base/console.h"
#include "dmm/dmm_song.h"
#include "wad/wad_file.h"

namespace {
// Smaller lumps cannot hold a DMM header and are not opened.
constexpr uint32_t kMinDMMSize = 80;

bool LumpStartsAsDMM(TWadFile& wad, uint32_t wadSize, const TWadRecord& record) {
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
