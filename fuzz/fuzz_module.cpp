// An XM or MOD module through loading, the DMM notes and the DMI export,
// all in memory.
#include <cstddef>
#include <cstdint>

#include "app/console.h"
#include "app/settings.h"
#include "dmm/backward.h"
#include "dmm/dmm_song.h"
#include "io/stream.h"
#include "wad/dmi_writer.h"
#include "xm/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TConsoleCapture quiet;
  TXMModule module;
  if (!module.LoadFromMemory(data, size)) return 0;
  TDMMSong song;
  int patterns = module.CountPatterns();
  song.PatternCount = static_cast<uint8_t>(patterns > 255 ? 255 : patterns);
  if (module.NumChannels > 8) module.NumChannels = 8;
  BuildDMMNotes(module, song);
  TStream dmm;
  WriteDMMSong(dmm, song);
  for (int i = 1; i <= module.CountInstruments(); ++i) {
    const TInstrument* instrument = module.Instrument(i);
    if (!instrument || !instrument->Samples[0] || instrument->Samples[0]->Length == 0) continue;
    TStream dmi;
    WriteDMIToStream(dmi, *instrument->Samples[0]);
  }
  return 0;
}
