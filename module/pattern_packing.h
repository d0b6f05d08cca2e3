// The packed cell stream of an XM pattern block.
#pragma once

#include <cstdint>
#include <vector>

#include "io/byte_reader.h"
#include "module/module.h"

// Reads one packed cell at the cursor: a note byte below 0x80 and its four
// fields, or a flag byte naming the fields that follow. Missing bytes read
// as 0; an instrument of 255 is none.
inline TStoredCell UnpackCell(TByteReader& cursor) {
  TStoredCell cell;
  const uint8_t b = cursor.ReadByte();
  if (b < 0x80) {
    cell.Note = b;
    cell.Instrument = cursor.ReadByte();
    cell.Volume = cursor.ReadByte();
    cell.Effect = cursor.ReadByte();
    cell.EffectParameter = cursor.ReadByte();
  } else {
    if (b & 0x01) cell.Note = cursor.ReadByte();
    if (b & 0x02) cell.Instrument = cursor.ReadByte();
    if (b & 0x04) cell.Volume = cursor.ReadByte();
    if (b & 0x08) cell.Effect = cursor.ReadByte();
    if (b & 0x10) cell.EffectParameter = cursor.ReadByte();
  }
  if (cell.Instrument == 255) cell.Instrument = 0;
  return cell;
}

// Appends one cell in the form the packing rule gives it.
void PackCell(const TPatternNote& cell, std::vector<uint8_t>& out);

// Packs rows 0..Rows-1 over the pattern's own channels into the front of
// buffer, which grows as needed and is never shrunk (one buffer serves every
// pattern of a save); returns the byte count, 0 for an empty pattern. The
// spare row is never packed.
size_t PackPattern(const TPattern& pattern, std::vector<uint8_t>& buffer);
