/*
 * Builds the fixed blocks of an XM file as byte arrays, ready to be written in file order. Every
 * array starts zeroed, so fields that are not set are stored as zero. SampleSlotCount ties the
 * instrument blocks together: it sets the sample count in the instrument head and decides whether
 * that head announces an extension. Offsets match those used by the decoders in
 * xm/xm_header_fields.cpp.
 */
#include "xm/xm_headers.h"

#include <algorithm>
#include <string>

#include "io/le.h"
#include "xm/sample_encoding.h"

namespace {

const std::string kSignature = "Extended Module: ";
const std::string kTracker = "FastTracker v2.00   ";
constexpr uint32_t kVersion = 0x0104;
// The size counts from its own field, not from the file start: 336 - 60 = 276.
constexpr uint32_t kHeaderSizeField = 276;  // offset 60 to the end of the order table
constexpr int kEnvelopePointsWritten = 12;

// Writes 12 points of 4 bytes, 48 in all, whatever NumPoints says. The volume points from offset
// 129 thus end right where the panning points begin, at 177.
void PutEnvelopePoints(uint8_t* p, const TEnvelope& envelope) {
  for (int i = 0; i < kEnvelopePointsWritten; ++i) {
    PutU16(p + i * 4, static_cast<uint32_t>(envelope.Points[static_cast<size_t>(i)].X));
    PutU16(p + i * 4 + 2, static_cast<uint32_t>(envelope.Points[static_cast<size_t>(i)].Y));
  }
}

// Capped so that the count never names a point PutEnvelopePoints did not write: 20 is stored as
// 12.
uint8_t PointCount(const TEnvelope& envelope) {
  return std::min<uint8_t>(static_cast<uint8_t>(envelope.NumPoints), kEnvelopePointsWritten);
}

uint8_t EnvelopeType(const TEnvelope& envelope) {
  return static_cast<uint8_t>((envelope.Enabled ? 0x01 : 0) | (envelope.SustainEnabled ? 0x02 : 0) |
                              (envelope.LoopEnabled ? 0x04 : 0));
}

// Ping-pong takes precedence over a plain loop, even when Loop is not set. A 16-bit stereo sample
// with a ping-pong loop gives 0x02 + 0x10 + 0x20 = 0x32.
uint8_t SampleType(const TSample& sample) {
  uint8_t loop = sample.PingPong ? 2 : sample.Loop ? 1 : 0;
  return static_cast<uint8_t>(loop | (sample.Bits == 16 ? 0x10 : 0) | (sample.Channels == 2 ? 0x20 : 0));
}

}  // namespace

// The pattern and instrument counts come from the caller and must equal the number of blocks that
// follow, as a reader relies on them to walk the file.
std::array<uint8_t, kXMFileHeaderSize> EncodeModuleHeader(const TXMModule& module, int patterns,
                                                          int instruments) {
  std::array<uint8_t, kXMFileHeaderSize> h{};
  uint8_t* p = h.data();
  PutText(p, kSignature, 17);
  PutText(p + 17, module.Name, 20);
  PutU8(p + 37, 0x1A);
  PutText(p + 38, kTracker, 20);
  PutU16(p + 58, kVersion);
  PutU32(p + 60, kHeaderSizeField);
  PutU16(p + 64, static_cast<uint32_t>(module.SongLength));
  PutU16(p + 66, static_cast<uint32_t>(module.RestartPosition));
  PutU16(p + 68, static_cast<uint32_t>(module.NumChannels));
  PutU16(p + 70, static_cast<uint32_t>(patterns));
  PutU16(p + 72, static_cast<uint32_t>(instruments));
  PutU16(p + 74, (module.LinearSlides ? 0x0001u : 0u) | (module.ExtendedFlag ? 0x1000u : 0u));
  PutU16(p + 76, module.Speed);
  PutU16(p + 78, module.Tempo);
  // The order table fills the rest of the header, bytes 80 to 335, so it must not exceed 256
  // entries.
  std::copy(module.Orders.begin(), module.Orders.end(), p + 80);
  return h;
}

// The row count is stored as it is, not less one as in the short header of older versions. The
// packed size has only 16 bits, so the caller must keep it within 65535.
std::array<uint8_t, kXMPatternHeaderSize> EncodePatternHeader(uint16_t rows, uint16_t packedSize) {
  std::array<uint8_t, kXMPatternHeaderSize> h{};
  PutU32(h.data(), kXMPatternHeaderSize);
  PutU8(h.data() + 4, 0);  // packing type
  PutU16(h.data() + 5, rows);
  PutU16(h.data() + 7, packedSize);
  return h;
}

