// DMM songs converted from modules, against the modules as libopenmpt plays
// them: the DMM must start the module's notes at their time and last as long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "backward/as_played.h"
#include "base/console.h"
#include "dmm/dmm_song.h"
#include "module/module.h"
#include "tests/support/dmm_builder.h"
#include "tests/support/module_builder.h"
#include "tests/support/played_notes.h"
#include "tests/support/players.h"
#include "tests/support/scratch.h"
#include "tests/support/scream_builder.h"
#include "tests/support/xm_builder.h"

using namespace dmmtest;

// GoogleTest prints the notes of a failed list comparison through this overload, so a mismatch
// reads as ticks, notes and instruments.
void PrintTo(const TTimedNote& note, std::ostream* out) {
  *out << "{tick " << note.Tick << ", note " << note.Note << ", instrument " << note.Instrument << "}";
}

namespace {

// Places one cell in a module under construction; pattern, row and channel all count from 0.
struct TPlacedCell {
  int Pattern;
  int Row;
  int Channel;
  TPatternNote Cell;
};

// Two channels; instrument 1 plays at full volume, instrument 2's sample has
// volume 0. Patterns have four rows unless rows says otherwise.
std::vector<uint8_t> BuildModule(const TScratchDir& dir, const std::vector<int>& order,
                                 const std::vector<TPlacedCell>& cells, std::vector<int> rows = {}) {
  // The module starts empty at speed 6 and tempo 125, the timing that the expected ticks of the
  // cases are worked out for.
  TXMModule module;
  module.Clear();
  module.Speed = 6;
  module.Tempo = 125;
  module.NumChannels = 2;
  AddSample(AddInstrument(module, 1), 0, 64);
  // AddSample returns the sample itself, so its volume can still be changed here. With volume 0,
  // instrument 2 sounds only where a cell sets a volume.
  AddSample(AddInstrument(module, 2), 0, 64).Volume = 0;
  // The highest entry of the order decides how many patterns get a size: {1, 0} gives two. An
  // empty order would dereference the end iterator, so each case needs at least one entry.
  int patterns = 1 + *std::max_element(order.begin(), order.end());
  // Heights already given are kept, and 4 fills up only the patterns after them.
  rows.resize(static_cast<size_t>(patterns), 4);
  for (int p = 0; p < patterns; ++p)
    module.Patterns[static_cast<size_t>(p)]->Resize(rows[static_cast<size_t>(p)], 2);
  for (const TPlacedCell& c : cells)
    module.Patterns[static_cast<size_t>(c.Pattern)]->SetNote(c.Row, c.Channel, c.Cell);
  module.SongLength = static_cast<int32_t>(order.size());
  for (size_t i = 0; i < order.size(); ++i) module.Orders[i] = static_cast<uint8_t>(order[i]);
  // libopenmpt reads bytes, so the module goes through a saved XM file and the XM writer takes
  // part in every case built here.
  std::string path = dir.File("song.xm");
  EXPECT_TRUE(module.SaveToFile(path));
  return ReadFileBytes(path);
}

// The volume is the raw byte of the XM volume column: 0x30 sets volume 32, 0xF8 is a tone
// portamento and 0 leaves the column empty. Effects are numbers too, so 14 with 0xE1 is EE1 and 20
// is Kxx.
TPatternNote NoteCell(int note, int instrument, int volume = 0, int effect = 0, int parameter = 0) {
  return MakeCell(note, instrument, volume, effect, parameter);
}
TPatternNote EffectCell(int effect, int parameter) {
  return MakeCell(0, 0, 0, effect, parameter);
}

// One small module and what libopenmpt must make of it. Cells that must stay silent are tested by
// leaving their notes out of the expected list.
struct TPlayCase {
  const char* Name;
  std::vector<int> Order;
  std::vector<TPlacedCell> Cells;
  std::vector<TTimedNote> Notes;  // DMM note 24 is XM note 49
  // Not rounded, unlike the ticks of the notes: four rows are 31.872 here, while a note on row 3
  // is expected at 24 for 23.904.
  double PlayedTicks;
  std::vector<int> Rows = {};
};

// A row at speed 6, tempo 125 lasts 996 / 125 = 7.968 DMM ticks.
constexpr double kRow = 7.968;

}  // namespace

