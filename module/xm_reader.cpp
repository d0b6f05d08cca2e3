// Reading an XM module: header decoding lives in xm_header_fields, the
// choices made on the decoded values live here.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_reader.h"
#include "module/file_extent.h"
#include "module/module.h"
#include "module/module_formats.h"
#include "module/pattern_packing.h"
#include "module/sample_decoders.h"
#include "module/xm_header_fields.h"

namespace {

constexpr uint32_t kMaxSampleBytes = 1u << 30;
constexpr uint8_t kAdpcmMark = 0xAD;
// OpenMPT's extension fields: a four-byte id and a 16-bit size.
constexpr size_t kFieldHeadSize = 6;

// --- decisions on decoded fields ---------------------------------------

// The ids of libopenmpt's mix plugin chunks: "CHFX", "FX00".."FX99",
// "F100".."F255", and BeRoTracker's "MODU".
bool IsPluginChunkId(const std::string& id) {
  auto digit = [&id](size_t i) { return id[i] >= '0' && id[i] <= '9'; };
  if (id == "CHFX" || id == "MODU") return true;
  return id.size() == 4 && id[0] == 'F' && (id[1] == 'X' || digit(1)) && digit(2) && digit(3);
}

// An extension field id: four bytes of printable ASCII letters and signs.
bool IsFieldId(const std::string& id) {
  if (id.size() != 4) return false;
  uint32_t code = 0;
  for (size_t i = 0; i < 4; ++i) code |= static_cast<uint32_t>(static_cast<uint8_t>(id[i])) << (8 * i);
  return (code & 0x80808080u) == 0 && (code & 0x60606060u) != 0;
}

uint16_t GetWord(const TByteReader& bytes, TField field, size_t base = 0) {
  return static_cast<uint16_t>(GetField(bytes, field, base));
}
uint8_t GetByte(const TByteReader& bytes, TField field, size_t base = 0) {
  return static_cast<uint8_t>(GetField(bytes, field, base));
}

bool IsXMHeader(const TByteReader& header) {
  using namespace xm_file;
  return GetTextField(header, kId) == kIdText && GetField(header, kChannels) <= 255 &&
         GetField(header, kInstruments) <= 255;
}

void ApplyFileHeader(const TByteReader& header, TXMModule& module) {
  using namespace xm_file;
  module.Name = GetTextField(header, kName);
  module.SongLength = GetWord(header, kSongLength);
  module.RestartPosition = GetWord(header, kRestartPosition);
  module.NumChannels = GetWord(header, kChannels);
  const uint32_t flags = GetField(header, kFlags);
  module.LinearSlides = (flags & xm_flags::kLinearSlides) != 0;
  module.ExtendedFlag = (flags & xm_flags::kExtended) != 0;
  // Only the low byte is meaningful; testing it, not the word, for zero keeps
  // a word like 0x0100 from giving a tempo of 0.
  uint8_t speed = static_cast<uint8_t>(GetField(header, kSpeed) & 0xFF);
  uint8_t tempo = static_cast<uint8_t>(GetField(header, kTempo) & 0xFF);
  module.Speed = speed != 0 ? speed : 6;
  module.Tempo = tempo != 0 ? tempo : 125;
  for (size_t i = 0; i < module.Orders.size(); ++i) module.Orders[i] = header.U8(kOrders.Offset + i);
}

// The extension's bytes start after the instrument's head.
constexpr size_t kExtensionBase = kXMInstrumentHeadSize;

void ApplyEnvelope(const TByteReader& extension, const TXMEnvelopeLayout& layout, TEnvelope& envelope) {
  for (size_t i = 0; i < kXMEnvelopePoints; ++i) {
    const size_t at = layout.Points.Offset - kExtensionBase + i * kXMEnvelopePointSize;
    envelope.Points[i].X = extension.U16(at);
    envelope.Points[i].Y = extension.U8(at + 2);  // the low byte of the y word
  }
  // Trackers that kept 8-bit positions wrapped them past 255: make them rise.
  for (size_t i = 1; i < kXMEnvelopePoints; ++i) {
    int32_t previous = envelope.Points[i - 1].X;
    int32_t& x = envelope.Points[i].X;
    if (x < previous) {
      x = (x & 0xFF) + (previous & 0xFF00);
      if (x < previous) x += 256;
    }
  }
  const uint8_t numPoints = GetByte(extension, layout.NumPoints, kExtensionBase);
  const uint8_t sustainPoint = GetByte(extension, layout.SustainPoint, kExtensionBase);
  const uint8_t loopStart = GetByte(extension, layout.LoopStart, kExtensionBase);
  const uint8_t loopEnd = GetByte(extension, layout.LoopEnd, kExtensionBase);
  const uint8_t type = GetByte(extension, layout.Type, kExtensionBase);
  envelope.NumPoints = numPoints;
  envelope.SustainPoint = sustainPoint;
  envelope.LoopStart = loopStart;
  envelope.LoopEnd = loopEnd;
  envelope.Enabled = (type & xm_envelope_type::kEnabled) != 0 && numPoints != 0;
  envelope.SustainEnabled = (type & xm_envelope_type::kSustain) != 0 && sustainPoint <= 12;
  envelope.LoopEnabled = (type & xm_envelope_type::kLoop) != 0 && loopStart < loopEnd;
}

// extension: the bytes after the instrument's head.
void ApplyInstrumentExtension(const TByteReader& extension, TInstrument& instrument) {
  using namespace xm_instrument;
  for (size_t i = 0; i < instrument.SampleMap.size(); ++i)
    instrument.SampleMap[i] = extension.U8(kSampleMap.Offset - kExtensionBase + i);
  ApplyEnvelope(extension, kXMVolumeEnvelope, *instrument.VolumeEnvelope);
  ApplyEnvelope(extension, kXMPanningEnvelope, *instrument.PanningEnvelope);
  instrument.VibratoType = GetByte(extension, kVibratoType, kExtensionBase);
  instrument.VibratoSweep = GetByte(extension, kVibratoSweep, kExtensionBase);
  instrument.VibratoDepth = GetByte(extension, kVibratoDepth, kExtensionBase);
  instrument.VibratoRate = GetByte(extension, kVibratoRate, kExtensionBase);
  instrument.Fadeout = GetWord(extension, kFadeout, kExtensionBase);
}

// The loop tests on the header's byte values, unsigned and exact.
void TestSampleLoop(TXMSampleHeader& header) {
  if (header.LoopStart >= header.Length) header.Type &= static_cast<uint8_t>(~xm_sample_type::kLoopBits);
  if (static_cast<uint64_t>(header.LoopStart) + header.LoopLength > header.Length)
    header.LoopLength = header.Length > header.LoopStart ? header.Length - header.LoopStart : 0;
  if (header.LoopLength == 0) header.Type &= static_cast<uint8_t>(~xm_sample_type::kLoopBits);
}

void ApplySampleHeader(const TXMSampleHeader& header, TSample& sample) {
  sample.Name = header.Name;
  sample.Length = static_cast<int32_t>(header.Length);
  sample.LoopStart = static_cast<int32_t>(header.LoopStart);
  sample.LoopLength = static_cast<int32_t>(header.LoopLength);
  sample.Volume = header.Volume;
  sample.Finetune = header.Finetune;
  sample.RelativeNote = header.RelativeNote;
  sample.Panning = header.Panning;
  sample.Bits = (header.Type & xm_sample_type::k16Bit) != 0 ? 16 : 8;
  sample.Channels = (header.Type & xm_sample_type::kStereo) != 0 ? 2 : 1;
  sample.Adpcm = header.Reserved == kAdpcmMark &&
                 (header.Type & (xm_sample_type::k16Bit | xm_sample_type::kStereo)) == 0;
  sample.Loop = (header.Type & xm_sample_type::kLoopBits) != 0;
  sample.PingPong = (header.Type & xm_sample_type::kPingPongLoop) != 0;
}

void DropLoop(TSample& sample) {
  sample.Loop = false;
  sample.PingPong = false;
}

// --- the load ----------------------------------------------------------

// A sample's data extent in bytes, as its header gives it after the loop
// tests; kept unsigned until the data is read.
struct TSampleExtent {
  uint32_t Length = 0;
  uint32_t LoopStart = 0;
  uint32_t LoopLength = 0;
};

// The samples of one instrument whose data is still to be read: the stored
// slots, then the bytes of samples past the last slot, which are skipped.
struct TPendingSamples {
  std::vector<TSampleExtent> Stored;
  uint64_t SkippedBytes = 0;
};

// A pattern past the held-cell budget, until the bytes it reads are kept.
struct TPackedPattern {
  uint32_t Number = 0;
  uint64_t Start = 0;               // of its first cell in the file
  uint64_t End = 0;                 // after its last cell
  std::vector<uint32_t> RowStarts;  // from Start
};

// A header cut short by the end of the file ends the reading of headers:
// what was read in full stays, the cut piece and everything after it stay
// as the clear left them, and the load goes on to its end.
class TXMReader {
 public:
  TXMReader(TXMModule& module, const TLoadOptions& options, TByteReader& cursor, const TByteReader& header)
      : Module(module),
        Options(options),
        Cursor(cursor),
        Version(GetWord(header, xm_file::kVersion)),
        PatternCount(GetWord(header, xm_file::kPatterns)),
        InstrumentCount(GetWord(header, xm_file::kInstruments)) {}

