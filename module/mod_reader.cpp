// Loading a MOD module. Field decoding comes first, the choices made on the
// decoded values after it.
#include "module/mod_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_reader.h"
#include "module/mod_layout.h"
#include "module/module.h"
#include "module/module_formats.h"
#include "module/sample_decoders.h"

namespace {

constexpr size_t kTaggedHeaderSize = 1084;
constexpr size_t kUntaggedHeaderSize = 600;
// Digital Tracker writes four more bytes after its tag.
constexpr size_t kDigitalTrackerHeaderSize = 1088;
constexpr size_t kTagOffset = 1080;
constexpr int kRows = 64;
constexpr int kMaxPatterns = 128;
constexpr uint8_t kStoredPairChannels = 4;

constexpr std::array<uint16_t, 60> kAmigaPeriods = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,  //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,  //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,  //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,  //
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};

// The note of the first period of the table that period reaches; 0 for none.
constexpr int32_t SearchedNote(uint32_t period) {
  if (period == 0) return 0;
  for (size_t k = 0; k < kAmigaPeriods.size(); ++k)
    if (period >= kAmigaPeriods[k]) return static_cast<int32_t>(k + 1 + 24);
  return 0;
}

// The note of every period a cell holds (12 bits), looked up once per cell
// instead of searched.
constexpr std::array<uint8_t, 4096> kPeriodNotes = [] {
  std::array<uint8_t, 4096> notes{};
  for (uint32_t period = 0; period < notes.size(); ++period)
    notes[period] = static_cast<uint8_t>(SearchedNote(period));
  return notes;
}();

int Digit(uint8_t byte) {
  return byte >= '0' && byte <= '9' ? byte - '0' : -1;
}

bool IsTag(const uint8_t* tag, const char* text) {
  return std::memcmp(tag, text, 4) == 0;
}

// --- decisions ---------------------------------------------------------

// 1 + the highest order entry that names a pattern (127 or less); 1 when
// none does.
uint32_t CountOrders(const std::array<uint8_t, 128>& orders) {
  uint32_t count = 1;
  for (uint8_t entry : orders)
    if (entry <= 127 && entry + 1u > count) count = entry + 1u;
  return count;
}

// An old 15-sample module carries no mark; beyond the exact size, only a
// header whose every field is in its range passes for one.
bool IsPlausibleFifteenSampleHeader(const TModHeader& header) {
  constexpr uint32_t kMaxLoopEndWords = 0xFFFF;
  for (const TModSampleHeader& s : header.Samples)
    if (s.Volume > 64 || (s.LoopStart + s.LoopLength) / 2 > kMaxLoopEndWords) return false;
  if (header.SongLength < 1 || header.SongLength > 128) return false;
  for (size_t i = 0; i < header.SongLength; ++i)
    if (header.Orders[i] >= 128) return false;
  return true;
}

void FixModLoop(TSample& sample) {
  if (sample.Length < sample.LoopStart) sample.LoopStart = sample.LoopLength = 0;
  if (sample.LoopStart + sample.LoopLength > sample.Length)
    sample.LoopLength = std::max(sample.Length - sample.LoopStart, 2);
  // A loop of one word is the Amiga's way of saying none.
  sample.Loop = sample.LoopLength > 2;
}

// frames: as many as the load's DecodedSamples asks for slot 0.
bool ReadModSampleData(TByteReader& cursor, TSample& sample, uint32_t frames) {
  if (sample.Length == 0) return true;
  if (cursor.AtEnd()) {
    sample.Length = sample.LoopStart = sample.LoopLength = 0;
    sample.Loop = false;
    return true;
  }
  FixModLoop(sample);
  uint32_t length = static_cast<uint32_t>(sample.Length);
  constexpr size_t kMarkSize = 5;
  TByteReader mark = cursor.ReadChunk(kMarkSize);
  if (mark.Size() == kMarkSize && std::memcmp(mark.Bytes(), "ADPCM", kMarkSize) == 0)
    return ReadAdpcmSample(cursor, sample, length, frames);
  // Back by what was read: a short test at the end must not step into the
  // bytes before this sample.
  cursor.Seek(cursor.Position() - mark.Size());
  return ReadSigned8Sample(cursor, sample, length, frames);
}

TStoredCell DecodeModCellBytes(const uint8_t* b) {
  return TStoredCell::From(MakeCell(PeriodToNote((b[0] & 0x0Fu) * 256u + b[1]), (b[0] & 0xF0) + (b[2] >> 4),
                                    0, b[2] & 0x0F, b[3]));
}

// A cell whose bytes may end early: the missing ones read as zero.
TStoredCell DecodeModCellRange(const TByteReader& b) {
  const uint8_t bytes[4] = {b.U8(0), b.U8(1), b.U8(2), b.U8(3)};
  return DecodeModCellBytes(bytes);
}