TEST(AsPlayedInterop, ModulePlayFollowsTheOrderOfPlayToTheTick) {
  // Each expected tick is the sum of the rows played before the note, rounded once at the end. In
  // the speed case pattern 1 comes first and F03 halves its rows to 3.984 ticks: the notes fall on
  // 2 x 3.984 = 7.968, so 8, and 3 x 3.984 = 11.952, so 12. Six such rows make 3 x kRow. In the
  // note delay case ED3 adds 3 x 1.328 to 7.968, so 12, while ED6 never comes due in a row of
  // ticks 0 to 5.
  const std::vector<TPlayCase> cases = {
      {"rows add up exactly",
       {0},
       {{0, 0, 0, NoteCell(49, 1)}, {0, 3, 1, NoteCell(50, 1)}},
       {{0, 24, 1}, {24, 25, 1}},
       4 * kRow},
      {"a pattern delay lengthens its row and plays its notes once",
       {0},
       {{0, 0, 0, NoteCell(49, 1, 0, 14, 0xE1)}, {0, 1, 0, NoteCell(49, 1)}},
       {{0, 24, 1}, {16, 24, 1}},
       5 * kRow},
      {"a note delay moves the note within its row, one of the speed drops it",
       {0},
       {{0, 1, 0, NoteCell(49, 1, 0, 14, 0xD3)}, {0, 2, 1, NoteCell(49, 1, 0, 14, 0xD6)}},
       {{12, 24, 1}},
       4 * kRow},
      {"tone-portamento notes start nothing",
       {0},
       {{0, 0, 0, NoteCell(49, 1)},
        {0, 1, 0, NoteCell(53, 1, 0, 3, 8)},
        {0, 2, 0, NoteCell(55, 0, 0xF8)},
        {0, 3, 1, NoteCell(56, 1, 0, 5, 1)}},
       {{0, 24, 1}},
       4 * kRow},
      {"beside K00 the note and the instrument count for nothing",
       {0},
       {{0, 0, 0, NoteCell(49, 1, 0, 20, 0)},
        {0, 1, 1, NoteCell(49, 1, 0, 20, 1)},
        {0, 2, 1, NoteCell(50, 2, 0, 20, 0)},
        {0, 3, 1, NoteCell(51, 0)}},
       {{8, 24, 1}, {24, 26, 1}},
       4 * kRow},
      {"a pattern loop plays its rows again",
       {0},
       {{0, 0, 1, EffectCell(14, 0x60)}, {0, 1, 0, NoteCell(49, 1, 0, 14, 0x61)}},
       {{8, 24, 1}, {24, 24, 1}},
       6 * kRow},
      {"a loop of one row plays it again",
       {0},
       {{0, 0, 0, NoteCell(49, 1, 0, 14, 0x61)}},
       {{0, 24, 1}, {8, 24, 1}},
       5 * kRow},
      {"a break goes to its target row",
       {0, 1},
       {{0, 0, 0, NoteCell(49, 1)}, {0, 1, 1, EffectCell(13, 0x02)}, {1, 2, 0, NoteCell(51, 1)}},
       {{0, 24, 1}, {16, 26, 1}},
       4 * kRow},
      {"a jump back ends play",
       {0, 1},
       {{0, 1, 0, NoteCell(49, 1, 0, 11, 0)}, {1, 0, 0, NoteCell(51, 1)}},
       {{8, 24, 1}},
       2 * kRow},
      {"speed changes count in play order",
       {1, 0},
       {{1, 0, 0, EffectCell(15, 3)}, {0, 0, 0, NoteCell(49, 1)}, {0, 1, 0, NoteCell(49, 1)}},
       {{8, 24, 1}, {12, 24, 1}},
       3 * kRow,
       {4, 2}},
      {"a note plays its sample's volume unless the cell sets one",
       {0},
       {{0, 0, 0, NoteCell(49, 2)},
        {0, 1, 0, NoteCell(49, 2, 0x30)},
        {0, 2, 0, NoteCell(49, 0)},
        {0, 3, 0, NoteCell(49, 2, 0, 12, 0)}},
       {{8, 24, 2}, {16, 24, 2}},
       4 * kRow},
      {"the instrument carries over in play order, low notes go up by octaves",
       {0, 1},
       {{0, 3, 0, NoteCell(13, 1)}, {1, 0, 0, NoteCell(24, 0)}, {1, 1, 1, NoteCell(24, 0)}},
       {{24, 0, 1}, {32, 11, 1}},
       8 * kRow},
  };
  for (const TPlayCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh directory for each case, so that no case can read the song.xm of another.
    TScratchDir dir;
    TModulePlay play = PlayModuleWithOpenmpt(BuildModule(dir, c.Order, c.Cells, c.Rows));
    // The figures of a module that did not load would mean nothing, so the test stops here instead
    // of comparing them.
    ASSERT_TRUE(play.Loaded);
    // The whole lists are compared in order, so a note too many fails just as a missing one does.
    EXPECT_EQ(play.Notes, c.Notes);
    EXPECT_NEAR(play.PlayedTicks, c.PlayedTicks, 1e-9);
    // A tracker tick lasts 2.5 / tempo seconds and a DMM tick 2.5 / 166, which turns the expected
    // ticks into seconds. The recorded play is thus checked against the duration that libopenmpt
    // reports by itself.
    EXPECT_NEAR(play.DurationSeconds, c.PlayedTicks * 2.5 / 166, 0.001);
  }
}

