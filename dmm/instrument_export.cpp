// STUB: to be replaced by the instrument export.
#include "dmm/backward.h"
std::string CleanName(const std::string&) { return {}; }
bool ExportInstruments(const TXMModule&, TDMMSong&, TRunSettings&) { return true; }
