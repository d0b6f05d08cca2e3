// A WAD archive: directory, lookup, the DMM listing, and DMI loading from
// every lump the directory names.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/console.h"
#include "base/settings.h"
#include "dmi/dmi.h"
#include "dmm/wad_listing.h"
#include "wad/wad_file.h"
#include "xm/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TConsoleCapture quiet;
  TWadFile wad(std::vector<uint8_t>(data, data + size));
  ListDMMLumps(wad, "fuzz.wad");
  if (!wad.Valid) return 0;
  TRunSettings settings;
  size_t lumps = wad.Records.size() < 64 ? wad.Records.size() : 64;
  for (size_t i = 0; i < lumps; ++i) {
    std::string name = wad.Records[i].Name();
    if (name.empty() || wad.FindLump(name) < 0) continue;
    TInstrument instrument;
    // No instrument is looked for on disk.
    LoadDMIInstrument(instrument, name, static_cast<int32_t>(i % 11), 11, &wad, "/nonexistent/", settings);
  }
  wad.SeekToLump("DEMO");
  return 0;
}
