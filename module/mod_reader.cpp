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
#include "module/cell_codes.h"
#include "module/mod_layout.h"
#include "module/mod_tags.h"
#include "module/module.h"
#include "module/module_formats.h"
#include "module/sample_decoders.h"

namespace {

constexpr size_t kTagOffset = 1080;
constexpr int kRows = 64;
constexpr int kMaxPatterns = 128;
constexpr uint8_t kStoredPairChannels = 4;
constexpr uint64_t kFourChannelPatternBytes = 64 * 4 * 4;

constexpr std::array<uint16_t, 60> kAmigaPeriods = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,  //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,  //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,  //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,  //
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};

// The note of the nearest period of the table, the higher of two as near;
// 0 for none.
constexpr int32_t SearchedNote(uint32_t period) {
  if (period == 0) return 0;
  for (size_t k = 0; k < kAmigaPeriods.size(); ++k) {
    if (period < kAmigaPeriods[k]) continue;
    const bool lowerIsNearer = k > 0 && kAmigaPeriods[k - 1] - period < period - kAmigaPeriods[k];
    return static_cast<int32_t>((lowerIsNearer ? k - 1 : k) + 1 + 24);
  }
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
bool ReadModSampleData(TByteReader& cursor, TSample& sample, uint32_t frames, TModLoops loops) {
  if (sample.Length == 0) return true;
  if (cursor.AtEnd()) {
    sample.Length = sample.LoopStart = sample.LoopLength = 0;
    sample.Loop = false;
    return true;
  }
  FixModLoop(sample);
  if (loops == TModLoops::Soundtracker && sample.Loop && sample.LoopStart > 0) {
    // The bytes before the loop are never heard.
    cursor.Seek(cursor.Position() + static_cast<uint64_t>(sample.LoopStart));
    sample.Length -= sample.LoopStart;
    sample.LoopStart = 0;
  }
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
std::array<uint8_t, 4> TagBytes(const TByteReader& file) {
  std::array<uint8_t, 4> tag{};
  for (size_t i = 0; i < tag.size(); ++i) tag[i] = file.U8(kTagOffset + i);
  return tag;
}

// Mod's Grave writes converted 669 modules of 8 channels with ProTracker's
// tag. Such a file has samples without finetune at full volume, restart 0,
// the size of 8 channels (an odd byte past it aside), and cells where a file
// of 4 would hold its first samples' bytes.
bool IsModsGraveFile(const TByteReader& file, const TModTag& tag, const TModHeader& header,
                     uint32_t orderCount, uint64_t sampleBytes) {
  if (tag.Family != TTrackerFamily::ProTracker || tag.Channels != 4 || header.RestartPosition != 0)
    return false;
  for (const TModSampleHeader& s : header.Samples)
    if (s.Finetune != 0 || (s.Length > 0 && s.Volume != kFullVolume)) return false;
  const uint64_t fourChannelPatterns = orderCount * kFourChannelPatternBytes;
  if ((file.Size() & ~uint64_t{1}) != tag.HeaderSize + 2 * fourChannelPatterns + sampleBytes) return false;
  // Sample bytes read as cells give many sample numbers of 32 and above.
  constexpr int kMaxMalformedCells = 16;
  const TByteReader cells = file.Range(tag.HeaderSize + fourChannelPatterns, kFourChannelPatternBytes);
  int malformed = 0;
  for (uint64_t i = 0; i < cells.Size(); i += 4) malformed += (cells.U8(i) & 0xE0) != 0 ? 1 : 0;
  return malformed <= kMaxMalformedCells;
}

// His Master's NoiseTracker stores a finetune as minus eighths of ProTracker's
// steps, in a byte.
int32_t HisMastersNoiseFinetuneToXM(uint8_t finetune) {
  return static_cast<int8_t>(-static_cast<int8_t>(static_cast<uint8_t>(finetune << 3)));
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

bool ReadModSamples(TByteReader& cursor, TXMModule& module, int sampleCount, const TDecodedSamples& decoded,
                    TModLoops loops) {
  for (int k = 1; k <= sampleCount; ++k)
    if (!ReadModSampleData(cursor, *module.Instrument(k)->Samples[0], decoded.FramesOf(0), loops))
      return false;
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
  // The players read the low nibble, a signed number of eighths of a semitone.
  const int32_t f = finetune & 0x0F;
  return f <= 7 ? f * 16 : (f - 16) * 16;
}

namespace {

// The header as the tag lays it out; Startrekker's order entries halved.
TModHeader DecodeTaggedHeader(const TByteReader& file, const TModTag& tag) {
  TModHeader header = DecodeModHeader(file.Range(0, tag.HeaderSize), tag.Channels > 0 ? 31 : 15);
  if (tag.PairedPatterns)
    for (uint8_t& entry : header.Orders) entry /= 2;
  return header;
}

// What the tag, the header and the file's size decide.
struct TModLayout {
  int Channels = 4;
  uint64_t Patterns = 0;
  uint64_t End = 0;  // of the sample data
  bool Fits = false;
};

// firstRules: as the first MOD reader read files, which took a 4-channel
// file whose size fits 8 channels for 8.
TModLayout LayOutMod(const TByteReader& file, const TModTag& tag, const TModHeader& header, bool firstRules) {
  TModLayout layout;
  const bool tagged = tag.Channels > 0;
  layout.Channels = tagged ? tag.Channels : 4;
  uint64_t sampleBytes = 0;
  for (const TModSampleHeader& s : header.Samples) sampleBytes += s.Length;
  const uint64_t size = file.Size();
  const uint32_t orderCount = CountOrders(header.Orders);
  const bool eight = firstRules
                         ? layout.Channels == 4 && tag.HeaderSize + orderCount * 2048ull + sampleBytes == size
                         : IsModsGraveFile(file, tag, header, orderCount, sampleBytes);
  if (eight) layout.Channels = 8;
  const uint64_t patternBytes = static_cast<uint64_t>(layout.Channels) * 256;
  // Below the header and samples the count is out of reach, never small.
  const uint64_t sizeCount = size >= tag.HeaderSize + sampleBytes
                                 ? (size - tag.HeaderSize - sampleBytes) / patternBytes
                                 : UINT64_MAX;
  layout.Patterns = orderCount;
  if (tagged && orderCount > 64 && sizeCount < orderCount &&
      tag.Family != TTrackerFamily::ProTrackerPast64Patterns)
    layout.Patterns = sizeCount;
  if (layout.Patterns > kMaxPatterns) layout.Patterns = kMaxPatterns;
  const uint64_t patternsEnd = tag.HeaderSize + layout.Patterns * patternBytes;
  layout.End = patternsEnd + sampleBytes;
  // A tag vouches for the layout: the file needs only to hold the patterns.
  // Without one, the exact size is the sign of a module, or a plausible
  // header and a file that reaches into its sample data.
  layout.Fits = tagged ? size >= patternsEnd
                       : size == layout.End || (size > patternsEnd && IsPlausibleFifteenSampleHeader(header));
  return layout;
}

// The tag as the first MOD reader knew the tags: the Digital Tracker tags,
// "CD61" and "FEST" came with the MOD family's relatives.
TModTag FirstModTag(const std::array<uint8_t, 4>& bytes) {
  const TModTag tag = FindModTag(bytes.data());
  const bool later = tag.Family == TTrackerFamily::DigitalTracker ||
                     std::memcmp(bytes.data(), "CD61", 4) == 0 || std::memcmp(bytes.data(), "FEST", 4) == 0;
  return later ? TModTag{} : tag;
}

bool IsPacked(const std::array<uint8_t, 4>& tag) {
  return tag[0] == 'P' && tag[1] == 'P';
}

}  // namespace

bool FirstModRulesTake(const TByteReader& file) {
  const std::array<uint8_t, 4> bytes = TagBytes(file);
  if (IsPacked(bytes)) return false;
  const TModTag tag = FirstModTag(bytes);
  return file.Size() == LayOutMod(file, tag, DecodeTaggedHeader(file, tag), true).End;
}

bool ModReaderTakes(const TByteReader& file) {
  const std::array<uint8_t, 4> bytes = TagBytes(file);
  if (IsPacked(bytes)) return false;
  const TModTag tag = FindModTag(bytes.data());
  return LayOutMod(file, tag, DecodeTaggedHeader(file, tag), false).Fits;
}

TProbeResult ProbeMOD(const TByteReader& file) {
  // A packed file carries its packer's mark where the tag would be.
  return IsPacked(TagBytes(file)) ? TProbeResult::NoMatch : TProbeResult::Match;
}

bool ReadMOD(TByteReader& cursor, TXMModule& module, const TLoadOptions& options, TLoadReport& report) {
  const std::array<uint8_t, 4> bytes = TagBytes(cursor);
  TModTag tag = FindModTag(bytes.data());
  // A file the first rules read as 15 samples, whose pattern bytes happen
  // to spell a tag that came later, is read as it was.
  if (tag.Channels > 0 && FirstModTag(bytes).Channels == 0 && FirstModRulesTake(cursor)) tag = TModTag{};
  const bool tagged = tag.Channels > 0;
  const int sampleCount = tagged ? 31 : 15;
  const TModHeader header = DecodeTaggedHeader(cursor, tag);
  const TModLayout layout = LayOutMod(cursor, tag, header, false);
  if (!layout.Fits) {
    if (tagged) report.Failure = TLoadFailure::CutShort;
    return false;
  }

  module.Name = header.Name;
  module.SongLength = header.SongLength;
  module.RestartPosition = header.RestartPosition > header.SongLength ? 0 : header.RestartPosition;
  std::copy(header.Orders.begin(), header.Orders.end(), module.Orders.begin());
  AddModInstruments(module, header);
  if (tag.Family == TTrackerFamily::HisMastersNoiseTracker)
    for (int k = 1; k <= sampleCount; ++k)
      module.Instrument(k)->Samples[0]->Finetune =
          HisMastersNoiseFinetuneToXM(header.Samples[static_cast<size_t>(k - 1)].Finetune);
  const TModLoops loops = tagged ? TModLoops::InWords : TModLoops::Soundtracker;
  if (loops == TModLoops::Soundtracker)
    for (int k = 1; k <= sampleCount; ++k)
      module.Instrument(k)->Samples[0]->LoopStart =
          static_cast<int32_t>(header.Samples[static_cast<size_t>(k - 1)].LoopStart / 2);

  cursor.Seek(tag.HeaderSize);
  std::vector<TStoredCell> cells;
  for (uint64_t p = 0; p < layout.Patterns; ++p) {
    if (tag.PairedPatterns)
      ReadModPatternPair(cursor, *module.Patterns[p], cells);
    else
      ReadModPattern(cursor, *module.Patterns[p], static_cast<uint8_t>(layout.Channels), cells);
  }
  if (!ReadModSamples(cursor, module, sampleCount, options.DecodedSamples, loops)) {
    report.Failure = TLoadFailure::OutOfMemory;
    return false;
  }
  NoteModEnd(cursor.Size(), layout.End, report);
  module.NumChannels = layout.Channels;
  module.LinearSlides = false;
  module.Tracker = tag.Family;
  return true;
}
