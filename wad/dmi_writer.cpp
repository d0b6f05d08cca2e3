// STUB: to be replaced by the DMI writer.
#include "wad/dmi_writer.h"
int32_t PitchToRate(int32_t, int32_t) { return 8363; }
bool WriteDMIToStream(TStream&, const TSample&) { return false; }
bool WriteDMI(const TSample&, const std::string&) { return false; }