// count cells in flat order into cells.
void DecodeModCells(TByteReader& cursor, size_t count, std::vector<TStoredCell>& cells) {
  const TByteReader bytes = cursor.ReadChunk(static_cast<uint64_t>(count) * 4);
  const size_t whole = std::min<uint64_t>(bytes.Size() / 4, count);
  cells.resize(count);
  for (size_t i = 0; i < whole; ++i) cells[i] = DecodeModCellBytes(bytes.Bytes() + 4 * i);
  // A cell cut by the end of the file reads its missing bytes as zero.
  for (size_t i = whole; i < count; ++i) cells[i] = DecodeModCellRange(bytes.Range(4 * i, 4));
}

// cells: room for the decoded cells, kept from pattern to pattern.
void ReadModPattern(TByteReader& cursor, TPattern& pattern, uint8_t channels,
                    std::vector<TStoredCell>& cells) {
  pattern.Resize(kRows, channels);
  DecodeModCells(cursor, static_cast<size_t>(kRows) * channels, cells);
  pattern.HoldCells(cells);
}

// Startrekker's 8-channel pattern: two stored 4-channel patterns, the first
// holding channels 0-3, the second 4-7.
void ReadModPatternPair(TByteReader& cursor, TPattern& pattern, std::vector<TStoredCell>& cells) {
  constexpr size_t kHalf = static_cast<size_t>(kRows) * kStoredPairChannels;
  pattern.Resize(kRows, 2 * kStoredPairChannels);
  DecodeModCells(cursor, 2 * kHalf, cells);
  std::vector<TStoredCell> rows(2 * kHalf);
  for (size_t half = 0; half < 2; ++half)
    for (size_t row = 0; row < static_cast<size_t>(kRows); ++row)
      std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(half * kHalf + row * kStoredPairChannels),
                  kStoredPairChannels,
                  rows.begin() + static_cast<std::ptrdiff_t>(row * 2 * kStoredPairChannels +
                                                             half * kStoredPairChannels));
  pattern.HoldCells(rows);
}

// The channel tag; zeros where the file ends before it.
std::array<uint8_t, 4> ModTag(const TByteReader& file) {
  std::array<uint8_t, 4> tag{};
  for (size_t i = 0; i < tag.size(); ++i) tag[i] = file.U8(kTagOffset + i);
  return tag;
}

bool IsDigitalTrackerTag(const uint8_t* tag) {
  return IsTag(tag, "FA04") || IsTag(tag, "FA06") || IsTag(tag, "FA08");
}

// Startrekker stores its 8-channel patterns in pairs and each order entry
// as twice the pattern number.
bool IsPairedTag(const uint8_t* tag) {
  return IsTag(tag, "FLT8") || IsTag(tag, "EXO8");
}

}  // namespace

TModHeader DecodeModHeader(const TByteReader& f, int sampleCount) {
  TModHeader h;
  h.Name = GetTextField(f, mod_file::kName);
  for (int k = 0; k < sampleCount; ++k) {
    using namespace mod_sample;
    const TByteReader at = f.Range(ModSampleHeaderOffset(k), kModSampleHeaderSize);
    TModSampleHeader s;
    s.Name = GetTextField(at, kName);
    s.Length = GetField(at, kLength) * 2u;
    s.Finetune = static_cast<uint8_t>(GetField(at, kFinetune));
    s.Volume = static_cast<uint8_t>(GetField(at, kVolume));
    s.LoopStart = GetField(at, kLoopStart) * 2u;
    s.LoopLength = GetField(at, kLoopLength) * 2u;
    h.Samples.push_back(s);
  }
  const TByteReader song = f.Range(ModSongOffset(sampleCount), mod_song::kOrders.End());
  h.SongLength = static_cast<uint8_t>(GetField(song, mod_song::kSongLength));
  h.RestartPosition = static_cast<uint8_t>(GetField(song, mod_song::kRestartPosition));
  for (size_t i = 0; i < h.Orders.size(); ++i) h.Orders[i] = song.U8(mod_song::kOrders.Offset + i);
  return h;
}

TPatternNote DecodeModCell(const TByteReader& b) {
  return DecodeModCellRange(b).ToNote();
}

