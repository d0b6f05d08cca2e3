/*
 * Checks how MOD files are recognised, measured and converted, mostly on modules built in memory
 * byte by byte. MakeMod and AppendModHeader lay out header, patterns and sample data in file
 * order, the tests then patch or resize the bytes, and Load or LoadReporting passes them to
 * TXMModule. A few tests call FindModTag, PeriodToNote and ModFinetuneToXM directly. Much depends
 * on exact file sizes, since the reader weighs the size against the order table and the sample
 * lengths to settle the channel count and whether the file is a module, so an extra byte in a
 * builder can change what a test means.
 */
#include "module/mod_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "module/mod_tags.h"
#include "module/module.h"
#include "tests/support/xm_builder.h"

namespace {

// The module is returned after a failed load too, so that a test can check that it was left empty.
// The result is checked here, not by the caller.
std::unique_ptr<TXMModule> Load(const TBytes& bytes, bool expected = true) {
  auto module = std::make_unique<TXMModule>();
  EXPECT_EQ(module->LoadFromMemory(bytes.Data.data(), bytes.Size()), expected);
  return module;
}

// The load's result is dropped: callers tell success by Instrument(1) or by the report's Failure.
std::unique_ptr<TXMModule> LoadReporting(const TBytes& bytes, TLoadReport& report) {
  auto module = std::make_unique<TXMModule>();
  module->LoadFromMemory(bytes.Data.data(), bytes.Size(), report);
  return module;
}

TModSampleFields SampleOfWords(uint16_t words, uint8_t volume = 64) {
  TModSampleFields s;
  s.LengthWords = words;
  s.Volume = volume;
  return s;
}

// A module with the tag (15 samples when empty), the order table, that many
// zeroed patterns of the channel count and the sample data.
TBytes MakeMod(const std::string& tag, const std::vector<uint8_t>& orders, int patterns, int channels,
               const std::vector<TModSampleFields>& samples = {}, const std::vector<uint8_t>& data = {}) {
  // The song length written is the number of orders given. A pattern takes 256 bytes per channel,
  // 64 rows of 4 bytes. Patterns and channels describe only the bytes stored; the reader may group
  // them differently, as it does for FLT8.
  TBytes bytes;
  AppendModHeader(bytes, tag, samples, static_cast<uint8_t>(orders.size()), 0, orders);
  bytes.Zeros(static_cast<size_t>(patterns) * channels * 256);
  bytes.Raw(data);
  return bytes;
}

// 600 is the name (20), 15 sample headers of 30, the length and restart bytes and 128 orders; 1084
// has 31 sample headers and the 4 tag bytes after the orders.
size_t PatternStart(const std::string& tag) {
  return tag.empty() ? 600 : 1084;
}

// Counted here: the writer's count is not the reader's business.
int InstrumentsPresent(const TXMModule& module) {
  int count = 0;
  for (int i = 1; i <= TXMModule::kInstrumentSlots; ++i) count += module.Instrument(i) != nullptr;
  return count;
}

}  // namespace

TEST(MODReaderTags, TagNamesTheChannelCount) {
  struct TCase {
    const char* Tag;
    int Channels;
  };
  // A channel count of 0 means the tag is unknown. The bad tags probe the edges: the colon and the
  // slash are the characters just after 9 and just before 0, and lower case does not match. The
  // literal with the 0xFF bytes is split before CN because C is a hex digit and would join the
  // escape.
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
      {"FA04", 4},
      {"FA06", 6},
      {"FA08", 8},
      {"FA05", 0},
      {"CD61", 6},
      {"FEST", 4},
      {"FLT:", 0},
      {"/CHN", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tag);
    EXPECT_EQ(FindModTag(reinterpret_cast<const uint8_t*>(c.Tag)).Channels, c.Channels);
  }
  const uint8_t zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(FindModTag(zeros).Channels, 0);
}

