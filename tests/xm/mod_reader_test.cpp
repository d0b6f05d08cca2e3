/*
 * Builds MOD files in memory and checks what a module holds after loading them: channel and
 * pattern counts, header fields, cells, instruments and sample data. Most tests build bytes with
 * MakeMod, patch some at computed offsets and pass them to Load, which checks the verdict and
 * returns the module for closer checks. The tag fixes the layout, 31 sample records with patterns
 * from 1084 or 15 records with patterns from 600, so a patch offset must suit the tag. Tag, period
 * and finetune conversions are also called directly, without a file.
 */
#include "xm/mod_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/xm_builder.h"
#include "xm/module.h"

namespace {

// A wrong verdict is recorded with EXPECT, so the module is returned even then and callers can
// inspect what a refused load left in it.
std::unique_ptr<TXMModule> Load(const TBytes& bytes, bool expected = true) {
  auto module = std::make_unique<TXMModule>();
  EXPECT_EQ(module->LoadFromMemory(bytes.Data.data(), bytes.Size()), expected);
  return module;
}

// A module with the tag (15 samples when empty), the order table, that many
// zeroed patterns of the channel count and the sample data.
TBytes MakeMod(const std::string& tag, const std::vector<uint8_t>& orders, int patterns, int channels,
               const std::vector<TModSampleFields>& samples = {}, const std::vector<uint8_t>& data = {}) {
  TBytes bytes;
  AppendModHeader(bytes, tag, samples, static_cast<uint8_t>(orders.size()), 0, orders);
  // A cell is 4 bytes and a pattern has 64 rows, hence 256 bytes per channel: one 4-channel
  // pattern takes 1024.
  bytes.Zeros(static_cast<size_t>(patterns) * channels * 256);
  bytes.Raw(data);
  return bytes;
}

// Name 20, sample records of 30 bytes, length and restart 2, orders 128: with 15 records that is
// 600. With 31 records and the 4-byte tag it is 1084.
size_t PatternStart(const std::string& tag) {
  return tag.empty() ? 600 : 1084;
}

// Counted here: the writer's count is not the reader's business.
int InstrumentsPresent(const TXMModule& module) {
  int count = 0;
  // Instrument numbers start at 1, so the last slot is included in the range.
  for (int i = 1; i <= TXMModule::kInstrumentSlots; ++i) count += module.Instrument(i) != nullptr;
  return count;
}

}  // namespace

TEST(MODReaderTags, TagNamesTheChannelCount) {
  struct TCase {
    const char* Tag;
    int Channels;
  };
  // Zero means the tag names no channel count. '/' and ':' are the ASCII neighbours of '0' and
  // '9', so they test both ends of the digit check. The \xFF literal is split because C is a hex
  // digit and would be taken into the escape.
  std::vector<TCase> cases = {
      {"M.K.", 4},
      {"M!K!", 4},
      {"M&K!", 4},
      {"N.T.", 4},
      {"OCTA", 8},
      {"OKTA", 8},
      {"CD81", 8},
      {"WOW!", 8},
      {"TDZ3", 3},
      {"TDZ0", 0},
      {"FLT4", 4},
      {"FLT8", 8},
      {"FLT9", 0},
      {"FLT0", 0},
      {"EXO1", 1},
      {"EXO9", 0},
      {"8CHN", 8},
      {"2CHN", 2},
      {"16CH", 16},
      {"16CN", 16},
      {"99CN", 99},
      {"EX12", 12},
      {"ABCD", 0},
      {"m.k.", 0},
      {"xCHN", 0},
      {"1xCN", 0},
      {"\xFF\xFF"
       "CN",
       0},
      {"EX\x01\x02", 0},
      {"TDZ\xF0", 0},
      {"FLT:", 0},
      {"/CHN", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tag);
    EXPECT_EQ(ModTagChannels(reinterpret_cast<const uint8_t*>(c.Tag)), c.Channels);
  }
  const uint8_t zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(ModTagChannels(zeros), 0);
}

