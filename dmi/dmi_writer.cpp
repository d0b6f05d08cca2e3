#include "dmi/dmi_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dmi/dmi_pitch.h"
#include "io/le.h"
#include "io/stream.h"
#include "platform/platform.h"
#include "module/module.h"

namespace {

constexpr int32_t kMaxField = static_cast<int32_t>(kDMIMaxFrames);

// A value as a signed 8-bit DMI value.
uint8_t ValueByte(int64_t value) {
  return static_cast<uint8_t>(static_cast<int8_t>(std::clamp<int64_t>(value / 256, -128, 127)));
}

// The first frames of a sample as DMI bytes; a stereo frame is its mix, and
// frames past the values the sample holds are 0.
void EncodeFrames(const TSample& sample, uint8_t* out, size_t frames) {
  const int32_t* values = sample.Data.data();
  const size_t held = sample.Data.size();
  if (sample.Channels == 2) {
    const size_t whole = std::min(frames, held / 2);
    for (size_t f = 0; f < whole; ++f)
      out[f] = ValueByte((static_cast<int64_t>(values[2 * f]) + values[2 * f + 1]) / 2);
    // A last frame of which only the left value is held mixes with 0.
    if (whole < frames && 2 * whole < held)
      out[whole] = ValueByte(static_cast<int64_t>(values[2 * whole]) / 2);
    return;
  }
  const size_t whole = std::min(frames, held);
  for (size_t f = 0; f < whole; ++f)
    out[f] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(values[f] / 256, -128, 127)));
}

}  // namespace

TDMIWriteHeader MakeDMIHeader(const TSample& sample) {
  TDMIWriteHeader header;
  int32_t frames = std::max(sample.Length, 0);
  header.LengthCut = frames > kMaxField;
  header.Length = static_cast<uint16_t>(std::min(frames, kMaxField));

  int32_t rate = PitchToRate(sample.RelativeNote, sample.Finetune);
  header.RateCut = rate > kMaxField;
  header.Rate = static_cast<uint16_t>(std::clamp(rate, 0, kMaxField));

  // A loop is kept within what the fields hold: one starting past the end
  // is dropped, one running past it ends there.
  int32_t start = std::max(sample.LoopStart, 0);
  if (sample.Loop && start < kMaxField) {
    header.LoopStart = static_cast<uint16_t>(start);
    header.LoopLength = static_cast<uint16_t>(std::clamp(sample.LoopLength, 0, kMaxField - start));
  }
  return header;
}

std::vector<uint8_t> DMIFileBytes(const TSample& sample) {
  TDMIHeader header = MakeDMIHeader(sample);
  std::vector<uint8_t> bytes;
  bytes.reserve(kDMIHeaderSize + header.Length);
  platform::PrepareForWriting(bytes.data(), kDMIHeaderSize + header.Length);
  bytes.resize(kDMIHeaderSize + header.Length, 0);
  EncodeDMIHeader(header, bytes.data());
  EncodeFrames(sample, bytes.data() + kDMIHeaderSize, header.Length);
  return bytes;
}

bool WriteDMIToStream(TStream& stream, const TSample& sample) {
  std::vector<uint8_t> bytes = DMIFileBytes(sample);
  uint32_t size = static_cast<uint32_t>(bytes.size());
  return stream.Write(bytes.data(), size) == size;
}

bool WriteDMI(const TSample& sample, const std::string& fileName) {
  TFileStream stream(fileName, TFileStream::TMode::CreateForWriting);
  if (!WriteDMIToStream(stream, sample)) return false;
  return stream.Commit();
}