TEST(AsPlayedInterop, ModSampleWithoutDataKeepsItsVolume) {
  TBytes mod;
  AppendModHeader(mod, "M.K.", {{"silent", 0, 0, 0}, {"full", 0, 0, 64}}, 1, 0, {0});
  // One pattern of 64 rows, 4 channels and 4 bytes a cell, so a row takes 16 bytes.
  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  // Period 428 is XM note 49; samples 1 and 2 on rows 0 and 1 of channel 0.
  for (uint8_t sample : {1, 2}) {
    // Sample 1 lands at byte 0, which is row 0, and sample 2 at byte 16, which is row 1.
    uint8_t* cell = &pattern[(sample - 1) * 16];
    // The period is split over two bytes: 428 is 0x1AC, so 0x01 and 0xAC. The upper half of the
    // first byte holds the high bits of the sample number, which are 0 for samples 1 and 2.
    cell[0] = 428 >> 8;
    cell[1] = 428 & 0xFF;
    // The low four bits of the sample number go into the upper half; the lower half is the effect,
    // left at 0.
    cell[2] = static_cast<uint8_t>(sample << 4);
  }
  mod.Raw(pattern);
  TModulePlay play = PlayModuleWithOpenmpt(mod.Data);
  ASSERT_TRUE(play.Loaded);
  // Both samples have no data and differ in volume: the note at volume 0 is not listed, the one at
  // 64 is, on row 1 at 7.968 ticks.
  EXPECT_EQ(play.Notes, (std::vector<TTimedNote>{{8, 24, 2}}));
}

// A note whose volume column sets 0 stays silent under multi retrig (Rxy),
// whatever volume change it or its memory asks: FastTracker 2 sets the
// column's volume again at each retrig. Such notes make no DMM note.
TEST(AsPlayedInterop, RetriggedNoteAtVolumeZeroStaysSilent) {
  constexpr int kRetrig = 27;
  TScratchDir dir;
  const std::vector<uint8_t> xm = BuildModule(dir, {0},
                                              {{0, 0, 0, NoteCell(49, 1, 0x10, kRetrig, 0x01)},
                                               {0, 1, 0, NoteCell(49, 1, 0x10, kRetrig, 0xD1)},
                                               {0, 2, 0, NoteCell(49, 1, 0x10, kRetrig, 0x00)}});
  TRenderedLevels levels = RenderWithOpenmpt(xm, 1.0);
  EXPECT_EQ(levels.Left, 0);
  EXPECT_EQ(levels.Right, 0);
  TRunResult run = RunProgram({"-o", "out.dmm", "song.xm"}, dir.Path());
  ASSERT_EQ(run.ExitCode, 0) << run.Output;
  TDMMPlay dmm = PlayDMMOnce(ReadFileBytes(dir.File("out.dmm")));
  ASSERT_TRUE(dmm.Read);
  EXPECT_TRUE(dmm.Notes.empty());
}

TEST(AsPlayedInterop, DMMPlaysItsOrderOnceUpToTheLoopMark) {
  TScratchDir dir;
  // Pattern 0: a note lasting 256 ticks (delay 0), then a pause; pattern 1:
  // a note off, a note of volume 129 (plays as 127), two tracks.
  TDMMSong song =
      MakeSong({PatternWords({{Note(24, 1, 127, 0), Pause(300)}}),
                PatternWords({{NoteOff(10), Note(30, 2, 129, 5)}, {Pause(4), Note(31, 3, 1, 40)}})},
               {1, 0, 7, 1, 255, 0, 0}, {"A", "B", "C"});
  // The order plays pattern 1, pattern 0 and pattern 1 again. Entry 7 names no pattern and adds no
  // time, and nothing after the 255 is played.
  TDMMPlay play = PlayDMMOnce(DMMFileBytes(song));
  ASSERT_TRUE(play.Read);
  // Notes come entry by entry and track by track, not sorted by tick, so 10 stands before 4. The
  // second pass of pattern 1 starts at 44 + 556 = 600, which gives 610 and 604.
  EXPECT_EQ(play.Notes,
            (std::vector<TTimedNote>{{10, 30, 2}, {4, 31, 3}, {44, 24, 1}, {610, 30, 2}, {604, 31, 3}}));
  // A pattern lasts as long as its longest track: 4 + 40 = 44 ticks against 10 + 5 in pattern 1,
  // and 256 + 300 = 556 in pattern 0.
  EXPECT_EQ(play.Ticks, 44 + 556 + 44);
  EXPECT_FALSE(PlayDMMOnce({'D', 'M', 'X', 0, 0}).Read);
}

