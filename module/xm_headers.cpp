/*
 * Builds the fixed-size header blocks of an XM file from the model, as byte arrays for the caller
 * to write out. Each block starts zeroed and is filled through the offsets in module/xm_layout.h,
 * so a field that is not set reads as 0. For an instrument, the reader expects the head, then the
 * extension if the head counts any samples, then one sample header for each counted slot, and then
 * the sample data. SampleSlotCount gives that count, and the head written here uses it too.
 */
#include "module/xm_headers.h"

#include <algorithm>
#include <string>

#include "module/sample_encoding.h"

namespace {

// Padded with spaces to fill the 20 bytes of the tracker field.
const std::string kTrackerName = "FastTracker v2.00   ";
// Above kXMVersionOldSampleData, so the reader expects patterns before instruments and each
// instrument's sample data right after its headers. It also means nine-byte pattern headers.
constexpr uint32_t kVersionWritten = 0x0104;
// Counted from the field itself to the end of the order table.
constexpr uint32_t kHeaderSizeField = kXMFileHeaderSize - xm_file::kHeaderSize.Offset;
// The order table ends at 336 and the field sits at 60. The reader seeks to 60 plus the stored
// value, which must land on the first byte after this header.
static_assert(kHeaderSizeField == 276);

uint8_t PointCount(const TEnvelope& envelope) {
  // The block has room for 12 points, so a count of 20 is written as 12.
  return std::min(static_cast<uint8_t>(envelope.NumPoints), static_cast<uint8_t>(kXMEnvelopePoints));
}

uint8_t EnvelopeType(const TEnvelope& envelope) {
  using namespace xm_envelope_type;
  return static_cast<uint8_t>((envelope.Enabled ? kEnabled : 0) | (envelope.SustainEnabled ? kSustain : 0) |
                              (envelope.LoopEnabled ? kLoop : 0));
}

uint8_t SampleType(const TSample& sample) {
  using namespace xm_sample_type;
  // Ping-pong wins over a forward loop, as the two bits are alternatives; the reader sets both
  // Loop and PingPong from the ping-pong bit alone. A 16-bit stereo ping-pong sample gives 0x32.
  uint8_t loop = sample.PingPong ? kPingPongLoop : sample.Loop ? kForwardLoop : 0;
  return static_cast<uint8_t>(loop | (sample.Bits == 16 ? k16Bit : 0) | (sample.Channels == 2 ? kStereo : 0));
}

}  // namespace

std::array<uint8_t, kXMFileHeaderSize> EncodeModuleHeader(const TXMModule& module, int patterns,
                                                          int instruments) {
  using namespace xm_file;
  std::array<uint8_t, kXMFileHeaderSize> h{};
  uint8_t* p = h.data();
  PutTextField(p, kId, kIdText);
  PutTextField(p, kName, module.Name);
  PutField(p, kEndOfText, 0x1A);
  PutTextField(p, kTracker, kTrackerName);
  PutField(p, kVersion, kVersionWritten);
  PutField(p, kHeaderSize, kHeaderSizeField);
  PutField(p, kSongLength, static_cast<uint32_t>(module.SongLength));
  PutField(p, kRestartPosition, static_cast<uint32_t>(module.RestartPosition));
  PutField(p, kChannels, static_cast<uint32_t>(module.NumChannels));
  PutField(p, kPatterns, static_cast<uint32_t>(patterns));
  PutField(p, kInstruments, static_cast<uint32_t>(instruments));
  PutField(p, kFlags,
           (module.LinearSlides ? xm_flags::kLinearSlides : 0u) |
               (module.ExtendedFlag ? xm_flags::kExtended : 0u));
  PutField(p, kSpeed, module.Speed);
  PutField(p, kTempo, module.Tempo);
  // The copy is not limited by the field's width: Orders must hold at most 256 entries, since the
  // field ends the buffer.
  std::copy(module.Orders.begin(), module.Orders.end(), p + kOrders.Offset);
  return h;
}

std::array<uint8_t, kXMPatternHeaderSize> EncodePatternHeader(uint16_t rows, uint16_t packedSize) {
  using namespace xm_pattern;
  std::array<uint8_t, kXMPatternHeaderSize> h{};
  PutField(h.data(), kHeaderLength, kXMPatternHeaderSize);
  PutField(h.data(), kPackingType, 0);
  PutField(h.data(), kRows, rows);
  PutField(h.data(), kPackedSize, packedSize);
  return h;
}

int SampleSlotCount(const TInstrument* instrument) {
  if (!instrument) return 0;
  // Searches from the top so that gaps are counted: samples in slots 0 and 3 give 4. The reader
  // fills slots in the order of the headers, so leaving out an empty one would shift the samples
  // after it.
  for (int slot = TInstrument::kSampleSlots; slot > 0; --slot)
    if (instrument->Samples[static_cast<size_t>(slot - 1)]) return slot;
  return 0;
}

