// Song assembly: spans, the expanded order and its restart, emptied
// patterns, channel reduction, names and the report lines.
#include "forward/assembly.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/console.h"
#include "base/settings.h"
#include "tests/support/dmm_builder.h"
#include "wad/wad_file.h"
#include "module/module.h"

using namespace dmmtest;

namespace {

// One track lasting rows x 4 ticks (quantization 4) on the given channel.
TDMMNotes Rows(int rows, int channel = 0) {
  // Tracks before the chosen channel stay empty, so the note's channel is its index in the list.
  // The note lasts 4 ticks and the pause fills the remaining rows: Rows(6) is 4 + 20 = 24 ticks.
  std::vector<TTrack> tracks(static_cast<size_t>(channel + 1));
  tracks[static_cast<size_t>(channel)] = {Note(24, 0, 127, 4), Pause(static_cast<uint16_t>((rows - 1) * 4))};
  return PatternWords(tracks);
}

struct TAssembled {
  std::unique_ptr<TXMModule> Module;
  std::string Report;
};

// Runs the assembly with its console text captured; the capture has to exist before AssembleModule
// is called, or the report would be lost. Tests that leave InputFile empty get a path in a folder
// that is not expected to exist.
TAssembled Assemble(TDMMSong song, TRunSettings settings = {}) {
  if (settings.InputFile.empty()) settings.InputFile = "/nonexistent/song.dmm";
  TConsoleCapture capture;
  TAssembled result;
  result.Module = AssembleModule(song, nullptr, settings);
  result.Report = capture.Text;
  return result;
}

// Orders is longer than the song, so only its first SongLength entries are compared.
std::vector<int> OrderOf(const TXMModule& m) {
  return std::vector<int>(m.Orders.begin(), m.Orders.begin() + m.SongLength);
}

bool Has(const std::string& report, const std::string& line) {
  return report.find(line) != std::string::npos;
}

}  // namespace

TEST(Assembly, SpansAndOrderWithLoop) {
  // In order, 255 ends the list of patterns and the byte after it is the restart. A 255 with
  // nothing behind it is reported as broken data and restarts at 0.
  struct Case {
    std::vector<uint8_t> order;
    std::vector<int> xmOrder;
    int restart;
    std::vector<std::string> lines;  // lines that must be in the report
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {{0, 1, 1, 2, 255, 1},
       {0, 1, 2, 1, 2, 3},
       1,
       {"Restart position: 1 -> 1\nTrack length: 6\nDMM Patterns: 0 1 1 2 (loop)\n XM Patterns: 0 1 2 1 2 3 "
        "\n"},
       {}},
      {{},
       {0, 1, 2, 3},
       0,
       {"Warning: Pattern order missing, rebuilding as sequential.\nTrack length: 4\n"},
       {"Restart position"}},
      {{0, 2, 255},
       {0, 3},
       0,
       {"Warning: Unexpected end of pattern order, possibly broken data.\nTrack length: 2\n",
        "DMM Patterns: 0 2 (loop)\n"},
       {"Restart position"}},
      {{7, 2, 255, 2}, {3}, 3, {"Restart position: 2 -> 3\n"}, {}},  // 7 was never recorded
  };
  for (const auto& c : cases) {
    TRunSettings settings;
    // With 4 rows at most per XM pattern, the 6-row pattern 1 is split into XM patterns 1 and 2,
    // which moves pattern 2 to XM pattern 3. An order of 0 1 1 2 therefore expands to 0 1 2 1 2 3.
    settings.MaxRows = 4;
    TAssembled a = Assemble(MakeSong({Rows(4), Rows(6), Rows(4)}, c.order, {}), settings);
    EXPECT_TRUE(Has(a.Report,
                    "DMM pattern 0......ok, ticks: 16, notes: 1, rows: 4 -> XM pattern 0\n"
                    "DMM pattern 1......ok, ticks: 24, notes: 1, rows: 6 -> XM patterns 1..2\n"
                    "DMM pattern 2......ok, ticks: 16, notes: 1, rows: 4 -> XM pattern 3\n"))
        << a.Report;
    EXPECT_EQ(OrderOf(*a.Module), c.xmOrder) << a.Report;
    EXPECT_EQ(a.Module->RestartPosition, c.restart);
    for (const auto& line : c.lines) EXPECT_TRUE(Has(a.Report, line)) << line << "\n" << a.Report;
    for (const auto& line : c.absent) EXPECT_FALSE(Has(a.Report, line)) << line;
    // XM pattern 2 holds what is left of the 6 rows after the first 4.
    EXPECT_EQ(a.Module->Patterns[2]->Rows, 2);
    EXPECT_EQ(a.Module->Patterns[4]->Rows, 0);  // unused patterns are emptied
    EXPECT_EQ(a.Module->CountPatterns(), 4);
  }
}

