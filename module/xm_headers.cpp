#include "module/xm_headers.h"

#include <algorithm>
#include <string>

#include "module/sample_encoding.h"

namespace {

const std::string kTrackerName = "FastTracker v2.00   ";
constexpr uint32_t kVersionWritten = 0x0104;
// Counted from the field itself to the end of the order table.
constexpr uint32_t kHeaderSizeField = kXMFileHeaderSize - xm_file::kHeaderSize.Offset;
static_assert(kHeaderSizeField == 276);

uint8_t PointCount(const TEnvelope& envelope) {
  return std::min(static_cast<uint8_t>(envelope.NumPoints), static_cast<uint8_t>(kXMEnvelopePoints));
}

uint8_t EnvelopeType(const TEnvelope& envelope) {
  return static_cast<uint8_t>((envelope.Enabled ? 0x01 : 0) | (envelope.SustainEnabled ? 0x02 : 0) |
                              (envelope.LoopEnabled ? 0x04 : 0));
}

uint8_t SampleType(const TSample& sample) {
  uint8_t loop = sample.PingPong ? 2 : sample.Loop ? 1 : 0;
  return static_cast<uint8_t>(loop | (sample.Bits == 16 ? 0x10 : 0) | (sample.Channels == 2 ? 0x20 : 0));
}

}  // namespace

std::array<uint8_t, kXMFileHeaderSize> EncodeModuleHeader(const TXMModule& module, int patterns,
                                                          int instruments) {
  using namespace xm_file;
  std::array<uint8_t, kXMFileHeaderSize> h{};
  uint8_t* p = h.data();
  PutXMText(p, kId, kIdText);
  PutXMText(p, kName, module.Name);
  PutXMField(p, kEndOfText, 0x1A);
  PutXMText(p, kTracker, kTrackerName);
  PutXMField(p, kVersion, kVersionWritten);
  PutXMField(p, kHeaderSize, kHeaderSizeField);
  PutXMField(p, kSongLength, static_cast<uint32_t>(module.SongLength));
  PutXMField(p, kRestartPosition, static_cast<uint32_t>(module.RestartPosition));
  PutXMField(p, kChannels, static_cast<uint32_t>(module.NumChannels));
  PutXMField(p, kPatterns, static_cast<uint32_t>(patterns));
  PutXMField(p, kInstruments, static_cast<uint32_t>(instruments));
  PutXMField(p, kFlags, (module.LinearSlides ? 0x0001u : 0u) | (module.ExtendedFlag ? 0x1000u : 0u));
  PutXMField(p, kSpeed, module.Speed);
  PutXMField(p, kTempo, module.Tempo);
  std::copy(module.Orders.begin(), module.Orders.end(), p + kOrders.Offset);
  return h;
}

std::array<uint8_t, kXMPatternHeaderSize> EncodePatternHeader(uint16_t rows, uint16_t packedSize) {
  using namespace xm_pattern;
  std::array<uint8_t, kXMPatternHeaderSize> h{};
  PutXMField(h.data(), kHeaderLength, kXMPatternHeaderSize);
  PutXMField(h.data(), kPackingType, 0);
  PutXMField(h.data(), kRows, rows);
  PutXMField(h.data(), kPackedSize, packedSize);
  return h;
}

int SampleSlotCount(const TInstrument* instrument) {
  if (!instrument) return 0;
  for (int slot = TInstrument::kSampleSlots; slot > 0; --slot)
    if (instrument->Samples[static_cast<size_t>(slot - 1)]) return slot;
  return 0;
}