  bool ReadPatterns();
  bool ReadInstruments();
  bool ReadOldSampleData();
  void ReadTextChunks();
  // Where the module ends, after its data and the chunks trackers append:
  // cut short, or followed by bytes nothing accounts for.
  void ReportEnd(TLoadReport& report) const;

 private:
  bool ReadInstrument(int number);
  bool ReadSampleData(int number, const TPendingSamples& pending);
  bool ReadSample(TSample& sample, const TSampleExtent& extent, uint32_t frames);
  void ReadCells(uint32_t number, TPattern& pattern, uint32_t rows, uint64_t end);
  void KeepPackedCells();

  TXMModule& Module;
  const TLoadOptions& Options;
  TByteReader& Cursor;
  uint16_t Version;
  uint16_t PatternCount;
  uint16_t InstrumentCount;
  // Instruments whose headers were read; fewer than the count after a cut.
  int InstrumentsRead = 0;
  bool Cut = false;
  // Where the sample data ends, and how much further it really ends: ADPCM
  // data holds 16 + half its declared length, but the reader moves on by
  // the declared length.
  uint64_t DataEnd = 0;
  int64_t AdpcmShift = 0;
  // Instruments 1..255 of files whose sample data follows the patterns.
  std::array<TPendingSamples, TXMModule::kInstrumentSlots + 1> Pending;
  // The cells of the pattern being read, before its pattern holds them,
  // and where each of its rows begins.
  std::vector<TStoredCell> Cells;
  std::vector<uint32_t> RowStarts;
  // Bytes of the cells held by patterns whose cells ran past their data.
  size_t HeldPastData = 0;
  std::vector<TPackedPattern> Packed;
};

bool TXMReader::ReadPatterns() {
  const size_t headerSize = XMPatternHeaderSize(Version);
  for (uint32_t p = 0; p < PatternCount && !Cut; ++p) {
    const uint64_t start = Cursor.Position();
    TByteReader bytes = Cursor.ReadChunk(headerSize);
    if (bytes.Size() < headerSize) {
      Cut = true;
      break;
    }
    TXMPatternHeader header = DecodeXMPatternHeader(bytes, Version);
    // The players skip a header by its own length field; a field shorter
    // than the fields read is not taken.
    const uint64_t length = GetField(bytes, xm_pattern::kHeaderLength);
    if (length > headerSize) {
      if (start + length > Cursor.Size()) {
        Cut = true;
        break;
      }
      Cursor.Seek(start + length);
    }
    uint64_t end = Cursor.Position() + header.PackedSize;
    if (p < TXMModule::kPatternSlots) {
      TPattern& pattern = *Module.Patterns[p];
      uint8_t channels = static_cast<uint8_t>(Module.NumChannels);
      pattern.Clear();
      if (header.PackedSize != 0 && header.Rows != 0 && header.Rows <= kXMMaxPatternRows) {
        pattern.Resize(static_cast<int32_t>(header.Rows), channels);
        ReadCells(p, pattern, header.Rows, end);
      } else {
        // No cells are read, so none are stored: the rows read as empty.
        pattern.Rows = static_cast<int32_t>(header.Rows);
        pattern.Channels = channels;
      }
    }
    Cursor.Seek(end);
  }
  KeepPackedCells();
  return true;
}

// Cells that stay within their pattern's packed data cost at most a cell
// per file byte over the whole load. Cells that run on past it may be read
// by every pattern from the same bytes: past a budget of them, a pattern
// reads its cells from those bytes instead of holding them.
void TXMReader::ReadCells(uint32_t number, TPattern& pattern, uint32_t rows, uint64_t end) {
  const uint64_t start = Cursor.Position();
  const uint8_t channels = pattern.Channels;
  Cells.clear();
  RowStarts.clear();
  // Past the end of the file every cell reads as empty, and the pattern
  // holds nothing past its last written cell.
  for (uint32_t r = 0; r < rows && !Cursor.AtEnd(); ++r) {
    // A pattern's cells span at most 6 bytes each: 32 bits hold the offset.
    RowStarts.push_back(static_cast<uint32_t>(Cursor.Position() - start));
    for (uint8_t c = 0; c < channels && !Cursor.AtEnd(); ++c) Cells.push_back(UnpackCell(Cursor));
  }
  const uint64_t after = Cursor.Position();
  if (after > end) {
    const size_t bytes = Cells.size() * sizeof(TStoredCell);
    if (HeldPastData + bytes > Options.HeldCellBudget) {
      Packed.push_back({number, start, after, std::move(RowStarts)});
      return;
    }
    HeldPastData += bytes;
  }
  pattern.HoldCells(Cells);
}

// One copy of the bytes the packed patterns read, owned by the module.
void TXMReader::KeepPackedCells() {
  if (Packed.empty()) return;
  // Patterns are read in file order; their cells may end anywhere after.
  const uint64_t first = Packed.front().Start;
  uint64_t last = 0;
  for (const TPackedPattern& pattern : Packed) last = std::max(last, pattern.End);
  last = std::min(last, Cursor.Size());
  const uint8_t* bytes = Cursor.Bytes();
  Module.PackedCells.assign(bytes + first, bytes + last);
  const std::span<const uint8_t> kept = Module.PackedCells;
  for (TPackedPattern& pattern : Packed)
    Module.Patterns[pattern.Number]->ReadFromPacked(kept.subspan(pattern.Start - first),
                                                    std::move(pattern.RowStarts));
  std::vector<TPackedPattern>().swap(Packed);
}

bool TXMReader::ReadInstruments() {
  for (int number = 1; number <= InstrumentCount && !Cut; ++number)
    if (!ReadInstrument(number)) return false;
  return true;
}

bool TXMReader::ReadInstrument(int number) {
  const uint64_t start = Cursor.Position();
  TByteReader head = Cursor.ReadChunk(kXMInstrumentHeadSize);
  if (head.Size() < kXMInstrumentHeadSize) {
    Cut = true;
    return true;
  }
  TXMInstrumentHead header = DecodeXMInstrumentHead(head);
  std::unique_ptr<TInstrument>& slot = Module.InstrumentSlot(number);
  if (!slot) slot = std::make_unique<TInstrument>();
  TInstrument& instrument = *slot;
  instrument.Clear();
  instrument.Name = header.Name;
  if (header.Samples == 0) {
    Cursor.Seek(start + header.HeaderSize);
    InstrumentsRead = number;
    return true;
  }

  TByteReader extension = Cursor.ReadChunk(kXMInstrumentExtensionSize);
  if (extension.Size() < kXMInstrumentExtensionSize) {
    slot.reset();
    Cut = true;
    return true;
  }
  ApplyInstrumentExtension(extension, instrument);
  Cursor.Seek(start + header.HeaderSize);

  TPendingSamples pending;
  InstrumentsRead = number;
  for (uint32_t j = 0; j < header.Samples; ++j) {
    TByteReader bytes = Cursor.ReadChunk(kXMSampleHeaderSize);
    if (bytes.Size() < kXMSampleHeaderSize) {
      // The samples before it stay; their data, if any, is past the end.
      Cut = true;
      break;
    }
    TXMSampleHeader sampleHeader = DecodeXMSampleHeader(bytes);
    TestSampleLoop(sampleHeader);
    if (j >= TInstrument::kSampleSlots) {
      pending.SkippedBytes += sampleHeader.Length;
      continue;
    }
    std::unique_ptr<TSample>& sample = instrument.Samples[j];
    if (!sample) sample = std::make_unique<TSample>();
    sample->Clear();
    ApplySampleHeader(sampleHeader, *sample);
    pending.Stored.push_back({sampleHeader.Length, sampleHeader.LoopStart, sampleHeader.LoopLength});
  }
  if (Version > kXMVersionOldSampleData) return ReadSampleData(number, pending);
  Pending[static_cast<size_t>(number)] = std::move(pending);
  return true;
}

bool TXMReader::ReadSampleData(int number, const TPendingSamples& pending) {
  TInstrument& instrument = *Module.Instrument(number);
  for (size_t j = 0; j < pending.Stored.size(); ++j) {
    const TSampleExtent& extent = pending.Stored[j];
    // The declared length alone decides where the next sample's data starts.
    uint64_t end = Cursor.Position() + extent.Length;
    if (instrument.Samples[j]->Adpcm)
      AdpcmShift += int64_t{16} + (int64_t{extent.Length} + 1) / 2 - int64_t{extent.Length};
    if (!ReadSample(*instrument.Samples[j], extent, Options.DecodedSamples.FramesOf(j))) return false;
    Cursor.Seek(end);
  }
  Cursor.Skip(pending.SkippedBytes);
  return true;
}

bool TXMReader::ReadSample(TSample& sample, const TSampleExtent& extent, uint32_t frames) {
  if (Cursor.AtEnd()) {
    // No byte of it is in the file.
    sample.Length = sample.LoopStart = sample.LoopLength = 0;
    DropLoop(sample);
    return true;
  }
  uint32_t length = extent.Length;
  uint32_t loopStart = extent.LoopStart;
  uint32_t loopLength = extent.LoopLength;
  uint64_t limit = std::min<uint64_t>(kMaxSampleBytes, Cursor.BytesLeft() + kMaxBytesPastEnd);
  if (length > limit) {
    length = static_cast<uint32_t>(limit);
    if (length < loopStart) {
      loopStart = 0;
      DropLoop(sample);
    }
  }
  if (length > 0) {
    bool ok = true;
    if (sample.Adpcm) {
      ok = ReadAdpcmSample(Cursor, sample, length, frames);
    } else if (sample.Bits == 16) {
      ok = ReadDelta16Sample(Cursor, sample, length, frames);
      length /= 2;
      loopStart /= 2;
      loopLength /= 2;
    } else {
      ok = ReadDelta8Sample(Cursor, sample, length, frames);
    }
    if (!ok) return false;
    if (sample.Channels == 2) {
      length /= 2;
      loopStart /= 2;
      loopLength /= 2;
    }
  }
  sample.Length = static_cast<int32_t>(length);
  sample.LoopStart = static_cast<int32_t>(loopStart);
  sample.LoopLength = static_cast<int32_t>(loopLength);
  return true;
}

bool TXMReader::ReadOldSampleData() {
  for (int number = 1; number <= InstrumentsRead; ++number)
    if (!ReadSampleData(number, Pending[static_cast<size_t>(number)])) return false;
  return true;
}

// The song message: one or more "text" chunks, the last one read wins.
void TXMReader::ReadTextChunks() {
  DataEnd = Cursor.Position();
  while (Cursor.Position() + kXMChunkHeadSize < Cursor.Size()) {
    const uint64_t start = Cursor.Position();
    TByteReader chunk = Cursor.ReadChunk(kXMChunkHeadSize);
    if (GetTextField(chunk, xm_chunk::kId) != xm_chunk::kTextId) {
      Cursor.Seek(start);
      return;
    }
    uint32_t length = GetField(chunk, xm_chunk::kLength);
    Module.Comment.clear();
    // A length that is negative as a signed number holds no bytes.
    uint64_t wanted = static_cast<int32_t>(length) > 0 ? length : 0;
    TByteReader text = Cursor.ReadChunk(wanted);
    for (uint64_t i = 0; i < text.Size(); ++i) {
      Module.Comment.push_back(static_cast<char>(text.U8(i)));
      if (text.U8(i) == 13) Module.Comment.push_back(10);
    }
    Cursor.Seek(start + kXMChunkHeadSize + length);
    if (text.Size() < wanted) return;
  }
}

std::string PeekId(const TByteReader& at) {
  return at.Range(at.Position(), 4).Text(0, 4);
}

bool AtChunk(const TByteReader& at, const char* id) {
  return at.BytesLeft() >= 4 && PeekId(at) == id;
}

// The blocks that trackers append after the song message and libopenmpt
// reads, in the order it looks for them, from at on. Nothing of them is
// converted; they only tell where the module ends.
void SkipTrackerChunks(TByteReader& at, uint16_t instruments) {
  auto chunkLength = [&at] { return GetField(at.Range(at.Position(), kXMChunkHeadSize), xm_chunk::kLength); };
  for (const char* id : {xm_chunk::kTextId, "MIDI", "PNAM", "CNAM"})
    if (AtChunk(at, id)) at.Skip(kXMChunkHeadSize + chunkLength());
  // Mix plugin chunks of a known id, each with its length.
  while (at.BytesLeft() > kXMChunkHeadSize && IsPluginChunkId(PeekId(at)))
    at.Skip(kXMChunkHeadSize + chunkLength());
  // Instrument extensions: fields of an id and a 16-bit size, the size
  // repeated for every instrument of the file.
  if (instruments > 0 && AtChunk(at, "XTPM")) {
    at.Skip(4);
    while (at.BytesLeft() >= kFieldHeadSize && IsFieldId(PeekId(at)) && PeekId(at) != "STPM")
      at.Skip(kFieldHeadSize + uint64_t{at.U16(at.Position() + 4)} * instruments);
  }
  // Song extensions: fields of an id and a 16-bit size.
  if (AtChunk(at, "STPM")) {
    at.Skip(4);
    while (at.BytesLeft() >= kFieldHeadSize && IsFieldId(PeekId(at)))
      at.Skip(kFieldHeadSize + at.U16(at.Position() + 4));
  }
}

void TXMReader::ReportEnd(TLoadReport& report) const {
  if (Cut) {
    report.CutShort = true;
    return;
  }
  TByteReader rest = Cursor;
  // The song message was looked for where the reader's data ends; the end
  // of the file is told from where the stored data really ends.
  if (AdpcmShift != 0) rest.Seek(static_cast<uint64_t>(static_cast<int64_t>(DataEnd) + AdpcmShift));
  if (rest.Position() <= rest.Size()) SkipTrackerChunks(rest, InstrumentCount);
  report.CutShort = rest.Position() > rest.Size();
  if (!report.CutShort) report.BytesAfterEnd = rest.BytesLeft();
}

}  // namespace