TEST(AsPlayedInterop, NotesMatchOneToOneWithinOneTick) {
  struct TMatchCase {
    const char* Name;
    std::vector<TTimedNote> Module;
    std::vector<TTimedNote> DMM;
    size_t Matched;
  };
  // In the case of the earliest pairs, 10 must take 11 and 12 must take 13. Were 12 matched with
  // 11, the note at 10 would be three ticks from the only one left and the count would drop to 1.
  const std::vector<TMatchCase> cases = {
      {"one tick either way", {{10, 24, 1}, {20, 24, 1}}, {{11, 24, 1}, {19, 24, 1}}, 2},
      {"two ticks off", {{10, 24, 1}}, {{12, 24, 1}}, 0},
      {"note or instrument differs", {{10, 24, 1}, {20, 24, 1}}, {{10, 25, 1}, {20, 24, 2}}, 0},
      {"each note matches once", {{10, 24, 1}}, {{10, 24, 1}, {11, 24, 1}}, 1},
      {"earliest pairs first", {{10, 24, 1}, {12, 24, 1}}, {{11, 24, 1}, {13, 24, 1}}, 2},
      {"order of the lists does not count", {{30, 5, 1}, {10, 24, 1}}, {{10, 24, 1}, {30, 5, 1}}, 2},
  };
  for (const TMatchCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TNoteMatch match = MatchNotes(c.Module, c.DMM);
    EXPECT_EQ(match.Matched, c.Matched);
    // Recall is the share of the module's notes found in the DMM, precision the share of the DMM's
    // notes found in the module. One module note against two DMM notes gives recall 1 and
    // precision 0.5.
    EXPECT_DOUBLE_EQ(match.Recall, static_cast<double>(c.Matched) / static_cast<double>(c.Module.size()));
    EXPECT_DOUBLE_EQ(match.Precision, static_cast<double>(c.Matched) / static_cast<double>(c.DMM.size()));
  }
  // Two empty lists count as a perfect match, so a module without notes does not pull the means
  // down or divide by zero.
  TNoteMatch none = MatchNotes({}, {});
  EXPECT_EQ(none.Recall, 1);
  EXPECT_EQ(none.Precision, 1);
}

namespace {

struct TModuleFigures {
  std::string Name;
  bool Converted = false;
  size_t Notes = 0;
  size_t DMMNotes = 0;
  TNoteMatch Match;
  double Seconds = 0;      // libopenmpt's duration
  double DMMSeconds = 0;   // one pass of the DMM's order
  double LengthError = 0;  // relative
  double PlayError = 0;    // the recorded play against libopenmpt's duration
  // Judged by sound (libxmp loads it); else by note and time alone.
  bool Sounds = false;
  int Channels = 0;
  // The corpus marks whole songs by the start of their file names; the means are taken over these
  // alone.
  bool WholeSong() const { return Name.rfind("m__", 0) == 0 || Name.rfind("p__", 0) == 0; }
  bool Good() const { return Converted && Match.Recall >= 0.99 && Match.Precision >= 0.99; }
};

constexpr double kDMMTickSeconds = 2.5 / 166;
constexpr int kAllChannels = 256;
constexpr int kFirstChannels = 8;

// Modules libopenmpt plays by the pattern-loop rules of the old ModPlug
// Tracker that wrote them, not by FastTracker 2's: the conversion follows
// no tracker but FastTracker 2 and ProTracker, so their lengths differ.
const std::vector<std::string> kOtherTrackersLoops = {"pattern_loop_mpt.xm", "pattern_loop_mpt_breakjump.xm"};

// Modules the sound cannot judge: libxmp reads a stereo sample as mono of
// twice its length; notes pitched above the highest a DMI's rate and the
// highest DMM note reach.
const std::vector<std::string> kNotJudged = {"stereo.xm", "ft2_note_range.xm", "ft2_offset_memory.xm"};

bool IsUnjudged(const std::string& name) {
  return std::find(kNotJudged.begin(), kNotJudged.end(), name) != kNotJudged.end();
}

// Compares bare file names, as TModuleFigures::Name holds them.
bool PlaysByOtherTrackersLoops(const std::string& name) {
  return std::find(kOtherTrackersLoops.begin(), kOtherTrackersLoops.end(), name) != kOtherTrackersLoops.end();
}

TModuleFigures Measure(const std::string& path) {
  TModuleFigures f;
  f.Name = std::filesystem::path(path).filename().string();
  TScratchDir dir;
  TRunResult run = RunProgram({"-o", "out.dmm", path}, dir.Path());
  // The DMM's tracks hold the notes of every channel.
  TModulePlay module = PlayModuleWithOpenmpt(ReadFileBytes(path), kAllChannels);
  TDMMPlay dmm = PlayDMMOnce(ReadFileBytes(dir.File("out.dmm")));
  f.Converted = run.ExitCode == 0 && module.Loaded && dmm.Read;
  f.Notes = module.Notes.size();
  f.Channels = module.Channels;
  f.DMMNotes = dmm.Notes.size();
  // An instrument's samples and octaves are DMM instruments of their own:
  // the notes are told apart as they sound, where libxmp reads the module.
  const TSoundPlay sounds = ModuleSounds(ReadFileBytes(path), module);
  f.Sounds = !sounds.Notes.empty() || module.Notes.empty();
  f.Match = f.Sounds ? MatchSounds(sounds, DMMSounds(ReadFileBytes(dir.File("out.dmm")), dir.Path()))
                     : MatchNotes(module.Notes, dmm.Notes, false);
  f.Seconds = module.DurationSeconds;
  f.DMMSeconds = static_cast<double>(dmm.Ticks) * kDMMTickSeconds;
  if (f.Seconds > 0) {
    f.LengthError = (f.DMMSeconds - f.Seconds) / f.Seconds;
    f.PlayError = (module.PlayedTicks * kDMMTickSeconds - f.Seconds) / f.Seconds;
  }
  return f;
}

// Takes a copy because it sorts. With an even count it averages the middle two: 0, 0.5, 1 and 1
// give 0.75.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintFigures(const std::vector<TModuleFigures>& all) {
  std::printf("The conversion as played against libopenmpt's play\n");
  std::printf("%-34s %6s %6s %7s %9s %8s %8s %7s %6s\n", "module", "notes", "dmm", "recall", "precision",
              "seconds", "dmm s", "length", "play");
  for (const TModuleFigures& f : all) {
    if (!f.Converted) {
      std::printf("%-34s not converted\n", f.Name.c_str());
      continue;
    }
    std::printf("%-34s %6zu %6zu %7.3f %9.3f %8.1f %8.1f %+6.1f%% %+5.2f%%%s%s\n", f.Name.c_str(), f.Notes,
                f.DMMNotes, f.Match.Recall, f.Match.Precision, f.Seconds, f.DMMSeconds, 100 * f.LengthError,
                100 * f.PlayError, f.Good() ? "" : "  <",
                !f.Sounds            ? "  (libxmp refuses it: by note)"
                : IsUnjudged(f.Name) ? "  (not judged)"
                                     : "");
  }
  size_t good = 0;
  size_t songs = 0;
  size_t songNotes = 0;
  size_t songMatched = 0;
  double songRecall = 0;
  double songPrecision = 0;
  std::vector<double> recalls;
  for (const TModuleFigures& f : all) {
    good += f.Good() ? 1 : 0;
    recalls.push_back(f.Converted ? f.Match.Recall : 0);
    if (!f.WholeSong()) continue;
    ++songs;
    songNotes += f.Notes;
    songMatched += f.Converted ? f.Match.Matched : 0;
    songRecall += f.Converted ? f.Match.Recall : 0;
    songPrecision += f.Converted ? f.Match.Precision : 0;
  }
  std::printf("recall and precision >= 0.99 (others marked <): %zu of %zu modules\n", good, all.size());
  std::printf("whole songs (%zu): mean recall %.3f, mean precision %.3f, notes within one tick %.3f\n", songs,
              songs ? songRecall / static_cast<double>(songs) : 0,
              songs ? songPrecision / static_cast<double>(songs) : 0,
              songNotes ? static_cast<double>(songMatched) / static_cast<double>(songNotes) : 0);
  std::printf("median recall over all modules: %.3f\n", Median(recalls));
}

}  // namespace