uint64_t AddModInstruments(TXMModule& module, const TModHeader& header) {
  uint64_t sampleBytes = 0;
  int number = 1;
  for (const TModSampleHeader& s : header.Samples) {
    auto instrument = std::make_unique<TInstrument>();
    instrument->Fadeout = 65536;
    auto sample = std::make_unique<TSample>();
    sample->Name = s.Name;
    sample->Length = static_cast<int32_t>(s.Length);
    sample->LoopStart = static_cast<int32_t>(s.LoopStart);
    sample->LoopLength = static_cast<int32_t>(s.LoopLength);
    sample->Finetune = ModFinetuneToXM(s.Finetune);
    sample->Volume = s.Volume;
    instrument->Samples[0] = std::move(sample);
    module.InstrumentSlot(number++) = std::move(instrument);
    sampleBytes += s.Length;
  }
  return sampleBytes;
}

bool ReadModSamples(TByteReader& cursor, TXMModule& module, int sampleCount, const TDecodedSamples& decoded) {
  for (int k = 1; k <= sampleCount; ++k)
    if (!ReadModSampleData(cursor, *module.Instrument(k)->Samples[0], decoded.FramesOf(0))) return false;
  return true;
}

void NoteModEnd(uint64_t size, uint64_t end, TLoadReport& report) {
  if (size < end) report.CutShort = true;
  if (size > end) report.BytesAfterEnd = size - end;
}

int32_t PeriodToNote(uint32_t period) {
  return period < kPeriodNotes.size() ? kPeriodNotes[period] : SearchedNote(period);
}

int32_t ModFinetuneToXM(uint8_t finetune) {
  int32_t f = finetune > 15 ? 15 : finetune;
  return f <= 7 ? f * 16 : (f - 16) * 16;
}

int ModTagChannels(const uint8_t* t) {
  auto is = [t](const char* text) { return IsTag(t, text); };
  if (is("M.K.") || is("M!K!") || is("M&K!") || is("N.T.") || is("FEST")) return 4;
  if (is("OCTA") || is("OKTA") || is("CD81") || is("WOW!")) return 8;
  if (is("CD61")) return 6;
  if (IsDigitalTrackerTag(t)) return t[3] - '0';
  const int d0 = Digit(t[0]), d1 = Digit(t[1]), d2 = Digit(t[2]), d3 = Digit(t[3]);
  auto in1to8 = [](int d) { return d >= 1 && d <= 8 ? d : 0; };
  if (t[0] == 'T' && t[1] == 'D' && t[2] == 'Z' && d3 >= 0) return d3;
  if (t[0] == 'F' && t[1] == 'L' && t[2] == 'T' && d3 >= 0) return in1to8(d3);
  if (t[0] == 'E' && t[1] == 'X' && t[2] == 'O' && d3 >= 0) return in1to8(d3);
  if (d0 >= 0 && t[1] == 'C' && t[2] == 'H' && t[3] == 'N') return d0;
  if (d0 >= 0 && d1 >= 0 && t[2] == 'C' && (t[3] == 'N' || t[3] == 'H')) return 10 * d0 + d1;
  if (t[0] == 'E' && t[1] == 'X' && d2 >= 0 && d3 >= 0) return 10 * d2 + d3;
  return 0;
}

namespace {

// How the MOD reader lays out a file: what its tag and size decide.
struct TModLayout {
  std::array<uint8_t, 4> Tag{};
  int Channels = 4;
  bool Tagged = false;
  bool Paired = false;
  bool Doubled = false;
  int SampleCount = 15;
  size_t HeaderSize = kUntaggedHeaderSize;
  uint64_t SampleBytes = 0;
  uint64_t Patterns = 0;
  uint64_t End = 0;
  bool Fits = false;
};

uint64_t SumSampleBytes(const TModHeader& header) {
  uint64_t sum = 0;
  for (const TModSampleHeader& s : header.Samples) sum += s.Length;
  return sum;
}

// tagChannels: the channels the tag names (0 for none), by whichever rules.
TModLayout DecideModLayout(const TByteReader& file, const std::array<uint8_t, 4>& tag, int tagChannels,
                           TModHeader& header) {
  TModLayout layout;
  layout.Tag = tag;
  layout.Tagged = tagChannels > 0;
  layout.Channels = layout.Tagged ? tagChannels : 4;
  layout.Paired = layout.Tagged && IsPairedTag(tag.data());
  layout.SampleCount = layout.Tagged ? 31 : 15;
  layout.HeaderSize = !layout.Tagged                    ? kUntaggedHeaderSize
                      : IsDigitalTrackerTag(tag.data()) ? kDigitalTrackerHeaderSize
                                                        : kTaggedHeaderSize;
  header = DecodeModHeader(file.Range(0, layout.HeaderSize), layout.SampleCount);
  if (layout.Paired)
    for (uint8_t& entry : header.Orders) entry /= 2;
  layout.SampleBytes = SumSampleBytes(header);
  const uint64_t size = file.Size();
  const uint32_t orderCount = CountOrders(header.Orders);
  if (layout.Channels == 4 && layout.HeaderSize + orderCount * 2048ull + layout.SampleBytes == size) {
    layout.Channels = 8;
    layout.Doubled = true;
  }
  const uint64_t patternBytes = static_cast<uint64_t>(layout.Channels) * 256;
  // Below the header and samples the count is out of reach, never small.
  const uint64_t sizeCount = size >= layout.HeaderSize + layout.SampleBytes
                                 ? (size - layout.HeaderSize - layout.SampleBytes) / patternBytes
                                 : UINT64_MAX;
  layout.Patterns = orderCount;
  if (layout.Tagged && orderCount > 64 && sizeCount < orderCount && !IsTag(tag.data(), "M!K!"))
    layout.Patterns = sizeCount;
  if (layout.Patterns > kMaxPatterns) layout.Patterns = kMaxPatterns;
  const uint64_t patternsEnd = layout.HeaderSize + layout.Patterns * patternBytes;
  layout.End = patternsEnd + layout.SampleBytes;
  // A tag vouches for the layout: the file needs only to hold the patterns.
  // Without one, the exact size is the sign of a module, or a plausible
  // header and a file that reaches into its sample data.
  layout.Fits = layout.Tagged
                    ? size >= patternsEnd
                    : size == layout.End || (size > patternsEnd && IsPlausibleFifteenSampleHeader(header));
  return layout;
}

// The tags the first MOD reader knew; the others came with the relatives
// of the MOD family.
int FirstTagChannels(const uint8_t* tag) {
  if (IsDigitalTrackerTag(tag) || IsTag(tag, "CD61") || IsTag(tag, "FEST")) return 0;
  return ModTagChannels(tag);
}

bool IsPacked(const std::array<uint8_t, 4>& tag) {
  return tag[0] == 'P' && tag[1] == 'P';
}

}  // namespace

