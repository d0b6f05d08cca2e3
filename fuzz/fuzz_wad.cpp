// A WAD archive: directory, lookup, the DMM listing, DMI loading from every
// lump the directory names, and an update that must read back whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/console.h"
#include "base/settings.h"
#include "dmi/dmi.h"
#include "dmm/wad_listing.h"
#include "wad/wad_file.h"
#include "wad/wad_writer.h"
#include "module/module.h"

namespace {

// Adds lumps to the input archive, writes it to memory and crashes on purpose if the result does
// not read back as well formed, which is how the fuzzer learns of a broken update.
void Update(const uint8_t* data, size_t size) {
  TWadWriter writer;
  if (!writer.OpenForUpdate(std::make_unique<TWadFile>(std::vector<uint8_t>(data, data + size)))) return;
  // The writer took over its own TWadFile, so the names are read from a second one over the same
  // bytes.
  TWadFile wad(std::vector<uint8_t>(data, data + size));
  const std::vector<uint8_t> bytes(data, data + std::min<size_t>(size, 100));
  std::string song = "SONG";
  for (size_t i = 0; i < wad.Records.size() && i < 16; ++i) {
    std::string name = wad.Records[i].Name();
    if (i == 0) song = name;
    if (writer.NameUse(name, bytes) == TWadWriter::TNameUse::Free) writer.AddLump(name, bytes);
  }
  writer.AddSong(song, bytes);
  writer.AddLump("FUZZ01", bytes);
  TStream out;
  if (!writer.WriteTo(out)) return;
  TWadFile back(std::vector<uint8_t>(out.Data(), out.Data() + out.GetSize()));
  if (!IsWellFormedWad(back)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TConsoleCapture quiet;
  Update(data, size);
  TWadFile wad(std::vector<uint8_t>(data, data + size));
  // Called before the validity test so that the error path for a bad archive is run too.
  ListDMMLumps(wad, "fuzz.wad");
  if (!wad.Valid) return 0;
  TRunSettings settings;
  size_t lumps = wad.Records.size() < 64 ? wad.Records.size() : 64;
  for (size_t i = 0; i < lumps; ++i) {
    std::string name = wad.Records[i].Name();
    if (name.empty() || wad.FindLump(name) < 0) continue;
    // The index passed below, i % 11, stays within the count of 11 given with it: i = 12 loads as
    // instrument 1.
    TInstrument instrument;
    // No instrument is looked for on disk.
    LoadDMIInstrument(instrument, name, static_cast<int32_t>(i % 11), 11, &wad, "/nonexistent/", settings);
  }
  wad.SeekToLump("DEMO");
  return 0;
}