TEST(MODReaderTags, TagNamesTheLayoutAndTheTrackerFamily) {
  using enum TTrackerFamily;
  struct TCase {
    const char* Tag;
    size_t HeaderSize;
    bool Paired;
    TTrackerFamily Family;
  };
  // An unknown tag gives the 15-sample layout with its 600-byte header rather than an error.
  // Paired patterns come only with the eight-channel Startrekker tags; FLT4 stores its patterns
  // whole.
  const std::vector<TCase> cases = {
      {"M.K.", 1084, false, ProTracker},
      {"M!K!", 1084, false, ProTrackerPast64Patterns},
      {"M&K!", 1084, false, HisMastersNoiseTracker},
      {"FEST", 1084, false, HisMastersNoiseTracker},
      {"N.T.", 1084, false, NoiseTracker},
      {"FLT8", 1084, true, Startrekker},
      {"FLT4", 1084, false, Startrekker},
      {"EXO8", 1084, true, Startrekker},
      {"FA06", 1088, false, DigitalTracker},
      {"8CHN", 1084, false, Multichannel},
      {"32CH", 1084, false, Multichannel},
      {"FLT9", 600, false, Soundtracker},
      {"ABCD", 600, false, Soundtracker},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tag);
    const TModTag tag = FindModTag(reinterpret_cast<const uint8_t*>(c.Tag));
    EXPECT_EQ(tag.HeaderSize, c.HeaderSize);
    EXPECT_EQ(tag.PairedPatterns, c.Paired);
    EXPECT_EQ(tag.Family, c.Family);
  }
}

