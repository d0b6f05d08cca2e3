/*
 * Builds a small Ice module in memory and checks what TXMModule makes of it and what TLoadReport
 * says about the file's size. MakeIce writes the header, the position table, the mark, three
 * tracks and one sample in file order; one test loads that whole under two marks, the other
 * resizes it first. The expected cells and sample values follow from the bytes MakeIce writes, so
 * both must change together.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/module.h"
#include "tests/support/xm_builder.h"

namespace {

// Two positions over three tracks: position 0 plays tracks 2, 0, 1, 0 and
// position 1 track 1 on every channel. Track t holds period 214 at row t on
// sample t + 1 and effect F0t. One sample of four bytes follows the tracks.
TBytes MakeIce(const std::string& mark = "IT10") {
  TBytes bytes;
  TModSampleFields sample;
  sample.Name = "ice";
  sample.LengthWords = 2;
  // Song length, restart and orders stay empty: a 15-sample header has them from offset 470, and
  // those bytes turn into sample headers 16 to 31 once the block is 950 bytes long.
  AppendModHeader(bytes, "", {sample}, 0, 0, {}, "ice song");
  // The 15-sample header above; the 16 more sample headers Ice keeps.
  bytes.Data.resize(20 + 31 * 30, 0);
  bytes.U8(2).U8(3);
  std::vector<uint8_t> table(512, 0);
  const uint8_t positions[2][4] = {{2, 0, 1, 0}, {1, 1, 1, 1}};
  for (size_t p = 0; p < 2; ++p)
    for (size_t c = 0; c < 4; ++c) table[p * 4 + c] = positions[p][c];
  bytes.Raw(table);
  bytes.Text(mark, 4);
  for (uint8_t t = 0; t < 3; ++t) {
    std::vector<uint8_t> track(256, 0);
    // A track row is one cell of 4 bytes. Track 2 gets 00 D6 3F 02 at byte 8: period 0x0D6, sample
    // 3, effect F with parameter 02.
    track[t * 4u + 1] = 0xD6;
    track[t * 4u + 2] = static_cast<uint8_t>(((t + 1) << 4) | 0x0F);
    track[t * 4u + 3] = t;
    bytes.Raw(track);
  }
  bytes.Raw({0x01, 0x02, 0x03, 0x04});
  return bytes;
}

}  // namespace

TEST(IceReader, PositionsBecomePatternsOfFourTracks) {
  // The second mark ends in a NUL, so its length is given; from the bare literal the string would
  // stop after MTN.
  for (const std::string& mark : {std::string("IT10"), std::string("MTN\0", 4)}) {
    SCOPED_TRACE(mark);
    TBytes bytes = MakeIce(mark);
    auto module = std::make_unique<TXMModule>();
    TLoadReport report;
    ASSERT_TRUE(module->LoadFromMemory(bytes.Data.data(), bytes.Size(), report));
    EXPECT_FALSE(report.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, 0u);
    EXPECT_EQ(module->Name, "ice song");
    EXPECT_EQ(module->NumChannels, 4);
    EXPECT_EQ(module->SongLength, 2);
    EXPECT_EQ(module->RestartPosition, 0);
    EXPECT_EQ(module->Orders[0], 0);
    EXPECT_EQ(module->Orders[1], 1);
    EXPECT_FALSE(module->LinearSlides);
    auto trackCell = [](int t) { return MakeCell(61, t + 1, 0, 0x0F, t); };
    const int first[4] = {2, 0, 1, 0};
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(module->Patterns[0]->GetNote(first[c], c), trackCell(first[c])) << c;
      EXPECT_EQ(module->Patterns[1]->GetNote(1, c), trackCell(1)) << c;
      EXPECT_EQ(module->Patterns[1]->GetNote(0, c), MakeCell(0, 0, 0, 0, 0)) << c;
    }
    EXPECT_EQ(module->Patterns[0]->Rows, 64);
    // Patterns are counted by position, not by track: two positions give two patterns although
    // three tracks are stored.
    EXPECT_EQ(module->Patterns[2]->Rows, 0);
    ASSERT_NE(module->Instrument(31), nullptr);
    EXPECT_EQ(module->Instrument(32), nullptr);
    const TSample& sample = *module->Instrument(1)->Samples[0];
    EXPECT_EQ(sample.Name, "ice");
    EXPECT_EQ(sample.Data, (std::vector<int32_t>{256, 512, 768, 1024}));
  }
}

TEST(IceReader, EndOfFileRules) {
  struct TCase {
    const char* What;
    int Extra;
    bool Loads;
    bool CutShort;
    uint64_t BytesAfterEnd;
  };
  const std::vector<TCase> cases = {
      {"trailing bytes", 5, true, false, 5},
      {"sample data cut", -1, true, true, 0},
      {"ends with the tracks", -4, true, true, 0},
      {"cut inside the tracks", -5, false, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TBytes bytes = MakeIce();
    // The file ends in 4 sample bytes, so -4 stops exactly after the last track, while -5 takes
    // that track's last byte and the load is refused.
    bytes.Data.resize(static_cast<size_t>(static_cast<int>(bytes.Size()) + c.Extra), 0x55);
    TXMModule module;
    TLoadReport report;
    ASSERT_EQ(module.LoadFromMemory(bytes.Data.data(), bytes.Size(), report), c.Loads);
    EXPECT_EQ(report.CutShort, c.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, c.BytesAfterEnd);
    if (!c.Loads) {
      EXPECT_EQ(report.Failure, TLoadFailure::NotAModule);
    }
  }
}
