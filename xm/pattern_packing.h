// The packed cell stream of an XM pattern block.
#pragma once

#include <cstdint>
#include <vector>

#include "xm/module.h"

// Appends one cell in the form the packing rule gives it.
void PackCell(const TPatternNote& cell, std::vector<uint8_t>& out);

// Packs rows 0..Rows-1 over the pattern's own channels into the front of
// buffer, which grows as needed and is never shrunk (one buffer serves every
// pattern of a save); returns the byte count, 0 for an empty pattern. The
// spare row is never packed.
size_t PackPattern(const TPattern& pattern, std::vector<uint8_t>& buffer);
