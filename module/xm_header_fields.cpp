#include "module/xm_header_fields.h"

TXMFileHeader DecodeXMFileHeader(const TByteReader& f) {
  using namespace xm_file;
  TXMFileHeader h;
  h.Id = GetTextField(f, kId);
  h.Name = GetTextField(f, kName);
  h.Version = static_cast<uint16_t>(GetField(f, kVersion));
  h.HeaderSize = GetField(f, kHeaderSize);
  h.SongLength = static_cast<uint16_t>(GetField(f, kSongLength));
  h.RestartPosition = static_cast<uint16_t>(GetField(f, kRestartPosition));
  h.Channels = static_cast<uint16_t>(GetField(f, kChannels));
  h.Patterns = static_cast<uint16_t>(GetField(f, kPatterns));
  h.Instruments = static_cast<uint16_t>(GetField(f, kInstruments));
  h.Flags = static_cast<uint16_t>(GetField(f, kFlags));
  h.Speed = static_cast<uint16_t>(GetField(f, kSpeed));
  h.Tempo = static_cast<uint16_t>(GetField(f, kTempo));
  for (size_t i = 0; i < h.Orders.size(); ++i) h.Orders[i] = f.U8(kOrders.Offset + i);
  return h;
}

size_t XMPatternHeaderSize(uint16_t version) {
  return version <= kXMVersionShortPatternHeader ? kXMPatternHeaderSize - 1 : kXMPatternHeaderSize;
}

TXMPatternHeader DecodeXMPatternHeader(const TByteReader& f, uint16_t version) {
  using namespace xm_pattern;
  TXMPatternHeader h;
  if (version <= kXMVersionShortPatternHeader) {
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

namespace {

// The extension's bytes start after the head.
constexpr size_t kBase = kXMInstrumentHeadSize;

uint8_t GetByte(const TByteReader& f, TField field) {
  return static_cast<uint8_t>(GetField(f, field, kBase));
}

TXMEnvelopeFields DecodeEnvelope(const TByteReader& f, const TXMEnvelopeLayout& layout) {
  TXMEnvelopeFields e;
  for (size_t i = 0; i < e.X.size(); ++i) {
    const size_t at = layout.Points.Offset - kBase + i * kXMEnvelopePointSize;
    e.X[i] = f.U16(at);
    e.Y[i] = f.U8(at + 2);  // the low byte of the y word
  }
  e.NumPoints = GetByte(f, layout.NumPoints);
  e.SustainPoint = GetByte(f, layout.SustainPoint);
  e.LoopStart = GetByte(f, layout.LoopStart);
  e.LoopEnd = GetByte(f, layout.LoopEnd);
  e.Type = GetByte(f, layout.Type);
  return e;
}

}  // namespace

TXMInstrumentExtension DecodeXMInstrumentExtension(const TByteReader& f) {
  using namespace xm_instrument;
  TXMInstrumentExtension x;
  for (size_t i = 0; i < x.SampleMap.size(); ++i) x.SampleMap[i] = f.U8(kSampleMap.Offset - kBase + i);
  x.Volume = DecodeEnvelope(f, kXMVolumeEnvelope);
  x.Panning = DecodeEnvelope(f, kXMPanningEnvelope);
  x.VibratoType = GetByte(f, kVibratoType);
  x.VibratoSweep = GetByte(f, kVibratoSweep);
  x.VibratoDepth = GetByte(f, kVibratoDepth);
  x.VibratoRate = GetByte(f, kVibratoRate);
  x.Fadeout = static_cast<uint16_t>(GetField(f, kFadeout, kBase));
  return x;
}

TXMSampleHeader DecodeXMSampleHeader(const TByteReader& f) {
  using namespace xm_sample;
  TXMSampleHeader h;
  h.Length = GetField(f, kLength);
  h.LoopStart = GetField(f, kLoopStart);
  h.LoopLength = GetField(f, kLoopLength);
  h.Volume = static_cast<uint8_t>(GetField(f, kVolume));
  h.Finetune = static_cast<int8_t>(GetField(f, kFinetune));
  h.Type = static_cast<uint8_t>(GetField(f, kType));
  h.Panning = static_cast<uint8_t>(GetField(f, kPanning));
  h.RelativeNote = static_cast<int8_t>(GetField(f, kRelativeNote));
  h.Reserved = static_cast<uint8_t>(GetField(f, kReserved));
  h.Name = GetTextField(f, kName);
  return h;
}
