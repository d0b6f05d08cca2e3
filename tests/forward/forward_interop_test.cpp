// Modules written by the forward conversion, as real players see them: they
// load, and they last as long as the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dmm_builder.h"
#include "tests/support/players.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"

using namespace dmmtest;

namespace {

// Order has the form stored in the song: an optional 255 ends the list and is followed by the
// restart.
struct TSongCase {
  int Quantization;
  int MaxRows;
  int Patterns;
  std::vector<uint8_t> Order;
};

// A linear congruential generator, so each seed always gives the same sequence. The low 8 bits are
// dropped because they repeat after short periods, and the callers take remainders by small
// numbers, which depend on just those bits.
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
        // Delays run from the quantization to 14 above it; for the largest quantization used, 12,
        // that is 26 and fits the byte. A shorter delay could put two events in one row.
        uint8_t delay = static_cast<uint8_t>(c.Quantization + NextRandom(seed) % 15);
        // On average one event in ten is a note off, one is a pause, and the other eight are
        // notes.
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
    // Only the longest track is padded, because it decides the length of the pattern. With 50
    // ticks at quantization 4 the rest is 2, so a pause of 2 makes it 52 ticks, or 13 rows.
    if (int64_t rest = ticks[longest] % c.Quantization; rest != 0) {
      tracks[longest].push_back(Pause(static_cast<uint16_t>(c.Quantization - rest)));
      ticks[longest] += c.Quantization - rest;
    }
    // One total is appended per pattern, so the caller must pass an empty vector for the index to
    // be the pattern number.
    patternTicks.push_back(ticks[longest]);
    patterns.push_back(PatternWords(tracks));
  }
  return MakeSong(patterns, c.Order, {"KEYS"});
}

// Counts one pass through the order. The restart byte after 255 is not played, and entries that
// name no pattern add no time.
int64_t PlayedTicks(const TSongCase& c, const std::vector<int64_t>& patternTicks) {
  int64_t total = 0;
  for (uint8_t entry : c.Order) {
    if (entry == 255) break;
    if (entry < patternTicks.size()) total += patternTicks[entry];
  }
  return total;
}

}  // namespace

TEST(ForwardInterop, PlayersLoadTheModuleAndItLastsAsLongAsTheSong) {
  // The cases mix row limits that split patterns with ones that do not, and orders with and
  // without a restart.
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
    // The loop spans the whole sample, so a note keeps sounding until something ends it.
    WriteFileBytes(dir.File("KEYS"), BuildFilledDMI({200, 22050, 0, 200}, 0x40));
    TRunResult r = RunProgram(
        {"-q", std::to_string(c.Quantization), "-r", std::to_string(c.MaxRows), "-o", "out.xm", "song.dmm"},
        dir.Path());
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    // These three texts would mean that the conversion itself had to change the timing; the
    // duration check below only makes sense when none of them appears.
    ASSERT_EQ(r.Output.find("Warning: Note "), std::string::npos) << r.Output;
    ASSERT_EQ(r.Output.find("ticks lost"), std::string::npos) << r.Output;
    ASSERT_EQ(r.Output.find("Misaligned"), std::string::npos) << r.Output;
    std::vector<uint8_t> xm = ReadFileBytes(dir.File("out.xm"));

    TPlayerView openmpt = LoadWithOpenmpt(xm);
    ASSERT_TRUE(openmpt.Loaded) << "q " << c.Quantization << " r " << c.MaxRows;
    // An XM tick lasts 2.5 / tempo seconds, so at tempo 166 there are 66.4 ticks per second and
    // 664 ticks take 10 seconds. The tolerance of 0.2 percent would be 20 ms there.
    double expected = static_cast<double>(PlayedTicks(c, patternTicks)) * 2.5 / 166.0;
    EXPECT_NEAR(openmpt.DurationSeconds, expected, expected * 0.002)
        << "q " << c.Quantization << " r " << c.MaxRows;
    // The speed, in ticks per row, has to equal the quantization for rows to keep the song's
    // timing.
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
  TRunResult r = RunProgram({"-o", "out.xm", "song.dmm"}, dir.Path());
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  for (const TPlayerView& view :
       {LoadWithOpenmpt(ReadFileBytes(dir.File("out.xm"))), LoadWithXmp(ReadFileBytes(dir.File("out.xm")))}) {
    ASSERT_TRUE(view.Loaded);
    // The two rows cover 8 of the 10 ticks. The second row has to carry the effect that makes up
    // for the rest, and both libraries must read it with the same effect and parameter.
    TPlayerCell fix = view.Cell(0, 1, 0);
    EXPECT_EQ(fix.Effect, 33);
    EXPECT_EQ(fix.Parameter, 0x62);
  }
}