TEST(AsPlayedInterop, ConvertedCorpusPlaysTheModulesNotesInTime) {
  const std::vector<std::string> files = CorpusFiles("good");
  if (files.empty()) GTEST_SKIP() << NoCorpusReason();
  std::vector<TModuleFigures> all;
  for (const std::string& path : files) all.push_back(Measure(path));
  PrintFigures(all);

  size_t good = 0;
  size_t judged = 0;
  double songRecall = 0;
  double songPrecision = 0;
  size_t songs = 0;
  for (const TModuleFigures& f : all) {
    EXPECT_TRUE(f.Converted) << f.Name;
    // A DMM lasts whole ticks: in a song of a second or two, one is more
    // than 0.5%.
    if (!PlaysByOtherTrackersLoops(f.Name)) {
      EXPECT_LE(std::abs(f.DMMSeconds - f.Seconds), std::max(0.005 * f.Seconds, kDMMTickSeconds))
          << f.Name << ": " << f.DMMSeconds << " s for " << f.Seconds << " s";
    }
    if (!f.Sounds || IsUnjudged(f.Name)) continue;
    ++judged;
    good += f.Good() ? 1 : 0;
    if (f.WholeSong()) {
      ++songs;
      songRecall += f.Match.Recall;
      songPrecision += f.Match.Precision;
      // More channels than tracks: the voices share them.
      if (f.Channels > kFirstChannels) {
        EXPECT_GE(f.Match.Recall, 0.97) << f.Name;
      }
    }
  }
  EXPECT_GE(static_cast<double>(good), 0.95 * static_cast<double>(judged));
  if (songs > 0) {
    EXPECT_GE(songRecall / static_cast<double>(songs), 0.99);
    EXPECT_GE(songPrecision / static_cast<double>(songs), 0.99);
  }
}

