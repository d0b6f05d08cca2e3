// A DMM song through reading, splitting, recording, assembly and an XM save
// to memory. The last two bytes (past any song's end) choose the
// quantization and max rows, so plain DMM files serve as seeds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/console.h"
#include "base/settings.h"
#include "dmm/dmm_song.h"
#include "forward/assembly.h"
#include "io/stream.h"
#include "wad/wad_file.h"
#include "module/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  TConsoleCapture quiet;
  TRunSettings settings;
  settings.Quantization = 1 + data[size - 1] % 31;
  uint8_t rows = data[size - 2];
  settings.MaxRows = rows == 255 ? 1024 : 1 + rows / 2;  // large patterns cost much, so rarely
  settings.InputFile = "/nonexistent/fuzz.dmm";          // no instrument is found on disk
  TFileStream stream(std::vector<uint8_t>(data, data + size));
  TDMMSong song;
  if (!ReadDMMSong(stream, song)) return 0;
  std::unique_ptr<TXMModule> module = AssembleModule(song, nullptr, settings);
  TStream out;
  module->SaveToStream(out);
  return 0;
}
