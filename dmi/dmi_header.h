// The 8-byte header in front of a DMI's sample data.
#pragma once

#include <cstdint>

#include "io/field_layout.h"

namespace dmi_header {
constexpr TField kLength{0, 2};
constexpr TField kRate{2, 2};
constexpr TField kLoopStart{4, 2};
constexpr TField kLoopLength{6, 2};
}  // namespace dmi_header

inline constexpr uint32_t kDMIHeaderSize = dmi_header::kLoopLength.End();
inline constexpr uint32_t kDMIMaxFrames = 65535;  // what the length field holds

struct TDMIHeader {
  uint16_t Length = 0;  // frames of one signed byte each
  uint16_t Rate = 0;    // Hz; 0 stands for 8363
  uint16_t LoopStart = 0;
  uint16_t LoopLength = 0;  // 0 = no loop
};

inline TDMIHeader DecodeDMIHeader(const TByteReader& bytes) {
  using namespace dmi_header;
  auto get = [&bytes](TField field) { return static_cast<uint16_t>(GetField(bytes, field)); };
  return TDMIHeader{get(kLength), get(kRate), get(kLoopStart), get(kLoopLength)};
}

inline void EncodeDMIHeader(const TDMIHeader& header, uint8_t* bytes) {
  using namespace dmi_header;
  PutField(bytes, kLength, header.Length);
  PutField(bytes, kRate, header.Rate);
  PutField(bytes, kLoopStart, header.LoopStart);
  PutField(bytes, kLoopLength, header.LoopLength);
}
