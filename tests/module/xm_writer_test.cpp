/*
 * Checks the bytes that saving a TXMModule produces, from single packed cells up to whole files.
 * Most tests build a module in memory, save it to a TStream and compare the result with literal
 * bytes at fixed offsets, so the expectations do not depend on a loader that could share a mistake
 * with the writer. Offsets build on one another: header, pattern blocks, instruments with their
 * sample headers and data, then the comment. A change in the size of one block therefore moves the
 * expectations for what follows it. The last tests cover reuse of a filled stream and writes that
 * come up short.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/byte_reader.h"
#include "io/stream.h"
#include "module/module.h"
#include "module/pattern_packing.h"
#include "tests/support/module_builder.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns bytes. After a failed save the caller still receives whatever the stream
// holds.
TBytes Save(const TXMModule& module) {
  TStream stream;
  EXPECT_TRUE(module.SaveToStream(stream));
  return TBytes(stream.Data(), stream.Data() + stream.GetSize());
}

// Clamps to the bytes available, so a file that is too short shows up as a mismatch, not as an
// out-of-range read. The offset check must come first, or the subtraction below would wrap. Asking
// for more than is expected, such as 100 or 1000 bytes, also proves that nothing follows the
// expected data.
TBytes Slice(const TBytes& bytes, size_t offset, size_t size) {
  if (offset > bytes.size()) return {};
  size = std::min(size, bytes.size() - offset);
  return TBytes(bytes.begin() + static_cast<ptrdiff_t>(offset),
                bytes.begin() + static_cast<ptrdiff_t>(offset + size));
}

TBytes Text(const std::string& text) {
  return TBytes(text.begin(), text.end());
}

// Accepts the first Budget bytes, then writes short.
class TShortStream : public TStream {
 public:
  explicit TShortStream(uint32_t budget) : Budget(budget) {}
  // Passes on only what still fits and returns that smaller count, which is how a caller learns of
  // the failure. With a budget of 5, a write of 4 succeeds, the next write of 4 stores 1 byte, and
  // later ones return 0. Since n never exceeds Budget, the subtraction cannot wrap.
  uint32_t Write(const void* buffer, uint32_t count) override {
    uint32_t n = std::min(count, Budget);
    Budget -= n;
    return n == 0 ? 0 : TStream::Write(buffer, n);
  }

 private:
  uint32_t Budget;
};

// Size of the file header: the order table starts at offset 80 and takes 256 bytes, giving 336.
// The stored header size of 276 is counted from offset 60, and 60 + 276 is also 336.
constexpr size_t kHeader = 336;

}  // namespace

TEST(XMWriterCells, EachCellTakesTheFormThePackingRuleGives) {
  struct TCase {
    const char* Name;
    TPatternNote Cell;
    TBytes Bytes;
  };
  // A packed cell starts with 0x80 plus one bit per field that follows: 1 note, 2 instrument, 4
  // volume, 8 effect, 16 parameter. Without volume that is 0x80 + 1 + 2 + 8 + 16 = 0x9B. A plain
  // cell is just the five bytes, so its note byte must stay below 0x80 or a reader would take it
  // for a mask; such notes go out behind 0x9F. Volume is tested at full width before being cut:
  // -40 has the low byte 0xD8 yet counts as no entry.
  const std::vector<TCase> cases = {
      {"empty", MakeCell(0, 0, 0, 0, 0), {0x80}},
      {"note and instrument", MakeCell(49, 1, 0, 0, 0), {0x83, 49, 1}},
      {"volume alone", MakeCell(0, 0, 0x30, 0, 0), {0x84, 0x30}},
      {"all five fields", MakeCell(49, 1, 0x40, 0x0F, 6), {49, 1, 0x40, 0x0F, 6}},
      {"all but volume", MakeCell(49, 1, 0, 0x0F, 6), {0x9B, 49, 1, 0x0F, 6}},
      {"parameter without effect", MakeCell(49, 1, 0x40, 0, 0x37), {49, 1, 0x40, 0, 0x37}},
      {"effect without parameter", MakeCell(0, 0, 0, 0x0D, 0), {0x88, 0x0D}},
      {"volume 15 is no entry", MakeCell(49, 1, 15, 0x0F, 6), {0x9B, 49, 1, 0x0F, 6}},
      {"negative volume is no entry", MakeCell(0, 0, -40, 0, 0), {0x80}},
      {"low volume alone still packs", MakeCell(0, 0, 5, 0, 0), {0x80}},
      {"note byte 0x80 never plain", MakeCell(0x80, 1, 0x40, 0x0F, 6), {0x9F, 0x80, 1, 0x40, 0x0F, 6}},
      {"note byte 0xFF never plain", MakeCell(-1, 2, 0x20, 1, 1), {0x9F, 0xFF, 2, 0x20, 1, 1}},
      {"note byte 0x7F stays plain", MakeCell(0x7F, 2, 0x20, 1, 1), {0x7F, 2, 0x20, 1, 1}},
      {"wide fields keep low bytes", MakeCell(0x131, 0x102, 0x140, 0x10F, 0x206), {0x31, 2, 0x40, 0x0F, 6}},
      {"wide note with a 0x80 low byte", MakeCell(0x180, 1, 0x40, 1, 1), {0x9F, 0x80, 1, 0x40, 1, 1}},
  };
  for (const TCase& c : cases) {
    TBytes packed;
    PackCell(c.Cell, packed);
    EXPECT_EQ(packed, c.Bytes) << c.Name;
  }
}

TEST(XMWriterCells, StoredCellsPackAsTheCellsThatWereSet) {
  // Every field a conversion writes: bytes, and notes past 255 from recording.
  const std::vector<TPatternNote> cells = {MakeCell(49, 1, 0x40, 0x0F, 6),
                                           MakeCell(0x7F, 255, 0xFF, 0xFF, 0xFF),
                                           MakeCell(0x80, 1, 0x40, 0x0F, 6),
                                           MakeCell(256, 1, 0, 0, 0),
                                           MakeCell(280, 2, 0x4F, 0x0E, 0xD3),
                                           MakeCell(0x180, 1, 0x40, 1, 1),
                                           MakeCell(0, 0, 15, 0, 0),
                                           MakeCell(0, 0, 0, 0, 0x21),
                                           MakeCell(97, 0, 0, 0, 0)};
  for (const TPatternNote& cell : cells) {
    TPattern pattern;
    pattern.Resize(2, 2);
    // Row 1, channel 0 of a 2 x 2 pattern is the third cell in row order, hence two empty cells
    // before it and one after it.
    pattern.SetNote(1, 0, cell);
    TBytes expected = {0x80, 0x80};
    // PackCell appends to the buffer, and it serves as the reference here because the test above
    // pins its output to literal bytes.
    PackCell(cell, expected);
    expected.push_back(0x80);
    TBytes packed(3, 0x55);  // a buffer longer than the data keeps its size
    // PackPattern returns the number of packed bytes; cutting the buffer to that count leaves only
    // the data to compare.
    packed.resize(PackPattern(pattern, packed));
    EXPECT_EQ(packed, expected) << cell.Note << " " << cell.Volume;
  }
}

TEST(XMWriterHeader, EmptyModuleIsTheBareHeader) {
  TXMModule module;
  module.Clear();
  module.Name = "A song name longer than twenty";
  module.SongLength = 0x10003;  // wide values keep their low 16 bits
  module.RestartPosition = 2;
  module.NumChannels = 8;
  module.Speed = 4;
  module.Tempo = 166;
  module.ExtendedFlag = true;
  module.Orders[0] = 7;
  module.Orders[255] = 9;
  TBytes file = Save(module);
  ASSERT_EQ(file.size(), kHeader);
  TByteReader h(file.data(), file.size());
  // The 17-byte signature has no terminator; the 20-byte name follows directly and is cut without
  // one as well.
  EXPECT_EQ(Slice(file, 0, 17), Text("Extended Module: "));
  EXPECT_EQ(Slice(file, 17, 20), Text("A song name longer t"));
  EXPECT_EQ(h.U8(37), 0x1A);
  EXPECT_EQ(Slice(file, 38, 20), Text("FastTracker v2.00   "));
  EXPECT_EQ(h.U16(58), 0x0104);
  EXPECT_EQ(h.U32(60), 276u);
  EXPECT_EQ(h.U16(64), 3);
  EXPECT_EQ(h.U16(66), 2);
  EXPECT_EQ(h.U16(68), 8);
  EXPECT_EQ(h.U16(70), 0);  // patterns
  EXPECT_EQ(h.U16(72), 0);  // instruments
  // Bit 0 comes from LinearSlides, which Clear leaves on, and 0x1000 comes from ExtendedFlag.
  EXPECT_EQ(h.U16(74), 0x1001);
  EXPECT_EQ(h.U16(76), 4);
  EXPECT_EQ(h.U16(78), 166);
  EXPECT_EQ(h.U8(80), 7);
  // The last order entry is stored even though the song length is only 3, because the table is
  // written in full.
  EXPECT_EQ(h.U8(80 + 255), 9);
}

TEST(XMWriterHeader, ShortNameIsZeroFilledAndFlagsFollowSettings) {
  TXMModule module;  // not cleared: LinearSlides false
  module.Name = "ab";
  TBytes file = Save(module);
  ASSERT_EQ(file.size(), kHeader);
  EXPECT_EQ(Slice(file, 17, 20), (TBytes{'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(TByteReader(file.data(), file.size()).U16(74), 0);
  module.LinearSlides = true;
  file = Save(module);
  EXPECT_EQ(TByteReader(file.data(), file.size()).U16(74), 1);
}

TEST(XMWriterPatterns, BlocksRunUpToTheHighestPatternWithRows) {
  TXMModule module;
  module.Clear();
  for (int p = 0; p < 10; ++p) module.Patterns[static_cast<size_t>(p)]->Resize(64, 2);
  module.Patterns[11]->Resize(-3, 2);  // no rows
  module.Patterns[12]->Resize(32, 2);
  module.Patterns[12]->SetNote(1, 1, MakeCell(49, 1, 0, 0, 0));
  module.Patterns[12]->SetNote(32, 0, MakeCell(50, 1, 0, 0, 0));  // spare row: never saved
  module.Patterns[20]->Resize(0, 2);
  // The count is the highest index with rows plus one: pattern 12 gives 13. Pattern 20 has no rows
  // and does not raise it, while the rowless 10 and 11 are included because blocks are found by
  // position.
  EXPECT_EQ(module.CountPatterns(), 13);
  TBytes file = Save(module);
  EXPECT_EQ(TByteReader(file.data(), file.size()).U16(70), 13);

  // Block layout: header length 9 in four bytes, packing type 0, row count in two bytes, data size
  // in two bytes. A pattern with only empty cells keeps its 64 rows but stores size 0 and no cell
  // data.
  const TBytes emptyBlock64 = {9, 0, 0, 0, 0, 64, 0, 0, 0};
  const TBytes noRowsBlock = {9, 0, 0, 0, 0, 0, 0, 0, 0};
  size_t at = kHeader;
  for (int p = 0; p < 10; ++p, at += 9) EXPECT_EQ(Slice(file, at, 9), emptyBlock64) << "pattern " << p;
  EXPECT_EQ(Slice(file, at, 9), noRowsBlock);
  EXPECT_EQ(Slice(file, at + 9, 9), noRowsBlock) << "negative rows are written as none";
  at += 18;
  // 32 rows x 2 channels: 63 empty cells and one with note and instrument.
  TBytes expected = {9, 0, 0, 0, 0, 32, 0, 66, 0, 0x80, 0x80, 0x80, 0x83, 49, 1};
  // Data size is 63 x 1 + 3 = 66. The literal covers the first four cells, and the padding
  // supplies the other 60 empty ones.
  expected.resize(9 + 66, 0x80);
  EXPECT_EQ(Slice(file, at, 9 + 66), expected);
  EXPECT_EQ(file.size(), at + 9 + 66);
}

TEST(XMWriterPatterns, EachPatternPacksItsOwnChannels) {
  TXMModule module;
  module.Clear();
  module.NumChannels = 8;
  TPattern& p = *module.Patterns[0];
  // Three channels against the module's eight: the data holds 2 x 3 = 6 cells, 5 + 1 + 1 + 1 + 1 +
  // 2 = 11 bytes. Using the module's count would give 16 cells.
  p.Resize(2, 3);
  p.SetNote(0, 0, MakeCell(49, 1, 0x40, 0x0F, 6));
  p.SetNote(1, 2, MakeCell(97, 0, 0, 0, 0));
  TBytes file = Save(module);
  EXPECT_EQ(Slice(file, kHeader, 100),
            (TBytes{9, 0, 0, 0, 0, 2, 0, 11, 0, 49, 1, 0x40, 0x0F, 6, 0x80, 0x80, 0x80, 0x80, 0x81, 97}));
}

TEST(XMWriterPatterns, PatternTooLargeForItsFieldsFailsTheSave) {
  // 16-bit row and size fields: a cut value would put every reader out of step.
  TXMModule module;
  module.Clear();
  // Full cells take five bytes, so the data comes to 1000 x 32 x 5 = 160000 bytes, beyond the
  // 65535 that the size field can hold, although the row count fits.
  module.Patterns[0]->Resize(1000, 32);
  for (int r = 0; r < 1000; ++r)
    for (int c = 0; c < 32; ++c) module.Patterns[0]->SetNote(r, c, MakeCell(49, 1, 0x40, 0x0F, 6));
  TStream stream;
  EXPECT_FALSE(module.SaveToStream(stream));

  TXMModule tall;
  tall.Clear();
  // Here the cells are empty and the row count alone is too large; 65535 below is the largest
  // value that still saves.
  tall.Patterns[0]->Resize(70000, 1);
  EXPECT_FALSE(tall.SaveToStream(stream));
  tall.Patterns[0]->Resize(65535, 1);
  EXPECT_TRUE(tall.SaveToStream(stream));
}

TEST(XMWriterInstruments, EmptySlotsBelowTheHighestGetABareHeader) {
  TXMModule module;
  module.Clear();
  AddInstrument(module, 1).Name = "one";
  AddInstrument(module, 3).Name = "A thirty character name, long.";
  EXPECT_EQ(module.CountInstruments(), 3);
  TBytes file = Save(module);
  // An instrument without samples takes only the 29-byte header. Slot 2 was never added but still
  // needs one, or instrument 3 would be read as number 2.
  ASSERT_EQ(file.size(), kHeader + 3 * 29);
  EXPECT_EQ(TByteReader(file.data(), file.size()).U16(72), 3);
  TBytes one = {29, 0, 0, 0, 'o', 'n', 'e'};
  one.resize(29, 0);
  TBytes empty = {29, 0, 0, 0};
  empty.resize(29, 0);
  TBytes third = {29, 0, 0, 0};
  TBytes name = Text("A thirty character na");
  third.insert(third.end(), name.begin(), name.end());
  third.resize(29, 0);
  EXPECT_EQ(Slice(file, kHeader, 29), one);
  EXPECT_EQ(Slice(file, kHeader + 29, 29), empty);
  EXPECT_EQ(Slice(file, kHeader + 58, 29), third);
}

TEST(XMWriterInstruments, ExtensionCarriesMapEnvelopesAndVibrato) {
  TXMModule module;
  module.Clear();
  TInstrument& instrument = AddInstrument(module, 1);
  // A sample of zero length is enough to bring in the extension: the instrument block grows from
  // 29 to 243 bytes and a 40-byte sample header follows, with no data.
  AddSample(instrument, 0, 0);
  instrument.SampleMap[0] = 0;
  instrument.SampleMap[95] = 5;
  TEnvelope& volume = *instrument.VolumeEnvelope;
  volume.NumPoints = 13;
  for (int i = 0; i < 13; ++i) volume.Points[static_cast<size_t>(i)] = {i * 10, 0x10000 + i};
  volume.SustainPoint = 2;
  volume.LoopStart = 1;
  volume.LoopEnd = 0x103;
  volume.Enabled = volume.SustainEnabled = volume.LoopEnabled = true;
  TEnvelope& panning = *instrument.PanningEnvelope;
  // The count is cut to 8 bits before the limit of 12 applies: 0x102 becomes 2, whereas limiting
  // first would give 12. The 13 points of the volume envelope do reach the limit.
  panning.NumPoints = 0x102;  // low 8 bits are 2
  panning.Points[11] = {-1, 32};
  panning.Enabled = true;
  panning.LoopEnabled = true;
  instrument.VibratoType = 1;
  instrument.VibratoSweep = 2;
  instrument.VibratoDepth = 0x103;
  instrument.VibratoRate = 4;
  instrument.Fadeout = 0x12345;
  TBytes file = Save(module);
  ASSERT_EQ(file.size(), kHeader + 243 + 40);
  // Offsets within the instrument block: sample map at 33 (96 bytes), volume points at 129 and
  // panning points at 177 (12 points of 4 bytes each), then the single-byte fields from 225.
  TByteReader b(file.data() + kHeader, 243);
  EXPECT_EQ(b.U32(0), 243u);
  EXPECT_EQ(b.U16(27), 1);
  EXPECT_EQ(b.U32(29), 40u);
  EXPECT_EQ(b.U8(33), 0);
  EXPECT_EQ(b.U8(33 + 95), 5);
  EXPECT_EQ(b.U16(129), 0);
  EXPECT_EQ(b.U16(129 + 2), 0);  // Y 0x10000 keeps its low 16 bits
  EXPECT_EQ(b.U16(129 + 11 * 4), 110);
  EXPECT_EQ(b.U16(129 + 11 * 4 + 2), 11);
  // Point 11 is stored although the count says 2, since all 12 point slots are written whatever
  // the count. X of -1 becomes 0xFFFF.
  EXPECT_EQ(b.U16(177 + 11 * 4), 0xFFFF);
  EXPECT_EQ(b.U16(177 + 11 * 4 + 2), 32);
  EXPECT_EQ(b.U8(225), 12) << "13 points are written as 12";
  EXPECT_EQ(b.U8(226), 2);
  EXPECT_EQ(b.U8(227), 2);
  EXPECT_EQ(b.U8(228), 1);
  EXPECT_EQ(b.U8(229), 3);
  // Envelope flags add up: 1 enabled, 2 sustain, 4 loop. Volume has all three, panning has 1 + 4 =
  // 5.
  EXPECT_EQ(b.U8(233), 0x07);
  EXPECT_EQ(b.U8(234), 0x05);
  EXPECT_EQ(b.U8(235), 1);
  EXPECT_EQ(b.U8(236), 2);
  EXPECT_EQ(b.U8(237), 3);
  EXPECT_EQ(b.U8(238), 4);
  EXPECT_EQ(b.U16(239), 0x2345);
  EXPECT_EQ(b.U16(241), 0);
}

TEST(XMWriterInstruments, SampleSlotGapWritesAZeroHeaderAndNoData) {
  TXMModule module;
  module.Clear();
  TInstrument& instrument = AddInstrument(module, 1);
  TSample& first = AddSample(instrument, 0, 2);
  first.Data = {256, 512};
  first.Name = "A thirty character sample name";
  TSample& third = AddSample(instrument, 2, 1, 16);
  third.Data = {-2};
  TBytes file = Save(module);
  size_t headers = kHeader + 243;
  // All three sample headers come first, then the data of the samples in order. The gap in slot 1
  // counts as a sample and takes a zeroed header, which keeps the third sample at index 2 for the
  // sample map.
  ASSERT_EQ(file.size(), headers + 3 * 40 + 2 + 2);
  EXPECT_EQ(TByteReader(file.data() + kHeader, 29).U16(27), 3);
  EXPECT_EQ(Slice(file, headers + 18, 22), Text("A thirty character sam"));
  EXPECT_EQ(Slice(file, headers + 40, 40), TBytes(40, 0));
  EXPECT_EQ(TByteReader(file.data() + headers + 80, 40).U32(0), 2u);
  // 256 and 512 become 1 and 2 in 8 bits, stored as differences 1 and 1. The 16-bit sample starts
  // again from zero, so -2 is stored as FE FF.
  EXPECT_EQ(Slice(file, headers + 120, 4), (TBytes{0x01, 0x01, 0xFE, 0xFF}));
}

TEST(XMWriterSamples, HeaderCountsBytesAndCarriesTheSampleFields) {
  struct TCase {
    const char* Name;
    int Bits, Channels;
    bool Loop, PingPong;
    uint32_t Length, LoopStart, LoopLength;
    uint8_t Type;
  };
  // Length, LoopStart and LoopLength are the expected values in bytes, while the sample is set up
  // in frames: 16-bit stereo has 4 bytes per frame, so 1000, 100 and 200 become 4000, 400 and 800.
  // Type combines 1 loop, 2 ping-pong, 0x10 for 16 bits and 0x20 for stereo; ping-pong replaces
  // the loop bit when both are set. Loop positions are stored even when no loop is on.
  const std::vector<TCase> cases = {
      {"8-bit mono, no loop", 8, 1, false, false, 1000, 100, 200, 0x00},
      {"8-bit mono, loop", 8, 1, true, false, 1000, 100, 200, 0x01},
      {"16-bit mono, ping-pong", 16, 1, false, true, 2000, 200, 400, 0x12},
      {"8-bit stereo, loop", 8, 2, true, false, 2000, 200, 400, 0x21},
      {"16-bit stereo, loop", 16, 2, true, false, 4000, 400, 800, 0x31},
      {"16-bit stereo, ping-pong", 16, 2, false, true, 4000, 400, 800, 0x32},
      {"loop and ping-pong", 16, 2, true, true, 4000, 400, 800, 0x32},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    module.Clear();
    TSample& sample = AddSample(AddInstrument(module, 1), 0, 1000, c.Bits, c.Channels);
    sample.Loop = c.Loop;
    sample.PingPong = c.PingPong;
    sample.LoopStart = 100;
    sample.LoopLength = 200;
    sample.Volume = 0x140;
    sample.Finetune = -16;
    sample.Panning = 200;
    sample.RelativeNote = -12;
    sample.Name = "s";
    TBytes file = Save(module);
    size_t at = kHeader + 243;
    ASSERT_EQ(file.size(), at + 40 + c.Length);
    TByteReader h(file.data() + at, 40);
    EXPECT_EQ(h.U32(0), c.Length);
    EXPECT_EQ(h.U32(4), c.LoopStart);
    EXPECT_EQ(h.U32(8), c.LoopLength);
    EXPECT_EQ(h.U8(12), 0x40);
    EXPECT_EQ(h.S8(13), -16);
    EXPECT_EQ(h.U8(14), c.Type);
    EXPECT_EQ(h.U8(15), 200);
    EXPECT_EQ(h.S8(16), -12);
    EXPECT_EQ(h.U8(17), 0);
    EXPECT_EQ(h.Text(18, 22), "s");
  }
}

TEST(XMWriterSamples, ValuesAreConvertedAndDeltaCoded) {
  struct TCase {
    const char* Name;
    int Bits, Channels;
    std::vector<int32_t> Values;
    TBytes Data;
  };
  // Values are clamped to 16 bits, divided by 256 for 8-bit samples, then stored as differences
  // that wrap. 0, 256, 512, -256 become 0, 1, 2, -1, so the last difference is -3, or 0xFD.
  // Division matters: a right shift would turn -1 into -1, not 0. From 127 to -128 is -255, which
  // wraps to 0x01. Stereo input is interleaved, but each channel is stored as its own block with
  // differences starting from zero.
  const std::vector<TCase> cases = {
      {"8-bit example", 8, 1, {0, 256, 512, -256}, {0x00, 0x01, 0x01, 0xFD}},
      {"8-bit truncates toward zero",
       8,
       1,
       {-1, -255, -256, 255, 32767, -32768},
       {0, 0, 0xFF, 0x01, 0x7F, 0x01}},
      {"8-bit clamps", 8, 1, {100000, -100000}, {0x7F, 0x01}},
      {"16-bit words", 16, 1, {1, -1, 0x1234}, {0x01, 0x00, 0xFE, 0xFF, 0x35, 0x12}},
      {"16-bit clamps", 16, 1, {40000, -40000}, {0xFF, 0x7F, 0x01, 0x00}},
      {"8-bit stereo: left block, then right from zero",
       8,
       2,
       {256, -256, 512, -512},
       {0x01, 0x01, 0xFF, 0xFF}},
      {"16-bit stereo", 16, 2, {1, 5, 2, 7}, {0x01, 0x00, 0x01, 0x00, 0x05, 0x00, 0x02, 0x00}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    module.Clear();
    TSample& sample = AddSample(AddInstrument(module, 1), 0, static_cast<int>(c.Values.size()) / c.Channels,
                                c.Bits, c.Channels);
    sample.Data = c.Values;
    TBytes file = Save(module);
    EXPECT_EQ(Slice(file, kHeader + 243 + 40, 1000), c.Data);
  }
}

TEST(XMWriterSamples, LengthBeyondTheValuesCodesZerosAndOddLayoutsGetNoData) {
  TXMModule module;
  module.Clear();
  TInstrument& instrument = AddInstrument(module, 1);
  TSample& longer = AddSample(instrument, 0, 1);
  longer.Data = {512};
  // Missing values count as zero: 512 gives 2, the drop to 0 gives -2 or 0xFE, and the rest are 0.
  // The data thus matches the four bytes the header announces.
  longer.Length = 4;  // more frames than values
  TSample& odd = AddSample(instrument, 1, 3);
  odd.Bits = 12;
  TBytes file = Save(module);
  size_t data = kHeader + 243 + 80;
  // Only the first sample adds data; the 12-bit one has a header with length 3 but writes no
  // sample bytes.
  ASSERT_EQ(file.size(), data + 4);
  EXPECT_EQ(TByteReader(file.data() + kHeader + 243 + 40, 40).U32(0), 3u);
  EXPECT_EQ(Slice(file, data, 4), (TBytes{0x02, 0xFE, 0x00, 0x00}));
}

TEST(XMWriterComment, ChunkFollowsTheLastInstrumentWithoutLineFeeds) {
  struct TCase {
    std::string Comment;
    TBytes Chunk;
  };
  // The chunk is the tag "text", a four-byte length and the comment without line feeds. The length
  // counts what remains, so "a\r\nb" gives 3. A comment of line feeds alone still gets a chunk, of
  // length 0; only an empty comment gets none. The last string needs its explicit size to keep the
  // zero byte.
  const std::vector<TCase> cases = {
      {"", {}},
      {"a\r\nb", {'t', 'e', 'x', 't', 3, 0, 0, 0, 'a', '\r', 'b'}},
      {"\n\n\n", {'t', 'e', 'x', 't', 0, 0, 0, 0}},
      {std::string("\0\xFF", 2), {'t', 'e', 'x', 't', 2, 0, 0, 0, 0, 0xFF}},
  };
  for (const TCase& c : cases) {
    TXMModule module;
    module.Clear();
    AddInstrument(module, 1);
    module.Comment = c.Comment;
    TBytes file = Save(module);
    EXPECT_EQ(Slice(file, kHeader + 29, 100), c.Chunk) << c.Comment.size();
  }
}

TEST(XMWriterStream, SaveReplacesWhateverTheStreamHeld) {
  TXMModule module;
  module.Clear();
  TStream stream;
  // The old content is longer than the 336-byte result, so a save that merely overwrote from the
  // start would leave 664 stale bytes at the end.
  TBytes junk(1000, 0xAA);
  stream.Write(junk.data(), 1000);
  ASSERT_TRUE(module.SaveToStream(stream));
  EXPECT_EQ(stream.GetSize(), kHeader);
  EXPECT_EQ(Slice(TBytes(stream.Data(), stream.Data() + stream.GetSize()), 0, 17), Text("Extended Module: "));
}

TEST(XMWriterStream, AnyShortWriteFailsTheSave) {
  // Every block kind: header, patterns, instrument header and extension,
  // sample headers and data, comment.
  TXMModule module;
  module.Clear();
  module.Patterns[0]->Resize(2, 2);
  module.Patterns[0]->SetNote(0, 0, MakeCell(49, 1, 0x40, 0x0F, 6));
  // Leaving pattern 1, sample slot 1 and instrument 2 unset puts the filler blocks for gaps under
  // the same check.
  module.Patterns[2]->Resize(1, 2);
  TInstrument& first = AddInstrument(module, 1);
  AddSample(first, 0, 3, 16, 2);
  AddSample(first, 2, 5);
  AddInstrument(module, 3);
  module.Comment = "note";
  const size_t total = Save(module).size();
  // Each budget below the full size cuts the file at a different byte, so an unchecked write
  // result anywhere makes at least one of these saves report success.
  for (uint32_t budget = 0; budget < total; ++budget) {
    TShortStream stream(budget);
    EXPECT_FALSE(module.SaveToStream(stream)) << "with room for " << budget << " of " << total << " bytes";
  }
  // Room for exactly the full size must succeed, which shows that the failures above come from the
  // missing bytes and not from the stream class itself.
  TShortStream roomy(static_cast<uint32_t>(total));
  EXPECT_TRUE(module.SaveToStream(roomy));
}
