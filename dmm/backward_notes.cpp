// STUB: to be replaced by the module-to-DMM notes.
#include "dmm/backward.h"
#include "xm/module.h"
bool IsSilentCell(const TPatternNote&) { return false; }
uint8_t DMMVolumeOf(const TPatternNote&) { return 127; }
void BuildDMMNotes(TXMModule&, TDMMSong&) {}