TProbeResult ProbeXM(const TByteReader& file) {
  if (file.Size() < kXMFileHeaderSize) {
    if (GetTextField(file, xm_file::kId) == xm_file::kIdText) return TProbeResult::CutShort;
    // Bytes that cannot begin an XM leave the file to the other rows.
    const std::string id = xm_file::kIdText;
    for (uint64_t i = 0; i < file.Size() && i < id.size(); ++i)
      if (file.U8(i) != static_cast<uint8_t>(id[i])) return TProbeResult::NoMatch;
    return TProbeResult::TooShort;
  }
  return IsXMHeader(file) ? TProbeResult::Match : TProbeResult::NoMatch;
}

bool ReadXM(TByteReader& file, TXMModule& module, const TLoadOptions& options, TLoadReport& report) {
  const TByteReader header = file.ReadChunk(kXMFileHeaderSize);
  ApplyFileHeader(header, module);
  file.Seek(xm_file::kHeaderSize.Offset + static_cast<uint64_t>(GetField(header, xm_file::kHeaderSize)));

  TXMReader reader(module, options, file, header);
  bool ok;
  if (GetWord(header, xm_file::kVersion) > kXMVersionOldSampleData)
    ok = reader.ReadPatterns() && reader.ReadInstruments();
  else
    ok = reader.ReadInstruments() && reader.ReadPatterns() && reader.ReadOldSampleData();
  // Headers cut short no longer fail the load: only values that could not
  // be given do.
  if (!ok) {
    report.Failure = TLoadFailure::OutOfMemory;
    return false;
  }
  reader.ReadTextChunks();
  reader.ReportEnd(report);
  return true;
}
