#include "dmi/dmi_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dmi/dmi_pitch.h"
#include "io/le.h"
#include "io/stream.h"
#include "module/module.h"
#include "platform/platform.h"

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

// The frame of a sample as one value: a stereo frame is its mix; frames
// past the values held are 0.
int64_t MonoValue(const int32_t* values, size_t held, bool stereo, size_t f) {
  if (!stereo) return f < held ? values[f] : 0;
  if (2 * f >= held) return 0;
  return (static_cast<int64_t>(values[2 * f]) + (2 * f + 1 < held ? values[2 * f + 1] : 0)) / 2;
}

// The sample halved as often as asked: each frame the mean of two, a last
// odd one kept alone; frames past the values held are 0. An output frame
// depends on its own 2^halvings frames alone, so the frames are halved a
// chunk of whole such blocks at a time, not as one copy of the sample.
void EncodeHalvedFrames(const TSample& sample, int32_t halvings, uint8_t* out, size_t frames) {
  const int32_t* values = sample.Data.data();
  const size_t held = sample.Data.size();
  const bool stereo = sample.Channels == 2;
  const size_t length = static_cast<size_t>(std::max(sample.Length, 0));
  const size_t block = size_t{1} << std::min(halvings, 31);
  constexpr size_t kChunkFrames = 4096;
  const size_t chunk = std::max(block, kChunkFrames / block * block);
  std::vector<int64_t> mono(std::min(chunk, length));
  size_t done = 0;  // output frames written
  for (size_t base = 0; base < length && done < frames; base += chunk) {
    size_t n = std::min(chunk, length - base);
    const size_t heldFrames = stereo ? held / 2 : held;
    int32_t i = 0;
    if (base + n <= heldFrames && n % 2 == 0 && !stereo) {
      // The first halving read straight from the values.
      const int32_t* in = values + base;
      for (size_t f = 0; f < n / 2; ++f) mono[f] = (static_cast<int64_t>(in[2 * f]) + in[2 * f + 1]) / 2;
      n /= 2;
      i = 1;
    } else if (base + n <= heldFrames && !stereo) {
      for (size_t f = 0; f < n; ++f) mono[f] = values[base + f];
    } else if (base + n <= heldFrames) {
      const int32_t* pair = values + 2 * base;
      for (size_t f = 0; f < n; ++f) mono[f] = (static_cast<int64_t>(pair[2 * f]) + pair[2 * f + 1]) / 2;
    } else {
      for (size_t f = 0; f < n; ++f) mono[f] = MonoValue(values, held, stereo, base + f);
    }
    for (; i < halvings; ++i) {
      for (size_t f = 0; f < n / 2; ++f) mono[f] = (mono[2 * f] + mono[2 * f + 1]) / 2;
      if (n % 2 != 0) mono[n / 2] = mono[n - 1];
      n = (n + 1) / 2;
    }
    for (size_t f = 0; f < n && done < frames; ++f) out[done++] = ValueByte(mono[f]);
  }
}

}  // namespace

int32_t ShiftedRate(int32_t rate, int32_t octaves) {
  if (octaves <= 0) return rate;
  if (octaves >= 31) return 0;
  // To the nearest, halves up.
  return static_cast<int32_t>((static_cast<int64_t>(rate) + (int64_t{1} << (octaves - 1))) >> octaves);
}

int32_t HalvingsToFit(int32_t frames) {
  int32_t halvings = 0;
  for (int64_t n = frames; n > kMaxField; n = (n + 1) / 2) ++halvings;
  return halvings;
}

TDMIWriteHeader MakeDMIHeader(const TSample& sample, TDMIShape shape) {
  TDMIWriteHeader header;
  int64_t frames = std::max(sample.Length, 0);
  int64_t loopStart = std::max(sample.LoopStart, 0);
  int64_t loopEnd = loopStart + std::max(sample.LoopLength, 0);
  for (int32_t i = 0; i < shape.Halvings; ++i) {
    frames = (frames + 1) / 2;
    loopStart /= 2;
    loopEnd /= 2;
  }
  header.LengthCut = frames > kMaxField;
  header.Length = static_cast<uint16_t>(std::min<int64_t>(frames, kMaxField));

  int32_t rate = ShiftedRate(PitchToRate(sample.RelativeNote, sample.Finetune), shape.Halvings + shape.Shift);
  header.RateCut = rate > kMaxField;
  header.Rate = static_cast<uint16_t>(std::clamp(rate, 0, kMaxField));

  // A loop is kept within what the fields hold: one starting past the end
  // is dropped, one running past it ends there.
  const int32_t start = static_cast<int32_t>(std::min<int64_t>(loopStart, kMaxField));
  if (sample.Loop && start < kMaxField) {
    header.LoopStart = static_cast<uint16_t>(start);
    header.LoopLength = static_cast<uint16_t>(std::clamp<int64_t>(loopEnd - loopStart, 0, kMaxField - start));
  }
  return header;
}

std::vector<uint8_t> DMIFileBytes(const TSample& sample, TDMIShape shape) {
  TDMIHeader header = MakeDMIHeader(sample, shape);
  std::vector<uint8_t> bytes;
  bytes.reserve(kDMIHeaderSize + header.Length);
  platform::PrepareForWriting(bytes.data(), kDMIHeaderSize + header.Length);
  bytes.resize(kDMIHeaderSize + header.Length, 0);
  EncodeDMIHeader(header, bytes.data());
  if (shape.Halvings > 0)
    EncodeHalvedFrames(sample, shape.Halvings, bytes.data() + kDMIHeaderSize, header.Length);
  else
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
