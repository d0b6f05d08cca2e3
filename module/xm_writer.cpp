// Saving a module as an XM file. Every write is checked: a save that did not
// land completely is never reported as done.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "io/le.h"
#include "io/stream.h"
#include "module/module.h"
#include "module/pattern_packing.h"
#include "module/sample_encoding.h"
#include "module/xm_headers.h"

namespace {

constexpr uint32_t kMaxWord = 0xFFFF;
// Frames encoded per write, so that a long sample needs no buffer of its size.
constexpr uint32_t kEncodeFrames = 32768;

// Writes go out in blocks of kBlockBytes: a module of many small fields
// costs a few writes, not one per field. A failed write fails every later
// Put and the Flush.
class TCheckedWriter {
 public:
  explicit TCheckedWriter(TStream& stream) : Stream(stream) { Block.reserve(kBlockBytes); }

  bool Put(const uint8_t* data, size_t size) {
    if (Failed) return false;
    if (Block.size() + size > kBlockBytes) {
      if (!Flush()) return false;
      if (size >= kBlockBytes) return Send(data, size);
    }
    Block.insert(Block.end(), data, data + size);
    return true;
  }
  template <size_t N>
  bool Put(const std::array<uint8_t, N>& block) {
    return Put(block.data(), N);
  }
  bool Put(const std::vector<uint8_t>& bytes) { return Put(bytes.data(), bytes.size()); }

  // Sends what is held; true when every write so far landed whole.
  bool Flush() {
    if (Failed) return false;
    bool sent = Send(Block.data(), Block.size());
    Block.clear();
    return sent;
  }

 private:
  static constexpr size_t kBlockBytes = 65536;

  bool Send(const uint8_t* data, size_t size) {
    if (size == 0) return true;
    if (size > UINT32_MAX || Stream.Write(data, static_cast<uint32_t>(size)) != size) Failed = true;
    return !Failed;
  }

  TStream& Stream;
  std::vector<uint8_t> Block;
  bool Failed = false;
};

// A pattern whose rows or packed size do not fit their 16-bit fields cannot
// be written without every reader losing its place: the save fails instead.
bool WritePattern(TCheckedWriter& out, const TPattern& pattern, std::vector<uint8_t>& buffer) {
  if (pattern.Rows > static_cast<int32_t>(kMaxWord)) return false;
  size_t packed = PackPattern(pattern, buffer);
  if (packed > kMaxWord) return false;
  uint16_t rows = static_cast<uint16_t>(pattern.Rows > 0 ? pattern.Rows : 0);
  return out.Put(EncodePatternHeader(rows, static_cast<uint16_t>(packed))) && out.Put(buffer.data(), packed);
}

bool WriteChannelBlock(TCheckedWriter& out, const TSample& sample, int channel) {
  uint32_t frames = SampleFrames(sample);
  int32_t previous = 0;
  std::vector<uint8_t> encoded;
  for (uint32_t first = 0; first < frames; first += kEncodeFrames) {
    encoded.clear();
    EncodeSampleDeltas(sample, channel, first, std::min(kEncodeFrames, frames - first), previous, encoded);
    if (!out.Put(encoded)) return false;
  }
  return true;
}

bool WriteSampleData(TCheckedWriter& out, const TSample& sample) {
  if (!HasDataLayout(sample)) return true;  // header only: there is no layout for it
  if (!WriteChannelBlock(out, sample, 0)) return false;
  return sample.Channels != 2 || WriteChannelBlock(out, sample, 1);
}

// The header's byte length must fit its 32-bit field, or the data would not
// match it.
bool FitsLengthField(const TSample& sample) {
  return static_cast<uint64_t>(SampleFrames(sample)) * SampleFrameBytes(sample) <= UINT32_MAX;
}

bool WriteInstrument(TCheckedWriter& out, const TInstrument* instrument) {
  int samples = SampleSlotCount(instrument);
  if (!out.Put(EncodeInstrumentHeader(instrument))) return false;
  if (samples == 0) return true;
  if (!out.Put(EncodeInstrumentExtension(*instrument))) return false;
  for (int slot = 0; slot < samples; ++slot) {
    const TSample* sample = instrument->Samples[static_cast<size_t>(slot)].get();
    if (sample && !FitsLengthField(*sample)) return false;
    if (!out.Put(EncodeSampleHeader(sample))) return false;
  }
  for (int slot = 0; slot < samples; ++slot) {
    const TSample* sample = instrument->Samples[static_cast<size_t>(slot)].get();
    if (sample && !WriteSampleData(out, *sample)) return false;
  }
  return true;
}

bool WriteComment(TCheckedWriter& out, const std::string& comment) {
  std::vector<uint8_t> text;
  text.reserve(comment.size());
  for (char c : comment)
    if (c != '\n') text.push_back(static_cast<uint8_t>(c));
  if (text.size() > UINT32_MAX) return false;
  std::array<uint8_t, kXMChunkHeadSize> head{};
  PutTextField(head.data(), xm_chunk::kId, xm_chunk::kTextId);
  PutField(head.data(), xm_chunk::kLength, static_cast<uint32_t>(text.size()));
  return out.Put(head) && out.Put(text);
}

}  // namespace

int TXMModule::CountPatterns() const {
  for (int slot = kPatternSlots; slot > 0; --slot)
    if (Patterns[static_cast<size_t>(slot - 1)]->Rows >= 1) return slot;
  return 0;
}

int TXMModule::CountInstruments() const {
  for (int number = kInstrumentSlots; number > 0; --number)
    if (Instrument(number)) return number;
  return 0;
}

bool TXMModule::SaveToStream(TStream& stream) const {
  stream.Clear();
  TCheckedWriter out(stream);
  int patterns = CountPatterns();
  int instruments = CountInstruments();
  if (!out.Put(EncodeModuleHeader(*this, patterns, instruments))) return false;
  std::vector<uint8_t> packed;
  for (int slot = 0; slot < patterns; ++slot)
    if (!WritePattern(out, *Patterns[static_cast<size_t>(slot)], packed)) return false;
  for (int number = 1; number <= instruments; ++number)
    if (!WriteInstrument(out, Instrument(number))) return false;
  return (Comment.empty() || WriteComment(out, Comment)) && out.Flush();
}

bool TXMModule::SaveToFile(const std::string& fileName) const {
  platform::FileError error;
  return SaveToFile(fileName, error);
}

bool TXMModule::SaveToFile(const std::string& fileName, platform::FileError& error) const {
  // Nothing lands under the name unless the whole module was written.
  TFileStream file(fileName, TFileStream::TMode::CreateForWriting);
  bool saved = file.IsOpen() && SaveToStream(file) && file.Commit();
  error = file.Error();
  return saved;
}