namespace {

// The round trip of a song: converted as played, its DMM forward again at
// one tick a row, the XM played by libopenmpt as the module is.
struct TRoundTrip {
  std::string Name;
  bool Converted = false;
  // Judged by sound (libxmp loads the module); else by note and time alone.
  bool Sounds = false;
  int Channels = 0;
  size_t Notes = 0;
  size_t XMNotes = 0;
  TNoteMatch ToModule;
  TNoteMatch ToDMM;  // the XM against the DMM it came from
};

TRoundTrip RoundTrip(const std::string& path) {
  TRoundTrip t;
  t.Name = std::filesystem::path(path).filename().string();
  TScratchDir dir;
  TRunResult backward = RunProgram({"-o", "out.dmm", path}, dir.Path());
  TRunResult forward = RunProgram({"-q", "1", "-o", "back.xm", "out.dmm"}, dir.Path());
  const std::vector<uint8_t> module = ReadFileBytes(path);
  const std::vector<uint8_t> xm = ReadFileBytes(dir.File("back.xm"));
  TModulePlay modulePlay = PlayModuleWithOpenmpt(module, kAllChannels);
  TModulePlay xmPlay = PlayModuleWithOpenmpt(xm, kAllChannels);
  t.Converted = backward.ExitCode == 0 && forward.ExitCode == 0 && modulePlay.Loaded && xmPlay.Loaded;
  t.Channels = modulePlay.Channels;
  const TSoundPlay moduleSounds = ModuleSounds(module, modulePlay);
  t.Sounds = !moduleSounds.Notes.empty() || modulePlay.Notes.empty();
  if (!t.Converted) return t;
  if (!t.Sounds) {
    t.Notes = modulePlay.Notes.size();
    t.XMNotes = xmPlay.Notes.size();
    t.ToModule = MatchNotes(modulePlay.Notes, xmPlay.Notes, false);
    t.ToDMM = MatchNotes(PlayDMMOnce(ReadFileBytes(dir.File("out.dmm"))).Notes, xmPlay.Notes, false);
    return t;
  }
  const TSoundPlay xmSounds = ModuleSounds(xm, xmPlay);
  t.Notes = moduleSounds.Notes.size();
  t.XMNotes = xmSounds.Notes.size();
  t.ToModule = MatchSounds(moduleSounds, xmSounds);
  t.ToDMM = MatchSounds(DMMSounds(ReadFileBytes(dir.File("out.dmm")), dir.Path()), xmSounds);
  return t;
}

}  // namespace

TEST(AsPlayedInterop, RoundTripAtOneTickARowPlaysTheModulesNotes) {
  std::vector<std::string> songs;
  for (const std::string& path : CorpusFiles("good")) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.rfind("m__", 0) == 0 || name.rfind("p__", 0) == 0) songs.push_back(path);
  }
  if (songs.empty()) GTEST_SKIP() << NoCorpusReason();
  std::printf("The forward XM (-q 1) of the as-played DMM against libopenmpt's play of the module\n");
  std::printf("%-34s %6s %6s %7s %9s %11s %13s\n", "module", "notes", "xm", "recall", "precision",
              "dmm recall", "dmm precision");
  double recall = 0;
  double precision = 0;
  size_t judged = 0;
  for (const std::string& path : songs) {
    TRoundTrip t = RoundTrip(path);
    EXPECT_TRUE(t.Converted) << t.Name;
    if (!t.Converted) {
      std::printf("%-34s not converted\n", t.Name.c_str());
      continue;
    }
    std::printf("%-34s %6zu %6zu %7.3f %9.3f %11.3f %13.3f%s\n", t.Name.c_str(), t.Notes, t.XMNotes,
                t.ToModule.Recall, t.ToModule.Precision, t.ToDMM.Recall, t.ToDMM.Precision,
                t.Sounds ? "" : "  (libxmp refuses it: by note)");
    // Every DMM note sounds in the XM at its tick, and nothing else.
    EXPECT_EQ(t.ToDMM.Recall, 1) << t.Name;
    EXPECT_EQ(t.ToDMM.Precision, 1) << t.Name;
    ++judged;
    recall += t.ToModule.Recall;
    precision += t.ToModule.Precision;
    // More channels than tracks: the voices share them.
    if (t.Channels > kFirstChannels) {
      EXPECT_GE(t.ToModule.Recall, 0.97) << t.Name;
    }
  }
  ASSERT_GT(judged, 0u);
  std::printf("songs judged (%zu): mean recall %.3f, mean precision %.3f\n", judged,
              recall / static_cast<double>(judged), precision / static_cast<double>(judged));
  EXPECT_GE(recall / static_cast<double>(judged), 0.99);
  EXPECT_GE(precision / static_cast<double>(judged), 0.99);
}

namespace {

// IT, instrument mode, speed 6, tempo 166 (a module tick is a DMM tick), a
// looped sample; channel 0 plays C-5, D-5, C-5 on rows 0 to 2, and row 3
// holds a cell of its own.
std::vector<uint8_t> VoicesModule(const std::vector<uint8_t>& instrument, const std::vector<uint8_t>& row3) {
  TITSong song;
  song.Flags = 0x0C;
  song.Tempo = 166;
  song.Instruments = {instrument};
  song.Samples = {LoopedITSample()};
  std::vector<uint8_t> pattern;
  for (int note : {60, 62, 60}) {
    const std::vector<uint8_t> cell = ITCell(0, note, 1, -1, -1, 0);
    pattern.insert(pattern.end(), cell.begin(), cell.end());
    pattern.push_back(0);
  }
  pattern.insert(pattern.end(), row3.begin(), row3.end());
  pattern.push_back(0);
  for (int r = 4; r < 8; ++r) pattern.push_back(0);
  song.Patterns = {{8, pattern}};
  return BuildIT(song).Data;
}

// The DMM's notes sounding on each tick, a note counted up to and with the
// tick of the track's next event.
std::vector<int> DMMVoices(const TDMMSong& song, int ticks) {
  std::vector<int> voices(static_cast<size_t>(ticks), 0);
  size_t k = 0;
  for (int t = 0; t < kTracksPerPattern && k < song.Notes.size(); ++t) {
    int64_t tick = 0, start = -1;
    const auto close = [&](int64_t end) {
      for (int64_t i = std::max<int64_t>(start, 0); start >= 0 && i <= std::min<int64_t>(end, ticks - 1); ++i)
        ++voices[static_cast<size_t>(i)];
    };
    for (; k < song.Notes.size() && !IsEndOfTrack(song.Notes[k]); ++k) {
      const TDMMNote& w = song.Notes[k];
      if (w.Note == kPauseNote) {
        tick += w.Instrument * 256 + w.Delay;
        continue;
      }
      close(tick);
      start = w.Volume != 0 ? tick : -1;
      tick += w.Delay == 0 ? 256 : w.Delay;
    }
    close(ticks);
    ++k;
  }
  return voices;
}

// The DMM's notes sounding on each tick of the module's as-played
// conversion.
std::vector<int> DMMVoicesOf(const std::vector<uint8_t>& file, int ticks) {
  TXMModule module;
  if (!module.LoadFromMemory(file.data(), file.size())) return {};
  TConsoleCapture console;
  TDMMSong song;
  BuildPlayedDMMNotes(module, song);
  return DMMVoices(song, ticks);
}

}  // namespace

