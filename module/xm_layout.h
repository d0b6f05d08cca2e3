// The fixed headers of an XM file, declared once: each field's offset and
// width. The reader decodes and the writer encodes through these same
// descriptions, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/byte_reader.h"
#include "io/le.h"

// A field of a header; Width in bytes (a number field is 1, 2 or 4 wide).
struct TXMField {
  size_t Offset;
  size_t Width;
  constexpr size_t End() const { return Offset + Width; }
};

// The file header, up to and with the order table.
namespace xm_file {
constexpr TXMField kId{0, 17};
constexpr const char* kIdText = "Extended Module: ";
constexpr TXMField kName{17, 20};
constexpr TXMField kEndOfText{37, 1};
constexpr TXMField kTracker{38, 20};
constexpr TXMField kVersion{58, 2};
constexpr TXMField kHeaderSize{60, 4};  // counted from this field's offset
constexpr TXMField kSongLength{64, 2};
constexpr TXMField kRestartPosition{66, 2};
constexpr TXMField kChannels{68, 2};
constexpr TXMField kPatterns{70, 2};
constexpr TXMField kInstruments{72, 2};
constexpr TXMField kFlags{74, 2};
constexpr TXMField kSpeed{76, 2};
constexpr TXMField kTempo{78, 2};
constexpr TXMField kOrders{80, 256};
}  // namespace xm_file

// The pattern header; files of version 0x0102 and below keep a one-byte row
// count (less one) and so a header one byte shorter.
namespace xm_pattern {
constexpr TXMField kHeaderLength{0, 4};
constexpr TXMField kPackingType{4, 1};
constexpr TXMField kRows{5, 2};
constexpr TXMField kPackedSize{7, 2};
constexpr TXMField kShortRows{5, 1};
constexpr TXMField kShortPackedSize{6, 2};
}  // namespace xm_pattern

// The instrument header: the head every instrument has, then the extension
// of an instrument with samples. Offsets count from the instrument's start.
namespace xm_instrument {
constexpr TXMField kHeaderSize{0, 4};
constexpr TXMField kName{4, 22};
constexpr TXMField kType{26, 1};
constexpr TXMField kSamples{27, 2};
constexpr TXMField kSampleHeaderSize{29, 4};
constexpr TXMField kSampleMap{33, 96};
constexpr TXMField kVibratoType{235, 1};
constexpr TXMField kVibratoSweep{236, 1};
constexpr TXMField kVibratoDepth{237, 1};
constexpr TXMField kVibratoRate{238, 1};
constexpr TXMField kFadeout{239, 2};
constexpr TXMField kReserved{241, 2};
}  // namespace xm_instrument

// An envelope of the instrument extension: 12 points of two words each
// (x, then y), and its single-byte settings.
struct TXMEnvelopeLayout {
  TXMField Points;
  TXMField NumPoints;
  TXMField SustainPoint;
  TXMField LoopStart;
  TXMField LoopEnd;
  TXMField Type;
};
constexpr size_t kXMEnvelopePoints = 12;
constexpr size_t kXMEnvelopePointSize = 4;
constexpr TXMEnvelopeLayout kXMVolumeEnvelope{{129, 48}, {225, 1}, {227, 1}, {228, 1}, {229, 1}, {233, 1}};
constexpr TXMEnvelopeLayout kXMPanningEnvelope{{177, 48}, {226, 1}, {230, 1}, {231, 1}, {232, 1}, {234, 1}};

namespace xm_sample {
constexpr TXMField kLength{0, 4};
constexpr TXMField kLoopStart{4, 4};
constexpr TXMField kLoopLength{8, 4};
constexpr TXMField kVolume{12, 1};
constexpr TXMField kFinetune{13, 1};
constexpr TXMField kType{14, 1};
constexpr TXMField kPanning{15, 1};
constexpr TXMField kRelativeNote{16, 1};
constexpr TXMField kReserved{17, 1};
constexpr TXMField kName{18, 22};
}  // namespace xm_sample

// Sizes of the fixed blocks, shared by the writer and the reader.
constexpr size_t kXMFileHeaderSize = xm_file::kOrders.End();
constexpr size_t kXMPatternHeaderSize = xm_pattern::kPackedSize.End();
constexpr size_t kXMInstrumentHeadSize = xm_instrument::kSamples.End();
constexpr size_t kXMInstrumentExtensionSize = xm_instrument::kReserved.End() - kXMInstrumentHeadSize;
constexpr size_t kXMSampleHeaderSize = xm_sample::kName.End();
static_assert(kXMFileHeaderSize == 336 && kXMPatternHeaderSize == 9 && kXMInstrumentHeadSize == 29 &&
              kXMInstrumentExtensionSize == 214 && kXMSampleHeaderSize == 40);

// A number field of a header read from bytes that start where the header
// starts (shifted back by base when they start later).
inline uint32_t GetXMField(const TByteReader& bytes, TXMField field, size_t base = 0) {
  const uint64_t at = field.Offset - base;
  if (field.Width == 1) return bytes.U8(at);
  if (field.Width == 2) return bytes.U16(at);
  return bytes.U32(at);
}
inline std::string GetXMText(const TByteReader& bytes, TXMField field) {
  return bytes.Text(field.Offset, field.Width);
}

// Writes a number field into a header block that starts at base; wide
// values are cut to the field's low bytes.
inline void PutXMField(uint8_t* block, TXMField field, uint32_t value, size_t base = 0) {
  uint8_t* p = block + (field.Offset - base);
  if (field.Width == 1)
    PutU8(p, value);
  else if (field.Width == 2)
    PutU16(p, value);
  else
    PutU32(p, value);
}
// At most the field's width of text; the rest of the field is left as is.
inline void PutXMText(uint8_t* block, TXMField field, const std::string& text) {
  PutText(block + field.Offset, text, field.Width);
}
