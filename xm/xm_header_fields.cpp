/*
 * Decodes the fixed blocks of an XM file from raw bytes into plain structs, one function per
 * block. Values are passed on as stored, without range checks, so callers must validate counts and
 * sizes before using them. The file header comes first, because its version decides the size and
 * layout of every pattern header.
 */
#include "xm/xm_header_fields.h"

#include "io/le.h"

TXMFileHeader DecodeXMFileHeader(const uint8_t* bytes, size_t size) {
  TFieldReader f(bytes, size);
  TXMFileHeader h;
  h.Id = f.Text(0, 17);
  h.Name = f.Text(17, 20);
  h.Version = f.U16(58);
  h.HeaderSize = f.U32(60);
  h.SongLength = f.U16(64);
  h.RestartPosition = f.U16(66);
  h.Channels = f.U16(68);
  h.Patterns = f.U16(70);
  h.Instruments = f.U16(72);
  h.Flags = f.U16(74);
  h.Speed = f.U16(76);
  h.Tempo = f.U16(78);
  for (size_t i = 0; i < h.Orders.size(); ++i) h.Orders[i] = f.U8(80 + i);
  return h;
}

size_t XMPatternHeaderSize(uint16_t version) {
  return version <= kXMVersionShortPatternHeader ? kXMPatternHeaderSize - 1 : kXMPatternHeaderSize;
}

TXMPatternHeader DecodeXMPatternHeader(const uint8_t* bytes, size_t size, uint16_t version) {
  TFieldReader f(bytes, size);
  TXMPatternHeader h;
  if (version <= kXMVersionShortPatternHeader) {
    // The short form keeps the row count less one in a single byte, so 0 means 1 row and 255 means
    // 256. The packed size therefore sits one byte earlier than in the long form.
    h.Rows = f.U8(5) + 1u;
    h.PackedSize = f.U16(6);
  } else {
    h.Rows = f.U16(5);
    h.PackedSize = f.U16(7);
  }
  return h;
}

TXMInstrumentHead DecodeXMInstrumentHead(const uint8_t* bytes, size_t size) {
  TFieldReader f(bytes, size);
  TXMInstrumentHead h;
  h.HeaderSize = f.U32(0);
  h.Name = f.Text(4, 22);
  // Byte 26, the instrument type, is skipped.
  h.Samples = f.U16(27);
  return h;
}

namespace {

// Offsets below are those of the instrument header, less the 29 bytes that
// precede the extension.
constexpr size_t kBase = kXMInstrumentHeadSize;

// A point takes 4 bytes, a word each for X and Y, and only the low byte of Y is read. The
// arguments are offsets in the whole instrument header: 129 becomes byte 100 of the extension.
TXMEnvelopeFields DecodeEnvelope(const TFieldReader& f, size_t points, size_t counts, size_t type) {
  TXMEnvelopeFields e;
  for (size_t i = 0; i < e.X.size(); ++i) {
    e.X[i] = f.U16(points - kBase + i * 4);
    e.Y[i] = f.U8(points - kBase + i * 4 + 2);
  }
  e.NumPoints = f.U8(counts - kBase);
  e.Type = f.U8(type - kBase);
  return e;
}

}  // namespace

// Expects bytes to start at offset 29, just after the instrument head. The first 4 bytes there,
// the sample header size, are not decoded.
TXMInstrumentExtension DecodeXMInstrumentExtension(const uint8_t* bytes, size_t size) {
  TFieldReader f(bytes, size);
  TXMInstrumentExtension x;
  for (size_t i = 0; i < x.SampleMap.size(); ++i) x.SampleMap[i] = f.U8(33 - kBase + i);
  x.Volume = DecodeEnvelope(f, 129, 225, 233);
  x.Panning = DecodeEnvelope(f, 177, 226, 234);
  // Sustain and loop points are set after DecodeEnvelope, since its result replaces the whole
  // struct.
  x.Volume.SustainPoint = f.U8(227 - kBase);
  x.Volume.LoopStart = f.U8(228 - kBase);
  x.Volume.LoopEnd = f.U8(229 - kBase);
  x.Panning.SustainPoint = f.U8(230 - kBase);
  x.Panning.LoopStart = f.U8(231 - kBase);
  x.Panning.LoopEnd = f.U8(232 - kBase);
  x.VibratoType = f.U8(235 - kBase);
  x.VibratoSweep = f.U8(236 - kBase);
  x.VibratoDepth = f.U8(237 - kBase);
  x.VibratoRate = f.U8(238 - kBase);
  x.Fadeout = f.U16(239 - kBase);
  return x;
}

TXMSampleHeader DecodeXMSampleHeader(const uint8_t* bytes, size_t size) {
  TFieldReader f(bytes, size);
  TXMSampleHeader h;
  h.Length = f.U32(0);
  h.LoopStart = f.U32(4);
  h.LoopLength = f.U32(8);
  h.Volume = f.U8(12);
  // Signed, as is the relative note: a stored 0xFF means -1.
  h.Finetune = f.S8(13);
  h.Type = f.U8(14);
  h.Panning = f.U8(15);
  h.RelativeNote = f.S8(16);
  h.Reserved = f.U8(17);
  h.Name = f.Text(18, 22);
  return h;
}
