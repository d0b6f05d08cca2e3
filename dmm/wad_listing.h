// The listing of an archive's DMM lumps: every lump that starts as a song.
#pragma once

#include <string>

class TWadFile;

// Prints the archive's DMM lumps (or its invalid-archive error).
void ListDMMLumps(const std::string& wadFileName);
// The same listing over an archive already open.
void ListDMMLumps(TWadFile& wad, const std::string& wadFileName);
