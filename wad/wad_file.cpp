// STUB: to be replaced by the WAD archive.
#include "wad/wad_file.h"
std::string TWadRecord::Name() const { return {}; }
TWadFile::TWadFile(const std::string& fileName) : TFileStream(fileName, TMode::OpenForReading) {}
TWadFile::TWadFile(std::vector<uint8_t> image) : TFileStream(std::move(image)) {}
int32_t TWadFile::FindLump(const std::string&) const { return -1; }
bool TWadFile::SeekToLump(const std::string&) { return false; }
uint32_t TWadFile::AvailableSize(int32_t) const { return 0; }
void TWadFile::ReadDirectory() {}
void ListDMMLumps(const std::string&) {}
void ListDMMLumps(TWadFile&, const std::string&) {}