namespace {

// Three digits keep the names at one length: 7 gives "I007". The same text names the DMI file, the
// song's instrument and the sample looked up later.
std::string NumberedName(int instrument) {
  char name[8];
  std::snprintf(name, sizeof name, "I%03d", instrument);
  return name;
}

// The DMI name each player sounds for the cell, "" for none.
std::string SoundedName(const TPlayerView& view, bool byKeyMap, int pattern, int row) {
  TPlayerCell cell = view.Cell(pattern, row, 0);
  // Notes above 96 are not pitches, 97 being the key off, and instrument 0 means none, so such
  // cells sound nothing.
  if (cell.Note < 1 || cell.Note > 96 || cell.Instrument < 1) return "";
  size_t instrument = static_cast<size_t>(cell.Instrument - 1);
  // libopenmpt numbers the samples in instrument order, one each here.
  size_t sample = instrument;
  // With byKeyMap the sample number is taken from the instrument's own list instead of being
  // assumed equal to the instrument's index; the test uses this for libxmp.
  if (byKeyMap) {
    if (instrument >= view.InstrumentSamples.size() || view.InstrumentSamples[instrument].empty()) return "";
    sample = static_cast<size_t>(view.InstrumentSamples[instrument][0]);
  }
  return sample < view.SampleNames.size() ? view.SampleNames[sample] : "";
}

}  // namespace

// libopenmpt reads instrument 255 in a pattern cell as none (FastTracker 2
// plays only 128 instruments), libxmp plays it: the conversion names it by
// a number both read.
TEST(ForwardInterop, InstrumentTwoHundredFiftyFiveSoundsInBothPlayers) {
  struct TCase {
    const char* Name;
    std::vector<int> Plays;  // the instruments of a track's notes, in order
    std::string Warning;
    int LeftOut;  // the instrument whose notes become key offs, or 0
  };
  // The first list plays every instrument but 7 once. The other two play all 255 and then, in
  // falling order, all but one again, so that 100 or 255 is the only one played once: 255 + 254 =
  // 509 notes.
  std::vector<int> allButSeven;
  std::vector<int> hundredOnce;
  std::vector<int> lastOnce;
  for (int i = 1; i <= 255; ++i) {
    if (i != 7) allButSeven.push_back(i);
    hundredOnce.push_back(i);
    lastOnce.push_back(i);
  }
  for (int i = 255; i >= 1; --i) {
    if (i != 100) hundredOnce.push_back(i);
    if (i != 255) lastOnce.push_back(i);
  }
  const std::vector<TCase> cases = {
      {"a slot no note plays takes it", allButSeven,
       "Warning: XM players read no instrument 255 in a pattern: instrument 255 \"I255\" swapped with 7 "
       "\"I007\", "
       "which no note plays.\n",
       0},
      {"the least played is left out and 255 takes its number", hundredOnce,
       "Warning: XM players read no instrument 255 in a pattern, and all 255 are played: the 1 notes of the "
       "least "
       "played, 100 \"I100\", became key offs; instrument 255 \"I255\" takes its number.\n",
       100},
      {"255 least played is left out", lastOnce,
       "Warning: XM players read no instrument 255 in a pattern, and all 255 are played: the 1 notes of the "
       "least "
       "played, 255 \"I255\", became key offs.\n",
       255},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchDir dir;
    std::vector<std::string> names;
    for (int i = 1; i <= 255; ++i) {
      names.push_back(NumberedName(i));
      // Each DMI is filled with a different byte, so no two instruments have the same sound data.
      WriteFileBytes(dir.File(names.back()), BuildFilledDMI({16, 8363, 0, 0}, static_cast<uint8_t>(i)));
    }
    TTrack track;
    // Each delay is 4 ticks, one row at the default quantization, so note n of the list sits in
    // row n of the song.
    for (int i : c.Plays) track.push_back(Note(24, static_cast<uint8_t>(i), 127, 4));
    WriteFileBytes(dir.File("song.dmm"), DMMFileBytes(MakeSong({PatternWords({track})}, {0}, names)));
    TRunResult r = RunProgram({"-o", "out.xm", "song.dmm"}, dir.Path());
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_NE(r.Output.find(c.Warning), std::string::npos) << r.Output;
    std::vector<uint8_t> xm = ReadFileBytes(dir.File("out.xm"));
    for (bool xmp : {false, true}) {
      SCOPED_TRACE(xmp ? "libxmp" : "libopenmpt");
      TPlayerView view = xmp ? LoadWithXmp(xm) : LoadWithOpenmpt(xm);
      ASSERT_TRUE(view.Loaded);
      // Even when an instrument's notes are left out, the instrument itself stays in the module.
      EXPECT_EQ(view.Instruments, 255);
      for (size_t n = 0; n < c.Plays.size(); ++n) {
        // The 509 rows are split into XM patterns of 256 rows, so note 300 is in pattern 1, row
        // 44.
        int pattern = static_cast<int>(n / 256);
        int row = static_cast<int>(n % 256);
        // The left-out instrument shows as a key off. For the others the sample's name is checked
        // rather than the instrument number, since the numbers may have been swapped while the
        // sound must be the one the song asked for.
        if (c.Plays[n] == c.LeftOut) {
          EXPECT_EQ(view.Cell(pattern, row, 0).Note, 97) << "note " << n;
        } else {
          EXPECT_EQ(SoundedName(view, xmp, pattern, row), NumberedName(c.Plays[n])) << "note " << n;
        }
      }
    }
  }
}
