/*
 * Unpacks the bytes of pattern, instrument and sample headers into plain structs, using the
 * offsets in module/xm_layout.h. Values are passed on untested: the reader checks that the bytes
 * are there before the call and judges the values after it. The version changes only the shape of
 * the pattern header.
 */
#include "module/xm_header_fields.h"

size_t XMPatternHeaderSize(uint16_t version) {
  return version <= kXMVersionShortPatternHeader ? kXMPatternHeaderSize - 1 : kXMPatternHeaderSize;
}

TXMPatternHeader DecodeXMPatternHeader(const TByteReader& f, uint16_t version) {
  using namespace xm_pattern;
  TXMPatternHeader h;
  if (version <= kXMVersionShortPatternHeader) {
    // The byte holds the rows less one, so 0x3F means 64 rows and the range is 1..256; the
    // two-byte field below is the plain count and can be 0.
    h.Rows = GetField(f, kShortRows) + 1u;
    h.PackedSize = static_cast<uint16_t>(GetField(f, kShortPackedSize));
  } else {
    h.Rows = GetField(f, kRows);
    h.PackedSize = static_cast<uint16_t>(GetField(f, kPackedSize));
  }
  return h;
}

TXMInstrumentHead DecodeXMInstrumentHead(const TByteReader& f) {
  using namespace xm_instrument;
  TXMInstrumentHead h;
  h.HeaderSize = GetField(f, kHeaderSize);
  h.Name = GetTextField(f, kName);
  h.Samples = static_cast<uint16_t>(GetField(f, kSamples));
  return h;
}

TXMSampleHeader DecodeXMSampleHeader(const TByteReader& f) {
  using namespace xm_sample;
  TXMSampleHeader h;
  h.Length = GetField(f, kLength);
  h.LoopStart = GetField(f, kLoopStart);
  h.LoopLength = GetField(f, kLoopLength);
  h.Volume = static_cast<uint8_t>(GetField(f, kVolume));
  // The cast restores the sign: byte 0xF0 becomes -16.
  h.Finetune = static_cast<int8_t>(GetField(f, kFinetune));
  h.Type = static_cast<uint8_t>(GetField(f, kType));
  h.Panning = static_cast<uint8_t>(GetField(f, kPanning));
  h.RelativeNote = static_cast<int8_t>(GetField(f, kRelativeNote));
  h.Reserved = static_cast<uint8_t>(GetField(f, kReserved));
  h.Name = GetTextField(f, kName);
  return h;
}