TEST(MODReader, ChannelCountOrFifteenSamplesByTag) {
  struct TCase {
    std::string Tag;
    int Channels;
    bool Tagged;
  };
  std::vector<TCase> cases = {{"M.K.", 4, true},
                              {"8CHN", 8, true},
                              {"16CH", 16, true},
                              {"16CN", 16, true},
                              {"TDZ3", 3, true},
                              {"FLT8", 8, true},
                              {"FLT9", 4, false},
                              {"ABCD", 4, false},
                              {std::string(4, '\0'), 4, false},
                              {"\xFF\xFF"
                               "CN",
                               4, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tag);
    TBytes bytes;
    if (c.Tagged) {
      bytes = MakeMod(c.Tag, {0}, 1, c.Channels);
    } else {
      // A 15-sample module whose pattern data holds the tag bytes at 1080.
      bytes = MakeMod("", {0}, 1, 4);
      // Byte 1080 lies 480 into pattern data that starts at 600. At 16 bytes a row that is row 30,
      // channel 0, clear of the note set in row 0 below.
      for (size_t i = 0; i < 4; ++i) bytes.Data[1080 + i] = static_cast<uint8_t>(c.Tag[i]);
    }
    const size_t first = PatternStart(c.Tagged ? c.Tag : "");
    bytes.Data[first + 1] = 0xD6;  // period 214 in row 0, channel 0
    auto module = Load(bytes);
    EXPECT_EQ(module->NumChannels, c.Channels);
    EXPECT_EQ(InstrumentsPresent(*module), c.Tagged ? 31 : 15);
    EXPECT_EQ(module->Patterns[0]->Rows, 64);
    EXPECT_EQ(module->Patterns[0]->Channels, c.Channels);
    // Finding period 214 as note 61 in the first cell shows that the patterns were read from the
    // right offset for this layout.
    EXPECT_EQ(module->Patterns[0]->GetNote(0, 0).Note, 61);
  }
}

TEST(MODReader, TaggedFileMustHoldItsPatterns) {
  // The full file is 1084 + 2 * 1024 = 3132 bytes. One byte less must be refused, while a surplus
  // byte is accepted.
  for (int extra : {-1, 0, 1}) {
    SCOPED_TRACE(extra);
    TBytes bytes = MakeMod("M.K.", {0, 1}, 2, 4);
    bytes.Data.resize(static_cast<size_t>(static_cast<int>(bytes.Size()) + extra));
    auto module = Load(bytes, extra >= 0);
    EXPECT_EQ(InstrumentsPresent(*module), extra >= 0 ? 31 : 0);
    EXPECT_EQ(module->Patterns[1]->Rows, extra >= 0 ? 64 : 0);
  }
  TBytes empty;
  Load(empty, false);
}

TEST(MODReader, PatternCountRules) {
  struct TCase {
    const char* What;
    std::string Tag;
    std::vector<uint8_t> Orders;
    int PatternsInFile;
    bool Accepted;
    int Channels;
  };
  std::vector<uint8_t> seventy;
  for (uint8_t i = 0; i < 70; ++i) seventy.push_back(i);
  // Four 4-channel patterns are 4096 bytes, which is also two patterns of 8 channels. As the
  // orders name just two patterns, M.K. is then read as 8 channels. The seventy orders would need
  // 70 patterns where the file has 10, and only the M.K. case accepts that.
  std::vector<TCase> cases = {
      {"entries of 128 or more do not count", "M.K.", {0, 200, 128}, 1, true, 4},
      {"no entry below 128 means one pattern", "M.K.", std::vector<uint8_t>(128, 0x80), 1, true, 4},
      {"all 128 entries count, not only the song length",
       "M.K.",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3},
       4,
       true,
       4},
      {"size fits the order count at 8 channels", "M.K.", {0, 1}, 4, true, 8},
      {"beyond 64 orders the size decides", "M.K.", seventy, 10, true, 4},
      {"but not for M!K!", "M!K!", seventy, 10, false, 4},
      {"nor in a 15-sample module", "", seventy, 10, false, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TBytes bytes = MakeMod(c.Tag, c.Orders, c.PatternsInFile, 4);
    auto module = Load(bytes, c.Accepted);
    if (c.Accepted) {
      EXPECT_EQ(module->NumChannels, c.Channels);
      // Converts the file's 4-channel patterns to the detected width: 4 * 4 / 8 = 2, so pattern 1
      // must have rows and pattern 2 none.
      int patterns = c.PatternsInFile * 4 / c.Channels;
      EXPECT_EQ(module->Patterns[static_cast<size_t>(patterns - 1)]->Rows, 64);
      EXPECT_EQ(module->Patterns[static_cast<size_t>(patterns)]->Rows, 0);
    }
  }
}

TEST(MODReader, PackedTagIsRefused) {
  // The unknown tag ABCD above falls back to the 15-sample layout. This one must stop the load,
  // although its 2108 bytes would cover such a header and one pattern (1624).
  TBytes bytes = MakeMod("PP20", {0}, 1, 4);
  auto module = Load(bytes, false);
  EXPECT_EQ(InstrumentsPresent(*module), 0);
}