std::array<uint8_t, kXMInstrumentHeadSize> EncodeInstrumentHeader(const TInstrument* instrument) {
  using namespace xm_instrument;
  std::array<uint8_t, kXMInstrumentHeadSize> h{};
  int samples = SampleSlotCount(instrument);
  // The reader finds what follows by this size, counted from the instrument's start: 243 with the
  // extension, 29 without. The extension must therefore be written exactly when samples is above
  // 0.
  PutField(h.data(), kHeaderSize,
           samples > 0 ? kXMInstrumentHeadSize + kXMInstrumentExtensionSize : kXMInstrumentHeadSize);
  // The last byte of the name stays zero.
  if (instrument) PutText(h.data() + kName.Offset, instrument->Name, kName.Width - 1);
  PutField(h.data(), kType, 0);
  PutField(h.data(), kSamples, static_cast<uint32_t>(samples));
  return h;
}

namespace {

// The extension block starts after the head.
constexpr size_t kBase = kXMInstrumentHeadSize;

void PutEnvelope(uint8_t* e, const TXMEnvelopeLayout& layout, const TEnvelope& envelope) {
  // All 12 points are written, used or not, so Points must hold that many.
  for (size_t i = 0; i < kXMEnvelopePoints; ++i) {
    // Layout offsets count from the instrument's start but e starts after the head: point 2 of the
    // volume envelope lands at 129 - 29 + 8 = 108.
    uint8_t* point = e + (layout.Points.Offset - kBase + i * kXMEnvelopePointSize);
    PutU16(point, static_cast<uint32_t>(envelope.Points[i].X));
    PutU16(point + 2, static_cast<uint32_t>(envelope.Points[i].Y));
  }
  PutField(e, layout.NumPoints, PointCount(envelope), kBase);
  PutField(e, layout.SustainPoint, static_cast<uint32_t>(envelope.SustainPoint), kBase);
  PutField(e, layout.LoopStart, static_cast<uint32_t>(envelope.LoopStart), kBase);
  PutField(e, layout.LoopEnd, static_cast<uint32_t>(envelope.LoopEnd), kBase);
  PutField(e, layout.Type, EnvelopeType(envelope), kBase);
}

}  // namespace

// Both envelopes are dereferenced untested, so the instrument must have them.
std::array<uint8_t, kXMInstrumentExtensionSize> EncodeInstrumentExtension(const TInstrument& instrument) {
  using namespace xm_instrument;
  std::array<uint8_t, kXMInstrumentExtensionSize> e{};
  uint8_t* p = e.data();
  PutField(p, kSampleHeaderSize, kXMSampleHeaderSize, kBase);
  std::copy(instrument.SampleMap.begin(), instrument.SampleMap.end(), p + (kSampleMap.Offset - kBase));
  PutEnvelope(p, kXMVolumeEnvelope, *instrument.VolumeEnvelope);
  PutEnvelope(p, kXMPanningEnvelope, *instrument.PanningEnvelope);
  PutField(p, kVibratoType, static_cast<uint32_t>(instrument.VibratoType), kBase);
  PutField(p, kVibratoSweep, static_cast<uint32_t>(instrument.VibratoSweep), kBase);
  PutField(p, kVibratoDepth, static_cast<uint32_t>(instrument.VibratoDepth), kBase);
  PutField(p, kVibratoRate, static_cast<uint32_t>(instrument.VibratoRate), kBase);
  PutField(p, kFadeout, static_cast<uint32_t>(instrument.Fadeout), kBase);
  return e;
}

std::array<uint8_t, kXMSampleHeaderSize> EncodeSampleHeader(const TSample* sample) {
  using namespace xm_sample;
  // The reserved byte stays 0 even if the sample was loaded from ADPCM, so the reader takes the
  // data as delta-coded. An empty slot's zero length tells it that no data follows for that slot.
  std::array<uint8_t, kXMSampleHeaderSize> h{};
  if (!sample) return h;
  uint32_t scale = SampleFrameBytes(*sample);
  uint8_t* p = h.data();
  // The file counts in bytes where the model counts in frames: 1000 frames of 16-bit stereo are
  // stored as 4000. The loop fields need the same scale, because the reader divides all three
  // alike.
  PutField(p, kLength, SampleFrames(*sample) * scale);
  PutField(p, kLoopStart, static_cast<uint32_t>(sample->LoopStart) * scale);
  PutField(p, kLoopLength, static_cast<uint32_t>(sample->LoopLength) * scale);
  PutField(p, kVolume, static_cast<uint32_t>(sample->Volume));
  // A negative value keeps its low byte, so -16 is stored as 0xF0 and the reader's signed cast
  // restores it; the relative note works the same way.
  PutField(p, kFinetune, static_cast<uint32_t>(sample->Finetune));
  PutField(p, kType, SampleType(*sample));
  PutField(p, kPanning, static_cast<uint32_t>(sample->Panning));
  PutField(p, kRelativeNote, static_cast<uint32_t>(sample->RelativeNote));
  PutTextField(p, kName, sample->Name);
  return h;
}
