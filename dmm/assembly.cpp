// STUB: to be replaced by the song assembly.
#include "dmm/assembly.h"
#include "wad/wad_file.h"
bool ConvertSong(TDMMSong&, std::unique_ptr<TWadFile>, TRunSettings&) { return false; }