std::array<uint8_t, kXMInstrumentHeadSize> EncodeInstrumentHeader(const TInstrument* instrument) {
  using namespace xm_instrument;
  std::array<uint8_t, kXMInstrumentHeadSize> h{};
  int samples = SampleSlotCount(instrument);
  PutXMField(h.data(), kHeaderSize,
             samples > 0 ? kXMInstrumentHeadSize + kXMInstrumentExtensionSize : kXMInstrumentHeadSize);
  // The last byte of the name stays zero.
  if (instrument) PutText(h.data() + kName.Offset, instrument->Name, kName.Width - 1);
  PutXMField(h.data(), kType, 0);
  PutXMField(h.data(), kSamples, static_cast<uint32_t>(samples));
  return h;
}

namespace {

// The extension block starts after the head.
constexpr size_t kBase = kXMInstrumentHeadSize;

void PutEnvelope(uint8_t* e, const TXMEnvelopeLayout& layout, const TEnvelope& envelope) {
  for (size_t i = 0; i < kXMEnvelopePoints; ++i) {
    uint8_t* point = e + (layout.Points.Offset - kBase + i * kXMEnvelopePointSize);
    PutU16(point, static_cast<uint32_t>(envelope.Points[i].X));
    PutU16(point + 2, static_cast<uint32_t>(envelope.Points[i].Y));
  }
  PutXMField(e, layout.NumPoints, PointCount(envelope), kBase);
  PutXMField(e, layout.SustainPoint, static_cast<uint32_t>(envelope.SustainPoint), kBase);
  PutXMField(e, layout.LoopStart, static_cast<uint32_t>(envelope.LoopStart), kBase);
  PutXMField(e, layout.LoopEnd, static_cast<uint32_t>(envelope.LoopEnd), kBase);
  PutXMField(e, layout.Type, EnvelopeType(envelope), kBase);
}

}  // namespace

std::array<uint8_t, kXMInstrumentExtensionSize> EncodeInstrumentExtension(const TInstrument& instrument) {
  using namespace xm_instrument;
  std::array<uint8_t, kXMInstrumentExtensionSize> e{};
  uint8_t* p = e.data();
  PutXMField(p, kSampleHeaderSize, kXMSampleHeaderSize, kBase);
  std::copy(instrument.SampleMap.begin(), instrument.SampleMap.end(), p + (kSampleMap.Offset - kBase));
  PutEnvelope(p, kXMVolumeEnvelope, *instrument.VolumeEnvelope);
  PutEnvelope(p, kXMPanningEnvelope, *instrument.PanningEnvelope);
  PutXMField(p, kVibratoType, static_cast<uint32_t>(instrument.VibratoType), kBase);
  PutXMField(p, kVibratoSweep, static_cast<uint32_t>(instrument.VibratoSweep), kBase);
  PutXMField(p, kVibratoDepth, static_cast<uint32_t>(instrument.VibratoDepth), kBase);
  PutXMField(p, kVibratoRate, static_cast<uint32_t>(instrument.VibratoRate), kBase);
  PutXMField(p, kFadeout, static_cast<uint32_t>(instrument.Fadeout), kBase);
  return e;
}

std::array<uint8_t, kXMSampleHeaderSize> EncodeSampleHeader(const TSample* sample) {
  using namespace xm_sample;
  std::array<uint8_t, kXMSampleHeaderSize> h{};
  if (!sample) return h;
  uint32_t scale = SampleFrameBytes(*sample);
  uint8_t* p = h.data();
  PutXMField(p, kLength, SampleFrames(*sample) * scale);
  PutXMField(p, kLoopStart, static_cast<uint32_t>(sample->LoopStart) * scale);
  PutXMField(p, kLoopLength, static_cast<uint32_t>(sample->LoopLength) * scale);
  PutXMField(p, kVolume, static_cast<uint32_t>(sample->Volume));
  PutXMField(p, kFinetune, static_cast<uint32_t>(sample->Finetune));
  PutXMField(p, kType, SampleType(*sample));
  PutXMField(p, kPanning, static_cast<uint32_t>(sample->Panning));
  PutXMField(p, kRelativeNote, static_cast<uint32_t>(sample->RelativeNote));
  PutXMText(p, kName, sample->Name);
  return h;
}
