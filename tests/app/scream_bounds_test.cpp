// Hostile S3M and IT files: whatever their headers claim, a conversion's
// memory follows what the file holds (64 MiB + 32 x its size) and it ends
// soon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/load_probe.h"
#include "tests/support/scratch.h"
#include "tests/support/scream_builder.h"

namespace {

// A sample claiming 2^28 frames over a few bytes of data.
TITSample ClaimingSample(uint8_t flags) {
  TITSample s;
  s.Flags = flags;
  s.Length = 0x0FFFFFFF;
  s.Data.assign(64, 0x11);
  return s;
}

// Instrument mode: 255 instruments whose keyboards all name one sample of
// 512 KiB, which each would hold a copy of.
TBytes SharedSampleIT() {
  TITSong song;
  song.Flags = 0x0C;
  TITSample big;
  big.Length = 512 * 1024;
  big.Data.assign(big.Length, 0x22);
  song.Samples = {big};
  for (int i = 0; i < 255; ++i) song.Instruments.push_back(ITInstrument("i", 0, 0, 0, 0, {}));
  return BuildIT(song);
}

// 254 patterns of 1024 rows: the channel byte names channel 127 in each.
TBytes WidePatternsIT() {
  TITSong song;
  for (int p = 0; p < 254; ++p) song.Patterns.push_back({1024, {0xFF, 0x01, 60, 0}});
  song.Orders.assign(254, 0);
  for (int p = 0; p < 254; ++p) song.Orders[static_cast<size_t>(p)] = static_cast<uint8_t>(p);
  return BuildIT(song);
}

// Rows of 4080 ticks (speed 255, SEF) whose 62 other channels each
// retrigger (Q0F): nothing, or a sample that ended long before.
TBytes RetriggeringIT() {
  TITSong song;
  TITSample ended;
  ended.Length = 16;
  ended.Data.assign(16, 0x40);
  song.Samples = {ended};
  std::vector<uint8_t> rows;
  for (int r = 0; r < 64; ++r) {
    for (const auto& cell : {ITCell(0, -1, -1, -1, 1, 0xFF), ITCell(1, -1, -1, -1, 19, 0xEF)})
      rows.insert(rows.end(), cell.begin(), cell.end());
    for (uint8_t c = 2; c < 64; ++c) {
      const std::vector<uint8_t> cell =
          r == 0 && c == 2 ? ITCell(c, 60, 1, -1, 17, 0x0F) : ITCell(c, -1, -1, -1, 17, 0x0F);
      rows.insert(rows.end(), cell.begin(), cell.end());
    }
    rows.push_back(0);
  }
  for (int p = 0; p < 40; ++p) {
    song.Patterns.push_back({64, rows});
    song.Orders.insert(song.Orders.end() - 1, static_cast<uint8_t>(p));
  }
  song.Orders.erase(song.Orders.begin());
  return BuildIT(song);
}

// 64 channels start a note on every tick of 200 rows, 200 times over, of
// an instrument whose notes sound on (new-note action continue, a looped
// sample): the ends of 2.5 million notes that never come.
TBytes PastNotesIT() {
  TITSong song;
  song.Flags = 0x0C;
  song.Speed = 1;
  song.Tempo = 255;
  song.Instruments = {ITInstrument("i", 1, 0, 0, 0, {})};
  song.Samples = {LoopedITSample()};
  std::vector<uint8_t> rows;
  for (int r = 0; r < 200; ++r) {
    for (uint8_t c = 0; c < 64; ++c) {
      const std::vector<uint8_t> cell = ITCell(c, 30 + (r + c) % 60, 1, -1, -1, 0);
      rows.insert(rows.end(), cell.begin(), cell.end());
    }
    rows.push_back(0);
  }
  song.Patterns = {{200, rows}};
  song.Orders.assign(200, 0);
  song.Orders.push_back(255);
  return BuildIT(song);
}

TBytes ClaimingS3M() {
  TS3MSong song;
  TS3MInstrument ins;
  ins.Flags = 4;
  ins.Length = 0xFFFFFFFF;
  ins.Data.assign(64, 0x11);
  song.Instruments = {ins};
  for (int p = 0; p < 200; ++p) song.Patterns.push_back({0});
  return BuildS3M(song);
}

}  // namespace

TEST(ScreamBounds, HostileModulesStaySmallAndFast) {
  struct TCase {
    std::string Name;
    std::vector<uint8_t> Bytes;
    std::vector<std::string> ExtraArgs;
    // Its peril is memory alone, which a sanitizer's run does not measure.
    bool MemoryOnly = false;
  };
  TITSong plain, compressed;
  plain.Samples = {ClaimingSample(0x03)};
  compressed.Samples = {ClaimingSample(0x0B)};
  const TBytes shared = SharedSampleIT();
  const TBytes wide = WidePatternsIT();
  const std::vector<TCase> cases = {
      {"plain.it", BuildIT(plain).Data, {}},
      {"compressed.it", BuildIT(compressed).Data, {}},
      {"shared.it", shared.Data, {}},
      {"wide.it", wide.Data, {}},
      {"wide.it", wide.Data, {"-p"}},
      {"claims.s3m", ClaimingS3M().Data, {}},
      {"retriggers.it", RetriggeringIT().Data, {}},
      {"past-notes.it", PastNotesIT().Data, {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.MemoryOnly && !kMeasuresMemory) continue;
    TScratchDir dir;
    WriteFileBytes(dir.File(c.Name), c.Bytes);
    std::vector<std::string> args = c.ExtraArgs;
    args.insert(args.end(), {"-o", dir.File("out"), c.Name});
    // A processor-time ceiling far above any real run catches a hang or a
    // blow-up without timing the run.
    const TRunResult r = RunProgramWithin(args, dir.Path(), kHangCpuSeconds);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    if (kMeasuresMemory) {
      EXPECT_LT(r.PeakRssKiB, LoadMemoryBoundKiB(c.Bytes.size()));
    }
  }
}
