// Test helpers that build WAD archives and DMI files byte by byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "io/byte_reader.h"
#include "io/le.h"
#include "wad/wad_layout.h"

struct TWadLump {
  std::string Name;  // up to 8 bytes are stored
  std::vector<uint8_t> Bytes;
};

// Header, then the lumps in order, then the directory. signature is the
// first four bytes as stored.
inline std::vector<uint8_t> BuildWad(const std::vector<TWadLump>& lumps,
                                     const std::string& signature = "IWAD") {
  std::vector<uint8_t> wad(kWadHeaderSize, 0);
  PutText(wad.data(), signature, 4);
  std::vector<uint32_t> offsets;
  for (const TWadLump& lump : lumps) {
    offsets.push_back(static_cast<uint32_t>(wad.size()));
    wad.insert(wad.end(), lump.Bytes.begin(), lump.Bytes.end());
  }
  size_t directory = wad.size();
  PutU32(wad.data() + 4, static_cast<uint32_t>(lumps.size()));
  PutU32(wad.data() + 8, static_cast<uint32_t>(directory));
  wad.resize(directory + lumps.size() * kWadRecordSize, 0);
  for (size_t i = 0; i < lumps.size(); ++i) {
    uint8_t* record = wad.data() + directory + i * kWadRecordSize;
    PutU32(record, offsets[i]);
    PutU32(record + 4, static_cast<uint32_t>(lumps[i].Bytes.size()));
    PutText(record + 8, lumps[i].Name, 8);
  }
  return wad;
}

// Byte offset of directory record index in a WAD built by BuildWad, for
// tests that falsify a record.
inline size_t WadRecordAt(const std::vector<uint8_t>& wad, size_t index) {
  return TByteReader(wad.data(), wad.size()).U32(8) + index * kWadRecordSize;
}

struct TDMIFields {
  uint16_t Length = 0;
  uint16_t Rate = 8363;
  uint16_t LoopStart = 0;
  uint16_t LoopLength = 0;
};

// The 8-byte header followed by data (which need not hold Length bytes).
inline std::vector<uint8_t> BuildDMI(const TDMIFields& fields, const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> dmi(8 + data.size(), 0);
  PutU16(dmi.data(), fields.Length);
  PutU16(dmi.data() + 2, fields.Rate);
  PutU16(dmi.data() + 4, fields.LoopStart);
  PutU16(dmi.data() + 6, fields.LoopLength);
  std::copy(data.begin(), data.end(), dmi.begin() + 8);
  return dmi;
}

// A DMI whose data holds exactly its Length frames, each of value fill.
inline std::vector<uint8_t> BuildFilledDMI(TDMIFields fields, uint8_t fill) {
  return BuildDMI(fields, std::vector<uint8_t>(fields.Length, fill));
}
