// Modules written by the forward conversion, as real players see them: they
// load, and they last as long as the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/dmm_builder.h"
#include "tests/support/players.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"

using namespace dmmtest;

namespace {

// One run of the program: the first two fields become its -q and -r options, Patterns is the
// number of random patterns made, and Order lists the ones played. An order entry of 255 ends the
// song, so entries after it must not add to its length.
struct TSongCase {
  int Quantization;
  int MaxRows;
  int Patterns;
  std::vector<uint8_t> Order;
};

// Advances the caller's state modulo 2^32, so a given seed yields the same song on each run. The
// low 8 bits are dropped because in a generator of this kind they repeat after few steps; 24 bits
// remain.
uint32_t NextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Tracks whose every delay is at least the quantization, and whose longest
// track is a whole number of rows: nothing is misaligned, overwritten or lost.
TDMMSong MakeTimedSong(const TSongCase& c, uint32_t seed, std::vector<int64_t>& patternTicks) {
  std::vector<TDMMNotes> patterns;
  for (int p = 0; p < c.Patterns; ++p) {
    std::vector<TTrack> tracks(1 + NextRandom(seed) % 8);
    std::vector<int64_t> ticks(tracks.size(), 0);
    for (size_t t = 0; t < tracks.size(); ++t) {
      int events = 1 + static_cast<int>(NextRandom(seed) % 40);
      for (int e = 0; e < events; ++e) {
        // At most 14 ticks above the quantization: 12 + 14 = 26 in the largest case, which fits a
        // byte.
        uint8_t delay = static_cast<uint8_t>(c.Quantization + NextRandom(seed) % 15);
        uint32_t kind = NextRandom(seed) % 10;
        if (kind == 0) {
          tracks[t].push_back(NoteOff(delay));
        } else if (kind == 1) {
          tracks[t].push_back(Pause(delay));
        } else {
          tracks[t].push_back(Note(static_cast<uint8_t>(NextRandom(seed) % 70), 1,
                                   static_cast<uint8_t>(3 + NextRandom(seed) % 125), delay));
        }
        ticks[t] += delay;
      }
    }
    size_t longest = static_cast<size_t>(std::max_element(ticks.begin(), ticks.end()) - ticks.begin());
    // The longest track sets the pattern's length, so it alone is padded: at quantization 4, 30
    // ticks leave rest 2 and Pause(2) makes 32. It stays the longest, and no event follows that
    // the short pause could misalign.
    if (int64_t rest = ticks[longest] % c.Quantization; rest != 0) {
      tracks[longest].push_back(Pause(static_cast<uint16_t>(c.Quantization - rest)));
      ticks[longest] += c.Quantization - rest;
    }
    patternTicks.push_back(ticks[longest]);
    patterns.push_back(PatternWords(tracks));
  }
  return MakeSong(patterns, c.Order, {"KEYS"});
}

int64_t PlayedTicks(const TSongCase& c, const std::vector<int64_t>& patternTicks) {
  int64_t total = 0;
  // With order 0, 1, 1, 3, 2, 255, 1 pattern 1 counts twice and the entry after 255 not at all. An
  // entry without a pattern adds nothing.
  for (uint8_t entry : c.Order) {
    if (entry == 255) break;
    if (entry < patternTicks.size()) total += patternTicks[entry];
  }
  return total;
}

}  // namespace

TEST(ForwardInterop, PlayersLoadTheModuleAndItLastsAsLongAsTheSong) {
  const std::vector<TSongCase> cases = {
      {4, 256, 3, {0, 1, 2}}, {4, 64, 4, {0, 1, 1, 3, 2, 255, 1}}, {1, 256, 2, {1, 0, 255, 0}},
      {3, 7, 3, {2, 0, 1}},   {6, 32, 5, {4, 3, 2, 1, 0, 255, 2}}, {12, 256, 2, {0, 1, 0, 1}},
      {2, 512, 2, {0, 1}},  // more than 256 rows: libopenmpt only
  };
  uint32_t seed = 7;
  for (const auto& c : cases) {
    TScratchDir dir;
    std::vector<int64_t> patternTicks;
    TDMMSong song = MakeTimedSong(c, seed++, patternTicks);
    WriteFileBytes(dir.File("song.dmm"), DMMFileBytes(song));
    // Named after the song's only instrument and placed in the directory the program runs in.
    WriteFileBytes(dir.File("KEYS"), BuildFilledDMI({200, 22050, 0, 200}, 0x40));
    TRunResult r = RunProgram(
        {"-q", std::to_string(c.Quantization), "-r", std::to_string(c.MaxRows), "-o", "out.xm", "song.dmm"},
        dir.Path());
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // After a warning the song would not have the regular timing that the expected duration relies
    // on.
    ASSERT_EQ(r.Output.find("Warning: Note "), std::string::npos) << r.Output;
    ASSERT_EQ(r.Output.find("ticks lost"), std::string::npos) << r.Output;
    ASSERT_EQ(r.Output.find("Misaligned"), std::string::npos) << r.Output;
    std::vector<uint8_t> xm = ReadFileBytes(dir.File("out.xm"));

    TPlayerView openmpt = LoadWithOpenmpt(xm);
    ASSERT_TRUE(openmpt.Loaded) << "q " << c.Quantization << " r " << c.MaxRows;
    // A tick of an XM player lasts 2.5 / tempo seconds, so at tempo 166 a song of 664 ticks takes
    // 10 seconds.
    double expected = static_cast<double>(PlayedTicks(c, patternTicks)) * 2.5 / 166.0;
    EXPECT_NEAR(openmpt.DurationSeconds, expected, expected * 0.002)
        << "q " << c.Quantization << " r " << c.MaxRows;
    EXPECT_EQ(openmpt.Speed, c.Quantization);
    EXPECT_EQ(openmpt.Tempo, 166);
    if (c.MaxRows <= 256) {
      TPlayerView xmp = LoadWithXmp(xm);
      EXPECT_TRUE(xmp.Loaded) << "q " << c.Quantization << " r " << c.MaxRows;
      EXPECT_EQ(xmp.Channels, openmpt.Channels);
    }
  }
}

TEST(ForwardInterop, LostTicksFixIsTheCellPlayersSee) {
  TScratchDir dir;
  // One track of 10 ticks at quantization 4: 2 rows, 2 ticks lost.
  TDMMSong song = MakeSong({PatternWords({{Note(24, 1, 127, 4), Note(24, 1, 127, 6)}})}, {0}, {});
  WriteFileBytes(dir.File("song.dmm"), DMMFileBytes(song));
  // No -q is given, so this relies on a default quantization of 4. The second note starts at tick
  // 4, which is row 1, and 10 % 4 leaves the 2 found in the parameter 0x62.
  TRunResult r = RunProgram({"-o", "out.xm", "song.dmm"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  for (const TPlayerView& view :
       {LoadWithOpenmpt(ReadFileBytes(dir.File("out.xm"))), LoadWithXmp(ReadFileBytes(dir.File("out.xm")))}) {
    ASSERT_TRUE(view.Loaded);
    TPlayerCell fix = view.Cell(0, 1, 0);
    EXPECT_EQ(fix.Effect, 33);
    EXPECT_EQ(fix.Parameter, 0x62);
  }
}
