#include "dmi/dmi_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dmi/dmi_pitch.h"
#include "io/le.h"
#include "io/stream.h"
#include "xm/module.h"

namespace {

constexpr int32_t kMaxField = 65535;

// A value of the store, 0 where the store holds none.
int64_t ValueAt(const TSample& sample, int64_t index) {
  if (index < 0 || static_cast<uint64_t>(index) >= sample.Data.size()) return 0;
  return sample.Data[static_cast<size_t>(index)];
}

// One frame as a signed 8-bit DMI value; a stereo frame is its mix.
uint8_t FrameByte(const TSample& sample, int64_t frame) {
  int64_t v = sample.Channels == 2 ? (ValueAt(sample, 2 * frame) + ValueAt(sample, 2 * frame + 1)) / 2
                                   : ValueAt(sample, frame);
  int64_t byte = std::clamp<int64_t>(v / 256, -128, 127);
  return static_cast<uint8_t>(static_cast<int8_t>(byte));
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
  std::vector<uint8_t> bytes(kDMIHeaderSize + header.Length, 0);
  EncodeDMIHeader(header, bytes.data());
  for (int64_t i = 0; i < header.Length; ++i)
    bytes[kDMIHeaderSize + static_cast<size_t>(i)] = FrameByte(sample, i);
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
