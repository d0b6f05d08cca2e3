// STUB: to be replaced by the XM reader.
#include "xm/module.h"
bool TXMModule::LoadFromMemory(const uint8_t*, size_t) {
  return false;
}
bool TXMModule::LoadFromFile(const std::string&) {
  return false;
}