TEST(MODReader, FourChannelFileOfTheSizeOfEightIsEightOnlyFromModsGrave) {
  // Orders 0 and 1: two patterns of 8 channels or four of 4 fill the file.
  // The third pattern of 4 holds the first bytes of the samples' data if
  // the file has 4 channels: 0x40, 0x50.
  constexpr size_t kThirdPattern = 1084 + 2 * 1024;
  // Channels is what the other fields must lead to. It also decides where the sample data starts
  // and how many bytes are left over.
  struct TCase {
    const char* What;
    std::string Tag;
    uint8_t Finetune;
    uint8_t Restart;
    int MalformedCells;  // of the third pattern of 4
    bool OddByte;
    int Channels;
  };
  // Sixteen malformed cells still pass as a pattern and seventeen do not. A finetune, a restart
  // position or the other tag each rule out eight channels on their own, even with every pattern
  // cell in order beyond the first.
  const std::vector<TCase> cases = {
      {"ProTracker's tag, plain samples: Mod's Grave", "M.K.", 0, 0, 16, false, 8},
      {"with an odd byte past its end", "M.K.", 0, 0, 0, true, 8},
      {"a finetune", "M.K.", 1, 0, 0, false, 4},
      {"a restart position", "M.K.", 0, 1, 0, false, 4},
      {"cells that are sample bytes", "M.K.", 0, 0, 17, false, 4},
      {"the tag past 64 patterns", "M!K!", 0, 0, 0, false, 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TModSampleFields sample = SampleOfWords(1);
    sample.Finetune = c.Finetune;
    TBytes bytes;
    AppendModHeader(bytes, c.Tag, {sample}, 2, c.Restart, {0, 1});
    bytes.Zeros(4 * 1024);
    // These two bytes are both the first cell of the third 4-channel pattern and, if the file has
    // 4 channels, the sample's data. As a cell, 0x40 has a sample number of at least 64, past the
    // 31 there are.
    bytes.Data[kThirdPattern] = 0x40;
    bytes.Data[kThirdPattern + 1] = 0x50;
    // The 0x40 above is already one malformed cell, so the count goes on from 1. A first byte of
    // 0x20 gives sample number 32, the lowest that does not exist.
    for (int k = 1; k < c.MalformedCells; ++k) bytes.Data[kThirdPattern + 4 * k] = 0x20;
    bytes.Raw({0x11, 0x22});
    if (c.OddByte) bytes.Raw({0x33});
    TLoadReport report;
    auto module = LoadReporting(bytes, report);
    ASSERT_NE(module->Instrument(1), nullptr);
    EXPECT_EQ(module->NumChannels, c.Channels);
    EXPECT_EQ(module->Patterns[1]->Channels, c.Channels);
    EXPECT_EQ(module->Patterns[2]->Rows, 0);
    const std::vector<int32_t> data = c.Channels == 8 ? std::vector<int32_t>{0x11 * 256, 0x22 * 256}
                                                      : std::vector<int32_t>{0x40 * 256, 0x50 * 256};
    EXPECT_EQ(module->Instrument(1)->Samples[0]->Data, data);
    // With 4 channels the file ends after 2048 bytes of patterns and 2 of the sample. It holds
    // 4096 + 2, so 2048 are left over, plus the odd byte if there is one.
    EXPECT_EQ(report.BytesAfterEnd, (c.Channels == 8 ? 0u : 2048u) + (c.OddByte ? 1u : 0u));
  }
}

TEST(MODReader, SoundtrackerLoopsStartInBytesAndPlayFromTheirStart) {
  TModSampleFields looped = SampleOfWords(4);
  looped.LoopStartWords = 2;  // bytes, in a module of 15 samples
  looped.LoopLengthWords = 2;
  // Its loop start of 1 must not shift its data, since the sample has no loop: its first value
  // stays 9.
  TModSampleFields unlooped = SampleOfWords(2);
  unlooped.LoopStartWords = 1;
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct TCase {
    std::string Tag;
    int32_t Length;
    int32_t LoopStart;
    std::vector<int32_t> Data;
  };
  // Without a tag the loop start of 2 is in bytes: the first 2 bytes are dropped, the length goes
  // from 8 to 6 and the loop starts at 0. With M.K. the same 2 is in words, so the sample keeps
  // its 8 bytes and loops from 4. The loop length is in words in both and gives 4.
  const std::vector<TCase> cases = {
      {"", 6, 0, {3 * 256, 4 * 256, 5 * 256, 6 * 256, 7 * 256, 8 * 256}},
      {"M.K.", 8, 4, {1 * 256, 2 * 256, 3 * 256, 4 * 256, 5 * 256, 6 * 256, 7 * 256, 8 * 256}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Tag);
    auto module = Load(MakeMod(c.Tag, {0}, 1, 4, {looped, unlooped}, data));
    const TSample& first = *module->Instrument(1)->Samples[0];
    EXPECT_EQ(first.Length, c.Length);
    EXPECT_EQ(first.LoopStart, c.LoopStart);
    EXPECT_EQ(first.LoopLength, 4);
    EXPECT_TRUE(first.Loop);
    EXPECT_EQ(first.Data, c.Data);
    // The next sample starts where the whole of this one ends.
    EXPECT_EQ(module->Instrument(2)->Samples[0]->Data,
              (std::vector<int32_t>{9 * 256, 10 * 256, 11 * 256, 12 * 256}));
  }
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
      // Offset 1080 is where a tagged file keeps its tag, but here it is byte 480 of the first
      // pattern, so the bytes are ordinary cell data.
      for (size_t i = 0; i < 4; ++i) bytes.Data[1080 + i] = static_cast<uint8_t>(c.Tag[i]);
    }
    const size_t first = PatternStart(c.Tagged ? c.Tag : "");
    // The period is found at offset 601 or 1085, so a wrong header size would lose the note in the
    // first cell.
    bytes.Data[first + 1] = 0xD6;  // period 214 in row 0, channel 0
    auto module = Load(bytes);
    EXPECT_EQ(module->NumChannels, c.Channels);
    EXPECT_EQ(InstrumentsPresent(*module), c.Tagged ? 31 : 15);
    EXPECT_EQ(module->Patterns[0]->Rows, 64);
    EXPECT_EQ(module->Patterns[0]->Channels, c.Channels);
    EXPECT_EQ(module->Patterns[0]->GetNote(0, 0).Note, 61);
  }
}

