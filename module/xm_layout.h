// The fixed headers of an XM file, declared once: each field's offset and
// width. The reader decodes and the writer encodes through these same
// descriptions, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/field_layout.h"

// The file header, up to and with the order table.
namespace xm_file {
constexpr TField kId{0, 17};
constexpr const char* kIdText = "Extended Module: ";
constexpr TField kName{17, 20};
constexpr TField kEndOfText{37, 1};
constexpr TField kTracker{38, 20};
constexpr TField kVersion{58, 2};
constexpr TField kHeaderSize{60, 4};  // counted from this field's offset
constexpr TField kSongLength{64, 2};
constexpr TField kRestartPosition{66, 2};
constexpr TField kChannels{68, 2};
constexpr TField kPatterns{70, 2};
constexpr TField kInstruments{72, 2};
constexpr TField kFlags{74, 2};
constexpr TField kSpeed{76, 2};
constexpr TField kTempo{78, 2};
constexpr TField kOrders{80, 256};
}  // namespace xm_file

// Bits of the file header's flags field.
namespace xm_flags {
constexpr uint16_t kLinearSlides = 0x0001;
constexpr uint16_t kExtended = 0x1000;
}  // namespace xm_flags

// FastTracker 2 holds at most this many rows in a pattern; the cells of a
// longer one are not read.
constexpr uint32_t kXMMaxPatternRows = 256;

// The pattern header; files of version 0x0102 and below keep a one-byte row
// count (less one) and so a header one byte shorter.
namespace xm_pattern {
constexpr TField kHeaderLength{0, 4};
constexpr TField kPackingType{4, 1};
constexpr TField kRows{5, 2};
constexpr TField kPackedSize{7, 2};
constexpr TField kShortRows{5, 1};
constexpr TField kShortPackedSize{6, 2};
}  // namespace xm_pattern

// The instrument header: the head every instrument has, then the extension
// of an instrument with samples. Offsets count from the instrument's start.
namespace xm_instrument {
constexpr TField kHeaderSize{0, 4};
constexpr TField kName{4, 22};
constexpr TField kType{26, 1};
constexpr TField kSamples{27, 2};
constexpr TField kSampleHeaderSize{29, 4};
constexpr TField kSampleMap{33, 96};
constexpr TField kVibratoType{235, 1};
constexpr TField kVibratoSweep{236, 1};
constexpr TField kVibratoDepth{237, 1};
constexpr TField kVibratoRate{238, 1};
constexpr TField kFadeout{239, 2};
constexpr TField kReserved{241, 2};
}  // namespace xm_instrument

// An envelope of the instrument extension: 12 points of two words each
// (x, then y), and its single-byte settings.
struct TXMEnvelopeLayout {
  TField Points;
  TField NumPoints;
  TField SustainPoint;
  TField LoopStart;
  TField LoopEnd;
  TField Type;
};
constexpr size_t kXMEnvelopePoints = 12;
constexpr size_t kXMEnvelopePointSize = 4;
constexpr TXMEnvelopeLayout kXMVolumeEnvelope{{129, 48}, {225, 1}, {227, 1}, {228, 1}, {229, 1}, {233, 1}};
constexpr TXMEnvelopeLayout kXMPanningEnvelope{{177, 48}, {226, 1}, {230, 1}, {231, 1}, {232, 1}, {234, 1}};

// Bits of an envelope's type field.
namespace xm_envelope_type {
constexpr uint8_t kEnabled = 0x01;
constexpr uint8_t kSustain = 0x02;
constexpr uint8_t kLoop = 0x04;
}  // namespace xm_envelope_type

namespace xm_sample {
constexpr TField kLength{0, 4};
constexpr TField kLoopStart{4, 4};
constexpr TField kLoopLength{8, 4};
constexpr TField kVolume{12, 1};
constexpr TField kFinetune{13, 1};
constexpr TField kType{14, 1};
constexpr TField kPanning{15, 1};
constexpr TField kRelativeNote{16, 1};
constexpr TField kReserved{17, 1};
constexpr TField kName{18, 22};
}  // namespace xm_sample

// Bits of a sample header's type field: the loop kind in the low two bits.
namespace xm_sample_type {
constexpr uint8_t kLoopBits = 0x03;
constexpr uint8_t kForwardLoop = 0x01;
constexpr uint8_t kPingPongLoop = 0x02;
constexpr uint8_t k16Bit = 0x10;
constexpr uint8_t kStereo = 0x20;
}  // namespace xm_sample_type

// The head of an extension chunk after the module's data: a four-byte id
// ("text" holds the song message), then the length of what follows.
namespace xm_chunk {
constexpr TField kId{0, 4};
constexpr TField kLength{4, 4};
constexpr const char* kTextId = "text";
}  // namespace xm_chunk
constexpr size_t kXMChunkHeadSize = xm_chunk::kLength.End();

// Sizes of the fixed blocks, shared by the writer and the reader.
constexpr size_t kXMFileHeaderSize = xm_file::kOrders.End();
constexpr size_t kXMPatternHeaderSize = xm_pattern::kPackedSize.End();
constexpr size_t kXMInstrumentHeadSize = xm_instrument::kSamples.End();
constexpr size_t kXMInstrumentExtensionSize = xm_instrument::kReserved.End() - kXMInstrumentHeadSize;
constexpr size_t kXMSampleHeaderSize = xm_sample::kName.End();
static_assert(kXMFileHeaderSize == 336 && kXMPatternHeaderSize == 9 && kXMInstrumentHeadSize == 29 &&
              kXMInstrumentExtensionSize == 214 && kXMSampleHeaderSize == 40);
