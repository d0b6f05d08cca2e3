// Builds XM and MOD file bytes field by field for the reader tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/le.h"

class TBytes {
 public:
  TBytes& U8(uint32_t v) {
    Data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  TBytes& U16(uint32_t v) { return U8(v).U8(v >> 8); }
  TBytes& U16BE(uint32_t v) { return U8(v >> 8).U8(v); }
  TBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TBytes& Text(const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return *this;
  }
  TBytes& Raw(const std::vector<uint8_t>& bytes) {
    Data.insert(Data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  TBytes& Zeros(size_t count) {
    Data.resize(Data.size() + count, 0);
    return *this;
  }
  size_t Size() const { return Data.size(); }

  std::vector<uint8_t> Data;
};

// --- XM --------------------------------------------------------------------

struct TXMHeaderFields {
  std::string Id = "Extended Module: ";
  std::string Name = "song";
  uint16_t Version = 0x0104;
  uint32_t HeaderSize = 276;
  uint16_t SongLength = 1;
  uint16_t RestartPosition = 0;
  uint16_t Channels = 2;
  uint16_t Patterns = 0;
  uint16_t Instruments = 0;
  uint16_t Flags = 1;
  uint16_t Speed = 6;
  uint16_t Tempo = 125;
  std::array<uint8_t, 256> Orders{};
};

// The 336 bytes up to and with the order table.
inline void AppendXMHeader(TBytes& out, const TXMHeaderFields& h) {
  out.Text(h.Id, 17).Text(h.Name, 20).U8(0x1A).Text("FastTracker v2.00   ", 20);
  out.U16(h.Version).U32(h.HeaderSize).U16(h.SongLength).U16(h.RestartPosition).U16(h.Channels);
  out.U16(h.Patterns).U16(h.Instruments).U16(h.Flags).U16(h.Speed).U16(h.Tempo);
  for (uint8_t order : h.Orders) out.U8(order);
}

// A pattern header (9 bytes, or 8 for version 0x0102 and below, where the
// row field is a byte holding rows - 1) and its packed data.
inline void AppendXMPattern(TBytes& out, uint32_t rows, const std::vector<uint8_t>& packed,
                            uint16_t version = 0x0104, int64_t packedSize = -1) {
  uint16_t size = static_cast<uint16_t>(packedSize >= 0 ? packedSize : static_cast<int64_t>(packed.size()));
  if (version <= 0x0102)
    out.U32(8).U8(0).U8(rows - 1).U16(size);
  else
    out.U32(9).U8(0).U16(rows).U16(size);
  out.Raw(packed);
}

struct TXMSampleFields {
  uint32_t Length = 0;  // bytes
  uint32_t LoopStart = 0;
  uint32_t LoopLength = 0;
  uint8_t Volume = 64;
  int8_t Finetune = 0;
  uint8_t Type = 0;
  uint8_t Panning = 128;
  int8_t RelativeNote = 0;
  uint8_t Reserved = 0;
  std::string Name = "sample";
};

inline void AppendXMSampleHeader(TBytes& out, const TXMSampleFields& s) {
  out.U32(s.Length).U32(s.LoopStart).U32(s.LoopLength).U8(s.Volume).U8(static_cast<uint8_t>(s.Finetune));
  out.U8(s.Type).U8(s.Panning).U8(static_cast<uint8_t>(s.RelativeNote)).U8(s.Reserved).Text(s.Name, 22);
}

// Offsets 29..242 of an instrument header, poked by instrument-header offset.
struct TXMExtensionBytes {
  std::array<uint8_t, 214> Bytes{};
  void Put8(size_t offset, uint8_t v) { Bytes[offset - 29] = v; }
  void Put16(size_t offset, uint16_t v) { PutU16(&Bytes[offset - 29], v); }
  // envelope 0 = volume, 1 = panning
  void Point(int envelope, size_t index, uint16_t x, uint16_t y) {
    size_t at = (envelope == 0 ? 129 : 177) + index * 4;
    Put16(at, x);
    Put16(at + 2, y);
  }
};

// The 29-byte head, and the extension when sampleCount > 0. headerSize 0
// stands for the usual 29 or 243.
inline void AppendXMInstrument(TBytes& out, const std::string& name, uint16_t sampleCount,
                               const TXMExtensionBytes& extension = {}, uint32_t headerSize = 0) {
  if (headerSize == 0) headerSize = sampleCount > 0 ? 243 : 29;
  out.U32(headerSize).Text(name, 22).U8(0).U16(sampleCount);
  if (sampleCount > 0) out.Raw(std::vector<uint8_t>(extension.Bytes.begin(), extension.Bytes.end()));
}

// Delta coding of signed byte values, as the XM file stores 8-bit data.
inline std::vector<uint8_t> Delta8(const std::vector<int>& values) {
  std::vector<uint8_t> out;
  int previous = 0;
  for (int v : values) {
    out.push_back(static_cast<uint8_t>(v - previous));
    previous = v;
  }
  return out;
}

inline std::vector<uint8_t> Delta16(const std::vector<int>& values) {
  std::vector<uint8_t> out;
  int previous = 0;
  for (int v : values) {
    uint16_t d = static_cast<uint16_t>(v - previous);
    out.push_back(static_cast<uint8_t>(d));
    out.push_back(static_cast<uint8_t>(d >> 8));
    previous = v;
  }
  return out;
}

// --- MOD -------------------------------------------------------------------

struct TModSampleFields {
  std::string Name;
  uint16_t LengthWords = 0;
  uint8_t Finetune = 0;
  uint8_t Volume = 64;
  uint16_t LoopStartWords = 0;
  uint16_t LoopLengthWords = 1;
};

// Header of a 31-sample module with the tag, or of a 15-sample module when
// the tag is empty. Missing samples are empty.
inline void AppendModHeader(TBytes& out, const std::string& tag, std::vector<TModSampleFields> samples,
                            uint8_t songLength, uint8_t restart, const std::vector<uint8_t>& orders,
                            const std::string& name = "mod song") {
  samples.resize(tag.empty() ? 15 : 31);
  out.Text(name, 20);
  for (const TModSampleFields& s : samples) {
    out.Text(s.Name, 22).U16BE(s.LengthWords).U8(s.Finetune).U8(s.Volume);
    out.U16BE(s.LoopStartWords).U16BE(s.LoopLengthWords);
  }
  out.U8(songLength).U8(restart);
  for (size_t i = 0; i < 128; ++i) out.U8(i < orders.size() ? orders[i] : 0);
  if (!tag.empty()) out.Text(tag, 4);
}