// Notes an IT channel keeps sounding after the next one starts take tracks
// of their own and end where libopenmpt ends them.
TEST(AsPlayedInterop, ImpulseTrackerPastNotesSoundAsLibopenmptPlaysThem) {
  const std::vector<TITEnvelopeNode> decay = {{64, 0}, {32, 10}, {0, 20}};
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Instrument;
    std::vector<uint8_t> Row3;
  };
  const std::vector<TCase> cases = {
      {"continue", ITInstrument("i", 1, 0, 0, 0, {}), {}},
      {"note off, no envelope: the fade", ITInstrument("i", 2, 0, 0, 128, {}), {}},
      {"note off: the envelope past its sustain point", ITInstrument("i", 2, 0, 0, 0, {}, decay, 0x05), {}},
      {"fade", ITInstrument("i", 3, 0, 0, 128, {}), {}},
      {"an envelope without sustain", ITInstrument("i", 1, 0, 0, 0, {}, decay, 0x01), {}},
      {"duplicate check of the note, cut", ITInstrument("i", 1, 1, 0, 0, {}), {}},
      {"duplicate check of the note, note off", ITInstrument("i", 1, 1, 1, 128, {}), {}},
      {"S70 cuts the past notes", ITInstrument("i", 1, 0, 0, 0, {}), ITCell(0, -1, -1, -1, 19, 0x70)},
      {"S71 releases them", ITInstrument("i", 1, 0, 0, 128, {}), ITCell(0, -1, -1, -1, 19, 0x71)},
      {"a note off releases the current note", ITInstrument("i", 1, 0, 0, 128, {}),
       ITCell(0, 255, -1, -1, -1, 0)},
  };
  constexpr int kTicks = 48;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = VoicesModule(c.Instrument, c.Row3);
    const std::vector<int> theirs = VoicesWithOpenmpt(file, kTicks);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(kTicks));
    EXPECT_EQ(DMMVoicesOf(file, kTicks), theirs);
  }
}

