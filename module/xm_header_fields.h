// Field decoding of the XM headers whose values the reader tests before it
// applies them; the fields it only copies into the model it reads directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/byte_reader.h"
#include "module/xm_layout.h"

constexpr uint16_t kXMVersionOldSampleData = 0x0103;       // and below: sample data after the patterns
constexpr uint16_t kXMVersionShortPatternHeader = 0x0102;  // and below: 8-byte pattern headers

// The pattern header's length in the file for a version.
size_t XMPatternHeaderSize(uint16_t version);
struct TXMPatternHeader {
  uint32_t Rows = 0;
  uint16_t PackedSize = 0;
};
TXMPatternHeader DecodeXMPatternHeader(const TByteReader& bytes, uint16_t version);

struct TXMInstrumentHead {
  uint32_t HeaderSize = 0;
  std::string Name;
  uint16_t Samples = 0;
};
TXMInstrumentHead DecodeXMInstrumentHead(const TByteReader& bytes);

struct TXMSampleHeader {
  uint32_t Length = 0;  // bytes
  uint32_t LoopStart = 0;
  uint32_t LoopLength = 0;
  uint8_t Volume = 0;
  int8_t Finetune = 0;
  uint8_t Type = 0;
  uint8_t Panning = 0;
  int8_t RelativeNote = 0;
  uint8_t Reserved = 0;
  std::string Name;
};
TXMSampleHeader DecodeXMSampleHeader(const TByteReader& bytes);