TEST(MODReader, HeaderFieldsAndRestartPosition) {
  struct TCase {
    uint8_t SongLength, Restart;
    int32_t Expected;
  };
  // A restart position equal to the song length is kept, and one beyond it becomes 0.
  for (TCase c : std::vector<TCase>{{10, 127, 0}, {10, 10, 10}, {10, 3, 3}, {0, 1, 0}}) {
    for (std::string tag : {"M.K.", ""}) {
      SCOPED_TRACE(testing::Message() << int(c.Restart) << " tag " << tag);
      TBytes bytes;
      // The name fills all 20 bytes, so no zero ends it in the file and the reader must stop at
      // the field's width.
      AppendModHeader(bytes, tag, {}, c.SongLength, c.Restart, {0, 0, 7, 200}, "a mod song of twenty");
      // The highest order below 128 is 7, so eight patterns of 1024 bytes are needed. The entry
      // 200 adds none, yet stays in the order table.
      bytes.Zeros(8 * 1024);
      auto module = Load(bytes);
      EXPECT_EQ(module->Name, "a mod song of twenty");
      EXPECT_EQ(module->SongLength, c.SongLength);
      EXPECT_EQ(module->RestartPosition, c.Expected);
      EXPECT_EQ(module->Orders[2], 7);
      EXPECT_EQ(module->Orders[3], 200);
      EXPECT_EQ(module->Orders[128], 0);
      EXPECT_EQ(module->Speed, 6);
      EXPECT_EQ(module->Tempo, 125);
      EXPECT_FALSE(module->LinearSlides);
      EXPECT_FALSE(module->ExtendedFlag);
    }
  }
}

TEST(MODReader, CellsAreDecoded) {
  TBytes bytes = MakeMod("M.K.", {0}, 1, 4);
  const size_t at = 1084 + (1 * 4 + 2) * 4;  // row 1, channel 2
  // The sample number is split over the high nibbles of bytes 0 and 2: 0x10 and 0x2 give 18. The
  // period is 0x358 = 856, note 37, and the effect is 0x0C with parameter 0x40.
  const uint8_t cell[4] = {0x13, 0x58, 0x2C, 0x40};
  for (size_t i = 0; i < 4; ++i) bytes.Data[at + i] = cell[i];
  auto module = Load(bytes);
  EXPECT_EQ(module->Patterns[0]->GetNote(1, 2), MakeCell(37, 18, 0, 0x0C, 0x40));
  EXPECT_EQ(module->Patterns[0]->GetNote(1, 1), MakeCell(0, 0, 0, 0, 0));
}

TEST(MODReader, PeriodsBecomeNotes) {
  struct TCase {
    uint32_t Period;
    int32_t Note;
  };
  // A period between two notes goes to the higher one: 1711 gives 26, as 1616 does. Halving the
  // period adds 12 notes. Values above 1712 stay at 25, while those below 56 give no note.
  std::vector<TCase> cases = {{0, 0},    {1712, 25}, {2000, 25}, {4095, 25}, {1711, 26}, {1616, 26},
                              {856, 37}, {428, 49},  {214, 61},  {57, 84},   {56, 84},   {55, 0}};
  for (TCase c : cases) EXPECT_EQ(PeriodToNote(c.Period), c.Note) << c.Period;
}

TEST(MODReader, FinetunesBecomeXMFinetunes) {
  struct TCase {
    uint8_t Finetune;
    int32_t Xm;
  };
  // The low nibble is a signed value from -8 to 7, scaled by 16: 8 becomes -128 and 15 becomes
  // -16. The high nibble is ignored, as 0x1F shows.
  for (TCase c :
       std::vector<TCase>{{0, 0}, {1, 16}, {7, 112}, {8, -128}, {15, -16}, {0x1F, -16}, {0xFF, -16}})
    EXPECT_EQ(ModFinetuneToXM(c.Finetune), c.Xm) << int(c.Finetune);
}

TEST(MODReader, InstrumentsHoldOneSampleEach) {
  TModSampleFields s;
  s.Name = "kick drum";
  s.LengthWords = 2;
  s.Finetune = 8;
  s.Volume = 200;
  TBytes bytes = MakeMod("M.K.", {0}, 1, 4, {s}, {0x80, 0x7F, 0x00, 0xFF});
  auto module = Load(bytes);
  const TInstrument& instrument = *module->Instrument(1);
  EXPECT_TRUE(instrument.Name.empty());
  EXPECT_EQ(instrument.Fadeout, 65536);
  EXPECT_EQ(instrument.SampleMap[40], 0);
  EXPECT_EQ(instrument.Samples[1], nullptr);
  const TSample& sample = *instrument.Samples[0];
  EXPECT_EQ(sample.Name, "kick drum");
  EXPECT_EQ(sample.Length, 4);
  EXPECT_EQ(sample.Finetune, -128);
  EXPECT_EQ(sample.Volume, 200);
  EXPECT_EQ(sample.Panning, 128);
  EXPECT_EQ(sample.Bits, 8);
  EXPECT_EQ(sample.Channels, 1);
  // Signed bytes are widened by 256: 0x80 is -128 and gives -32768, 0x7F gives 32512.
  EXPECT_EQ(sample.Data, (std::vector<int32_t>{-32768, 32512, 0, -256}));
  EXPECT_EQ(module->Instrument(31)->Samples[0]->Length, 0);
}

