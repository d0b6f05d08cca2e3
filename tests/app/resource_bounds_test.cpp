// Hostile inputs must not make a run big or slow: whatever a file claims,
// memory follows what the file holds.
#include <gtest/gtest.h>

#include <vector>

#include "dmm/dmm_song.h"
#include "io/le.h"
#include "tests/support/load_probe.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch.h"

namespace {

// Builds small module, WAD and DMM files in memory whose counts and lengths claim far more than
// their bytes hold, or whose play runs far longer than their size suggests. The XM builders start
// from one common header and append patterns, instruments and samples in file order. The tests
// write the bytes to a scratch directory, run the program there, and check its exit status and
// peak memory; the first also checks the time taken.
constexpr bool kSanitized = testsupport::kUnderAddressSanitizer;

constexpr long kHostileLimitKiB = 1024 * 1024;  // 1 GiB

using TBytes = std::vector<uint8_t>;

TBytes XmHeader(uint16_t patterns, uint16_t instruments, uint16_t channels) {
  // 60 bytes come before the header size field and that field counts 276 from its own start, so 60
  // + 276 = 336. The order table fills the bytes from 80 on, all zero here, so order 0 plays
  // pattern 0.
  TBytes xm(336, 0);
  PutText(&xm[0], "Extended Module: ", 17);
  xm[37] = 0x1A;
  PutU16(&xm[58], 0x0104);
  PutU32(&xm[60], 276);
  PutU16(&xm[64], 1);
  PutU16(&xm[68], channels);
  PutU16(&xm[70], patterns);
  PutU16(&xm[72], instruments);
  PutU16(&xm[76], 6);
  PutU16(&xm[78], 125);
  return xm;
}

// A pattern of the given rows whose packed data is one empty cell.
void AppendOneBytePattern(TBytes& xm, uint16_t rows) {
  uint8_t header[9] = {9, 0, 0, 0, 0, 0, 0, 0, 0};
  PutU16(header + 5, rows);
  // The packed size stays 1 whatever the rows, so a pattern costs 10 bytes in the file however
  // many cells it claims.
  PutU16(header + 7, 1);
  xm.insert(xm.end(), header, header + 9);
  xm.push_back(0x80);
}

TBytes HugePatternsXm() {
  TBytes xm = XmHeader(256, 0, 255);
  // The size test ends the loop early: 336 + 172 * 10 = 2056, so 172 patterns are written while
  // the header still says 256. A pattern claims 65535 * 255, about 16.7 million cells.
  for (int p = 0; p < 256 && xm.size() < 2048; ++p) AppendOneBytePattern(xm, 65535);
  return xm;
}

// 256 patterns of 256 rows x 255 channels, one packed byte each: 3 KB
// claiming 16.7 million cells.
TBytes ClaimedCellsXm() {
  TBytes xm = XmHeader(256, 0, 255);
  for (int p = 0; p < 256; ++p) AppendOneBytePattern(xm, 256);
  return xm;
}

// 256 patterns of 256 rows x 255 channels, one packed byte each, whose
// cells run on into one run of 65280 note cells that every pattern reads:
// 133 KB making 16.7 million cells, played in order.
TBytes DenseCellsXm() {
  TBytes xm = XmHeader(256, 0, 255);
  // The header's song length of 1 would play pattern 0 alone; 256 orders, with order p naming
  // pattern p, bring every pattern into play once.
  PutU16(&xm[64], 256);
  for (int p = 0; p < 256; ++p) xm[80 + p] = static_cast<uint8_t>(p);
  for (int p = 0; p < 256; ++p) AppendOneBytePattern(xm, 256);
  for (int i = 0; i < 256 * 255; ++i) xm.insert(xm.end(), {0x81, static_cast<uint8_t>(1 + i % 96)});
  return xm;
}

TBytes HugeSampleXm() {
  TBytes xm = XmHeader(0, 1, 2);
  TBytes ins(243, 0);
  PutU32(&ins[0], 243);
  PutU16(&ins[27], 1);
  PutU32(&ins[29], 40);
  xm.insert(xm.end(), ins.begin(), ins.end());
  TBytes sample(40, 0);
  // Length and loop length both claim 4294967280 bytes, while 1024 bytes of sample data follow the
  // headers.
  PutU32(&sample[0], 0xFFFFFFF0u);
  PutU32(&sample[8], 0xFFFFFFF0u);
  sample[14] = 1;
  PutText(&sample[18], "huge", 4);
  xm.insert(xm.end(), sample.begin(), sample.end());
  xm.resize(xm.size() + 1024, 1);
  return xm;
}

// Channel c loops rows 0..c fifteen times: 16^8 passes, play never ends
// before the bound on rows.
TBytes NestedLoopsXm() {
  constexpr int kChannels = 8;
  TBytes xm = XmHeader(1, 0, kChannels);
  PutU16(&xm[76], 1);
  PutU16(&xm[78], 255);
  TBytes cells;
  for (int row = 0; row < kChannels; ++row)
    for (int c = 0; c < kChannels; ++c) {
      // The loop command E6F sits on the diagonal, in channel c at row c. Row 0 is played 16 times
      // by its own loop, then row 1 sends play back and the 16 passes start again, giving 16 * 16
      // = 256 after two channels. The other cells are one empty byte.
      if (c == row)
        cells.insert(cells.end(), {0x98, 0x0E, 0x6F});
      else
        cells.push_back(0x80);
    }
  uint8_t header[9] = {9, 0, 0, 0, 0, 0, 0, 0, 0};
  PutU16(header + 5, kChannels);
  // The cells are built before the header because their packed size goes into it: 8 * 3 + 56 = 80
  // bytes.
  PutU16(header + 7, static_cast<uint16_t>(cells.size()));
  xm.insert(xm.end(), header, header + 9);
  xm.insert(xm.end(), cells.begin(), cells.end());
  return xm;
}

TBytes NonDigitTagMod() {
  TBytes mod(1084 + 4096, 0);
  // Tags such as "16CH" carry the channel count in their first two characters. Taken as digits
  // unchecked, 'x' and 'y' would give 72 * 10 + 73 = 793 channels.
  PutText(&mod[1080], "xyCH", 4);
  mod[950] = 1;
  return mod;
}

TBytes HugeWad() {
  TBytes wad(12, 0);
  PutText(&wad[0], "IWAD", 4);
  PutU32(&wad[4], 0x7FFFFFFFu);
  // The directory offset equals the file's size, so none of the 2147483647 claimed lumps has an
  // entry to read.
  PutU32(&wad[8], 12);
  return wad;
}

TBytes EmptyDmmClaimingAllNotes() {
  // The last two bytes are the note count, 65535, and the file ends right after them.
  TBytes dmm = {'D', 'M', 'M', 0, 0, 255, 0xFF, 0xFF};
  return dmm;
}

TBytes LongPausesDmm() {
  TBytes dmm = {'D', 'M', 'M', 0, 0, 1, 0, 0};
  constexpr int kPauses = 32769;
  for (int i = 0; i < kPauses; ++i) dmm.insert(dmm.end(), {254, 0xFF, 0, 0xFF});
  for (int t = 0; t < 8; ++t)
    dmm.insert(dmm.end(), {kEndOfTrack.Note, kEndOfTrack.Instrument, kEndOfTrack.Volume, kEndOfTrack.Delay});
  // The count covers the end marks too: 32769 + 8 = 32777, which still fits in 16 bits. All the
  // pauses come before the first end mark, so they fall in one track.
  PutU16(&dmm[6], kPauses + 8);
  dmm.insert(dmm.end(), {1, 0, 0});  // order 0, no instruments
  return dmm;
}

}  // namespace

