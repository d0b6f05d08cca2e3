// STUB: to be replaced by the XM writer.
#include "io/stream.h"
#include "xm/module.h"
int TXMModule::CountPatterns() const { return 0; }
int TXMModule::CountInstruments() const { return 0; }
bool TXMModule::SaveToStream(TStream&) const { return false; }
bool TXMModule::SaveToFile(const std::string&) const { return false; }