bool FirstModRulesTake(const TByteReader& file) {
  const std::array<uint8_t, 4> tag = ModTag(file);
  if (IsPacked(tag)) return false;
  TModHeader header;
  const TModLayout layout = DecideModLayout(file, tag, FirstTagChannels(tag.data()), header);
  return file.Size() == layout.End;
}

bool ModReaderTakes(const TByteReader& file) {
  const std::array<uint8_t, 4> tag = ModTag(file);
  if (IsPacked(tag)) return false;
  TModHeader header;
  return DecideModLayout(file, tag, ModTagChannels(tag.data()), header).Fits;
}

TProbeResult ProbeMOD(const TByteReader& file) {
  // A packed file carries its packer's mark where the tag would be.
  return IsPacked(ModTag(file)) ? TProbeResult::NoMatch : TProbeResult::Match;
}

bool ReadMOD(TByteReader& cursor, TXMModule& module, const TLoadOptions& options, TLoadReport& report) {
  const std::array<uint8_t, 4> tag = ModTag(cursor);
  TModHeader header;
  TModLayout layout = DecideModLayout(cursor, tag, ModTagChannels(tag.data()), header);
  // A file the first rules read as 15 samples, whose pattern bytes happen
  // to spell a tag that came later, is read as it was.
  if (FirstTagChannels(tag.data()) == 0 && layout.Tagged) {
    TModHeader first;
    const TModLayout untagged = DecideModLayout(cursor, tag, 0, first);
    if (cursor.Size() == untagged.End) {
      layout = untagged;
      header = first;
    }
  }
  const uint64_t size = cursor.Size();
  if (!layout.Fits) {
    if (layout.Tagged) report.Failure = TLoadFailure::CutShort;
    return false;
  }
  module.Name = header.Name;
  module.SongLength = header.SongLength;
  module.RestartPosition = header.RestartPosition > header.SongLength ? 0 : header.RestartPosition;
  std::copy(header.Orders.begin(), header.Orders.end(), module.Orders.begin());
  AddModInstruments(module, header);
  module.ModChannelsDoubled = layout.Doubled;

  cursor.Seek(layout.HeaderSize);
  std::vector<TStoredCell> cells;
  for (uint64_t p = 0; p < layout.Patterns; ++p) {
    if (layout.Paired)
      ReadModPatternPair(cursor, *module.Patterns[p], cells);
    else
      ReadModPattern(cursor, *module.Patterns[p], static_cast<uint8_t>(layout.Channels), cells);
  }
  if (!ReadModSamples(cursor, module, layout.SampleCount, options.DecodedSamples)) {
    report.Failure = TLoadFailure::OutOfMemory;
    return false;
  }
  NoteModEnd(size, layout.End, report);
  module.NumChannels = layout.Channels;
  module.LinearSlides = false;
  module.FromMod = true;
  if (layout.Tagged) module.ModTag.assign(reinterpret_cast<const char*>(tag.data()), 4);
  return true;
}