TEST(MODReader, TaggedFileMustHoldItsPatterns) {
  // Two patterns and no samples fill the file exactly. One byte less is refused and leaves the
  // module without instruments or rows; one byte more does no harm.
  for (int extra : {-1, 0, 1}) {
    SCOPED_TRACE(extra);
    TBytes bytes = MakeMod("M.K.", {0, 1}, 2, 4);
    bytes.Data.resize(static_cast<size_t>(static_cast<int>(bytes.Size()) + extra));
    auto module = Load(bytes, extra >= 0);
    EXPECT_EQ(InstrumentsPresent(*module), extra >= 0 ? 31 : 0);
    EXPECT_EQ(module->Patterns[1]->Rows, extra >= 0 ? 64 : 0);
  }
  // A file of no bytes at all must be refused too.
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
  // Seventy orders name patterns 0 to 69, but the file below stores only ten of them.
  std::vector<uint8_t> seventy;
  for (uint8_t i = 0; i < 70; ++i) seventy.push_back(i);
  // The highest entry below 128, plus one, gives the pattern count. Orders 0 and 1 name two
  // patterns, and the four of 4 channels in the file are just as large as two of 8, which makes it
  // an 8-channel module. Past 64 orders M.K. takes the count from the file size instead, ten here,
  // while M!K! and the untagged module must hold what their orders name.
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
      // The reader may take the stored bytes as wider patterns: 4 patterns of 4 channels are 4 * 4
      // / 8 = 2 of 8. The pattern after the last must have no rows.
      int patterns = c.PatternsInFile * 4 / c.Channels;
      EXPECT_EQ(module->Patterns[static_cast<size_t>(patterns - 1)]->Rows, 64);
      EXPECT_EQ(module->Patterns[static_cast<size_t>(patterns)]->Rows, 0);
    }
  }
}

TEST(MODReader, PackedTagIsRefused) {
  // The file holds a whole pattern, so it is the tag that gets it refused and not its size.
  TBytes bytes = MakeMod("PP20", {0}, 1, 4);
  auto module = Load(bytes, false);
  EXPECT_EQ(InstrumentsPresent(*module), 0);
}