// Where libopenmpt starts a retriggered sample again, the DMM starts a
// note: by each tracker's count and memory, and not after a cut or, in IT,
// once the sample has ended.
TEST(AsPlayedInterop, ScreamTrackerAndImpulseTrackerRetriggersStartWhereLibopenmptStartsTheSample) {
  constexpr int kC = TScreamCell::kMiddleC;
  constexpr int kQ = 'Q' - 'A' + 1;
  struct TCase {
    const char* Name;
    bool Impulse;
    std::vector<TScreamCell> Cells;
    bool ShortSample = false;
  };
  const std::vector<TCase> cases = {
      {"IT: Q00 and a row without Q", true, {{0, kC, -1, kQ, 0x02}, {1, 0, -1, kQ, 0}, {3, 0, -1, kQ, 0}}},
      {"IT: notes with and without Q",
       true,
       {{0, kC, -1, kQ, 0x05}, {1, kC, -1, -1, 0}, {2, 0, -1, kQ, 0x05}}},
      {"IT: volume changes", true, {{0, kC, 32, kQ, 0x71}, {1, 0, -1, kQ, 0xA1}, {2, 0, -1, kQ, 0x63}}},
      {"IT: a key off",
       true,
       {{0, kC, -1, kQ, 0x03}, {1, TScreamCell::kOff, -1, -1, 0}, {2, 0, -1, kQ, 0x03}}},
      {"IT: a cut", true, {{0, kC, -1, kQ, 0x03}, {1, TScreamCell::kCut, -1, -1, 0}, {2, 0, -1, kQ, 0x03}}},
      {"IT: an ended sample", true, {{0, kC, -1, kQ, 0x09}, {1, 0, -1, kQ, 0}, {2, 0, -1, kQ, 0}}, true},
      {"S3M: Q00 and a row without Q", false, {{0, kC, -1, kQ, 0x04}, {1, 0, -1, kQ, 0}, {3, 0, -1, kQ, 0}}},
      {"S3M: a note beside Q", false, {{0, kC, -1, kQ, 0x04}, {1, kC, -1, kQ, 0x04}}},
      {"S3M: Q00 after Dxy", false, {{0, kC, -1, 'D' - 'A' + 1, 0x02}, {1, 0, -1, kQ, 0}}},
      {"S3M: a cut", false, {{0, kC, -1, kQ, 0x03}, {1, TScreamCell::kCut, -1, -1, 0}, {2, 0, -1, kQ, 0x03}}},
      {"S3M: an ended sample", false, {{0, kC, -1, kQ, 0x09}, {1, 0, -1, kQ, 0}, {2, 0, -1, kQ, 0}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchDir dir;
    const std::vector<uint8_t> file = OneChannelScreamSong(c.Impulse, c.Cells, c.ShortSample);
    const std::string name = c.Impulse ? "song.it" : "song.s3m";
    WriteFileBytes(dir.File(name), file);
    TRunResult run = RunProgram({"-o", "out.dmm", name}, dir.Path());
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    TDMMPlay dmm = PlayDMMOnce(ReadFileBytes(dir.File("out.dmm")));
    ASSERT_TRUE(dmm.Read);
    std::vector<int64_t> starts;
    for (const TTimedNote& note : dmm.Notes) starts.push_back(note.Tick);
    // The song's first 48 ticks.
    std::erase_if(starts, [](int64_t tick) { return tick >= 48; });
    EXPECT_EQ(starts, SampleStartTicksWithOpenmpt(file, 48));
  }
}

// Without instruments Impulse Tracker's note off only lets the sample leave
// its sustain loop and a note fade does nothing: the DMM's note sounds on,
// or ends where the sample's data does, as libopenmpt plays it.
TEST(AsPlayedInterop, ImpulseTrackerSampleModeNoteOffLeavesTheNoteSounding) {
  struct TCase {
    const char* Name;
    uint8_t Flags;  // of the sample
    uint32_t SustainEnd;
    int Note;  // on row 2: 255 note off, 254 note cut, 246 note fade
  };
  const std::vector<TCase> cases = {
      {"note off, a loop", 0x11, 0, 255},
      {"note fade, a loop", 0x11, 0, 246},
      {"note off, a sustain loop and a loop", 0x31, 16, 255},
      {"note off, a sustain loop and the data's end", 0x21, 16, 255},
      {"note cut", 0x11, 0, 254},
  };
  constexpr int kTicks = 48;
  const auto silentFrom = [](const std::vector<int>& voices) {
    const auto it = std::find(voices.begin(), voices.end(), 0);
    return static_cast<int>(it - voices.begin());
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TITSong song;
    song.Tempo = 166;
    TITSample sample;
    sample.Flags = c.Flags;
    // Past the sustain loop the data lasts three and a half ticks.
    sample.Length = 457;
    sample.LoopEnd = (c.Flags & 0x10) != 0 ? 457 : 0;
    sample.SustainEnd = c.SustainEnd;
    sample.Data.assign(457, 0x40);
    song.Samples = {sample};
    std::vector<uint8_t> pattern = ITCell(0, 60, 1, -1, -1, 0);
    pattern.insert(pattern.end(), {0, 0});
    const std::vector<uint8_t> end = ITCell(0, c.Note, -1, -1, -1, 0);
    pattern.insert(pattern.end(), end.begin(), end.end());
    for (int r = 2; r < 8; ++r) pattern.push_back(0);
    song.Patterns = {{8, pattern}};
    const std::vector<uint8_t> file = BuildIT(song).Data;
    const std::vector<int> theirs = VoicesWithOpenmpt(file, kTicks);
    ASSERT_EQ(theirs.size(), static_cast<size_t>(kTicks));
    EXPECT_NEAR(silentFrom(DMMVoicesOf(file, kTicks)), silentFrom(theirs), 1);
  }
}

// Impulse Tracker's retrigger plays the sample anew but not its envelope:
// the retriggered notes end where the first note's envelope ends.
TEST(AsPlayedInterop, ImpulseTrackerRetriggerGoesOnWithTheVoicesEnvelope) {
  TITSong song;
  song.Flags = 0x0C;
  song.Tempo = 166;
  song.Instruments = {ITInstrument("i", 0, 0, 0, 0, {}, {{64, 0}, {32, 10}, {0, 20}}, 0x01)};
  song.Samples = {LoopedITSample()};
  std::vector<uint8_t> pattern = ITCell(0, 60, 1, -1, 17, 0x03);
  pattern.push_back(0);
  for (int r = 1; r < 6; ++r) {
    const std::vector<uint8_t> cell = ITCell(0, -1, -1, -1, 17, 0x03);
    pattern.insert(pattern.end(), cell.begin(), cell.end());
    pattern.push_back(0);
  }
  pattern.insert(pattern.end(), {0, 0});
  song.Patterns = {{8, pattern}};
  const std::vector<uint8_t> file = BuildIT(song).Data;
  constexpr int kTicks = 48;
  const std::vector<int> theirs = VoicesWithOpenmpt(file, kTicks);
  ASSERT_EQ(theirs.size(), static_cast<size_t>(kTicks));
  EXPECT_EQ(DMMVoicesOf(file, kTicks), theirs);
}
