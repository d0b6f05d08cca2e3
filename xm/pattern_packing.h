// The packed cell stream of an XM pattern block.
#pragma once

#include <cstdint>
#include <vector>

#include "xm/module.h"

// Appends one cell in the form the packing rule gives it.
void PackCell(const TPatternNote& cell, std::vector<uint8_t>& out);

// The packed data of rows 0..Rows-1 over the pattern's own channels; nothing
// for an empty pattern. The spare row is never packed.
std::vector<uint8_t> PackPattern(const TPattern& pattern);