TEST(MODReader, HeaderFieldsAndRestartPosition) {
  struct TCase {
    uint8_t SongLength, Restart;
    int32_t Expected;
  };
  // A restart position is kept up to and including the song length, so 10 of 10 stays; 127 of 10
  // and 1 of 0 lie past it and become 0.
  for (TCase c : std::vector<TCase>{{10, 127, 0}, {10, 10, 10}, {10, 3, 3}, {0, 1, 0}}) {
    for (std::string tag : {"M.K.", ""}) {
      SCOPED_TRACE(testing::Message() << int(c.Restart) << " tag " << tag);
      TBytes bytes;
      // The name fills its field of 20 characters, so there is no terminator to stop at. Order 200
      // stays in the table but does not count as a pattern.
      AppendModHeader(bytes, tag, {}, c.SongLength, c.Restart, {0, 0, 7, 200}, "a mod song of twenty");
      // Order 7 asks for 8 patterns of 1024 bytes. The size has to be exact: a 15-sample module
      // with bytes to spare is refused when its song length is 0, which one of these cases has.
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
  // The sample number is split over two bytes: 0x10 from the first and 2 from the third make 18.
  // The period is 0x358 = 856, which is note 37, and the effect is C with parameter 0x40.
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
  // 1664 is as far from 1712 as from 1616, 48 each way, and goes to the higher note, 26; 1665
  // still goes to 25. Periods above 1712 stay on the lowest note, while 0 and anything under 56
  // give no note.
  std::vector<TCase> cases = {{0, 0},     {1712, 25}, {2000, 25}, {4095, 25}, {1711, 25}, {1665, 25},
                              {1664, 26}, {1616, 26}, {856, 37},  {428, 49},  {266, 57},  {262, 57},
                              {261, 58},  {214, 61},  {57, 84},   {56, 84},   {55, 0}};
  for (TCase c : cases) EXPECT_EQ(PeriodToNote(c.Period), c.Note) << c.Period;
  // Every period against a plain search of ProTracker's table, finetune 0,
  // from the lowest note up: the nearest period, the higher note of two as
  // near; none past the highest.
  const uint16_t periods[] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
                              856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
                              428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
                              214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
                              107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};
  // The counter is wider than 16 bits because a uint16_t would wrap at 0xFFFF and the loop would
  // not end.
  for (uint32_t period = 0; period <= 0xFFFF; ++period) {
    int32_t note = 0;
    // The search stops at the first table period not above the given one, then steps back a note
    // if the period before it is strictly nearer. For 262 it stops at 254, 8 away; 269 is only 7
    // away, so the result is 57.
    for (size_t k = 0; period != 0 && note == 0 && k < std::size(periods); ++k)
      if (period >= periods[k])
        note =
            static_cast<int32_t>(25 + k) - (k > 0 && periods[k - 1] - period < period - periods[k] ? 1 : 0);
    ASSERT_EQ(PeriodToNote(period), note) << period;
  }
}

TEST(MODReader, FinetunesBecomeXMFinetunes) {
  struct TCase {
    uint8_t Finetune;
    int32_t Xm;
  };
  // Only the low nibble counts, as a signed number from -8 to 7 in steps of 16: 0x1F has F, which
  // is -1, and gives -16.
  for (TCase c : std::vector<TCase>{{0, 0},
                                    {1, 16},
                                    {7, 112},
                                    {8, -128},
                                    {15, -16},
                                    {0x10, 0},
                                    {0x21, 16},
                                    {0x1F, -16},
                                    {0xFE, -32},
                                    {0xFF, -16}})
    EXPECT_EQ(ModFinetuneToXM(c.Finetune), c.Xm) << int(c.Finetune);
}

TEST(MODReader, HisMastersNoiseFinetunesAreMinusEighthsOfASteps) {
  // Here the whole byte is signed and multiplied by -8: 0xFE is -2 and gives 16, 0x10 is 16 and
  // gives -128. Under M.K. the same 0x10 has a low nibble of 0 and gives 0, so the tag must pick
  // the rule.
  const std::vector<std::pair<uint8_t, int32_t>> finetunes = {
      {0, 0}, {1, -8}, {0xFE, 16}, {0xFF, 8}, {0x10, -128}};
  for (const std::string tag : {"M&K!", "FEST", "M.K."}) {
    SCOPED_TRACE(tag);
    std::vector<TModSampleFields> samples;
    for (const auto& f : finetunes) {
      samples.push_back(SampleOfWords(1));
      samples.back().Finetune = f.first;
    }
    auto module = Load(MakeMod(tag, {0}, 1, 4, samples, std::vector<uint8_t>(2 * finetunes.size())));
    for (size_t k = 0; k < finetunes.size(); ++k)
      EXPECT_EQ(module->Instrument(static_cast<int>(k + 1))->Samples[0]->Finetune,
                tag == "M.K." ? ModFinetuneToXM(finetunes[k].first) : finetunes[k].second)
          << k;
  }
}

TEST(MODReader, InstrumentsHoldOneSampleEach) {
  TModSampleFields s;
  s.Name = "kick drum";
  s.LengthWords = 2;
  s.Finetune = 8;
  // 200 is past the usual top volume of 64 and is expected back unchanged: the reader does not
  // clamp it.
  s.Volume = 200;
  TBytes bytes = MakeMod("M.K.", {0}, 1, 4, {s}, {0x80, 0x7F, 0x00, 0xFF});
  auto module = Load(bytes);
  const TInstrument& instrument = *module->Instrument(1);
  // A MOD has names for samples only, so the name goes to the sample and the instrument's stays
  // empty.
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
  // The bytes are signed and scaled by 256: 0x80 is -128 and gives -32768, 0xFF is -1 and gives
  // -256.
  EXPECT_EQ(sample.Data, (std::vector<int32_t>{-32768, 32512, 0, -256}));
  // Samples without data still get an instrument, so that sample numbers in the cells keep their
  // meaning.
  EXPECT_EQ(module->Instrument(31)->Samples[0]->Length, 0);
}

TEST(MODReader, LoopsAreFittedToTheSample) {
  struct TCase {
    uint16_t LengthWords, LoopStartWords, LoopLengthWords;
    int32_t LoopStart, LoopLength;
    bool Loop;
  };
  // A loop length of one word means no loop. A start past the end (300 of 200 bytes) clears both
  // fields, while a start exactly at the end keeps 200 and cuts the length to 2, without a loop.
  // Start 100 with length 200 is cut to the 100 bytes that remain. An empty sample keeps its
  // numbers but does not loop.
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
  // The table maps each index to itself, so the nibble 1 adds 1 and the sixteen values rise from 1
  // to 16.
  for (int i = 0; i < 16; ++i) data.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 8; ++i) data.push_back(0x11);  // every nibble adds step 1
  data.push_back(0x40);
  data.push_back(0x41);
  data.push_back(0x42);
  // The file must hold exactly the 16 + 16 bytes the headers declare. The first sample really
  // takes 29 of them, so only 3 are left for the second, whose other 13 values read as zero.
  ASSERT_EQ(data.size(), 32u);
  auto module = Load(MakeMod("M.K.", {0}, 1, 4, {a, b}, data));
  const TSample& first = *module->Instrument(1)->Samples[0];
  ASSERT_EQ(first.Data.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(first.Data[i], static_cast<int32_t>(i + 1) * 256);
  const TSample& second = *module->Instrument(2)->Samples[0];
  ASSERT_EQ(second.Data.size(), 16u);
  EXPECT_EQ(second.Data[0], 0x40 * 256);
  EXPECT_EQ(second.Data[2], 0x42 * 256);
  EXPECT_EQ(second.Data[3], 0);  // past the end of the file
}

TEST(MODReader, ShortLastSampleUsedToTakeItsValuesFromThePatterns) {
  TModSampleFields s;
  s.LengthWords = 1;
  TBytes bytes = MakeMod("M.K.", {0}, 1, 4, {s}, {0x11, 0x22});
  // The byte just before the sample data is made to stand out: if the start were counted back from
  // the wrong end or length, 0x7F would show up among the values.
  bytes.Data[bytes.Size() - 3] = 0x7F;  // last pattern byte
  auto module = Load(bytes);
  EXPECT_EQ(module->Instrument(1)->Samples[0]->Data, (std::vector<int32_t>{0x11 * 256, 0x22 * 256}));
}

TEST(MODReaderSizes, TaggedFileNeedsOnlyItsPatterns) {
  struct TCase {
    const char* What;
    int Extra;  // bytes added to (or cut from) the exact size
    bool Loads;
    bool CutShort;
    uint64_t BytesAfterEnd;
  };
  // The samples take the last 8 bytes, 4 each. Down to -8 only sample data is missing and the
  // module loads with CutShort set; -9 takes a pattern byte and the load fails.
  const std::vector<TCase> cases = {
      {"exact", 0, true, false, 0},
      {"trailing bytes", 9, true, false, 9},
      {"second sample cut", -2, true, true, 0},
      {"second sample missing", -4, true, true, 0},
      {"first sample cut", -6, true, true, 0},
      {"ends with the patterns", -8, true, true, 0},
      {"cut inside the patterns", -9, false, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Added bytes are 0x55, a value neither sample contains, so trailing bytes read as sample data
    // would show.
    TBytes bytes = MakeMod("M.K.", {0}, 1, 4, {SampleOfWords(2), SampleOfWords(2)}, {1, 2, 3, 4, 5, 6, 7, 8});
    bytes.Data.resize(static_cast<size_t>(static_cast<int>(bytes.Size()) + c.Extra), 0x55);
    TLoadReport report;
    auto module = LoadReporting(bytes, report);
    ASSERT_EQ(module->Instrument(1) != nullptr, c.Loads);
    EXPECT_EQ(report.CutShort, c.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, c.BytesAfterEnd);
    if (!c.Loads) {
      EXPECT_EQ(report.Failure, TLoadFailure::CutShort);
      continue;
    }
    EXPECT_EQ(report.Failure, TLoadFailure::None);
    // Missing bytes read as zero; a sample with none in the file is empty.
    const size_t held = static_cast<size_t>(std::max(0, 8 + std::min(c.Extra, 0)));
    for (int k : {1, 2}) {
      const TSample& sample = *module->Instrument(k)->Samples[0];
      const size_t first = (k - 1) * 4u;
      // A sample that would start at or past the end has no data and loses its length, while one
      // cut partway keeps its full length of 4.
      if (held <= first) {
        EXPECT_EQ(sample.Length, 0) << k;
        EXPECT_TRUE(sample.Data.empty()) << k;
        continue;
      }
      EXPECT_EQ(sample.Length, 4) << k;
      ASSERT_EQ(sample.Data.size(), 4u) << k;
      for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(sample.Data[i], first + i < held ? static_cast<int32_t>(first + i + 1) * 256 : 0)
            << k << " " << i;
    }
  }
}

TEST(MODReaderSizes, DigitalTrackerPatternsStartFourBytesLater) {
  TBytes bytes;
  AppendModHeader(bytes, "FA08", {SampleOfWords(1)}, 1, 0, {0});
  // Four bytes stand between the tag and the patterns. Reading them as pattern data would move
  // every cell by one channel.
  bytes.U8(0x00).U8(0x40).U8(0x00).U8(0x00);
  bytes.Zeros(8 * 256);
  // A row of 8 channels is 32 bytes. The last cell of row 0 and the first of row 1 are neighbours
  // in the file, so a wrong start or row width puts at least one of them elsewhere.
  bytes.Data[1088 + 7 * 4 + 1] = 0xD6;  // period 214, row 0, channel 7
  bytes.Data[1088 + 8 * 4 + 1] = 0xAA;  // period 170, row 1, channel 0
  bytes.Raw({0x10, 0x20});
  TLoadReport report;
  auto module = LoadReporting(bytes, report);
  ASSERT_NE(module->Instrument(31), nullptr);
  EXPECT_FALSE(report.CutShort);
  EXPECT_EQ(report.BytesAfterEnd, 0u);
  EXPECT_EQ(module->NumChannels, 8);
  EXPECT_EQ(module->Patterns[0]->GetNote(0, 7).Note, 61);
  EXPECT_EQ(module->Patterns[0]->GetNote(1, 0).Note, 65);
  EXPECT_EQ(module->Instrument(1)->Samples[0]->Data, (std::vector<int32_t>{0x10 * 256, 0x20 * 256}));
}

TEST(MODReaderSizes, StartrekkerPairsMakeOneEightChannelPattern) {
  // Orders 0, 2, 4 name patterns 0, 1, 2: six stored 4-channel patterns.
  TBytes bytes = MakeMod("FLT8", {0, 2, 4}, 6, 4, {SampleOfWords(1)}, {0x7F, 0x01});
  // The offset is that of a stored pattern, 1024 bytes of 4 channels, not of the 8-channel pattern
  // it becomes a half of.
  auto cellAt = [](int stored, int row, int channel) {
    return 1084 + stored * 1024 + (row * 4 + channel) * 4;
  };
  // Stored patterns 2k and 2k + 1 hold channels 0 to 3 and 4 to 7 of pattern k. Stored pattern 3,
  // channel 3 is therefore pattern 1, channel 7, and stored 5, channel 0 is pattern 2, channel 4.
  bytes.Data[cellAt(2, 5, 1) + 1] = 0xD6;   // pattern 1, channel 1
  bytes.Data[cellAt(3, 6, 3) + 1] = 0xAA;   // pattern 1, channel 7
  bytes.Data[cellAt(3, 6, 3) + 2] = 0x1C;   // sample 1, effect C
  bytes.Data[cellAt(5, 63, 0) + 3] = 0x33;  // pattern 2, channel 4
  TLoadReport report;
  auto module = LoadReporting(bytes, report);
  ASSERT_NE(module->Instrument(1), nullptr);
  EXPECT_FALSE(report.CutShort);
  EXPECT_EQ(report.BytesAfterEnd, 0u);
  EXPECT_EQ(module->NumChannels, 8);
  EXPECT_EQ(module->Orders[0], 0);
  // The file's orders count stored patterns, so the loaded ones are halved: 2 becomes 1 and 4
  // becomes 2.
  EXPECT_EQ(module->Orders[1], 1);
  EXPECT_EQ(module->Orders[2], 2);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(module->Patterns[static_cast<size_t>(p)]->Rows, 64) << p;
    EXPECT_EQ(module->Patterns[static_cast<size_t>(p)]->Channels, 8) << p;
  }
  EXPECT_EQ(module->Patterns[3]->Rows, 0);
  EXPECT_EQ(module->Patterns[1]->GetNote(5, 1).Note, 61);
  EXPECT_EQ(module->Patterns[1]->GetNote(6, 7), MakeCell(65, 1, 0, 0x0C, 0));
  EXPECT_EQ(module->Patterns[2]->GetNote(63, 4).EffectParameter, 0x33);
  EXPECT_EQ(module->Instrument(1)->Samples[0]->Data, (std::vector<int32_t>{0x7F * 256, 0x01 * 256}));
}

TEST(MODReaderSizes, FifteenSampleModuleWithMoreBytesNeedsAPlausibleHeader) {
  struct TCase {
    const char* What;
    // Spoil changes the header's values before they are written. It is a plain function pointer,
    // so the lambdas in the table cannot capture anything.
    void (*Spoil)(TModSampleFields& sample, uint8_t& songLength, std::vector<uint8_t>& orders);
    int Extra;
    bool Loads;
  };
  auto none = [](TModSampleFields&, uint8_t&, std::vector<uint8_t>&) {};
  // Without a tag the header has to speak for the file when bytes are left over: volumes up to 64,
  // a song length from 1 to 128 and orders below 128 within the song. The same volume of 65 passes
  // when the size is exact. A file that stops right after its patterns is refused here, although a
  // tagged one loads.
  const std::vector<TCase> cases = {
      {"plausible, exact", none, 0, true},
      {"plausible, trailing bytes", none, 3, true},
      {"plausible, sample data cut", none, -1, true},
      {"plausible, ends with the patterns", none, -4, false},
      {"volume 65", [](TModSampleFields& s, uint8_t&, std::vector<uint8_t>&) { s.Volume = 65; }, 3, false},
      {"volume 65, exact", [](TModSampleFields& s, uint8_t&, std::vector<uint8_t>&) { s.Volume = 65; }, 0,
       true},
      {"loop past 64 K words",
       [](TModSampleFields& s, uint8_t&, std::vector<uint8_t>&) {
         // Start and length add up to 0xFFFF + 2 = 0x10001 words, just past 64 K.
         s.LoopStartWords = 0xFFFF;
         s.LoopLengthWords = 2;
       },
       3, false},
      {"song length 0", [](TModSampleFields&, uint8_t& n, std::vector<uint8_t>&) { n = 0; }, 3, false},
      {"song length 129", [](TModSampleFields&, uint8_t& n, std::vector<uint8_t>&) { n = 129; }, 3, false},
      {"order entry 128 in the song",
       [](TModSampleFields&, uint8_t&, std::vector<uint8_t>& o) {
         o = {0, 128};
       },
       3, false},
      {"order entry 128 past the song",
       [](TModSampleFields&, uint8_t&, std::vector<uint8_t>& o) {
         o = {0, 0, 128};
       },
       3, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TModSampleFields sample = SampleOfWords(2);
    // Two orders are in the song, so an entry of 128 at index 1 counts against the header and one
    // at index 2 does not.
    uint8_t songLength = 2;
    std::vector<uint8_t> orders = {0, 0};
    c.Spoil(sample, songLength, orders);
    TBytes bytes;
    AppendModHeader(bytes, "", {sample}, songLength, 0, orders);
    bytes.Zeros(1024);
    bytes.Raw({1, 2, 3, 4});
    // The resize comes last, after header, one pattern and 4 sample bytes, so -1 cuts the sample
    // and -4 removes it whole.
    bytes.Data.resize(static_cast<size_t>(static_cast<int>(bytes.Size()) + c.Extra), 0x55);
    TLoadReport report;
    auto module = LoadReporting(bytes, report);
    ASSERT_EQ(module->Instrument(1) != nullptr, c.Loads);
    if (!c.Loads) {
      EXPECT_EQ(report.Failure, TLoadFailure::NotAModule);
      continue;
    }
    EXPECT_EQ(module->NumChannels, 4);
    // The module has 15 instruments, so number 16 must not exist; a reader that took the 31-sample
    // layout would have made it.
    EXPECT_EQ(module->Instrument(16), nullptr);
    EXPECT_EQ(report.BytesAfterEnd, static_cast<uint64_t>(std::max(c.Extra, 0)));
    EXPECT_EQ(report.CutShort, c.Extra < 0);
    EXPECT_EQ(module->Instrument(1)->Samples[0]->Data[0], 256);
  }
}
