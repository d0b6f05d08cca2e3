// A module of any format the table reads (XM, MOD and its relatives, S3M,
// IT) through loading, the DMM notes (as the patterns stand and as played),
// the played length and the DMI export, all in memory.
#include <cstddef>
#include <cstdint>

#include "backward/as_played.h"
#include "backward/backward.h"
#include "base/console.h"
#include "dmm/dmm_song.h"
#include "io/stream.h"
#include "module/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TConsoleCapture quiet;
  TXMModule module;
  if (!module.LoadFromMemory(data, size)) return 0;
  TDMMSong played;
  BuildPlayedDMMNotes(module, played);
  TStream playedDmm;
  WriteDMMSong(playedDmm, played);
  TDMMSong song;
  CutToDMMLimits(module, song);
  const int64_t playedLength = PlayedLength(module);
  BuildDMMNotes(module, song);
  WarnLengthAgainstPlayed(song, playedLength);
  MakeDMIExports(module, song);
  TStream dmm;
  WriteDMMSong(dmm, song);
  return 0;
}
