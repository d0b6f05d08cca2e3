// Field decoding of the XM file's headers, as they stand in the file. No
// decisions are taken here; the reader tests and applies the values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/byte_reader.h"
#include "module/xm_layout.h"

constexpr uint16_t kXMVersionOldSampleData = 0x0103;       // and below: sample data after the patterns
constexpr uint16_t kXMVersionShortPatternHeader = 0x0102;  // and below: 8-byte pattern headers

struct TXMFileHeader {
  std::string Id;  // first 17 bytes up to a zero byte
  std::string Name;
  uint16_t Version = 0;
  uint32_t HeaderSize = 0;
  uint16_t SongLength = 0;
  uint16_t RestartPosition = 0;
  uint16_t Channels = 0;
  uint16_t Patterns = 0;
  uint16_t Instruments = 0;
  uint16_t Flags = 0;
  uint16_t Speed = 0;
  uint16_t Tempo = 0;
  std::array<uint8_t, 256> Orders{};
};
TXMFileHeader DecodeXMFileHeader(const TByteReader& bytes);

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

struct TXMEnvelopeFields {
  std::array<uint16_t, 12> X{};
  std::array<uint8_t, 12> Y{};
  uint8_t NumPoints = 0;
  uint8_t SustainPoint = 0;
  uint8_t LoopStart = 0;
  uint8_t LoopEnd = 0;
  uint8_t Type = 0;
};
struct TXMInstrumentExtension {
  std::array<uint8_t, 96> SampleMap{};
  TXMEnvelopeFields Volume;
  TXMEnvelopeFields Panning;
  uint8_t VibratoType = 0;
  uint8_t VibratoSweep = 0;
  uint8_t VibratoDepth = 0;
  uint8_t VibratoRate = 0;
  uint16_t Fadeout = 0;
};
// bytes hold offsets 29..242 of the instrument header.
TXMInstrumentExtension DecodeXMInstrumentExtension(const TByteReader& bytes);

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