// An empty song is still a valid input: it yields a module, with a track length of 0 and no
// per-pattern lines.
TEST(Assembly, SongWithoutPatternsGivesModuleWithoutPatterns) {
  TAssembled a = Assemble(MakeSong({}, {}, {}));
  EXPECT_FALSE(Has(a.Report, "DMM pattern"));
  EXPECT_TRUE(Has(a.Report, "Track length: 0\n"));
  EXPECT_EQ(a.Module->CountPatterns(), 0);
}

TEST(Assembly, UnusedChannelsAreRemovedButTwoStay) {
  struct Case {
    int channel;
    int channels;
  };
  // Channels are kept up to the highest one used and never fewer than two: a note on channel 2
  // keeps the empty channels 0 and 1 and gives 3. With channel 7 in use nothing is removed, so the
  // line must be absent.
  for (const Case c : {Case{0, 2}, Case{2, 3}, Case{7, 8}}) {
    TAssembled a = Assemble(MakeSong({Rows(2, c.channel)}, {0}, {}));
    EXPECT_EQ(a.Module->NumChannels, c.channels);
    EXPECT_EQ(a.Module->Patterns[0]->Channels, c.channels);
    EXPECT_EQ(Has(a.Report,
                  "Only " + std::to_string(c.channels) + " of 8 channels used. Removed unused channels.\n"),
              c.channels < 8);
  }
}

TEST(Assembly, StereoWarningNeedsMoreThanElevenInstrumentsAndNoMono) {
  // Twelve is the first count that triggers the warning; after pop_back the same song has eleven
  // and must stay quiet. Mono output silences it even with twelve.
  std::vector<std::string> names(12, "");
  const std::string warning = "Warning: Found more than 11 instruments, stereo is not available.\n";
  EXPECT_TRUE(Has(Assemble(MakeSong({}, {}, names)).Report, warning));
  TRunSettings mono;
  mono.MonoOutput = true;
  EXPECT_FALSE(Has(Assemble(MakeSong({}, {}, names), mono).Report, warning));
  names.pop_back();
  EXPECT_FALSE(Has(Assemble(MakeSong({}, {}, names)).Report, warning));
}

TEST(Assembly, ModuleNameFromLumpOrFileName) {
  TRunSettings fromWad;
  fromWad.FromWad = true;
  fromWad.WadLumpName = "D_SONG";
  fromWad.InputFile = "x.wad";
  // For a song from a WAD the lump's name wins over the archive's file name.
  EXPECT_EQ(Assemble(MakeSong({}, {}, {}), fromWad).Module->Name, "D_SONG");
  TRunSettings loose;
  // Folder and extension are both stripped, and the backslash counts as a separator on each
  // platform the test runs on.
  loose.InputFile = "D:\\Music\\song.dmm";
  EXPECT_EQ(Assemble(MakeSong({}, {}, {}), loose).Module->Name, "song");
}

TEST(Assembly, SongNeedingMoreThan256XMPatternsIsCutAtTheLast) {
  TRunSettings settings;
  // One row per XM pattern makes the number of XM patterns equal the number of rows, which reaches
  // the limit with small songs.
  settings.MaxRows = 1;
  // 200 rows, then 100 rows: the second span is cut to 56, the third pattern
  // is not recorded at all.
  TAssembled a = Assemble(MakeSong({Rows(200), Rows(100), Rows(3)}, {0, 1, 2}, {}), settings);
  EXPECT_TRUE(Has(a.Report,
                  "...ok, ticks: 400, notes: 1, rows: 100 -> XM patterns 200..255\n"
                  "Warning: Song needs more than 256 XM patterns, the rest is cut. Set larger max rows.\n"))
      << a.Report;
  EXPECT_FALSE(Has(a.Report, "DMM pattern 2"));
  // The order expands to 200 + 56 = 256 entries, exactly the limit, so the order itself must not
  // be reported as too long.
  EXPECT_EQ(a.Module->SongLength, 256);
  EXPECT_FALSE(Has(a.Report, "Pattern order too long"));
  EXPECT_EQ(a.Module->CountPatterns(), 256);
}

TEST(Assembly, ExpandedOrderIsCutTo256Entries) {
  TRunSettings settings;
  settings.MaxRows = 1;
  // One pattern of 100 XM patterns played three times needs 300 entries, though only 100 patterns
  // exist; this reaches the order's limit without the pattern limit.
  TAssembled a = Assemble(MakeSong({Rows(100)}, {0, 0, 0}, {}), settings);
  EXPECT_TRUE(Has(a.Report, "Warning: Pattern order too long, cut to 256 entries.\nTrack length: 256\n"))
      << a.Report;
  EXPECT_EQ(a.Module->SongLength, 256);
  // The third pass starts at entry 200, so entry 255 is XM pattern 255 - 200 = 55.
  EXPECT_EQ(a.Module->Orders[255], 55);
}
