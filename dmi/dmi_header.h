// The 8-byte header in front of a DMI's sample data.
#pragma once

#include <cstdint>

#include "io/byte_reader.h"
#include "io/le.h"

inline constexpr uint32_t kDMIHeaderSize = 8;
inline constexpr uint32_t kDMIMaxFrames = 65535;  // what the length field holds

struct TDMIHeader {
  uint16_t Length = 0;  // frames of one signed byte each
  uint16_t Rate = 0;    // Hz; 0 stands for 8363
  uint16_t LoopStart = 0;
  uint16_t LoopLength = 0;  // 0 = no loop
};

inline TDMIHeader DecodeDMIHeader(const TByteReader& bytes) {
  return TDMIHeader{bytes.U16(0), bytes.U16(2), bytes.U16(4), bytes.U16(6)};
}

inline void EncodeDMIHeader(const TDMIHeader& header, uint8_t* bytes) {
  PutU16(bytes, header.Length);
  PutU16(bytes + 2, header.Rate);
  PutU16(bytes + 4, header.LoopStart);
  PutU16(bytes + 6, header.LoopLength);
}
