/*
 * Builds XM files byte by byte in memory, loads them through TXMModule and checks what the module
 * then holds. Most tests follow one path: a header from HeaderOnly, then pattern, instrument and
 * sample pieces appended in file order, then Load and comparisons. That order depends on the
 * version: 0x0104 has patterns first and sample data behind its instrument, while 0x0102 and
 * 0x0103 have instruments first and the data of every sample last. A marker note or instrument
 * placed behind a piece often shows that the reader moved on by the right number of bytes. Later
 * groups cover cut files, limits on decoding and memory, and cells left packed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backward/as_played.h"
#include "backward/backward.h"
#include "base/console.h"
#include "dmm/dmm_song.h"
#include "io/stream.h"
#include "module/module.h"
#include "tests/support/load_probe.h"
#include "tests/support/scratch.h"
#include "tests/support/xm_builder.h"

namespace {

// The module is returned after a failed load too, so a test can look at the state the failure left
// behind.
std::unique_ptr<TXMModule> Load(const TBytes& bytes, bool expected = true) {
  auto module = std::make_unique<TXMModule>();
  EXPECT_EQ(module->LoadFromMemory(bytes.Data.data(), bytes.Size()), expected);
  return module;
}

// The counts in the fields are written as given, with nothing behind the header: a caller that
// declares patterns or instruments has to append them itself.
TBytes HeaderOnly(const TXMHeaderFields& fields) {
  TBytes out;
  AppendXMHeader(out, fields);
  return out;
}

// A module of one instrument whose single sample has the given header and
// data, behind one empty pattern.
TBytes OneSample(const TXMSampleFields& sample, const std::vector<uint8_t>& data, uint16_t version = 0x0104) {
  TXMHeaderFields h;
  // No pattern block is appended, so the sample data follows the sample header directly. That is
  // where both the old and the new layout expect it, which lets one builder serve every version.
  h.Version = version;
  h.Instruments = 1;
  TBytes out;
  AppendXMHeader(out, h);
  AppendXMInstrument(out, "inst", 1);
  AppendXMSampleHeader(out, sample);
  out.Raw(data);
  return out;
}

// The first vector is taken by value, so the caller's copy stays as it was, and calls can be
// nested to join more than two parts.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Needs instrument 1 with a sample in slot 0, as both are dereferenced unchecked. The reference
// points into the module, so the result of Load has to be kept in a variable while it is used.
const TSample& FirstSample(const TXMModule& module) {
  return *module.Instrument(1)->Samples[0];
}

// Counted here: the writer's count is not the reader's business.
int InstrumentsPresent(const TXMModule& module) {
  int count = 0;
  for (int i = 1; i <= TXMModule::kInstrumentSlots; ++i) count += module.Instrument(i) != nullptr;
  return count;
}

}  // namespace

TEST(XMReaderHeader, ShortFileFailsWithoutTryingMOD) {
  TBytes bytes = HeaderOnly({});
  // The fixed part of an XM header ends at 60 + 276 = 336 bytes; this leaves one byte too few.
  bytes.Data.resize(335);
  auto module = Load(bytes, false);
  EXPECT_EQ(module->Speed, 6);  // cleared
  EXPECT_TRUE(module->Name.empty());
}

TEST(XMReaderHeader, IdWithTooManyChannelsOrInstrumentsIsHandedToMODReader) {
  // The XM id doubles as a MOD song name; offsets 68 and 72 fall into the
  // second MOD sample header (its name, and its length word).
  struct TCase {
    size_t Offset;
    size_t SampleBytes;
  };
  // The value 256 is stored low byte first, as 0x00 0x01. At 68 it lies in the MOD sample's name
  // and has no effect. At 72 the MOD reader takes it high byte first as a length of 1 word, so
  // that case needs 2 bytes of sample data.
  for (TCase c : std::vector<TCase>{{68, 0}, {72, 2}}) {
    SCOPED_TRACE(c.Offset);
    TBytes bytes;
    // 600 bytes are the header of a MOD with 15 samples, and 1024 are one pattern of 64 rows, 4
    // channels and 4 bytes a cell. The file is therefore complete as a MOD, and the hand-over can
    // succeed.
    bytes.Text("Extended Module: ", 20).Zeros(600 - 20 + 1024 + c.SampleBytes);
    PutU16(&bytes.Data[c.Offset], 256);
    auto module = Load(bytes);
    EXPECT_EQ(module->NumChannels, 4);
    EXPECT_FALSE(module->LinearSlides);
    EXPECT_EQ(module->Name, "Extended Module: ");
  }
}

TEST(XMReaderHeader, WrongIdGoesToMODReader) {
  TXMHeaderFields h;
  // One letter in lower case is enough to make the id differ. The MOD reader cannot use these
  // bytes either, so the load as a whole is expected to fail.
  h.Id = "Extended module: ";
  Load(HeaderOnly(h), false);
  h.Id = "Extended Module:";  // the 17th byte zero
  Load(HeaderOnly(h), false);
}

TEST(XMReaderHeader, FieldsAreTaken) {
  TXMHeaderFields h;
  // Exactly 20 characters, the full width of the field: blanks at the end and in the middle must
  // survive, and no room is left for a closing zero.
  h.Name = "name  with blanks   ";
  // Song length and restart position are kept as stored, even beyond the 256 orders the file has
  // room for.
  h.SongLength = 300;
  h.RestartPosition = 700;
  h.Channels = 12;
  // The lowest bit, which stands for linear slides, is clear; 0x1000 is what ExtendedFlag is taken
  // from.
  h.Flags = 0x1000;
  // Falling values make every order differ from its index, so a shifted or unread table cannot
  // pass.
  for (size_t i = 0; i < 256; ++i) h.Orders[i] = static_cast<uint8_t>(255 - i);
  auto module = Load(HeaderOnly(h));
  EXPECT_EQ(module->Name, "name  with blanks   ");
  EXPECT_EQ(module->SongLength, 300);
  EXPECT_EQ(module->RestartPosition, 700);
  EXPECT_EQ(module->NumChannels, 12);
  EXPECT_FALSE(module->LinearSlides);
  EXPECT_TRUE(module->ExtendedFlag);
  EXPECT_EQ(module->Orders[0], 255);
  EXPECT_EQ(module->Orders[255], 0);
  EXPECT_EQ(module->GlobalVolume, 64);
  EXPECT_EQ(module->MasterVolume, 128);
}

TEST(XMReaderHeader, SpeedAndTempoTakeTheLowByteAndDefaultWhenItIsZero) {
  struct TCase {
    uint16_t SpeedWord, TempoWord;
    int Speed, Tempo;
  };
  // The high byte is dropped before the test for zero. Tempo 300 is 0x012C and gives 44; 0x0100
  // leaves 0 and so falls back to 6 or 125; 0x01FF gives 255.
  std::vector<TCase> cases = {
      {0, 0, 6, 125}, {3, 300, 3, 44}, {0x0100, 0x0100, 6, 125}, {0x0105, 0x01FF, 5, 255}, {31, 32, 31, 32}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.SpeedWord);
    TXMHeaderFields h;
    h.Speed = c.SpeedWord;
    h.Tempo = c.TempoWord;
    auto module = Load(HeaderOnly(h));
    EXPECT_EQ(module->Speed, c.Speed);
    EXPECT_EQ(module->Tempo, c.Tempo);
  }
}

TEST(XMReaderHeader, HeaderSizeSetsWhereThePatternsBegin) {
  // A 2-row pattern whose first cell holds note 5; the header size decides
  // which bytes are taken as its header.
  for (uint32_t headerSize : {276u, 280u, 300u}) {
    SCOPED_TRACE(headerSize);
    TXMHeaderFields h;
    h.HeaderSize = headerSize;
    h.Patterns = 1;
    h.Channels = 1;
    TBytes bytes = HeaderOnly(h);
    // The size counts from offset 60, so 276 needs no filler and 300 needs 24 bytes. The pattern
    // then starts at 60 + headerSize in each round.
    bytes.Zeros(headerSize - 276);
    AppendXMPattern(bytes, 2, {0x81, 5, 0x80});
    auto module = Load(bytes);
    EXPECT_EQ(module->Patterns[0]->Rows, 2);
    EXPECT_EQ(module->Patterns[0]->GetNote(0, 0).Note, 5);
  }
}

TEST(XMReaderLayout, ThreeVersionsGiveTheSameModule) {
  // Four cells for 2 rows of 2 channels: note 49 with instrument 1, two empty cells, and an effect
  // 0x0F alone. The bits under 0x80 tell which fields follow: 1 note, 2 instrument, 4 volume, 8
  // effect, 16 parameter.
  const std::vector<uint8_t> cells = {0x83, 49, 1, 0x80, 0x80, 0x88, 0x0F};
  const std::vector<uint8_t> data = Delta8({0, 1, 2, -1});
  for (uint16_t version : {0x0104, 0x0103, 0x0102}) {
    SCOPED_TRACE(version);
    TXMHeaderFields h;
    h.Version = version;
    h.Patterns = 1;
    h.Instruments = 1;
    TBytes bytes = HeaderOnly(h);
    TXMSampleFields sample;
    sample.Length = 4;
    auto instrument = [&] {
      AppendXMInstrument(bytes, "lead", 1);
      AppendXMSampleHeader(bytes, sample);
    };
    // Just the order of pattern and instrument changes with the version. With a single instrument
    // the sample data closes the file in both layouts, so it is appended once, after the branch.
    if (version > 0x0103) {
      AppendXMPattern(bytes, 2, cells, version);
      instrument();
    } else {
      instrument();
      AppendXMPattern(bytes, 2, cells, version);
    }
    bytes.Raw(data);
    auto module = Load(bytes);
    const TPattern& pattern = *module->Patterns[0];
    EXPECT_EQ(pattern.Rows, 2);
    EXPECT_EQ(pattern.Channels, 2);
    EXPECT_EQ(pattern.GetNote(0, 0), MakeCell(49, 1, 0, 0, 0));
    EXPECT_EQ(pattern.GetNote(1, 1), MakeCell(0, 0, 0, 0x0F, 0));
    ASSERT_NE(module->Instrument(1), nullptr);
    EXPECT_EQ(module->Instrument(1)->Name, "lead");
    // 8-bit values are held at 16-bit scale, times 256, so -1 becomes -256.
    EXPECT_EQ(FirstSample(*module).Data, (std::vector<int32_t>{0, 256, 512, -256}));
  }
}

TEST(XMReaderLayout, ShortRowByteOfOldPatternHeaderCountsRowsMinusOne) {
  TXMHeaderFields h;
  h.Version = 0x0102;
  h.Patterns = 1;
  TBytes bytes = HeaderOnly(h);
  // The 0x0102 header has one byte for the rows and stores 63 for 64. A reader that took the byte
  // as it stands would report 63.
  AppendXMPattern(bytes, 64, {}, 0x0102);
  EXPECT_EQ(Load(bytes)->Patterns[0]->Rows, 64);
}

TEST(XMReaderLayout, OldLayoutWithoutInstrumentsLoads) {
  TXMHeaderFields h;
  h.Version = 0x0103;
  h.Patterns = 1;
  TBytes bytes = HeaderOnly(h);
  // With no instruments declared, the old layout has its patterns right behind the header,
  // although they normally come after the instruments.
  AppendXMPattern(bytes, 4, {});
  auto module = Load(bytes);
  EXPECT_EQ(module->Patterns[0]->Rows, 4);
  EXPECT_EQ(InstrumentsPresent(*module), 0);
}

TEST(XMReaderPatterns, CellFormsAreDecoded) {
  struct TCase {
    std::vector<uint8_t> Bytes;
    TPatternNote Cell;
  };
  // A first byte below 0x80 is itself the note and four more bytes follow, even when they are
  // zero. From 0x80 up it is a set of flags: 0x90 announces the parameter alone. Instrument 255 is
  // read as 0 in the plain form and in the packed one.
  std::vector<TCase> cases = {
      {{0x80}, MakeCell(0, 0, 0, 0, 0)},
      {{0x83, 49, 1}, MakeCell(49, 1, 0, 0, 0)},
      {{0x84, 0x30}, MakeCell(0, 0, 0x30, 0, 0)},
      {{0x9F, 97, 2, 0x40, 0x0F, 6}, MakeCell(97, 2, 0x40, 0x0F, 6)},
      {{0x90, 0xFF}, MakeCell(0, 0, 0, 0, 0xFF)},
      {{49, 1, 0x40, 0x0F, 6}, MakeCell(49, 1, 0x40, 0x0F, 6)},
      {{0x7F, 255, 5, 0x21, 0x99}, MakeCell(0x7F, 0, 5, 0x21, 0x99)},
      {{0x82, 255}, MakeCell(0, 0, 0, 0, 0)},
      {{0x00, 0, 0, 0, 0}, MakeCell(0, 0, 0, 0, 0)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Bytes));
    TXMHeaderFields h;
    h.Patterns = 1;
    h.Channels = 1;
    TBytes bytes = HeaderOnly(h);
    std::vector<uint8_t> packed = c.Bytes;
    packed.push_back(0x81);  // row 1: note 1, right behind the cell
    packed.push_back(1);
    AppendXMPattern(bytes, 2, packed);
    auto module = Load(bytes);
    EXPECT_EQ(module->Patterns[0]->GetNote(0, 0), c.Cell);
    // Note 1 is found here only if the cell before it used up exactly its own bytes; one too many
    // or too few would make row 1 something else.
    EXPECT_EQ(module->Patterns[0]->GetNote(1, 0), MakeCell(1, 0, 0, 0, 0));
  }
}

TEST(XMReaderPatterns, PatternHeaderIsSkippedByItsLengthField) {
  struct TCase {
    const char* What;
    uint32_t Length;  // the header's length field
    bool Loads;
    int32_t Note;  // of pattern 1, row 0
  };
  // The usual header is 4 + 1 + 2 + 2 = 9 bytes. A field of 12 moves the cells 3 bytes on, and a
  // field of 5 is treated as 9. With 1000 the cells would start beyond the file, so both patterns
  // stay without notes, yet the load still succeeds.
  const std::vector<TCase> cases = {
      {"the usual 9 bytes", 9, true, 49},
      {"a longer header: its cells start after it", 12, true, 49},
      {"a shorter field is not taken", 5, true, 49},
      {"a header reaching past the file cuts it", 1000, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXMHeaderFields h;
    h.Patterns = 2;
    h.Channels = 1;
    TBytes bytes = HeaderOnly(h);
    const std::vector<uint8_t> packed = {0x81, 49};
    // Filler is added for the length of 12 alone. The length of 1000 gets none, as it is meant to
    // point past the end of the file.
    const uint32_t padding = c.Length > 9 && c.Length < 1000 ? c.Length - 9 : 0;
    bytes.U32(c.Length).U8(0).U16(1).U16(static_cast<uint16_t>(packed.size()));
    bytes.Zeros(padding);
    bytes.Raw(packed);
    // The second pattern has an ordinary header, so its note shows whether the reader left the
    // first one at the right place.
    AppendXMPattern(bytes, 1, packed);
    TLoadReport report;
    auto module = std::make_unique<TXMModule>();
    EXPECT_EQ(module->LoadFromMemory(bytes.Data.data(), bytes.Size(), report), c.Loads);
    EXPECT_EQ(module->Patterns[0]->GetNote(0, 0).Note, c.Note);
    EXPECT_EQ(module->Patterns[1]->GetNote(0, 0).Note, c.Note);
  }
}

TEST(XMReaderPatterns, UnreadPatternsKeepTheirRowsWithoutCells) {
  // Each pattern is followed by a one-row pattern whose note shows that the
  // reader found the next header where the packed size puts it.
  struct TCase {
    uint32_t Rows;
    std::vector<uint8_t> Packed;
    bool HasCells;
  };
  // Cells are read for 1 to 256 rows when there is packed data. Rows of 0 and 300 keep their
  // number but get no cells, and their packed bytes are stepped over. With 3 rows and 2 packed
  // bytes, rows 1 and 2 take their cells from the next pattern's header, and that header is still
  // read from its own start.
  std::vector<TCase> cases = {
      {64, {}, false},        {0, {0x81, 7}, false}, {300, {0x81, 7, 0x81, 7}, false},
      {256, {0x81, 7}, true}, {3, {0x81, 7}, true},  // cut short: the rest read from what follows, then
                                                     // skipped
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rows);
    TXMHeaderFields h;
    h.Patterns = 2;
    h.Channels = 1;
    TBytes bytes = HeaderOnly(h);
    AppendXMPattern(bytes, c.Rows, c.Packed);
    AppendXMPattern(bytes, 1, {0x81, 9});
    auto module = Load(bytes);
    const TPattern& pattern = *module->Patterns[0];
    EXPECT_EQ(pattern.Rows, static_cast<int32_t>(c.Rows));
    EXPECT_EQ(pattern.Channels, 1);
    // The row count says nothing about cells, so both are asserted: a pattern may report 300 rows
    // and hold none.
    EXPECT_EQ(pattern.CellCount() != 0, c.HasCells);
    EXPECT_EQ(pattern.GetNote(0, 0).Note, c.HasCells ? 7 : 0);
    EXPECT_EQ(module->Patterns[1]->GetNote(0, 0).Note, 9);
  }
}

namespace {

// Two patterns of one row and two instruments, the first with two samples of
// four bytes, in the layout of the version; the offsets of its pieces.
struct TCutModule {
  // The offsets below index into these bytes and are valid while the pieces are not moved;
  // shortening the end, as the cut test does, leaves them usable.
  TBytes Bytes;
  size_t Pattern[2] = {};
  size_t Instrument[2] = {};
  size_t SampleHeader[2] = {};  // of the first instrument
};

// Notes the size of the file just before a piece is appended, which gives each piece's offset
// without layout sums in the tests. A cut can then be written as an offset plus the bytes of the
// piece that remain.
TCutModule BuildCutModule(uint16_t version) {
  TXMHeaderFields h;
  h.Version = version;
  h.Channels = 1;
  h.Patterns = 2;
  h.Instruments = 2;
  TCutModule m;
  m.Bytes = HeaderOnly(h);
  const std::vector<uint8_t> cell = {0x81, 49};
  auto patterns = [&] {
    for (size_t p : {0u, 1u}) {
      m.Pattern[p] = m.Bytes.Size();
      AppendXMPattern(m.Bytes, 1, cell, version);
    }
  };
  // The flag tells whether sample data goes behind each instrument's sample headers, as in 0x0104,
  // or is left for the caller to append at the end.
  auto instruments = [&](bool withData) {
    m.Instrument[0] = m.Bytes.Size();
    AppendXMInstrument(m.Bytes, "first", 2);
    TXMSampleFields sample;
    sample.Length = 4;
    for (size_t j : {0u, 1u}) {
      m.SampleHeader[j] = m.Bytes.Size();
      AppendXMSampleHeader(m.Bytes, sample);
    }
    if (withData) m.Bytes.Raw(Delta8({1, 2, 3, 4})).Raw(Delta8({5, 6, 7, 8}));
    m.Instrument[1] = m.Bytes.Size();
    AppendXMInstrument(m.Bytes, "second", 1);
    AppendXMSampleHeader(m.Bytes, sample);
    if (withData) m.Bytes.Raw(Delta8({9, 9, 9, 9}));
  };
  // In the old layout the data of all three samples follows the patterns, in the order of the
  // sample headers: two for the first instrument, then the one of the second.
  if (version > 0x0103) {
    patterns();
    instruments(true);
  } else {
    instruments(false);
    patterns();
    for (const std::vector<int>& values : {std::vector<int>{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}})
      m.Bytes.Raw(Delta8(values));
  }
  return m;
}

}  // namespace

TEST(XMReaderPatterns, CutShortHeaderKeepsWhatWasReadInFull) {
  struct TCase {
    const char* What;
    uint16_t Version;
    size_t (*CutAt)(const TCutModule&);
    int PatternsWithRows;
    int Instruments;      // present from slot 1 on
    int FirstsSamples;    // present from slot 0 on
    int32_t FirstLength;  // of the first instrument's first sample
  };
  // Each cut falls inside a header, and that header's piece is dropped whole. With 39 of the 40
  // bytes of the second sample header, one sample is present, but its length is 0 because data
  // starts after both headers. In the old layout both instruments survive a cut in pattern 1,
  // again with length 0, since their data would have come later.
  const std::vector<TCase> cases = {
      {"pattern header", 0x0104, [](const TCutModule& m) { return m.Pattern[1] + 4; }, 1, 0, 0, 0},
      {"old pattern header", 0x0102, [](const TCutModule& m) { return m.Pattern[1] + 7; }, 1, 2, 2, 0},
      {"29-byte instrument start", 0x0104, [](const TCutModule& m) { return m.Instrument[1] + 3; }, 2, 1, 2,
       4},
      {"214-byte instrument rest", 0x0104, [](const TCutModule& m) { return m.Instrument[1] + 29 + 100; }, 2,
       1, 2, 4},
      {"sample header", 0x0104, [](const TCutModule& m) { return m.SampleHeader[1] + 39; }, 2, 1, 1, 0},
      {"instrument before the patterns", 0x0103, [](const TCutModule& m) { return m.Instrument[1] + 10; }, 0,
       1, 2, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TCutModule m = BuildCutModule(c.Version);
    // Has to follow the build, because the offset comes from the pieces as they were laid down for
    // this version.
    m.Bytes.Data.resize(c.CutAt(m));
    auto module = std::make_unique<TXMModule>();
    TLoadReport report;
    // A file cut after its main header counts as loaded; the loss is told through the report, not
    // through the return value.
    ASSERT_TRUE(module->LoadFromMemory(m.Bytes.Data.data(), m.Bytes.Size(), report));
    EXPECT_TRUE(report.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, 0u);
    for (int p = 0; p < 2; ++p) {
      const TPattern& pattern = *module->Patterns[static_cast<size_t>(p)];
      // The pattern whose header was cut gets no rows at all, not a shortened set.
      EXPECT_EQ(pattern.Rows, p < c.PatternsWithRows ? 1 : 0) << "pattern " << p;
      EXPECT_EQ(pattern.GetNote(0, 0).Note, p < c.PatternsWithRows ? 49 : 0) << "pattern " << p;
    }
    EXPECT_EQ(InstrumentsPresent(*module), c.Instruments);
    for (int i = 1; i <= c.Instruments; ++i) EXPECT_NE(module->Instrument(i), nullptr) << i;
    // Without an instrument there is nothing in slot 1, and the lines below would dereference a
    // null pointer.
    if (c.Instruments == 0) continue;
    const TInstrument& first = *module->Instrument(1);
    EXPECT_EQ(first.Name, "first");
    for (int j = 0; j < 2; ++j)
      EXPECT_EQ(first.Samples[static_cast<size_t>(j)] != nullptr, j < c.FirstsSamples) << "sample " << j;
    // Length 4 shows that the data was reached before the cut; 0 shows that it was not, even
    // though the sample header declares 4.
    EXPECT_EQ(first.Samples[0]->Length, c.FirstLength);
    if (c.Instruments == 2) {
      EXPECT_EQ(module->Instrument(2)->Name, "second");
    }
  }
}

// The counterpart of the cut test on the same bytes. It looks at the last pattern and the last
// sample value, 9 * 256 = 2304, so a reader that stopped early without reporting it would be
// noticed.
TEST(XMReaderPatterns, WholeFileGivesNoReport) {
  for (uint16_t version : {0x0102, 0x0103, 0x0104}) {
    SCOPED_TRACE(version);
    TCutModule m = BuildCutModule(version);
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(module.LoadFromMemory(m.Bytes.Data.data(), m.Bytes.Size(), report));
    EXPECT_FALSE(report.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, 0u);
    EXPECT_EQ(module.Patterns[1]->GetNote(0, 0).Note, 49);
    EXPECT_EQ(module.Instrument(2)->Samples[0]->Data[3], 9 * 256);
  }
}

TEST(XMReaderPatterns, PatternsPastTheLastSlotAreSkippedWithTheirData) {
  TXMHeaderFields h;
  // Two more than the 256 pattern slots.
  h.Patterns = 258;
  h.Channels = 1;
  h.Instruments = 1;
  TBytes bytes = HeaderOnly(h);
  // The remainder keeps the notes between 1 and 90, so pattern 255 carries 255 % 90 + 1 = 76.
  for (int p = 0; p < 258; ++p) AppendXMPattern(bytes, 1, {0x81, static_cast<uint8_t>(p % 90 + 1)});
  AppendXMInstrument(bytes, "after", 0);
  auto module = Load(bytes);
  EXPECT_EQ(module->Patterns[255]->GetNote(0, 0).Note, 255 % 90 + 1);
  // The instrument follows patterns 256 and 257. Had their headers or cells not been stepped over,
  // its bytes would have been looked for in the wrong place.
  ASSERT_NE(module->Instrument(1), nullptr);
  EXPECT_EQ(module->Instrument(1)->Name, "after");
}

TEST(XMReaderInstruments, EnvelopeXPositionsAreMadeToRise) {
  struct TCase {
    std::vector<uint16_t> X, Expected;
  };
  // A position that falls below the one before it keeps its low byte and moves up by steps of 256
  // until it no longer does. After 200, 40 becomes 296; after 0x260, 0x10 becomes 0x310, as 0x210
  // would still be too low. Equal neighbours are left as they are.
  std::vector<TCase> cases = {
      {{0, 200, 40}, {0, 200, 296}},
      {{0, 0x150, 0x20}, {0, 0x150, 0x220}},
      {{0, 0x250, 0x260, 0x10}, {0, 0x250, 0x260, 0x310}},
      {{10, 10, 20}, {10, 10, 20}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.X));
    TXMExtensionBytes x;
    // The first argument picks the panning envelope, which is the one examined below. The Y words
    // have a filled high byte, 0x1234 and up, to show that it is dropped: the first point reads as
    // 0x34.
    for (size_t i = 0; i < c.X.size(); ++i) x.Point(1, i, c.X[i], static_cast<uint16_t>(0x1234 + i));
    for (size_t i = c.X.size(); i < 12; ++i) x.Point(1, i, 0xFFFF, 0);
    TXMHeaderFields h;
    h.Instruments = 1;
    TBytes bytes = HeaderOnly(h);
    AppendXMInstrument(bytes, "env", 1, x);
    AppendXMSampleHeader(bytes, {});
    auto module = Load(bytes);
    const TEnvelope& envelope = *module->Instrument(1)->PanningEnvelope;
    for (size_t i = 0; i < c.Expected.size(); ++i) {
      EXPECT_EQ(envelope.Points[i].X, c.Expected[i]);
      EXPECT_EQ(envelope.Points[i].Y, static_cast<int32_t>((0x1234 + i) & 0xFF));  // low byte only
    }
    // The file has room for 12 points. The next one in the module must stay at 0 and not take up
    // bytes that follow the table.
    EXPECT_EQ(envelope.Points[12].X, 0);
  }
}

TEST(XMReaderInstruments, EnvelopeFlagsAreCheckedAgainstThePoints) {
  struct TCase {
    uint8_t NumPoints, Sustain, LoopStart, LoopEnd, Type;
    bool Enabled, SustainEnabled, LoopEnabled;
  };
  // In the type byte 1 enables the envelope, 2 the sustain and 4 the loop. No points turn off the
  // envelope but leave the other two. Sustain is measured against the limit of 12, not against the
  // number of points: 12 passes with 4 points, 13 does not. A loop needs its start below its end,
  // so 2 to 2 and 3 to 2 are off.
  std::vector<TCase> cases = {
      {4, 1, 0, 2, 7, true, true, true},        {0, 1, 0, 2, 7, false, true, true},
      {4, 13, 0, 2, 7, true, false, true},      {4, 12, 2, 2, 7, true, true, false},
      {4, 1, 3, 2, 7, true, true, false},       {4, 1, 0, 2, 0, false, false, false},
      {200, 255, 0, 255, 5, true, false, true},
  };
  for (const TCase& c : cases) {
    TXMExtensionBytes x;
    // Offsets count from the start of the instrument header. The sample map fills 33 to 128, two
    // point tables of 48 bytes follow, and the single settings begin at 225.
    x.Put8(225, c.NumPoints);
    x.Put8(227, c.Sustain);
    x.Put8(228, c.LoopStart);
    x.Put8(229, c.LoopEnd);
    x.Put8(233, c.Type);
    // Four neighbouring bytes get four different values, so a type or rate taken from the wrong
    // one would be seen.
    x.Put8(235, 1);
    x.Put8(236, 2);
    x.Put8(237, 3);
    x.Put8(238, 4);
    x.Put16(239, 0x1234);
    x.Put8(33, 5);
    x.Put8(33 + 95, 7);
    TXMHeaderFields h;
    h.Instruments = 1;
    TBytes bytes = HeaderOnly(h);
    AppendXMInstrument(bytes, "env", 1, x);
    AppendXMSampleHeader(bytes, {});
    auto module = Load(bytes);
    const TInstrument& instrument = *module->Instrument(1);
    const TEnvelope& envelope = *instrument.VolumeEnvelope;
    EXPECT_EQ(envelope.Enabled, c.Enabled);
    EXPECT_EQ(envelope.SustainEnabled, c.SustainEnabled);
    EXPECT_EQ(envelope.LoopEnabled, c.LoopEnabled);
    EXPECT_EQ(envelope.NumPoints, c.NumPoints);
    // The numbers are kept as stored even where they switched a flag off, for example a sustain
    // point of 255.
    EXPECT_EQ(envelope.SustainPoint, c.Sustain);
    EXPECT_FALSE(instrument.PanningEnvelope->Enabled);
    EXPECT_EQ(instrument.VibratoType, 1);
    EXPECT_EQ(instrument.VibratoRate, 4);
    EXPECT_EQ(instrument.Fadeout, 0x1234);
    EXPECT_EQ(instrument.SampleMap[0], 5);
    EXPECT_EQ(instrument.SampleMap[95], 7);
  }
}

TEST(XMReaderInstruments, InstrumentHeaderSizeSkipsOrStepsBack) {
  // A longer header is skipped past; an instrument without samples skips
  // what its header size says beyond the 29 bytes.
  TXMHeaderFields h;
  h.Instruments = 2;
  TBytes bytes = HeaderOnly(h);
  // Header size 40 against the 29 bytes an instrument without samples takes up, hence 11 filler
  // bytes.
  AppendXMInstrument(bytes, "first", 0, {}, 40);
  bytes.Zeros(11);
  // With samples the usual header has 29 + 214 = 243 bytes, so a size of 250 leaves 7 to be
  // skipped before the sample header.
  AppendXMInstrument(bytes, "second", 1, {}, 250);
  bytes.Zeros(7);
  TXMSampleFields sample;
  sample.Length = 2;
  AppendXMSampleHeader(bytes, sample);
  bytes.Raw(Delta8({5, 6}));
  auto module = Load(bytes);
  EXPECT_EQ(module->Instrument(1)->Name, "first");
  EXPECT_EQ(module->Instrument(2)->Name, "second");
  EXPECT_EQ(module->Instrument(2)->Samples[0]->Data, (std::vector<int32_t>{5 * 256, 6 * 256}));
}

TEST(XMReaderSamples, HeaderFieldsAreTaken) {
  TXMSampleFields s;
  // Above the XM maximum of 64 on purpose: the reader is expected to hand the byte on without
  // limiting it.
  s.Volume = 200;
  s.Finetune = -16;
  s.RelativeNote = -12;
  s.Panning = 7;
  s.Name = "twenty-two characters";
  auto module = Load(OneSample(s, {}));
  const TSample& sample = FirstSample(*module);
  EXPECT_EQ(sample.Volume, 200);
  EXPECT_EQ(sample.Finetune, -16);
  EXPECT_EQ(sample.RelativeNote, -12);
  EXPECT_EQ(sample.Panning, 7);
  EXPECT_EQ(sample.Name, "twenty-two characters");
  // The header declares no data, so its other fields must be taken over without any values to go
  // with them.
  EXPECT_EQ(sample.Length, 0);
  EXPECT_TRUE(sample.Data.empty());
}

TEST(XMReaderSamples, LoopIsTestedOnByteValues) {
  struct TCase {
    uint32_t Length, LoopStart, LoopLength;
    uint8_t Type;
    int32_t ExpectedLoopLength;
    bool Loop, PingPong;
  };
  // A loop running past the end is shortened: 100 + 500 in 300 bytes leaves 200. One that starts
  // at or after the end is dropped, with its length set to 0. Type bit 2 means ping-pong and wins
  // when both bits are set, as in type 3. In 32 bits 0xFFFFFFF0 + 0x20 would wrap to 16 and look
  // like a valid end.
  std::vector<TCase> cases = {
      {300, 100, 0, 1, 0, false, false},
      {300, 100, 500, 1, 200, true, false},
      {300, 100, 200, 2, 200, true, true},
      {300, 100, 100, 3, 100, true, true},
      {300, 300, 10, 1, 0, false, false},
      {300, 400, 10, 2, 0, false, false},
      // Sums past 2^32 must not wrap into a valid loop.
      {300, 0xFFFFFFF0u, 0x20, 1, 0, false, false},
      {300, 10, 0xFFFFFFF8u, 1, 290, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.LoopStart << "+" << c.LoopLength);
    TXMSampleFields s;
    s.Length = c.Length;
    s.LoopStart = c.LoopStart;
    s.LoopLength = c.LoopLength;
    s.Type = c.Type;
    // The data is as long as declared, so a changed loop can come from the loop test alone and not
    // from a shortened sample.
    auto module = Load(OneSample(s, std::vector<uint8_t>(c.Length, 1)));
    const TSample& sample = FirstSample(*module);
    EXPECT_EQ(sample.Length, 300);
    EXPECT_EQ(sample.LoopLength, c.ExpectedLoopLength);
    EXPECT_EQ(sample.Loop, c.Loop);
    EXPECT_EQ(sample.PingPong, c.PingPong);
  }
}

TEST(XMReaderSamples, DataIsDecodedAndCountedInFrames) {
  struct TCase {
    const char* What;
    uint8_t Type;
    uint8_t Reserved;
    std::vector<uint8_t> Data;
    uint32_t LoopStart, LoopLength;
    int32_t Length, FrameLoopStart, FrameLoopLength, Bits, Channels;
    std::vector<int32_t> Values;
  };
  // Stereo is stored as a left block and then a right block, each coded from zero, and comes out
  // interleaved. In the 5-byte case the left deltas 1, 1 give 1, 2 and the right deltas 0x7F, 0x80
  // give 127, -1. The fifth byte belongs to no frame and leaves a trailing 0. Loop points are
  // bytes in the file and frames in the module, so start 2 in 16-bit mono becomes 1.
  std::vector<TCase> cases = {
      {"8-bit mono", 0x01, 0, {0x00, 0x01, 0x01, 0xFD}, 1, 2, 4, 1, 2, 8, 1, {0, 256, 512, -256}},
      {"8-bit stereo, odd byte count",
       0x21,
       0,
       {0x01, 0x01, 0x7F, 0x80, 0x55},
       0,
       4,
       2,
       0,
       2,
       8,
       2,
       {256, 127 * 256, 512, -256, 0}},
      {"16-bit mono", 0x11, 0, Delta16({1000, -1000, 32767}), 2, 4, 3, 1, 2, 16, 1, {1000, -1000, 32767}},
      {"16-bit stereo",
       0x31,
       0,
       Concat(Delta16({1, 2}), Delta16({-3, -4})),
       0,
       8,
       2,
       0,
       2,
       16,
       2,
       {1, -3, 2, -4}},
      {"reserved 0xAD with 16 bits is delta data", 0x10, 0xAD, Delta16({7, 8}), 0, 0, 2, 0, 0, 16, 1, {7, 8}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXMSampleFields s;
    // The header counts bytes whatever the format; the expected Length counts frames.
    s.Length = static_cast<uint32_t>(c.Data.size());
    s.LoopStart = c.LoopStart;
    s.LoopLength = c.LoopLength;
    s.Type = c.Type;
    s.Reserved = c.Reserved;
    auto module = Load(OneSample(s, c.Data));
    const TSample& sample = FirstSample(*module);
    EXPECT_EQ(sample.Length, c.Length);
    EXPECT_EQ(sample.LoopStart, c.FrameLoopStart);
    EXPECT_EQ(sample.LoopLength, c.FrameLoopLength);
    EXPECT_EQ(sample.Bits, c.Bits);
    EXPECT_EQ(sample.Channels, c.Channels);
    // The value 0xAD marks ADPCM for 8-bit samples alone, so the last case must be read as
    // ordinary deltas.
    EXPECT_FALSE(sample.Adpcm);
    EXPECT_EQ(sample.Data, c.Values);
  }
}

TEST(XMReaderSamples, SixteenBitStereoHalvesTwice) {
  TXMSampleFields s;
  s.Length = 400;
  s.LoopStart = 100;
  s.LoopLength = 200;
  s.Type = 0x31;
  auto module = Load(OneSample(s, std::vector<uint8_t>(400, 0)));
  const TSample& sample = FirstSample(*module);
  // 400 bytes are halved once for the two bytes of a value and once for the two channels, giving
  // 100 frames; the loop points shrink from 100 and 200 to 25 and 50.
  EXPECT_EQ(sample.Length, 100);
  EXPECT_EQ(sample.LoopStart, 25);
  EXPECT_EQ(sample.LoopLength, 50);
  // Data counts values, not frames: 100 frames of 2 channels.
  EXPECT_EQ(sample.Data.size(), 200u);
}

TEST(XMReaderSamples, AdpcmSampleIsDecodedAndItsDeclaredLengthMovesOn) {
  // Steps: nibble n adds table[n]. Five values from three bytes; the high
  // nibble of the last byte is not stored.
  std::vector<uint8_t> table = {0, 1, 2, 0xFF, 0x80, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // The low nibble of a byte comes first, so 0x21, 0x43 and 0x0F give the steps 1, 2, 3, 4 and 15.
  // Table bytes are signed, which makes entry 3 equal to -1 and entry 4 equal to -128.
  std::vector<uint8_t> adpcm = table;
  for (uint8_t b : {0x21, 0x43, 0x0F}) adpcm.push_back(b);
  TXMHeaderFields h;
  h.Instruments = 1;
  TBytes bytes = HeaderOnly(h);
  AppendXMInstrument(bytes, "adpcm", 2);
  TXMSampleFields first;
  // Five declared values take 16 + 3 = 19 bytes, but the reader steps on by 5. The second sample
  // therefore overlaps the table of the first, and its values prove where it was read from.
  first.Length = 5;
  first.Reserved = 0xAD;
  AppendXMSampleHeader(bytes, first);
  TXMSampleFields second;
  second.Length = 2;
  AppendXMSampleHeader(bytes, second);
  bytes.Raw(adpcm);  // 19 bytes: the second sample's data starts 5 bytes in
  auto module = Load(bytes);
  const TSample& a = *module->Instrument(1)->Samples[0];
  EXPECT_TRUE(a.Adpcm);
  EXPECT_EQ(a.Length, 5);
  // 1, +2 = 3, -1 = 2, -128 = -126, +15 = -111
  EXPECT_EQ(a.Data, (std::vector<int32_t>{256, 768, 512, -126 * 256, -111 * 256}));
  const TSample& b = *module->Instrument(1)->Samples[1];
  EXPECT_FALSE(b.Adpcm);
  EXPECT_EQ(b.Data, (std::vector<int32_t>{5 * 256, 11 * 256}));  // bytes 5, 6 of the table
}

TEST(XMReaderSamples, DataCutShortHoldsItsLastValue) {
  TXMSampleFields s;
  s.Length = 6;
  auto module = Load(OneSample(s, {3, 1}));
  // The two deltas 3 and 1 add up to 3 and 4, and the last sum is repeated for the four missing
  // bytes. The declared length stays, unlike for a sample whose data begins past the end.
  EXPECT_EQ(FirstSample(*module).Data, (std::vector<int32_t>{768, 1024, 1024, 1024, 1024, 1024}));
}

TEST(XMReaderSamples, SamplesPastTheLastSlotAreSkippedWithTheirData) {
  TXMHeaderFields h;
  h.Instruments = 2;
  TBytes bytes = HeaderOnly(h);
  AppendXMInstrument(bytes, "many", 258);
  TXMSampleFields s;
  s.Length = 3;
  for (int j = 0; j < 258; ++j) AppendXMSampleHeader(bytes, s);
  // A distinct level for neighbouring samples, so slot 255 must hold 255 % 100 = 55, times 256.
  for (int j = 0; j < 258; ++j) bytes.Raw(Delta8({j % 100, j % 100, j % 100}));
  AppendXMInstrument(bytes, "next", 1);
  s.Length = 1;
  AppendXMSampleHeader(bytes, s);
  bytes.U8(42);
  auto module = Load(bytes);
  EXPECT_EQ(module->Instrument(1)->Samples[255]->Data[0], 55 * 256);
  // Samples 256 and 257 have no slot, yet their headers and their 6 bytes of data have to be
  // passed over for the next instrument to be found.
  ASSERT_NE(module->Instrument(2), nullptr);
  EXPECT_EQ(module->Instrument(2)->Name, "next");
  EXPECT_EQ(module->Instrument(2)->Samples[0]->Data, (std::vector<int32_t>{42 * 256}));
}

TEST(XMReaderSamples, DecodedSamplesLimitKeepsTheFirstFramesOfTheFirstSlots) {
  struct TCase {
    const char* What;
    uint8_t Type;
    uint8_t Reserved;
    std::vector<uint8_t> Data;  // 6 frames, or more values
  };
  // In the ADPCM case 3 bytes behind the 16-byte table hold six values, while the declared length
  // is 19. That length equals the stored bytes here, so the next sample starts right behind them.
  const std::vector<TCase> cases = {
      {"8-bit mono", 0x00, 0, Delta8({1, 2, 3, 4, 5, 6})},
      {"8-bit stereo", 0x20, 0, Concat(Delta8({1, 2, 3, 4, 5, 6}), Delta8({-1, -2, -3, -4, -5, -6}))},
      {"16-bit mono", 0x10, 0, Delta16({100, 200, 300, 400, 500, 600})},
      {"16-bit stereo", 0x30, 0, Concat(Delta16({1, 2, 3, 4, 5, 6}), Delta16({-1, -2, -3, -4, -5, -6}))},
      {"adpcm", 0x00, 0xAD, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0x21, 0x43, 0x65}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXMHeaderFields h;
    h.Instruments = 2;
    TBytes bytes = HeaderOnly(h);
    AppendXMInstrument(bytes, "two", 2);
    TXMSampleFields first;
    first.Length = static_cast<uint32_t>(c.Data.size());
    // The loop covers the whole sample. If it were fitted to the two frames decoded instead of the
    // full length, the comparison with the complete load would fail.
    first.LoopLength = first.Length;
    first.Type = static_cast<uint8_t>(c.Type | 0x01);
    first.Reserved = c.Reserved;
    AppendXMSampleHeader(bytes, first);
    TXMSampleFields second;
    second.Length = 3;
    AppendXMSampleHeader(bytes, second);
    bytes.Raw(c.Data).Raw(Delta8({7, 8, 9}));
    AppendXMInstrument(bytes, "next", 1);
    second.Length = 1;
    AppendXMSampleHeader(bytes, second);
    bytes.U8(42);

    // Loaded without a limit as the reference for everything the limited load should share with
    // it.
    auto whole = Load(bytes);
    TXMModule part;
    TLoadOptions options;
    // One slot per instrument, two frames per slot.
    options.DecodedSamples = TDecodedSamples{1, 2};
    TLoadReport report;
    ASSERT_TRUE(part.LoadFromMemory(bytes.Data.data(), bytes.Size(), options, report));
    const TSample& all = FirstSample(*whole);
    const TSample& some = FirstSample(part);
    EXPECT_EQ(some.Length, all.Length);
    EXPECT_EQ(some.LoopLength, all.LoopLength);
    EXPECT_EQ(some.Loop, all.Loop);
    // The limit counts frames, so stereo keeps 4 values and mono 2.
    const size_t kept = 2 * static_cast<size_t>(all.Channels);
    // Makes sure the limit really leaves something out, and that the range taken from the
    // reference below stays inside it.
    ASSERT_GT(all.Data.size(), kept);
    EXPECT_EQ(some.Data, std::vector<int32_t>(all.Data.begin(), all.Data.begin() + kept));
    const TSample& skipped = *part.Instrument(1)->Samples[1];
    EXPECT_TRUE(skipped.Data.empty()) << "a slot past the limit gets no values";
    EXPECT_EQ(skipped.Length, whole->Instrument(1)->Samples[1]->Length);
    EXPECT_EQ(part.Instrument(2)->Samples[0]->Data, (std::vector<int32_t>{42 * 256}))
        << "the next instrument is read where it begins";
  }
}

TEST(XMReaderSamples, OldLayoutReadsAllSampleDataAfterThePatterns) {
  TXMHeaderFields h;
  h.Version = 0x0103;
  h.Instruments = 3;
  h.Patterns = 1;
  TBytes bytes = HeaderOnly(h);
  TXMSampleFields s;
  s.Length = 2;
  // The instrument without samples in the middle has no data of its own. The reader must go from
  // the sample of the first to those of the third without using up any bytes for it.
  AppendXMInstrument(bytes, "a", 1);
  AppendXMSampleHeader(bytes, s);
  AppendXMInstrument(bytes, "empty", 0);
  AppendXMInstrument(bytes, "b", 2);
  AppendXMSampleHeader(bytes, s);
  AppendXMSampleHeader(bytes, s);
  AppendXMPattern(bytes, 1, {});
  // The three blocks belong to the samples in header order, and their second values 2, 4 and 6
  // differ, so a mix-up between owners would show.
  bytes.Raw(Delta8({1, 2})).Raw(Delta8({3, 4})).Raw(Delta8({5, 6}));
  auto module = Load(bytes);
  EXPECT_EQ(module->Instrument(1)->Samples[0]->Data[1], 2 * 256);
  EXPECT_EQ(module->Instrument(2)->Samples[0], nullptr);
  EXPECT_EQ(module->Instrument(3)->Samples[0]->Data[1], 4 * 256);
  EXPECT_EQ(module->Instrument(3)->Samples[1]->Data[1], 6 * 256);
}

TEST(XMReaderText, CommentChunkIsRead) {
  struct TCase {
    const char* What;
    std::vector<std::vector<uint8_t>> Chunks;
    std::string Comment;
  };
  // The length is passed apart from the body, so a chunk can claim more or fewer bytes than it
  // has.
  auto chunk = [](const char* id, uint32_t length, std::vector<uint8_t> body) {
    TBytes b;
    b.Text(id, 4).U32(length).Raw(body);
    return b.Data;
  };
  // A line feed is added after each carriage return even if one is already there. An unknown id
  // ends the search, so a text chunk behind it is not seen. With 0xFFFFFFF8 plus the 8-byte chunk
  // header, a 32-bit position would wrap by exactly 2^32 and land on the same chunk again. At
  // least 9 bytes must be left for a chunk to be looked at.
  std::vector<TCase> cases = {
      {"carriage return gets a line feed", {chunk("text", 3, {0x61, 13, 0x62})}, "a\r\nb"},
      {"CR LF becomes CR LF LF", {chunk("text", 3, {13, 10, 0x62})}, "\r\n\nb"},
      {"another id first hides it", {chunk("xtra", 1, {0}), chunk("text", 1, {0x61})}, ""},
      {"a later text replaces", {chunk("text", 1, {0x61}), chunk("text", 1, {0x62})}, "b"},
      {"a length past the end keeps what is there", {chunk("text", 1000, {0x61, 0x62, 0x63})}, "abc"},
      {"negative length holds nothing", {chunk("text", 0xFFFFFFF0u, {0x61})}, ""},
      {"a chunk past 2^32 does not come back",
       {chunk("text", 0xFFFFFFF8u, {}), chunk("text", 1, {0x61})},
       ""},
      {"eight bytes left are not a chunk", {chunk("text", 0, {})}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TBytes bytes = HeaderOnly({});
    for (const auto& part : c.Chunks) bytes.Raw(part);
    auto started = std::chrono::steady_clock::now();
    auto module = Load(bytes);
    // A reader whose position came back to an earlier chunk would go round without end; the time
    // limit turns a very slow walk into a failure as well.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(module->Comment, c.Comment);
  }
}

// The two allowances the MOD reader reports: data cut short, and bytes past
// what the headers and the appended chunks account for. The chunks are the
// ones libopenmpt reads after an XM's data, in its order.
TEST(XMReaderEnd, CutDataAndBytesAfterTheEndAreReported) {
  // Here the length is taken from the body, so these chunks are well formed and just the cut below
  // damages them.
  auto chunk = [](const char* id, std::vector<uint8_t> body) {
    TBytes b;
    b.Text(id, 4).U32(static_cast<uint32_t>(body.size())).Raw(body);
    return b.Data;
  };
  // An id and a 16-bit size, then size bytes (per instrument in XTPM).
  auto field = [](const char* id, std::vector<uint8_t> body) {
    TBytes b;
    b.Text(id, 4).U16(static_cast<uint32_t>(body.size())).Raw(body);
    return b.Data;
  };
  // The sizes in XTPM count per instrument. OneSample has a single instrument, so they equal the
  // length of the body.
  const std::vector<uint8_t> xtpm =
      Concat({'X', 'T', 'P', 'M'}, Concat(field("VR..", {1, 0}), field("MN..", {7})));
  const std::vector<uint8_t> stpm =
      Concat({'S', 'T', 'P', 'M'}, Concat(field("DT..", {125, 0, 0, 0}), field("RPB.", {4})));
  struct TCase {
    const char* What;
    std::vector<uint8_t> Tail;  // after the sample's 4 bytes of data
    int Cut;                    // bytes taken off the end of the file
    bool CutShort;
    uint64_t BytesAfterEnd;
  };
  // Bytes after the end are counted from the first thing not recognised. The unread id counts with
  // its whole chunk, 4 + 4 + 2 = 10 bytes, and the six bytes behind the song extensions count in
  // full. A cut inside a chunk is reported as cut, not as leftover bytes.
  const std::vector<TCase> cases = {
      {"the data exactly", {}, 0, false, 0},
      {"the last byte of the data missing", {}, 1, true, 0},
      {"all of the data missing", {}, 4, true, 0},
      {"junk after the data", {1, 2, 3, 4, 5}, 0, false, 5},
      {"a song message", chunk("text", {'h', 'i'}), 0, false, 0},
      {"a song message cut short", chunk("text", {'h', 'i'}), 1, true, 0},
      {"junk after a song message", Concat(chunk("text", {'h'}), {0xFF, 0xFE, 0xFD}), 0, false, 3},
      {"message, MIDI, pattern and channel names",
       Concat(Concat(chunk("text", {'a'}), chunk("MIDI", {0, 0})),
              Concat(chunk("PNAM", {'p'}), chunk("CNAM", {'c'}))),
       0, false, 0},
      {"pattern names alone", chunk("PNAM", std::vector<uint8_t>(32, 'x')), 0, false, 0},
      {"plugin chunks", Concat(chunk("CHFX", {0, 0, 0, 0}), chunk("FX00", {1, 2, 3})), 0, false, 0},
      {"OpenMPT's instrument and song extensions", Concat(xtpm, stpm), 0, false, 0},
      {"all of them in order",
       Concat(Concat(chunk("text", {'a'}), chunk("PNAM", {'p'})),
              Concat(chunk("FX01", {9}), Concat(xtpm, stpm))),
       0, false, 0},
      {"song extensions cut inside a field", stpm, 1, true, 0},
      {"song extensions, then bytes that are no field", Concat(stpm, {0x80, 0x81, 0x82, 0x83, 0, 0}), 0,
       false, 6},
      {"a chunk of an id nobody reads", chunk("xtra", {1, 2}), 0, false, 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXMSampleFields s;
    s.Length = 4;
    TBytes bytes = OneSample(s, Concat(Delta8({1, 2, 3, 4}), c.Tail));
    // Cut from the very end, so it hits the sample data when there is no tail and the last
    // appended chunk otherwise.
    bytes.Data.resize(bytes.Size() - static_cast<size_t>(c.Cut));
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(module.LoadFromMemory(bytes.Data.data(), bytes.Size(), report));
    EXPECT_EQ(report.CutShort, c.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, c.BytesAfterEnd);
  }
}

// ADPCM data holds a 16-byte table and half a byte per value, whatever its
// declared length (by which the reader moves on): the end is told from the
// bytes it holds.
TEST(XMReaderEnd, AdpcmDataEndsWhereItsBytesEnd) {
  struct TCase {
    uint32_t Length;  // declared values
    int Extra;        // bytes past the data, or taken off it when negative
    bool CutShort;
    uint64_t BytesAfterEnd;
  };
  // The two lengths lie on either side of the stored size. 100 values are held in 16 + 50 = 66
  // bytes, fewer than declared, and must not count as cut short. 4 values need 16 + 2 = 18 bytes,
  // more than declared, and the 14 beyond must not count as leftovers.
  const std::vector<TCase> cases = {
      {100, 0, false, 0}, {100, -1, true, 0}, {100, 3, false, 3},
      {4, 0, false, 0},   {4, -1, true, 0},   {4, 2, false, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Length) + " values, " + std::to_string(c.Extra) + " bytes");
    TXMSampleFields s;
    s.Length = c.Length;
    s.Reserved = 0xAD;
    // Half a byte per value, rounded up so that an odd last value still gets its byte.
    const size_t stored = 16 + (c.Length + 1) / 2;
    TBytes bytes =
        OneSample(s, std::vector<uint8_t>(static_cast<size_t>(static_cast<int>(stored) + c.Extra), 1));
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(module.LoadFromMemory(bytes.Data.data(), bytes.Size(), report));
    ASSERT_TRUE(FirstSample(module).Adpcm);
    EXPECT_EQ(report.CutShort, c.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, c.BytesAfterEnd);
  }
}

TEST(XMReaderEnd, DataOfTheOldLayoutAndPatternsCutShortAreReported) {
  TXMSampleFields s;
  s.Length = 4;
  for (uint16_t version : {0x0102, 0x0103}) {
    SCOPED_TRACE(version);
    // One byte fewer than the declared 4, in the layouts where the sample data is read last.
    TBytes bytes = OneSample(s, Delta8({1, 2, 3}), version);
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(module.LoadFromMemory(bytes.Data.data(), bytes.Size(), report));
    EXPECT_TRUE(report.CutShort);
  }
  TXMHeaderFields h;
  h.Patterns = 1;
  TBytes patterns = HeaderOnly(h);
  AppendXMPattern(patterns, 4, {0x80, 0x80}, 0x0104, 8);  // declares 8 bytes, holds 2
  TXMModule module;
  TLoadReport report;
  ASSERT_TRUE(module.LoadFromMemory(patterns.Data.data(), patterns.Size(), report));
  EXPECT_TRUE(report.CutShort);
}

TEST(XMReaderBounds, SampleDataBeginningPastTheEndGetsNothing) {
  TXMSampleFields s;
  s.Length = 100;
  s.LoopStart = 10;
  s.LoopLength = 20;
  s.Type = 2;
  TXMHeaderFields h;
  h.Version = 0x0103;
  h.Instruments = 2;
  // Both instruments declare 100 bytes, but just the first block exists, so the second sample's
  // data would start exactly at the end of the file.
  TBytes bytes = HeaderOnly(h);
  AppendXMInstrument(bytes, "a", 1);
  AppendXMSampleHeader(bytes, s);
  AppendXMInstrument(bytes, "b", 1);
  AppendXMSampleHeader(bytes, s);
  bytes.Zeros(100);  // the data of the first sample only
  auto module = Load(bytes);
  EXPECT_EQ(module->Instrument(1)->Samples[0]->Data.size(), 100u);
  const TSample& past = *module->Instrument(2)->Samples[0];
  // With not a single byte to read there is no last value to hold. The sample becomes empty, and
  // its loop goes with it, because loop points without frames would lie outside the data.
  EXPECT_EQ(past.Length, 0);
  EXPECT_TRUE(past.Data.empty());
  EXPECT_FALSE(past.Loop);
  EXPECT_FALSE(past.PingPong);
  EXPECT_EQ(past.LoopStart, 0);
  EXPECT_EQ(past.LoopLength, 0);
}

TEST(XMReaderBounds, HugeDeclaredLengthIsCutNearTheEndOfTheFile) {
  struct TCase {
    uint32_t Length, LoopStart, LoopLength;
    uint8_t Type;
    int32_t ExpectedLength, ExpectedLoopStart;
    bool Loop;
  };
  // A declared length may reach 4 MiB past the end of the file; the 4 bytes present bring the cut
  // to 4194308.
  const int32_t kCut = (1 << 22) + 4;  // four data bytes are in the file
  // The loop is tested after the cut. A start of 0x80000000 lies far behind it and is reset to 0
  // with the loop off. For 16 bits, length and start are halved into frames: 2097154 and 500.
  std::vector<TCase> cases = {
      {0xFFFFFFF0u, 0, 16, 1, kCut, 0, true},
      {0xFFFFFFF0u, 0x80000000u, 16, 2, kCut, 0, false},
      {0xFFFFFFF0u, 1000, 16, 0x11, kCut / 2, 500, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.LoopStart);
    TXMSampleFields s;
    s.Length = c.Length;
    s.LoopStart = c.LoopStart;
    s.LoopLength = c.LoopLength;
    s.Type = c.Type;
    auto module = Load(OneSample(s, {1, 1, 1, 1}));
    const TSample& sample = FirstSample(*module);
    EXPECT_EQ(sample.Length, c.ExpectedLength);
    EXPECT_EQ(sample.LoopStart, c.ExpectedLoopStart);
    EXPECT_EQ(sample.Loop, c.Loop);
    EXPECT_EQ(sample.PingPong, false);
    ASSERT_EQ(sample.Data.size(), static_cast<size_t>(c.ExpectedLength));
    // The values beyond the file repeat the last one read. Four bytes hold four 8-bit values or
    // two 16-bit ones, hence index 3 or 1.
    EXPECT_EQ(sample.Data.back(), sample.Data[c.Type & 0x10 ? 1 : 3]);
  }
}

namespace {

// Patterns that each claim one packed byte: their cells run on through the
// headers after them into one run of cells of every form, which the end of
// the file cuts inside a cell. The run holds a few cells fewer than a
// pattern, so the later patterns read up to the end.
TBytes CellsPastTheirData(uint16_t patterns, uint32_t rows, uint16_t channels) {
  TXMHeaderFields h;
  h.Patterns = patterns;
  h.Channels = channels;
  h.SongLength = patterns;
  for (uint16_t p = 0; p < patterns; ++p) h.Orders[p] = static_cast<uint8_t>(p);
  TBytes b = HeaderOnly(h);
  // The last argument is the packed size written in the header. Since the next header is sought by
  // that size, all patterns are found even though their cells run on over one another.
  for (uint16_t p = 0; p < patterns; ++p) AppendXMPattern(b, rows, {0x80}, 0x0104, 1);
  // For 64 rows of 10 channels this writes 632 cells, 8 fewer than a pattern holds.
  for (uint32_t i = 0; i + 8 < rows * channels; ++i) {
    const uint8_t note = static_cast<uint8_t>(1 + i % 96);
    switch (i % 6) {
      case 0:
        b.U8(note).U8(1 + i % 3).U8(0x30).U8(0x0C).U8(0x20);
        break;
      case 1:
        // Instrument 255, which the reader turns into 0; the packed and the held reading have to
        // agree on that too.
        b.U8(0x83).U8(note).U8(255);
        break;
      case 2:
        b.U8(0x80);
        break;
      case 3:
        b.U8(0x81).U8(97);
        break;
      case 4:
        b.U8(0x9F).U8(note).U8(2).U8(0x10).U8(0x0A).U8(0x0F);
        break;
      default:
        b.U8(0x98).U8(0x0F).U8(i % 7 == 0 ? 3 : 0);
        break;
    }
  }
  // The flags promise five fields and the file ends after the note.
  b.U8(0x9F).U8(50);
  return b;
}

// The full-size one: 256 patterns of 256 rows x 255 channels that all read
// one run of 65280 note cells, 133 KB in all.
TBytes DenseCells() {
  TXMHeaderFields h;
  h.Patterns = 256;
  h.Channels = 255;
  TBytes b = HeaderOnly(h);
  // Every pattern claims a single empty cell, so the reading goes on through the headers and into
  // the shared run below.
  for (int p = 0; p < 256; ++p) AppendXMPattern(b, 256, {0x80}, 0x0104, 1);
  for (uint32_t i = 0; i < 256 * 255; ++i) b.U8(0x81).U8(1 + i % 96);
  return b;
}

std::unique_ptr<TXMModule> LoadWithBudget(const TBytes& bytes, size_t budget) {
  auto module = std::make_unique<TXMModule>();
  TLoadOptions options;
  // The budget is in bytes of decoded cells. With 0 the patterns whose cells run past their data
  // stay packed; with SIZE_MAX they are decoded and held.
  options.HeldCellBudget = budget;
  TLoadReport report;
  EXPECT_TRUE(module->LoadFromMemory(bytes.Data.data(), bytes.Size(), options, report));
  return module;
}

int PatternsReadingPacked(const TXMModule& module) {
  int count = 0;
  for (const auto& pattern : module.Patterns) count += pattern->ReadsPacked();
  return count;
}

// Saves into memory so that two modules can be compared byte for byte, which covers what the
// writer puts out and not just the cells a test thinks of.
std::vector<uint8_t> SavedXM(const TXMModule& module) {
  TStream stream;
  EXPECT_TRUE(module.SaveToStream(stream));
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.GetSize());
}

// The messages and the DMM of a backward conversion.
std::string ConvertedToDMM(TXMModule& module, bool asPlayed) {
  // Has to exist before the cutting starts, so that messages printed on the way are part of the
  // compared text.
  TConsoleCapture capture;
  TDMMSong song;
  // Both ways first cut the module down and then build the song from it. The module is passed as
  // non-const and may be changed, so a caller should hand over one it no longer needs.
  if (asPlayed) {
    CutToDMMTracks(module);
    BuildPlayedDMMNotes(module, song);
  } else {
    CutToDMMLimits(module, song);
    BuildDMMNotes(module, song);
  }
  TStream dmm;
  EXPECT_TRUE(WriteDMMSong(dmm, song));
  return capture.Text + std::string(dmm.Data(), dmm.Data() + dmm.GetSize());
}

}  // namespace

TEST(XMReaderPackedCells, PatternsPastTheBudgetReadAsHeldOnes) {
  const TBytes bytes = CellsPastTheirData(6, 64, 10);
  // The bytes one decoded pattern takes, used to set a budget that is enough for exactly two of
  // the six.
  const size_t pattern = 64 * 10 * sizeof(TStoredCell);
  auto held = LoadWithBudget(bytes, SIZE_MAX);
  // The reference must not read packed cells itself, or the comparison would test the packed
  // reading against itself.
  ASSERT_EQ(PatternsReadingPacked(*held), 0);
  struct TCase {
    size_t Budget;
    int Packed;
  };
  // No budget leaves all six packed, room for two leaves four, and the default budget holds this
  // small module completely.
  for (TCase c : std::vector<TCase>{{0, 6}, {2 * pattern, 4}, {TLoadOptions::kHeldCellBudget, 0}}) {
    SCOPED_TRACE(c.Budget);
    auto module = LoadWithBudget(bytes, c.Budget);
    EXPECT_EQ(PatternsReadingPacked(*module), c.Packed);
    for (int p = 0; p < 6; ++p) {
      const TPattern& expected = *held->Patterns[static_cast<size_t>(p)];
      const TPattern& actual = *module->Patterns[static_cast<size_t>(p)];
      ASSERT_EQ(actual.Rows, expected.Rows);
      EXPECT_EQ(actual.IsEmpty(), expected.IsEmpty());
      // Both loops go one past the edge, so the two kinds of pattern must also give the same
      // answer for a row or channel that does not exist.
      for (int r = 0; r <= expected.Rows; ++r)
        for (int ch = 0; ch <= expected.Channels; ++ch)
          ASSERT_EQ(actual.GetNote(r, ch), expected.GetNote(r, ch)) << p << ": " << r << "," << ch;
    }
    EXPECT_EQ(SavedXM(*module), SavedXM(*held));
    for (bool asPlayed : {false, true}) {
      SCOPED_TRACE(asPlayed ? "as played" : "patterns");
      // Fresh modules are loaded for each side, as a conversion may change the one it works on and
      // would spoil the comparisons that follow.
      EXPECT_EQ(ConvertedToDMM(*LoadWithBudget(bytes, c.Budget), asPlayed),
                ConvertedToDMM(*LoadWithBudget(bytes, SIZE_MAX), asPlayed));
    }
  }
}

TEST(XMReaderPackedCells, OnlyCellsPastTheirDataAreLeftPacked) {
  TXMHeaderFields h;
  h.Patterns = 2;
  h.Channels = 1;
  TBytes bytes = HeaderOnly(h);
  AppendXMPattern(bytes, 2, {0x81, 7, 0x81, 8});
  // Two rows are declared with a single packed byte, so row 1 has to come from the bytes that
  // follow.
  AppendXMPattern(bytes, 2, {0x80});
  bytes.Raw({0x81, 9});  // pattern 1's second row, past its packed data
  // Even with no budget the first pattern is held, since its cells end where its packed data ends;
  // the budget applies to cells that run on.
  auto module = LoadWithBudget(bytes, 0);
  EXPECT_FALSE(module->Patterns[0]->ReadsPacked()) << "cells within their data cost a byte each at most";
  EXPECT_EQ(module->Patterns[0]->GetNote(1, 0).Note, 8);
  ASSERT_TRUE(module->Patterns[1]->ReadsPacked());
  EXPECT_EQ(module->Patterns[1]->GetNote(0, 0), TPatternNote{});
  EXPECT_EQ(module->Patterns[1]->GetNote(1, 0).Note, 9);
  EXPECT_EQ(module->PackedCells, (std::vector<uint8_t>{0x80, 0x81, 9}))
      << "the bytes from the first packed pattern to the end of its cells";
  // The packed bytes belong to the module and the pattern reads from them, so clearing has to end
  // both together; a pattern left reading would refer to bytes that are gone.
  module->Clear();
  EXPECT_FALSE(module->Patterns[1]->ReadsPacked());
  EXPECT_TRUE(module->PackedCells.empty());
}

TEST(XMReaderBounds, HostileDeclarationsStaySmallAndFast) {
  struct TCase {
    const char* What;
    TBytes Bytes;
  };
  std::vector<TCase> cases;
  {
    // 256 patterns of 65535 rows and 255 channels in about 2 KiB.
    TXMHeaderFields h;
    h.Patterns = 256;
    h.Channels = 255;
    TBytes b = HeaderOnly(h);
    // 65535 rows are more than the 256 that get cells, so a small file must not lead to memory for
    // 256 * 65535 * 255 cells.
    for (int p = 0; p < 256; ++p) AppendXMPattern(b, 65535, {0x80}, 0x0104, 1);
    cases.push_back({"patterns", b});
  }
  {
    // Every instrument declares samples of nearly 4 GiB.
    TXMHeaderFields h;
    h.Version = 0x0103;
    h.Instruments = 255;
    TBytes b = HeaderOnly(h);
    TXMSampleFields s;
    s.Length = 0xFFFFFFFFu;
    s.Type = 0x10;
    for (int i = 0; i < 255; ++i) {
      AppendXMInstrument(b, "big", 4);
      for (int j = 0; j < 4; ++j) AppendXMSampleHeader(b, s);
    }
    // A few bytes of data, so that the first sample begins inside the file and its declared length
    // has to be cut instead of the sample being dropped.
    b.Zeros(16);
    cases.push_back({"samples", b});
  }
  cases.push_back({"every pattern reads the same cells", DenseCells()});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Runs the load in a process of its own, so that a crash or endless loop fails this case
    // without ending the test program, and the peak memory belongs to this load.
    TChildRun run = RunInChild(
        [&] {
          TXMModule module;
          // A refused load ends with 3, so the checks below cannot be met by simply turning the
          // file down.
          return module.LoadFromMemory(c.Bytes.Data.data(), c.Bytes.Size()) ? 0 : 3;
        },
        kHangCpuSeconds);
    EXPECT_TRUE(run.Exited) << "failed, crashed or ran out of processor time";
    // The bound depends on the file size and is checked just where the platform support can
    // measure the peak.
    if (kMeasuresMemory) {
      EXPECT_LT(run.PeakKiB, LoadMemoryBoundKiB(c.Bytes.Size()));
    }
  }
}

TEST(XMReaderFile, LoadsTheWholeFileOrLeavesTheModuleAlone) {
  TScratchDir dir;
  TXMHeaderFields h;
  h.Name = "from file";
  WriteFileBytes(dir.File("a.xm"), HeaderOnly(h).Data);
  TXMModule module;
  ASSERT_TRUE(module.LoadFromFile(dir.File("a.xm")));
  EXPECT_EQ(module.Name, "from file");
  // A file that cannot be opened fails before the module is touched, which is why the name from
  // the first load is still there.
  EXPECT_FALSE(module.LoadFromFile(dir.File("missing.xm")));
  EXPECT_EQ(module.Name, "from file");
  EXPECT_FALSE(module.LoadFromFile(dir.Path()));  // a folder
  // An empty file can be read but is too short to be a module. The load fails as for the missing
  // file, yet here the module has been cleared, so the old name is gone.
  WriteFileBytes(dir.File("empty.xm"), {});
  EXPECT_FALSE(module.LoadFromFile(dir.File("empty.xm")));
  EXPECT_TRUE(module.Name.empty());
}