TEST(ResourceBounds, HostileInputsStaySmallAndFast) {
  struct Case {
    std::string name;
    TBytes bytes;
    std::vector<std::string> extraArgs;
    long limitKiB = kHostileLimitKiB;
  };
  const TBytes cells = ClaimedCellsXm();
  const TBytes dense = DenseCellsXm();
  const std::vector<Case> cases = {
      {"patterns.xm", HugePatternsXm(), {}},
      {"cells.xm", cells, {}, LoadMemoryBoundKiB(cells.size())},
      {"dense.xm", dense, {}, LoadMemoryBoundKiB(dense.size())},
      {"dense.xm", dense, {"-s"}, LoadMemoryBoundKiB(dense.size())},
      {"sample.xm", HugeSampleXm(), {}},
      {"tag.mod", NonDigitTagMod(), {}},
      {"lumps.wad", HugeWad(), {}},
      {"notes.dmm", EmptyDmmClaimingAllNotes(), {}},
      {"pauses.dmm", LongPausesDmm(), {"-q", "1"}},
  };
  for (const auto& c : cases) {
    TScratchDir dir;
    WriteFileBytes(dir.File(c.name), c.bytes);
    std::vector<std::string> args = c.extraArgs;
    args.insert(args.end(), {"-o", dir.File("out"), c.name});
    TRunResult r = RunProgramWithin(args, dir.Path(), kHangCpuSeconds);
    // 128 + SIGXCPU: the run hung or blew up.
    EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 1) << c.name << ": " << r.ExitCode;
    if (!kSanitized) {
      EXPECT_LT(r.PeakRssKiB, c.limitKiB) << c.name;
    }
  }
}

TEST(ResourceBounds, PlayToTheBoundOnRowsStaysWithinTheLoadBound) {
  const TBytes xm = NestedLoopsXm();
  // The pattern-by-pattern run walks the play too, for its length warning.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-s"}}) {
    SCOPED_TRACE(options.empty() ? "as played" : "-s");
    TScratchDir dir;
    WriteFileBytes(dir.File("loops.xm"), xm);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", dir.File("out.dmm"), "loops.xm"});
    TRunResult r = RunProgram(args, dir.Path());
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    if (options.empty()) {
      EXPECT_NE(r.Output.find("Warning: Play did not end within the DMM's limits"), std::string::npos);
    }
    if (kMeasuresMemory) {
      EXPECT_LT(r.PeakRssKiB, LoadMemoryBoundKiB(xm.size()));
    }
  }
}