TEST(MODReader, LoopsAreFittedToTheSample) {
  struct TCase {
    uint16_t LengthWords, LoopStartWords, LoopLengthWords;
    int32_t LoopStart, LoopLength;
    bool Loop;
  };
  // Inputs are in words, results in bytes. A loop running past the end is cut: start 100 and
  // length 200 in 200 bytes leave 100. A start beyond the end clears both fields, and a length of
  // 2 bytes means no loop. An empty sample keeps its values but does not loop.
  std::vector<TCase> cases = {
      {0x100, 0, 1, 0, 2, false},   {0x100, 0, 2, 0, 4, true},      {100, 150, 10, 0, 0, false},
      {100, 100, 5, 200, 2, false}, {100, 50, 100, 100, 100, true}, {0, 3, 4, 6, 8, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.LengthWords << " " << c.LoopStartWords << " " << c.LoopLengthWords);
    TModSampleFields s;
    s.LengthWords = c.LengthWords;
    s.LoopStartWords = c.LoopStartWords;
    s.LoopLengthWords = c.LoopLengthWords;
    TBytes bytes = MakeMod("M.K.", {0}, 1, 4, {s}, std::vector<uint8_t>(c.LengthWords * 2u, 1));
    auto module = Load(bytes);
    const TSample& sample = *module->Instrument(1)->Samples[0];
    EXPECT_EQ(sample.Length, c.LengthWords * 2);
    EXPECT_EQ(sample.LoopStart, c.LoopStart);
    EXPECT_EQ(sample.LoopLength, c.LoopLength);
    EXPECT_EQ(sample.Loop, c.Loop);
  }
}

TEST(MODReader, AdpcmSampleIsDecodedAndTheNextStartsWhereItStopped) {
  TModSampleFields a;
  a.LengthWords = 8;  // 16 values: mark, table and 8 packed bytes, 29 in all
  TModSampleFields b;
  b.LengthWords = 8;  // declared 16; the file holds 16 + 16 bytes of samples
  std::vector<uint8_t> data = {'A', 'D', 'P', 'C', 'M'};
  for (int i = 0; i < 16; ++i) data.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 8; ++i) data.push_back(0x11);  // every nibble adds step 1
  data.push_back(0x40);
  data.push_back(0x41);
  data.push_back(0x42);
  ASSERT_EQ(data.size(), 32u);
  auto module = Load(MakeMod("M.K.", {0}, 1, 4, {a, b}, data));
  const TSample& first = *module->Instrument(1)->Samples[0];
  ASSERT_EQ(first.Data.size(), 16u);
  // Each nibble 1 picks table entry 1, whose value is 1, so the running sum is i + 1 before
  // widening by 256.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(first.Data[i], static_cast<int32_t>(i + 1) * 256);
  const TSample& second = *module->Instrument(2)->Samples[0];
  ASSERT_EQ(second.Data.size(), 16u);
  // The second sample starts at data byte 29, where the packed one ended, and not at 16 as the
  // declared length would suggest.
  EXPECT_EQ(second.Data[0], 0x40 * 256);
  EXPECT_EQ(second.Data[2], 0x42 * 256);
  EXPECT_EQ(second.Data[3], 0);  // past the end of the file
}

TEST(MODReader, ShortLastSampleUsedToTakeItsValuesFromThePatterns) {
  TModSampleFields s;
  s.LengthWords = 1;
  TBytes bytes = MakeMod("M.K.", {0}, 1, 4, {s}, {0x11, 0x22});
  // This byte directly precedes the two sample bytes, so a sample read from too early an offset
  // would show 0x7F.
  bytes.Data[bytes.Size() - 3] = 0x7F;  // last pattern byte
  auto module = Load(bytes);
  EXPECT_EQ(module->Instrument(1)->Samples[0]->Data, (std::vector<int32_t>{0x11 * 256, 0x22 * 256}));
}