// Gives the number of the highest filled slot, not how many are filled: with only slots 0 and 3 in
// use it returns 4. Counting the gaps keeps the slot numbers in SampleMap valid.
int SampleSlotCount(const TInstrument* instrument) {
  if (!instrument) return 0;
  for (int slot = TInstrument::kSampleSlots; slot > 0; --slot)
    if (instrument->Samples[static_cast<size_t>(slot - 1)]) return slot;
  return 0;
}

std::array<uint8_t, kXMInstrumentHeadSize> EncodeInstrumentHeader(const TInstrument* instrument) {
  std::array<uint8_t, kXMInstrumentHeadSize> h{};
  int samples = SampleSlotCount(instrument);
  // The size is 243 with samples and 29 without, so the extension must follow exactly when
  // SampleSlotCount is above 0. A null instrument gives a nameless 29-byte head.
  PutU32(h.data(), samples > 0 ? kXMInstrumentHeadSize + kXMInstrumentExtensionSize : kXMInstrumentHeadSize);
  if (instrument) PutText(h.data() + 4, instrument->Name, 21);  // the 22nd byte stays zero
  PutU8(h.data() + 26, 0);                                      // instrument type
  PutU16(h.data() + 27, static_cast<uint32_t>(samples));
  return h;
}

std::array<uint8_t, kXMInstrumentExtensionSize> EncodeInstrumentExtension(const TInstrument& instrument) {
  // Offsets below count from the start of the instrument block.
  std::array<uint8_t, kXMInstrumentExtensionSize> e{};
  // Maps an offset in the instrument block to this array, which starts at offset 29: at(33) is
  // byte 4. Smaller offsets would point before the array.
  auto at = [&e](size_t offset) { return e.data() + (offset - kXMInstrumentHeadSize); };
  const TEnvelope& volume = *instrument.VolumeEnvelope;
  const TEnvelope& panning = *instrument.PanningEnvelope;
  PutU32(at(29), kXMSampleHeaderSize);
  std::copy(instrument.SampleMap.begin(), instrument.SampleMap.end(), at(33));
  PutEnvelopePoints(at(129), volume);
  PutEnvelopePoints(at(177), panning);
  PutU8(at(225), PointCount(volume));
  PutU8(at(226), PointCount(panning));
  PutU8(at(227), static_cast<uint32_t>(volume.SustainPoint));
  PutU8(at(228), static_cast<uint32_t>(volume.LoopStart));
  PutU8(at(229), static_cast<uint32_t>(volume.LoopEnd));
  PutU8(at(230), static_cast<uint32_t>(panning.SustainPoint));
  PutU8(at(231), static_cast<uint32_t>(panning.LoopStart));
  PutU8(at(232), static_cast<uint32_t>(panning.LoopEnd));
  PutU8(at(233), EnvelopeType(volume));
  PutU8(at(234), EnvelopeType(panning));
  PutU8(at(235), static_cast<uint32_t>(instrument.VibratoType));
  PutU8(at(236), static_cast<uint32_t>(instrument.VibratoSweep));
  PutU8(at(237), static_cast<uint32_t>(instrument.VibratoDepth));
  PutU8(at(238), static_cast<uint32_t>(instrument.VibratoRate));
  PutU16(at(239), static_cast<uint32_t>(instrument.Fadeout));
  return e;
}

std::array<uint8_t, kXMSampleHeaderSize> EncodeSampleHeader(const TSample* sample) {
  std::array<uint8_t, kXMSampleHeaderSize> h{};
  // An empty slot below the highest filled one still needs its header, here 40 zero bytes with
  // length 0.
  if (!sample) return h;
  uint32_t scale = SampleFrameBytes(*sample);
  uint8_t* p = h.data();
  // Length and loop are held in frames but stored in bytes, so all three use the same scale: at 4
  // bytes a frame, a loop start of 100 is stored as 400.
  PutU32(p, SampleFrames(*sample) * scale);
  PutU32(p + 4, static_cast<uint32_t>(sample->LoopStart) * scale);
  PutU32(p + 8, static_cast<uint32_t>(sample->LoopLength) * scale);
  PutU8(p + 12, static_cast<uint32_t>(sample->Volume));
  // Negative values are stored as two's complement: -16 becomes 0xF0, which a signed read turns
  // back into -16.
  PutU8(p + 13, static_cast<uint32_t>(sample->Finetune));
  PutU8(p + 14, SampleType(*sample));
  PutU8(p + 15, static_cast<uint32_t>(sample->Panning));
  PutU8(p + 16, static_cast<uint32_t>(sample->RelativeNote));
  PutText(p + 18, sample->Name, 22);
  return h;
}
