// STUB: to be replaced by the DMM song file.
#include "dmm/dmm_song.h"
#include "io/stream.h"
std::string TDMMInstrument::Name() const { return {}; }
void TDMMInstrument::SetName(const std::string&) {}
bool IsEndOfTrack(const TDMMNote&) { return false; }
bool ReadDMMSong(TStream&, TDMMSong&) { return false; }
bool WriteDMMSong(TStream&, const TDMMSong&) { return false; }
void SplitPatterns(const TDMMSong&, TPatternStreams&) {}
