// STUB: to be replaced by the DMI loader.
#include "wad/dmi.h"
bool LoadDMIInstrument(TInstrument&, const std::string&, int32_t, int32_t, TWadFile*, const TRunSettings&) { return false; }
void RateToPitch(uint16_t, bool, int32_t& r, int32_t& f) { r = f = 0; }
int32_t StereoPanning(int32_t, int32_t) { return 128; }
