// The listing of an archive's DMM lumps: every lump that starts as a song.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TWadFile;

// Prints the archive's DMM lumps (or its invalid-archive error).
void ListDMMLumps(const std::string& wadFileName);
// The same listing over an archive already open.
void ListDMMLumps(TWadFile& wad, const std::string& wadFileName);

// The records of the DMM lumps whose names match pattern (see
// MatchesPattern), in directory order; a name shared by several records
// comes once, with its first DMM record.
std::vector<int32_t> MatchingDMMLumps(TWadFile& wad, const std::string& pattern);

// True unless a lump of exactly that name starts as something other than a
// DMM song (by the listing's test).
bool LumpsOfNameAreSongs(TWadFile& wad, const std::string& name);
