// The backward conversion as played: hand-built modules whose play differs
// from their patterns, and the DMM's events in one pass over its order.
#include "backward/as_played.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "backward/backward.h"
#include "base/console.h"
#include "dmm/dmm_song.h"
#include "module/cell_codes.h"
#include "module/module.h"
#include "play/player.h"
#include "tests/support/module_builder.h"
#include "tests/support/scream_builder.h"

namespace {

// One event of a played DMM: a note (Volume 1..127) or a note off (Volume 0).
struct TPlayedEvent {
  // Ticks count from the start of the song, not of the pattern: PlaySong adds the length of the
  // patterns before to the tick within the track.
  int64_t Tick = 0;
  int Track = 0;
  int Note = 0;  // DMM note; 24 for a note off
  // The DMM's instrument number, which can lie past the module's own: a second sample or an
  // octave-shifted copy shows up as 3 in modules that define instruments 1 and 2. A note off has
  // 0.
  int Instrument = 0;
  int Volume = 0;
  // Compares all five fields, so EXPECT_EQ on two event lists also catches a wrong track or a
  // wrong instrument beside a note off.
  bool operator==(const TPlayedEvent&) const = default;
};

// GoogleTest finds this overload through the argument's namespace and uses it when a comparison
// fails. Without it a mismatch would be shown as raw bytes.
void PrintTo(const TPlayedEvent& e, std::ostream* out) {
  *out << "{tick " << e.Tick << ", track " << e.Track << ", note " << e.Note << ", instrument "
       << e.Instrument << ", volume " << e.Volume << "}";
}

// The expected form of a note off. Events are compared field by field, so the converter's note off
// words must carry exactly note 24, instrument 0 and volume 0 to match.
TPlayedEvent Off(int64_t tick, int track = 0) {
  return TPlayedEvent{tick, track, 24, 0, 0};
}

// What PlaySong hears in a converted song. The tests compare it with events and lengths written
// out by hand, so it is worked out from the words alone and never asks the converter.
struct TSongPlay {
  std::vector<TPlayedEvent> Events;
  int64_t Ticks = 0;  // one pass up to the loop marker
};

// Reads the words back as the game plays them: each track from the start of
// its pattern, a pattern as long as its longest track.
TSongPlay PlaySong(const TDMMSong& song) {
  std::vector<std::vector<TDMMNotes>> patterns;
  // One index runs through the whole word list. Tracks are stored back to back without a table of
  // offsets, so a track's start is known only by having read all the tracks before it.
  size_t k = 0;
  for (int p = 0; p < song.PatternCount; ++p) {
    std::vector<TDMMNotes> tracks(kTracksPerPattern);
    for (TDMMNotes& track : tracks) {
      // The size check stops the scan when the last end of track is missing. The expectation below
      // then reports it instead of the loop running past the list.
      for (; k < song.Notes.size() && !IsEndOfTrack(song.Notes[k]); ++k) track.push_back(song.Notes[k]);
      EXPECT_LT(k, song.Notes.size()) << "pattern " << p << " lacks an end of track";
      // Steps over the end of track word. When that word was missing this goes one past the size,
      // so the check after the loops fails as well.
      ++k;
    }
    patterns.push_back(tracks);
  }
  // Words left over would mean that PatternCount is too low or that a track was ended twice.
  EXPECT_EQ(k, song.Notes.size());
  EXPECT_EQ(song.NoteCount, song.Notes.size());
  EXPECT_EQ(song.OrderLength, song.Order.size());
  TSongPlay play;
  for (uint8_t entry : song.Order) {
    // 255 is the loop marker. The entry behind it is an index into the order, not a pattern, so
    // reading must stop here and the result is one pass.
    if (entry == 255) break;
    EXPECT_LT(entry, patterns.size());
    // EXPECT_LT only records the failure and lets the function go on, so this break is what
    // prevents an access outside the pattern list.
    if (entry >= patterns.size()) break;
    int64_t longest = 0;
    for (int t = 0; t < kTracksPerPattern; ++t) {
      int64_t tick = 0;
      for (const TDMMNote& w : patterns[entry][static_cast<size_t>(t)]) {
        if (w.Note == kPauseNote) {
          // A pause makes no event. Its length is a 16-bit number with the high byte in
          // Instrument: Instrument 1 and Delay 44 give 1 * 256 + 44 = 300 ticks.
          tick += w.Instrument * 256 + w.Delay;
          continue;
        }
        play.Events.push_back({play.Ticks + tick, t, w.Note, w.Instrument, w.Volume});
        // A note's Delay is the wait until the next word of its track, where 0 stands for 256. A
        // note therefore takes at least one tick, which is why a cut on the very tick of its note
        // comes out one tick later.
        tick += w.Delay == 0 ? 256 : w.Delay;
      }
      longest = std::max(longest, tick);
    }
    // The next pattern starts after the longest track, so shorter tracks need no filling up. An
    // error in one track's pauses shows up here as a shift of all later events.
    play.Ticks += longest;
  }
  // Events were gathered pattern by pattern and track by track, while the expected lists are
  // written in order of time. Ties on a tick go by track, so expected lists must keep that order
  // too.
  std::stable_sort(play.Events.begin(), play.Events.end(), [](const TPlayedEvent& a, const TPlayedEvent& b) {
    return std::tie(a.Tick, a.Track) < std::tie(b.Tick, b.Track);
  });
  return play;
}

// A cell and where it goes. Pattern, row and channel all count from 0, while notes and instruments
// inside the cell count from 1.
struct TPlacedCell {
  int Pattern;
  int Row;
  int Channel;
  TPatternNote Cell;
};

// The tests fill this by position, as in {{0}, cells, {8}, 1, 255, 8}: order, cells, rows, speed,
// tempo, channels. Moving a field would silently change the meaning of those lists wherever the
// types still fit.
struct TModuleShape {
  std::vector<int> Order;
  std::vector<TPlacedCell> Cells;
  // A list shorter than the number of patterns is fine: {4, 2} sizes patterns 0 and 1, and a
  // pattern 2 would get 4 rows.
  std::vector<int> Rows = {};  // per pattern, 4 when not given
  int Speed = 6;
  int Tempo = 125;
  int Channels = 2;
  // The order position where play goes on after the last entry. It becomes the index behind the
  // DMM's loop marker.
  int Restart = 0;
};

// Instrument 1 plays a sample at full volume, instrument 2 one at volume 32.
void BuildModule(TXMModule& module, const TModuleShape& shape) {
  module.Clear();
  module.Speed = static_cast<uint8_t>(shape.Speed);
  module.Tempo = static_cast<uint8_t>(shape.Tempo);
  module.NumChannels = shape.Channels;
  AddSample(AddInstrument(module, 1), 0, 64).LoopLength = 2;
  TSample& quiet = AddSample(AddInstrument(module, 2), 0, 64);
  // Half volume makes the two instruments tell apart in the events. Volumes up to 63 come out as 2
  // * v + 1, so 32 is expected as 65 and 16 as 33, while the full 64 is expected as 127.
  quiet.Volume = 32;
  quiet.LoopLength = 2;
  // The patterns built are 0 up to the highest number in the order, so the order must not be
  // empty: max_element would return the end, which may not be read. A cell may only name a pattern
  // within that range.
  int patterns = 1 + *std::max_element(shape.Order.begin(), shape.Order.end());
  for (int p = 0; p < patterns; ++p) {
    int rows = static_cast<size_t>(p) < shape.Rows.size() ? shape.Rows[static_cast<size_t>(p)] : 4;
    // Sizes come before the cells, since a cell has to land in a pattern that already has its row
    // and channel.
    module.Patterns[static_cast<size_t>(p)]->Resize(rows, static_cast<uint8_t>(shape.Channels));
  }
  for (const TPlacedCell& c : shape.Cells)
    module.Patterns[static_cast<size_t>(c.Pattern)]->SetNote(c.Row, c.Channel, c.Cell);
  module.SongLength = static_cast<int32_t>(shape.Order.size());
  module.RestartPosition = shape.Restart;
  for (size_t i = 0; i < shape.Order.size(); ++i) module.Orders[i] = static_cast<uint8_t>(shape.Order[i]);
}

// The zero defaults leave a column empty. An empty volume column differs from a set volume 0: with
// 0 here the note takes its sample's volume, while 0x20 sets volume 16.
TPatternNote NoteCell(int note, int instrument, int volume = 0, int effect = 0, int parameter = 0) {
  return MakeCell(note, instrument, volume, effect, parameter);
}
TPatternNote EffectCell(int effect, int parameter) {
  return MakeCell(0, 0, 0, effect, parameter);
}

TDMMSong ConvertAsPlayed(const TXMModule& module, std::string* messages = nullptr) {
  // Takes up what the conversion prints from here to the return. The text is copied out before the
  // capture ends, and it replaces what the caller's string held.
  TConsoleCapture console;
  TDMMSong song;
  BuildPlayedDMMNotes(module, song);
  if (messages != nullptr) *messages = console.Text;
  return song;
}

// XM note 49 (C-4) is DMM note 24; a note without a set volume plays at 127.
TPlayedEvent Note24(int64_t tick, int track = 0, int instrument = 1, int volume = 127) {
  // The defaults fit instrument 1, whose sample is at full volume. Notes of instrument 2 have to
  // pass 65, or the volume their cell sets.
  return TPlayedEvent{tick, track, 24, instrument, volume};
}

struct TPlayedCase {
  const char* Name;
  TModuleShape Shape;
  std::vector<TPlayedEvent> Events;
  // Rounded once from the exact sum and not row by row: 64 rows of 7.968 ticks are 509.95, so 510,
  // where rows rounded to 8 would give 512.
  int64_t Ticks;
  // The split case reads {0, 0, 1, 255, 1}: pattern 1 jumps to order 0, row 2, so the first four
  // rows are cut in two empty halves of 16 ticks that share DMM pattern 0. The four rows of
  // pattern 1 follow as DMM pattern 1, and the loop goes to index 1, the second half.
  std::vector<uint8_t> Order;  // of the DMM, loop marker and index included
};

// At speed 6, tempo 125 a row lasts 996 / 125 = 7.968 DMM ticks.
const std::vector<TPlayedCase> kPlayedCases = {
    {"rows add up exactly: row 63 starts at 501.98 ticks, not 63 rows of 8",
     {{0}, {{0, 0, 0, NoteCell(49, 1)}, {0, 63, 0, NoteCell(49, 1)}}, {64}},
     {Note24(0), Note24(502)},
     510,
     {0, 255, 0}},
    {"a pattern loop plays its rows again",
     {{0}, {{0, 0, 1, EffectCell(14, 0x60)}, {0, 1, 0, NoteCell(49, 1, 0, 14, 0x61)}}},
     {Note24(8), Note24(24)},
     48,
     {0, 255, 0}},
    {"a pattern delay lengthens its row and plays its notes once",
     {{0}, {{0, 0, 0, NoteCell(49, 1, 0, 14, 0xE1)}, {0, 1, 0, NoteCell(49, 1)}}},
     {Note24(0), Note24(16)},
     40,
     {0, 255, 0}},
    {"a break goes to its target row, read as two decimal digits",
     {{0, 1}, {{0, 1, 1, EffectCell(13, 0x10)}, {1, 10, 0, NoteCell(51, 1)}}, {4, 16}},
     {TPlayedEvent{16, 0, 26, 1, 127}},
     64,
     {0, 1, 255, 0}},
    {"a jump back ends play, and the DMM loops to its target",
     {{0, 1, 2}, {{2, 1, 0, NoteCell(49, 1, 0, 11, 1)}, {1, 0, 1, NoteCell(50, 2)}}},
     {TPlayedEvent{32, 1, 25, 2, 65}, Note24(72)},
     80,
     {0, 1, 2, 255, 1}},
    {"a jump into a stretch splits it at the target, equal halves share a pattern",
     {{0, 1}, {{1, 3, 0, NoteCell(49, 1, 0, 11, 0)}, {1, 3, 1, EffectCell(13, 0x02)}}},
     {Note24(56)},
     64,
     {0, 0, 1, 255, 1}},
    {"speed changes count in play order",
     {{1, 0}, {{1, 0, 0, EffectCell(15, 3)}, {0, 1, 0, NoteCell(49, 1)}}, {4, 2}},
     {Note24(12)},
     24,
     {0, 1, 255, 0}},
    {"F00 changes nothing; below 32 Fxx sets the speed, from 32 on the tempo",
     {{0},
      {{0, 0, 0, EffectCell(15, 0)},
       {0, 1, 0, NoteCell(49, 1)},
       {0, 1, 1, EffectCell(15, 3)},
       {0, 2, 1, EffectCell(15, 0x96)},
       {0, 3, 0, NoteCell(49, 1)}}},
     {Note24(8), Note24(15)},
     19,
     {0, 255, 0}},
    {"a note delay moves its note within the row, one of the speed drops it",
     {{0}, {{0, 1, 0, NoteCell(49, 1, 0, 14, 0xD3)}, {0, 2, 1, NoteCell(49, 1, 0, 14, 0xD6)}}},
     {Note24(12)},
     32,
     {0, 255, 0}},
    {"a cut, a key off and Kxx end their notes at their tick",
     {{0},
      {{0, 0, 0, NoteCell(49, 1, 0, 14, 0xC2)},
       {0, 0, 1, NoteCell(49, 1)},
       {0, 1, 1, NoteCell(97, 0)},
       {0, 2, 0, NoteCell(49, 1, 0, 20, 3)}}},
     {Note24(0), Note24(0, 1), Off(3), Off(8, 1), Note24(16), Off(20)},
     32,
     {0, 255, 0}},
    {"a cut on its note's tick lets the note sound for a tick",
     {{0}, {{0, 0, 0, NoteCell(49, 1, 0, 14, 0xC0)}}},
     {Note24(0), Off(1)},
     32,
     {0, 255, 0}},
    {"beside K00 the note and the instrument count for nothing, the key off stays",
     {{0},
      {{0, 0, 0, NoteCell(49, 1)},
       {0, 1, 0, NoteCell(50, 2, 0, 20, 0)},
       {0, 2, 0, NoteCell(49, 0)},
       {0, 3, 1, NoteCell(49, 2, 0, 20, 0)}}},
     {Note24(0), Off(8), Note24(16), Off(24, 1)},
     32,
     {0, 255, 0}},
    {"tone-portamento notes start nothing",
     {{0},
      {{0, 0, 0, NoteCell(49, 1)},
       {0, 1, 0, NoteCell(53, 1, 0, 3, 8)},
       {0, 2, 0, NoteCell(55, 0, 0xF8)},
       {0, 3, 0, NoteCell(56, 1, 0, 5, 1)}}},
     {Note24(0)},
     32,
     {0, 255, 0}},
    {"a note plays its sample's volume unless its cell sets one; volume 0 is a note off",
     {{0},
      {{0, 0, 0, NoteCell(49, 2)},
       {0, 1, 0, NoteCell(49, 2, 0x20)},
       {0, 2, 0, NoteCell(49, 0)},
       {0, 3, 0, NoteCell(49, 2, 0, 12, 0)}}},
     {Note24(0, 0, 2, 65), Note24(8, 0, 2, 33), Note24(16, 0, 2, 33), Off(24)},
     32,
     {0, 255, 0}},
    {"the instrument carries over in play order, low notes go up by octaves",
     {{0, 1}, {{0, 3, 0, NoteCell(13, 1)}, {1, 0, 0, NoteCell(24, 0)}}},
     {TPlayedEvent{24, 0, 0, 1, 127}, TPlayedEvent{32, 0, 11, 1, 127}},
     64,
     {0, 1, 255, 0}},
    {"equal stretches share one DMM pattern",
     {{0, 1, 0}, {{0, 1, 0, NoteCell(49, 1)}, {1, 0, 1, NoteCell(49, 1)}}},
     {Note24(8), Note24(32, 1), Note24(72)},
     96,
     {0, 1, 0, 255, 0}},
    {"the restart position is where the DMM loops after the last entry",
     {{0, 1, 2}, {}, {}, 6, 125, 2, 1},
     {},
     96,
     {0, 0, 0, 255, 1}},
};

}  // namespace

// A pattern loop traced: E60 on row 0 marks the start and E61 on row 1 repeats once, so rows 0, 1,
// 0, 1, 2, 3 play. The note of row 1 falls at 7.97 and 23.90 ticks, expected as 8 and 24, and six
// rows make 47.8, expected as 48.
TEST(AsPlayed, ConvertsTheModuleAsItIsPlayed) {
  for (const TPlayedCase& c : kPlayedCases) {
    // The cases run in one loop, so the name is what tells a failing one apart in the output.
    SCOPED_TRACE(c.Name);
    TXMModule module;
    BuildModule(module, c.Shape);
    std::string messages;
    TDMMSong song = ConvertAsPlayed(module, &messages);
    TSongPlay play = PlaySong(song);
    EXPECT_EQ(play.Events, c.Events);
    EXPECT_EQ(play.Ticks, c.Ticks);
    EXPECT_EQ(song.Order, c.Order);
    // None of these modules goes past a limit, so a warning here means that play was cut off or
    // notes were lost, even if the events happen to match.
    EXPECT_EQ(messages, "");
    // PlayedLength works from the module and the lines above from the converted words. Both must
    // come to the same number, rounding included.
    EXPECT_EQ(PlayedLength(module), c.Ticks);
  }
}

namespace {

struct TModCase {
  const char* Name;
  // Decides which tracker's rules apply to the same cells. A break with parameter 02 leads to row
  // 2 in one family and to row 0 in NoiseTracker.
  TTrackerFamily Family;
  TModuleShape Shape;
  std::vector<TPlayedEvent> Events;
  // The NoiseTracker F40 case traced: 64 ticks of 166 / 125 are 84.99, so row 1 starts on 85, and
  // four such rows give 339.97, so 340.
  int64_t Ticks;
};

}  // namespace

// The first case goes on past its tempo change: row 0 takes 27.27 ticks, then three rows of 6
// ticks at tempo 32 take 31.125 each. That adds up to 120.6, expected as 121. All expected ticks
// below come from such unrounded sums.
TEST(AsPlayed, ModulesPlayByTheirTrackersRules) {
  const std::vector<TModCase> cases = {
      // 166 / 125 + 5 * 166 / 32 ticks, where tempo 32 from tick 0 on gives 31.125.
      {"ProTracker takes a new tempo from the row's second tick",
       TTrackerFamily::ProTracker,
       {{0}, {{0, 0, 0, EffectCell(15, 0x20)}, {0, 1, 0, NoteCell(49, 1)}}},
       {Note24(27)},
       121},
      {"NoiseTracker breaks to row 0 whatever the row given",
       TTrackerFamily::NoiseTracker,
       {{0, 1}, {{0, 1, 1, EffectCell(13, 0x02)}, {1, 0, 0, NoteCell(49, 1)}, {1, 2, 0, NoteCell(51, 1)}}},
       {Note24(16), TPlayedEvent{32, 0, 26, 1, 127}},
       48},
      {"NoiseTracker times by the vertical blank: F40 sets 64 ticks a row",
       TTrackerFamily::NoiseTracker,
       {{0}, {{0, 0, 0, EffectCell(15, 0x40)}, {0, 1, 0, NoteCell(49, 1)}}},
       {Note24(85)},
       340},
      // Speed 31 at tempo 32 from the second row on: 41044 ticks; F20 as speed 32 at tempo 125 plays
      // 10874, and a long ProTracker song is timed so.
      {"a long song with tempo commands that plays shorter by the vertical blank is timed by it",
       TTrackerFamily::ProTracker,
       {{0, 0, 0, 0}, {{0, 0, 0, EffectCell(15, 0x1F)}, {0, 1, 0, EffectCell(15, 0x20)}}, {64}},
       {},
       10874},
      // Tempo 32 at speed 6: 39813 ticks, where the vertical blank's speed 32 plays 54360.
      {"a long song with tempo commands that plays longer by the vertical blank keeps its tempo",
       TTrackerFamily::ProTracker,
       {std::vector<int>(20, 0), {{0, 1, 0, EffectCell(15, 0x20)}}, {64}},
       {},
       39813},
      // 166 / 125 ticks after each row's start.
      {"Impulse Tracker's SD0 and SC0 wait a tick",
       TTrackerFamily::ImpulseTracker,
       {{0}, {{0, 0, 0, NoteCell(49, 1, 0, 14, 0xD0)}, {0, 1, 0, NoteCell(49, 1, 0, 14, 0xC0)}}},
       {Note24(1), Note24(8), Off(9)},
       32},
      // XM's 100 and -2 play as 88 and 10: DMM note 63, and 10 as 34 (note 9) of the sample's DMI
      // two octaves down (instrument 3).
      {"notes past XM's range play, moved by octaves into it",
       TTrackerFamily::ImpulseTracker,
       {{0}, {{0, 0, 0, NoteCell(CodeOfNote(100), 1)}, {0, 1, 0, NoteCell(CodeOfNote(-2), 1)}}},
       {TPlayedEvent{0, 0, 63, 1, 127}, TPlayedEvent{8, 0, 9, 3, 127}},
       32},
      {"Impulse Tracker plays another instrument given without a note at the channel's note",
       TTrackerFamily::ImpulseTracker,
       {{0}, {{0, 0, 0, NoteCell(49, 1)}, {0, 1, 0, NoteCell(0, 2)}, {0, 2, 0, NoteCell(0, 2)}}},
       {Note24(0), Note24(8, 0, 2, 65)},
       32},
      // SD2's note 2 x 166 / 125 ticks after its row, and S00's as well.
      {"Impulse Tracker's S00 plays the channel's last Sxy again",
       TTrackerFamily::ImpulseTracker,
       {{0},
        {{0, 0, 0, NoteCell(49, 1, 0, 14, 0xD2)}, {0, 1, 0, NoteCell(49, 1, 0, kScreamEffectBase + 19, 0)}}},
       {Note24(3), Note24(11)},
       32},
      {"Impulse Tracker plays a delayed note in each repetition of a delayed row",
       TTrackerFamily::ImpulseTracker,
       {{0}, {{0, 0, 0, NoteCell(49, 1, 0, 14, 0xD2)}, {0, 0, 1, EffectCell(14, kPatternDelayBase + 1)}}},
       {Note24(3), Note24(11)},
       40},
      {"Impulse Tracker plays a tone portamento after a cut as a new note",
       TTrackerFamily::ImpulseTracker,
       {{0},
        {{0, 0, 0, NoteCell(49, 1)},
         {0, 1, 0, NoteCell(kNoteCut, 0)},
         {0, 2, 0, NoteCell(51, 1, 0, 3, 0x05)}}},
       {Note24(0), Off(8), TPlayedEvent{16, 0, 26, 1, 127}},
       32},
      {"and one after a key off as a slide",
       TTrackerFamily::ImpulseTracker,
       {{0},
        {{0, 0, 0, NoteCell(49, 1)},
         {0, 1, 0, NoteCell(kKeyOffNote, 0)},
         {0, 2, 0, NoteCell(51, 1, 0, 3, 0x05)}}},
       {Note24(0), Off(8)},
       32},
      {"and one beside a sample offset as a new note",
       TTrackerFamily::ImpulseTracker,
       {{0},
        {{0, 0, 0, NoteCell(49, 1)},
         {0, 1, 0, NoteCell(51, 1, kVolumeTonePortamento + 5, kScreamEffectBase + 15, 0x01)}}},
       {Note24(0), TPlayedEvent{8, 0, 26, 1, 127}},
       32},
      // Instrument 2's volume 32, 9 up once on the delayed row: 41 of 64.
      {"Impulse Tracker's fine volume slide of the volume column moves the note's volume",
       TTrackerFamily::ImpulseTracker,
       {{0}, {{0, 0, 0, NoteCell(49, 2, kFineVolumeUpBase + 9, 14, kPatternDelayBase + 1)}}},
       {Note24(0, 0, 2, 83)},
       40},
      {"a sample without data keeps its header's volume, one the module lacks plays at full",
       TTrackerFamily::ProTracker,
       {{0}, {{0, 0, 0, NoteCell(49, 2)}, {0, 1, 0, NoteCell(49, 3)}}},
       {Note24(0, 0, 2, 65), Note24(8, 0, 3)},
       32},
  };
  for (const TModCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    BuildModule(module, c.Shape);
    // Set after BuildModule, which begins by clearing the module.
    module.Tracker = c.Family;
    // The messages are not asked for here, so these cases check events and lengths and leave
    // warnings aside.
    TSongPlay play = PlaySong(ConvertAsPlayed(module));
    EXPECT_EQ(play.Events, c.Events);
    EXPECT_EQ(play.Ticks, c.Ticks);
    EXPECT_EQ(PlayedLength(module), c.Ticks);
  }
}

// The expected ticks follow from effects on channels that give no track. With F03 on channel 9 a
// row lasts 3 * 166 / 125 = 3.98 ticks, so the note of row 1 moves from 8 to 4 and the four rows
// end at 16 instead of 32.
TEST(AsPlayed, ChannelsPastTheEighthSteerPlayButGiveNoNotes) {
  struct TWideCase {
    const char* Name;
    TModuleShape Shape;
    std::vector<TPlayedEvent> Events;
    int64_t Ticks;
    std::vector<uint8_t> Order;
  };
  // Channels 8 and 9 hold every effect that steers play; the note of
  // channel 8 is dropped with the channel.
  const std::vector<TWideCase> cases = {
      {"speed",
       {{0}, {{0, 0, 9, EffectCell(15, 3)}, {0, 1, 0, NoteCell(49, 1)}, {0, 2, 8, NoteCell(49, 1)}}},
       {Note24(4)},
       16,
       {0, 255, 0}},
      {"pattern delay",
       {{0}, {{0, 0, 8, EffectCell(14, 0xE1)}, {0, 1, 0, NoteCell(49, 1)}}},
       {Note24(16)},
       40,
       {0, 255, 0}},
      {"break with its row",
       {{0, 1}, {{0, 1, 9, EffectCell(13, 0x02)}, {1, 2, 0, NoteCell(49, 1)}}},
       {Note24(16)},
       32,
       {0, 1, 255, 0}},
      {"jump back",
       {{0, 1}, {{0, 0, 0, NoteCell(49, 1)}, {0, 1, 9, EffectCell(11, 0)}}},
       {Note24(0)},
       16,
       {0, 255, 0}},
      {"pattern loop",
       {{0}, {{0, 0, 8, EffectCell(14, 0x60)}, {0, 0, 0, NoteCell(49, 1)}, {0, 1, 9, EffectCell(14, 0x61)}}},
       {Note24(0), Note24(16)},
       48,
       {0, 255, 0}},
  };
  for (const TWideCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TModuleShape shape = c.Shape;
    // Overrides the default of two channels, so that channels 8 and 9 exist before the cells are
    // placed. The case's shape is constant, hence the copy.
    shape.Channels = 10;
    TXMModule module;
    BuildModule(module, shape);
    std::string messages;
    {
      // The run cuts the channels before it converts.
      TConsoleCapture console;
      // From here on the module has its channels cut, yet the length and order below still depend
      // on the effects of channels 8 and 9. The cut must therefore leave play itself as it was.
      CutToDMMTracks(module);
      // The text is taken inside the block, so this capture has ended when ConvertAsPlayed starts
      // its own.
      messages = console.Text;
    }
    EXPECT_EQ(messages, "Warning: Too many channels in module, only first 8 will be used.\n");
    TDMMSong song = ConvertAsPlayed(module, &messages);
    // The warning about channels belongs to the cut and must not be repeated by the conversion.
    EXPECT_EQ(messages, "");
    TSongPlay play = PlaySong(song);
    EXPECT_EQ(play.Events, c.Events);
    EXPECT_EQ(play.Ticks, c.Ticks);
    EXPECT_EQ(song.Order, c.Order);
    EXPECT_EQ(PlayedLength(module), c.Ticks);
  }
}

// Three ways to go past a limit: the order's length, the number of rows followed and the number of
// words. In each one the conversion must still give a song that reads back whole, together with
// the one warning.
TEST(AsPlayed, PlayThatDoesNotEndWithinTheLimitsStopsWithTheWarning) {
  const std::string warning =
      "Warning: Play did not end within the DMM's limits, converted what was played.\n";
  {
    SCOPED_TRACE("more stretches than the order holds");
    TXMModule module;
    // 254 entries are one too many: the order of 255 has to keep two places for the loop marker
    // and its index, which leaves 253 for patterns.
    BuildModule(module, {std::vector<int>(254, 0), {{0, 0, 0, NoteCell(49, 1)}}});
    std::string messages;
    TDMMSong song = ConvertAsPlayed(module, &messages);
    EXPECT_EQ(messages, warning);
    // An ASSERT and not an EXPECT, because the fixed positions read below exist only at this size.
    ASSERT_EQ(song.Order.size(), 255u);
    EXPECT_EQ(song.Order[252], 0);
    EXPECT_EQ(song.Order[253], 255);
    EXPECT_EQ(song.Order[254], 0);
    // 253 patterns of 31.872 ticks.
    EXPECT_EQ(PlaySong(song).Ticks, 8064);
    EXPECT_EQ(PlayedLength(module), 8064);
  }
  {
    SCOPED_TRACE("loops nested eight deep, 16^8 passes of row 0");
    // Channel c loops rows 0..c: every loop runs the ones inside it anew.
    std::vector<TPlacedCell> cells;
    // 0x6F repeats 15 times, so a loop makes 16 passes. No channel marks a start, so all loops go
    // back to row 0, and channel c's loop on row c encloses those of the channels before it.
    for (int c = 0; c < 8; ++c) cells.push_back({0, c, c, EffectCell(14, 0x6F)});
    TXMModule module;
    // Eight rows at speed 1 and tempo 255, so a row lasts less than one DMM tick, about 0.65. Even
    // the full count of rows then stays a length the order and the words can hold.
    BuildModule(module, {{0}, cells, {8}, 1, 255, 8});
    TPlayback playback;
    // Follows play without converting, to show that the row limit is what ends it here and not a
    // limit of the DMM's format.
    FollowPlay(module, playback);
    EXPECT_EQ(playback.Ending, TPlayEnd::Bounded);
    EXPECT_EQ(static_cast<int64_t>(playback.Rows.size()), kMaxPlayedRows);
    std::string messages;
    TDMMSong song = ConvertAsPlayed(module, &messages);
    EXPECT_EQ(messages, warning);
    // 2^20 rows of 166 / 255 ticks.
    EXPECT_EQ(PlaySong(song).Ticks, 682602);
    EXPECT_EQ(PlayedLength(module), 682602);
  }
  {
    SCOPED_TRACE("a note on every row of the loops: more words than the DMM holds");
    std::vector<TPlacedCell> cells;
    // Channel c has its loop on row c and notes alone on its other rows, so the play order is that
    // of the block above with words added to it.
    for (int c = 0; c < 8; ++c)
      for (int r = 0; r < 8; ++r) cells.push_back({0, r, c, NoteCell(49, 1, 0, 14, r == c ? 0x6F : 0)});
    TXMModule module;
    BuildModule(module, {{0}, cells, {8}, 1, 255, 8});
    std::string messages;
    TDMMSong song = ConvertAsPlayed(module, &messages);
    EXPECT_EQ(messages, warning);
    // No fixed number is expected: where the words run out depends on how notes fall on ticks.
    // What counts is that PlayedLength stops at the same place as the conversion.
    EXPECT_EQ(PlayedLength(module), PlaySong(song).Ticks);
  }
}

// Past the events the conversion keeps from its first walk, play is walked
// again from the channels as they stood there: the notes without an
// instrument play the one set in the first pattern.
TEST(AsPlayed, StretchesPastTheKeptEventsPlayOnFromTheChannelsState) {
  TModuleShape shape;
  // The one-row pattern 1 plays first and sets instrument 2 on all eight channels. The 33 entries
  // of pattern 0 after it name no instrument.
  shape.Order = {1};
  shape.Order.insert(shape.Order.end(), 33, 0);
  shape.Rows = {256, 1};
  shape.Channels = 8;
  shape.Tempo = kDMMTickTempo;  // whole ticks: the stretches of pattern 0 are alike
  for (int ch = 0; ch < 8; ++ch) shape.Cells.push_back({1, 0, ch, NoteCell(49, 2)});
  // 2048 notes a stretch: 33 of them are more events than are kept.
  for (int r = 0; r < 256; ++r)
    for (int ch = 0; ch < 8; ++ch) shape.Cells.push_back({0, r, ch, NoteCell(49 + ch, 0)});
  TXMModule module;
  BuildModule(module, shape);
  std::string messages;
  const TDMMSong song = ConvertAsPlayed(module, &messages);
  EXPECT_EQ(messages, "");
  // 34 played patterns, the loop marker and its index. The checks below index the order, so a
  // different size has to end the test here.
  ASSERT_EQ(song.Order.size(), 36u);
  // One for the opening row and one shared by the 33 long stretches. A stretch walked with a wrong
  // channel state would differ in its words and add a pattern.
  EXPECT_EQ(song.PatternCount, 2);
  // Entry 1 is the first long stretch, within the kept events; the later ones that need the second
  // walk must come out as the same pattern.
  for (size_t i = 2; i < 34; ++i) EXPECT_EQ(song.Order[i], song.Order[1]) << "entry " << i;
  const TSongPlay play = PlaySong(song);
  // Calling back() on an empty list is undefined, so the test must stop before it.
  ASSERT_FALSE(play.Events.empty());
  // 65 is instrument 2's volume of 32. The last note names no instrument, so it gets this volume
  // only if instrument 2 is remembered from the first row through to the end.
  EXPECT_EQ(play.Events.back().Volume, 65);
}

// NoteCount has 16 bits, so a song holds at most 65535 words. 30 patterns of 2048 notes with 8
// ends of track each take 61680 and fit; 34 would need 69632 for the notes alone. PlayedLength has
// to find the same stopping place.
TEST(AsPlayed, PlayedLengthIsTheLengthOfTheConversionNearTheWordLimit) {
  struct TNearLimitCase {
    const char* Name;
    int Patterns;   // distinct, each of 256 rows x 8 channels
    int Entries;    // order entries, cycling through the patterns
    // With 2 at speed 31 and tempo 32, notes are 321.6 ticks apart, more than a Delay can hold, so
    // a cell needs a note, its cut and a pause. 21 patterns make 21 * 128 * 8 * 3 = 64512 words
    // plus 168 ends of track, which fits; 22 make 67584.
    int NoteEvery;  // rows
    int Speed;
    int Tempo;
    bool Cut;  // each note cut two ticks in: two events a cell
    // Whether the conversion is expected to stop early. It chooses between the warning and no
    // message at all, while the lengths must agree either way.
    bool Bounded;
  };
  const std::vector<TNearLimitCase> cases = {
      {"one pattern of notes on every cell played ten times", 1, 10, 1, 6, 125, false, false},
      {"the same with a cut on every note", 1, 10, 1, 6, 125, true, false},
      {"distinct patterns of notes that fit", 30, 30, 1, 6, 125, false, false},
      {"distinct patterns of notes that do not fit", 34, 34, 1, 6, 125, false, true},
      {"long rows: a note, its cut and a pause a cell, fitting", 21, 21, 2, 31, 32, true, false},
      {"long rows: a note, its cut and a pause a cell, not fitting", 22, 22, 2, 31, 32, true, true},
      {"long rows: a note, its cut and a pause a cell, played 16 times", 1, 16, 2, 31, 32, true, false},
  };
  const std::string warning =
      "Warning: Play did not end within the DMM's limits, converted what was played.\n";
  for (const TNearLimitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TModuleShape shape;
    // The remainder makes one pattern repeat over all entries when Patterns is 1, and gives plain
    // counting when both numbers are equal.
    for (int e = 0; e < c.Entries; ++e) shape.Order.push_back(e % c.Patterns);
    shape.Rows.assign(static_cast<size_t>(c.Patterns), 256);
    shape.Speed = c.Speed;
    shape.Tempo = c.Tempo;
    shape.Channels = 8;
    // The note is 25 + p, so patterns differ in pitch and cannot share a DMM pattern. The word
    // count would otherwise stay far below the limit.
    for (int p = 0; p < c.Patterns; ++p)
      for (int r = 0; r < 256; r += c.NoteEvery)
        for (int ch = 0; ch < 8; ++ch)
          shape.Cells.push_back({p, r, ch, NoteCell(25 + p, 1, 0, c.Cut ? 14 : 0, c.Cut ? 0xC2 : 0)});
    TXMModule module;
    BuildModule(module, shape);
    std::string messages;
    const TDMMSong song = ConvertAsPlayed(module, &messages);
    EXPECT_EQ(messages, c.Bounded ? warning : "");
    // PlayedLength is held against two readings of the same words: DMMSongLength from the program
    // and PlaySong from this test. If just one of the two checks fails, that tells which reader
    // disagrees.
    EXPECT_EQ(PlayedLength(module), DMMSongLength(song));
    EXPECT_EQ(PlayedLength(module), PlaySong(song).Ticks);
  }
}

// The threshold is applied before rounding: 99 against 100 is a full 1% and warns, while 100
// against 101 is 0.99% and stays silent. Halves in the text go to the even number, so 12.5% reads
// 12 and 37.5% reads 38. A played length of 0 gives no message, since no percentage can be taken
// of it.
TEST(AsPlayed, DefaultConversionWarnsWhenItsLengthDiffersFromPlay) {
  struct TLengthCase {
    int64_t Length;
    int64_t Played;
    std::string Message;
  };
  const std::vector<TLengthCase> cases = {
      {125, 100,
       "Warning: The DMM plays 25% longer than the module; without -s it is converted as played.\n"},
      {99, 100, "Warning: The DMM plays 1% shorter than the module; without -s it is converted as played.\n"},
      {100, 101, ""},
      {201, 200, ""},
      {9, 8, "Warning: The DMM plays 12% longer than the module; without -s it is converted as played.\n"},
      {11, 8, "Warning: The DMM plays 38% longer than the module; without -s it is converted as played.\n"},
      {100, 100, ""},
      {100, 0, ""},
  };
  for (const TLengthCase& c : cases) {
    SCOPED_TRACE(c.Length);
    // One pattern whose first track pauses for the length.
    TDMMSong song;
    // A pause holds at most 255 * 256 + 255 = 65535 ticks, so a greater length would be spread
    // over several words. A length of 125 becomes one word with Instrument 0 and Delay 125.
    for (int64_t rest = c.Length; rest > 0; rest -= 65535) {
      TDMMNote pause{kPauseNote, 0, 0, 0};
      int64_t ticks = std::min<int64_t>(rest, 65535);
      pause.Instrument = static_cast<uint8_t>(ticks / 256);
      pause.Delay = static_cast<uint8_t>(ticks % 256);
      song.Notes.push_back(pause);
    }
    // The pauses stand before the first of these ends of track and so belong to track 0. The other
    // tracks are empty, which leaves track 0 to decide the pattern's length.
    for (int t = 0; t < kTracksPerPattern; ++t) song.Notes.push_back(TDMMNote{255, 0, 128, 0});
    song.NoteCount = static_cast<uint16_t>(song.Notes.size());
    song.PatternCount = 1;
    song.Order = {0, 255, 0};
    song.OrderLength = 3;
    // Makes sure the hand-made song has the length meant, so a wrong message below is the fault of
    // the comparison and not of the setup.
    EXPECT_EQ(DMMSongLength(song), c.Length);
    TConsoleCapture console;
    WarnLengthAgainstPlayed(song, c.Played);
    EXPECT_EQ(console.Text, c.Message);
  }
}

// The tracks are given out by voice and not by channel, so a module of 9 or 12 channels is
// converted without cutting it first. A track is free again when its sample has ended, and a
// looped sample has no such end.
TEST(AsPlayed, VoicesOfEveryChannelShareTheEightTracks) {
  struct TVoiceCase {
    const char* Name;
    TModuleShape Shape;
    // Looped voices hold their track until something takes it, which forces the ninth note to
    // displace one. Without the loop the samples run out and the tracks become free.
    bool Looped;
    std::vector<TPlayedEvent> Events;
    std::string Messages;
  };
  // Twelve channels one after another: each sample ends before the next
  // note, so one track holds them all. Nine looped voices: the ninth takes
  // the track of the quietest (instrument 2); when all eight started on its
  // own tick, it starts a tick later.
  std::vector<TPlacedCell> staggered;
  for (int c = 0; c < 12; ++c) staggered.push_back({0, c, c, NoteCell(49, 1)});
  std::vector<TPlacedCell> chord;
  // Channel 3 is the single quiet voice. Its place in the middle shows that the track is chosen by
  // volume and not for being the first or the last.
  for (int c = 0; c < 8; ++c) chord.push_back({0, 0, c, NoteCell(49, c == 3 ? 2 : 1)});
  std::vector<TPlacedCell> later = chord;
  // On row 1 the chord has already sounded for 8 ticks, so the new voice can take track 3 exactly
  // on its own tick.
  later.push_back({0, 1, 8, NoteCell(50, 1)});
  std::vector<TPlacedCell> same = chord;
  // On the chord's own tick, with no tick before it to move to, both notes of track 3 need a word.
  // A word takes at least one tick, so the ninth note lands on tick 1.
  same.push_back({0, 0, 8, NoteCell(50, 1)});
  std::vector<TPlayedEvent> chordEvents;
  for (int c = 0; c < 8; ++c) chordEvents.push_back({0, c, 24, c == 3 ? 2 : 1, c == 3 ? 65 : 127});
  std::vector<TPlayedEvent> stolenLater = chordEvents;
  stolenLater.push_back({8, 3, 25, 1, 127});
  std::vector<TPlayedEvent> stolenSame = chordEvents;
  stolenSame.push_back({1, 3, 25, 1, 127});
  // Row 4 starts at 31.872 ticks, played on tick 32: the quietest can start
  // a tick earlier instead.
  std::vector<TPlacedCell> early;
  // Moving the chord to row 4 leaves free ticks before it, so the quiet note can give way
  // backwards and the new one stays on time.
  for (const TPlacedCell& c : same) early.push_back({0, 4, c.Channel, c.Cell});
  std::vector<TPlayedEvent> stolenEarly;
  // Only the quiet note of track 3 moves to 31. The note that takes its track has tick 1 in the
  // source list, so it gets 32 like the rest of the chord.
  for (const TPlayedEvent& e : stolenSame)
    stolenEarly.push_back({e.Track == 3 && e.Tick == 0 ? 31 : 32, e.Track, e.Note, e.Instrument, e.Volume});
  // The note on tick 31 was fourth in the list and has to come first, since PlaySong returns
  // events by tick and then by track.
  std::sort(stolenEarly.begin(), stolenEarly.end(), [](const TPlayedEvent& a, const TPlayedEvent& b) {
    return std::tie(a.Tick, a.Track) < std::tie(b.Tick, b.Track);
  });
  std::vector<TPlayedEvent> oneTrack;
  // Row c starts at 7.968 * c ticks, rounded here in whole numbers: for c = 11 it is (87648 + 500)
  // / 1000 = 88. All twelve are expected on track 0.
  for (int c = 0; c < 12; ++c) oneTrack.push_back({(c * 7968 + 500) / 1000, 0, 24, 1, 127});
  const std::string warning =
      "Warning: 1 of 9 notes cut short or left out to fit the DMM's 8 tracks (at most 9 sounding at once).\n";
  const std::vector<TVoiceCase> cases = {
      {"twelve channels fit", {{0}, staggered, {12}, 6, 125, 12}, false, oneTrack, ""},
      {"the quietest is cut", {{0}, later, {}, 6, 125, 9}, true, stolenLater, warning},
      {"a full tick delays the new voice", {{0}, same, {}, 6, 125, 9}, true, stolenSame, warning},
      {"or starts the quietest a tick early", {{0}, early, {8}, 6, 125, 9}, true, stolenEarly, warning},
  };
  for (const TVoiceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    BuildModule(module, c.Shape);
    // The loop flag goes on after the module is built and covers both instruments, so the quiet
    // voice holds its track just as the loud ones do.
    for (int i : {1, 2}) module.Instrument(i)->Samples[0]->Loop = c.Looped;
    std::string messages;
    TSongPlay play = PlaySong(ConvertAsPlayed(module, &messages));
    EXPECT_EQ(play.Events, c.Events);
    EXPECT_EQ(messages, c.Messages);
  }
}

TEST(AsPlayed, ImpulseTrackerKeysPlayTheNotesTheirInstrumentMapsThemTo) {
  TXMModule module;
  BuildModule(module, {{0}, {{0, 0, 0, NoteCell(49, 1)}, {0, 1, 0, NoteCell(50, 1)}}});
  module.Tracker = TTrackerFamily::ImpulseTracker;
  // First every key is mapped to its own note and sample 0, so a key left alone plays as it would
  // without a table. Then a single key is changed, which keeps the second note of the pattern as a
  // control.
  auto keyed = std::make_unique<TKeyedInstrument>();
  for (int k = 0; k < TKeyedInstrument::kKeys; ++k)
    keyed->Keys[static_cast<size_t>(k)] = {CodeOfNote(k - TKeyedInstrument::kKeyOfXMNoteZero), 0};
  keyed->Keys[60].Note = 61;  // C-5, XM's 49, plays an octave up
  // Ownership passes to the instrument and keyed is null afterwards, so all changes to the keys
  // have to come before this line.
  module.Instrument(1)->Keyed = std::move(keyed);
  const TSongPlay play = PlaySong(ConvertAsPlayed(module));
  // XM note 61 is DMM note 36, twelve above the 24 that note 49 gives by itself. The 25 on tick 8
  // shows that the neighbouring key is unchanged.
  EXPECT_EQ(play.Events, (std::vector<TPlayedEvent>{{0, 0, 36, 1, 127}, {8, 0, 25, 1, 127}}));
}

TEST(AsPlayed, ImpulseTrackerPortamentoToAKeyOfAnotherSamplePlaysItAnew) {
  // The same cells play in two ways depending on this one flag of the module, so both are built
  // from scratch.
  for (const bool compatibleGxx : {false, true}) {
    SCOPED_TRACE(compatibleGxx);
    TXMModule module;
    BuildModule(module, {{0},
                         {{0, 0, 0, NoteCell(49, 1)},
                          {0, 1, 0, NoteCell(51, 0, 0, 3, 0x05)},
                          {0, 2, 0, NoteCell(49, 0, 0, 3, 0x05)}}});
    module.Tracker = TTrackerFamily::ImpulseTracker;
    module.CompatibleGxx = compatibleGxx;
    TInstrument& instrument = *module.Instrument(1);
    // A second sample of instrument 1. DMM instruments have one sample, and 1 and 2 are taken by
    // the first samples, so this one is expected as instrument 3.
    AddSample(instrument, 1, 64).LoopLength = 2;
    // The map counts from 0 while notes count from 1, hence 50 for note 51. The row 2 note 49
    // still maps to sample 0, so the second portamento changes the sample back.
    instrument.SampleMap[50] = 1;  // XM's note 51
    const TSongPlay play = PlaySong(ConvertAsPlayed(module));
    // With compatible Gxx the sounding note slides on.
    const std::vector<TPlayedEvent> slides = {{0, 0, 24, 1, 127}};
    // Both portamento cells lead to a sample other than the sounding one, so each starts a note:
    // on 8 with instrument 3 and on 16 with instrument 1 again.
    const std::vector<TPlayedEvent> swaps = {{0, 0, 24, 1, 127}, {8, 0, 26, 3, 127}, {16, 0, 24, 1, 127}};
    EXPECT_EQ(play.Events, compatibleGxx ? slides : swaps);
  }
}

namespace {

constexpr int kMiddleC = TScreamCell::kMiddleC;
constexpr int kCut = TScreamCell::kCut;
constexpr int kOff = TScreamCell::kOff;
// Commands are numbered by their letter with A as 1, which gives 4 for D and 17 for Q.
constexpr int kCommandD = 'D' - 'A' + 1;
constexpr int kCommandQ = 'Q' - 'A' + 1;

struct TScreamCase {
  const char* Name;
  // Chooses the file format, Impulse Tracker when true and Scream Tracker 3 when false. The same
  // cells can play differently: a sample that has ended is retriggered in the second but not in
  // the first.
  bool Impulse;
  std::vector<TScreamCell> Cells;
  std::vector<TPlayedEvent> Events;  // of track 0
  bool ShortSample = false;
};

// Goes through a real file and the loader rather than BuildModule, so the commands reach the
// player as the loader translates them.
void ExpectScreamPlays(const std::vector<TScreamCase>& cases) {
  for (const TScreamCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    const std::vector<uint8_t> file = OneChannelScreamSong(c.Impulse, c.Cells, c.ShortSample);
    // A failed ASSERT returns from this helper alone: the cases left are skipped, and the calling
    // test goes on after the call, already marked as failed.
    ASSERT_TRUE(module.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(PlaySong(ConvertAsPlayed(module)).Events, c.Events);
  }
}

}  // namespace

// Each retrigger starts the sample again (the interop tests hear where).
TEST(AsPlayed, ScreamTrackerAndImpulseTrackerRetriggersPlayTheNoteAgain) {
  // Shorthand for cases where just the times matter: every event is the same note of instrument 1
  // at full volume.
  const auto at = [](std::vector<int64_t> ticks) {
    std::vector<TPlayedEvent> events;
    for (int64_t tick : ticks) events.push_back(Note24(tick));
    return events;
  };
  // Rows are 6 ticks and a tick is a DMM tick. In the first S3M case, Q04 counts through rows 0
  // and 1 and fires on 0, 4 and 8. Row 2 has no Q and adds nothing, so the count stands at 12 when
  // row 3 begins on tick 18, and it fires there and on 22. Volumes read as 2 * v + 1: halving 32
  // gives 65, 33, 17, 9, 5, 3.
  ExpectScreamPlays({
      {"IT: every y ticks, Q00 recalls Qxy, the count runs on over a row without Q",
       true,
       {{0, kMiddleC, -1, kCommandQ, 0x02}, {1, 0, -1, kCommandQ, 0}, {3, 0, -1, kCommandQ, 0}},
       at({0, 2, 4, 6, 8, 10, 18, 20, 22})},
      {"IT: a note without Q keeps the count, one beside Q starts it again",
       true,
       {{0, kMiddleC, -1, kCommandQ, 0x05}, {1, kMiddleC, -1, -1, 0}, {2, 0, -1, kCommandQ, 0x05}},
       at({0, 5, 6, 16})},
      {"IT: x halves the volume, then adds 2 each time",
       true,
       {{0, kMiddleC, 32, kCommandQ, 0x71}, {1, 0, -1, kCommandQ, 0xA1}},
       {Note24(0, 0, 1, 65), Note24(1, 0, 1, 33), Note24(2, 0, 1, 17), Note24(3, 0, 1, 9), Note24(4, 0, 1, 5),
        Note24(5, 0, 1, 3), Note24(6, 0, 1, 7), Note24(7, 0, 1, 11), Note24(8, 0, 1, 15), Note24(9, 0, 1, 19),
        Note24(10, 0, 1, 23), Note24(11, 0, 1, 27)}},
      {"IT: x scales the volume by 5/8 in quarter steps",
       true,
       {{0, kMiddleC, 32, kCommandQ, 0x61}},
       {Note24(0, 0, 1, 65), Note24(1, 0, 1, 41), Note24(2, 0, 1, 25), Note24(3, 0, 1, 15),
        Note24(4, 0, 1, 9), Note24(5, 0, 1, 5)}},
      {"IT: a key off without instruments neither ends the note nor stops its retriggers",
       true,
       {{0, kMiddleC, -1, kCommandQ, 0x03}, {1, kOff, -1, -1, 0}, {2, 0, -1, kCommandQ, 0x03}},
       {Note24(0), Note24(3), Note24(12), Note24(15)}},
      {"IT: a cut ends it",
       true,
       {{0, kMiddleC, -1, kCommandQ, 0x03}, {1, kCut, -1, -1, 0}, {2, 0, -1, kCommandQ, 0x03}},
       {Note24(0), Note24(3), Off(6)}},
      {"IT: a sample that has ended is not played again",
       true,
       {{0, kMiddleC, -1, kCommandQ, 0x09}, {1, 0, -1, kCommandQ, 0}, {2, 0, -1, kCommandQ, 0}},
       at({0}),
       true},
      {"S3M: the ticks of Q rows since the note count",
       false,
       {{0, kMiddleC, -1, kCommandQ, 0x04}, {1, 0, -1, kCommandQ, 0}, {3, 0, -1, kCommandQ, 0}},
       at({0, 4, 8, 18, 22})},
      {"S3M: a note starts the count again",
       false,
       {{0, kMiddleC, -1, kCommandQ, 0x04}, {1, kMiddleC, -1, kCommandQ, 0x04}},
       at({0, 4, 6, 10})},
      {"S3M: Q00 recalls the last parameter of any effect",
       false,
       {{0, kMiddleC, -1, kCommandD, 0x02}, {1, 0, -1, kCommandQ, 0}},
       at({0, 8, 10})},
      {"S3M: a cut ends it",
       false,
       {{0, kMiddleC, -1, kCommandQ, 0x03}, {1, kCut, -1, -1, 0}, {2, 0, -1, kCommandQ, 0x03}},
       {Note24(0), Note24(3), Off(6)}},
      {"S3M: a sample that has ended is played again",
       false,
       {{0, kMiddleC, -1, kCommandQ, 0x09}, {1, 0, -1, kCommandQ, 0}, {2, 0, -1, kCommandQ, 0}},
       at({0, 9}),
       true},
  });
}

namespace {

// An IT cell of channel 0 on a row: note 60 (C-5, DMM note 24), 62 (D-5, 26),
// 255 note off, 254 cut, 246 fade, -1 none; instrument -1 none.
struct TVoiceCell {
  int Row;
  int Note;
  // Ignored for anything but a real note, so a cut or an effect cell can leave the default of 1 in
  // place.
  int Instrument = 1;
  int Command = -1;  // 19 = S
  int Parameter = 0;
};

struct TNewNoteCase {
  const char* Name;
  // Ready-made instruments as file bytes, numbered from 1 in the cells. A case with two of them
  // checks an action that looks at the instrument and not at the note.
  std::vector<std::vector<uint8_t>> Instruments;
  std::vector<TVoiceCell> Cells;
  std::vector<TPlayedEvent> Events;
};

// Instrument mode, speed 6, tempo 166 (a tick of the module is a DMM tick),
// a looped sample: a note sounds until something ends it.
std::vector<uint8_t> NewNoteModule(const TNewNoteCase& c) {
  TITSong song;
  song.Flags = 0x0C;
  song.Tempo = 166;
  song.Instruments = c.Instruments;
  song.Samples = {LoopedITSample()};
  std::vector<uint8_t> pattern;
  // A pattern has eight rows of 6 ticks. Cells on a later row would be passed over without a
  // message.
  for (int r = 0; r < 8; ++r) {
    // The whole list is searched for every row, so cells may stand in any order. Those of one row
    // are written in the order of the list.
    for (const TVoiceCell& cell : c.Cells) {
      if (cell.Row != r) continue;
      // The instrument is written for notes 0 to 119 alone. Were it sent along with a cut, a note
      // off or a bare S command, the cell would also name an instrument and no longer test that
      // event by itself.
      const std::vector<uint8_t> bytes =
          ITCell(0, cell.Note, cell.Note >= 0 && cell.Note < 120 ? cell.Instrument : -1, -1, cell.Command,
                 cell.Parameter);
      pattern.insert(pattern.end(), bytes.begin(), bytes.end());
    }
    // A zero byte ends a row of the packed pattern. Empty rows need theirs as well, or the cells
    // after them would move up.
    pattern.push_back(0);
  }
  song.Patterns = {{8, pattern}};
  return BuildIT(song).Data;
}

// Fadeout 128 takes a note from full volume to silence in 8 ticks.
std::vector<uint8_t> Instrument(uint8_t nna, uint8_t dct = 0, uint8_t dca = 0, uint16_t fadeout = 128,
                                const std::vector<TITEnvelopeNode>& volume = {}, uint8_t envFlags = 0) {
  return ITInstrument("i", nna, dct, dca, fadeout, {}, volume, envFlags);
}

// The track comes before the note and has no default, because these tests are about which track a
// note gets.
TPlayedEvent Note(int64_t tick, int track, int note = 24, int instrument = 1) {
  return TPlayedEvent{tick, track, note, instrument, 127};
}

}  // namespace

// As libopenmpt plays them: the notes that stay sounding keep tracks of their
// own and end where their envelope, fade or a later action ends them.
TEST(AsPlayed, ImpulseTrackerNewNoteActionsKeepOrEndTheLastNote) {
  // Pairs of value and tick: from full 64 through 32 on tick 10 to 0 on tick 20. Without a sustain
  // point, notes started on 0 and 6 therefore end on 20 and 26.
  const std::vector<TITEnvelopeNode> decay = {{64, 0}, {32, 10}, {0, 20}};
  // The action of an instrument applies when the next note arrives. With fadeout 128 a note
  // released on tick 6 ends on 13, the release tick being the first of its eight; in the same way
  // 12 gives 19 and 24 gives 31. A note that sounds on keeps its track and the new one takes the
  // next free track, while a cut note hands its track over.
  const std::vector<TNewNoteCase> cases = {
      {"cut: the new note takes the track",
       {Instrument(0)},
       {{0, 60}, {1, 62}},
       {Note(0, 0), Note(6, 0, 26)}},
      {"continue: the last note sounds on beside the new one",
       {Instrument(1)},
       {{0, 60}, {1, 62}, {2, 60}},
       {Note(0, 0), Note(6, 1, 26), Note(12, 2)}},
      {"note off without an envelope: the fade ends it 8 ticks on",
       {Instrument(2)},
       {{0, 60}, {1, 62}},
       {Note(0, 0), Note(6, 1, 26), Off(13, 0)}},
      {"note off: the envelope leaves its sustain point and ends at 0, 21 ticks on",
       {Instrument(2, 0, 0, 0, decay, 0x05)},
       {{0, 60}, {1, 62}},
       {Note(0, 0), Note(6, 1, 26), Off(26, 0)}},
      {"note off with fadeout 0 and no envelope: the note sounds on",
       {Instrument(2, 0, 0, 0)},
       {{0, 60}, {1, 62}},
       {Note(0, 0), Note(6, 1, 26)}},
      {"fade: the fadeout ends it",
       {Instrument(3)},
       {{0, 60}, {1, 62}},
       {Note(0, 0), Note(6, 1, 26), Off(13, 0)}},
      {"an envelope without sustain ends every note at its end",
       {Instrument(1, 0, 0, 0, decay, 0x01)},
       {{0, 60}, {1, 62}},
       {Note(0, 0), Note(6, 1, 26), Off(20, 0), Off(26, 1)}},
      {"duplicate check of the note: the same note cuts the one that sounds on",
       {Instrument(1, 1, 0)},
       {{0, 60}, {1, 62}, {2, 60}},
       {Note(0, 0), Note(6, 1, 26), Note(12, 0)}},
      {"duplicate check of the note, note off: the same note releases it",
       {Instrument(1, 1, 1)},
       {{0, 60}, {1, 62}, {2, 60}},
       {Note(0, 0), Note(6, 1, 26), Note(12, 2), Off(19, 0)}},
      {"duplicate check of the instrument: another instrument's note is no duplicate",
       {Instrument(1, 3, 0), Instrument(1, 3, 0)},
       {{0, 60}, {1, 62, 2}},
       {Note(0, 0), Note(6, 1, 26, 2)}},
      {"S73 makes the current note's action a cut",
       {Instrument(1)},
       {{0, 60, 1, 19, 0x73}, {1, 62}},
       {Note(0, 0), Note(6, 0, 26)}},
      {"S75 makes it a note off",
       {Instrument(1)},
       {{0, 60, 1, 19, 0x75}, {1, 62}},
       {Note(0, 0), Note(6, 1, 26), Off(13, 0)}},
      {"S70 cuts the past notes, not the current one",
       {Instrument(1)},
       {{0, 60}, {1, 62}, {2, -1, 1, 19, 0x70}},
       {Note(0, 0), Note(6, 1, 26), Off(12, 0)}},
      {"S72 fades them",
       {Instrument(1)},
       {{0, 60}, {1, 62}, {2, -1, 1, 19, 0x72}},
       {Note(0, 0), Note(6, 1, 26), Off(19, 0)}},
      {"a note off cell releases the current note alone",
       {Instrument(1)},
       {{0, 60}, {1, 62}, {2, 255}},
       {Note(0, 0), Note(6, 1, 26), Off(19, 1)}},
      {"a fade cell fades it",
       {Instrument(1)},
       {{0, 60}, {1, 62}, {2, 246}},
       {Note(0, 0), Note(6, 1, 26), Off(19, 1)}},
      {"a note played anew by a tone portamento after a cut is released anew",
       {Instrument(0)},
       {{0, 60}, {1, 255}, {2, 254}, {3, 62, 1, 7, 0x10}, {4, 255}},
       {Note(0, 0), Off(12, 0), Note(18, 0, 26), Off(31, 0)}},
      {"a cut cell cuts it",
       {Instrument(1)},
       {{0, 60}, {1, 62}, {2, 254}},
       {Note(0, 0), Note(6, 1, 26), Off(12, 1)}},
  };
  for (const TNewNoteCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXMModule module;
    const std::vector<uint8_t> file = NewNoteModule(c);
    // Stops the test if the built file is not accepted, since converting a module that failed to
    // load would give misleading event differences.
    ASSERT_TRUE(module.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(PlaySong(ConvertAsPlayed(module)).Events, c.Events);
  }
}

// libopenmpt plays such a note from its start, unheard until it is raised.
TEST(AsPlayed, ScreamTrackerAndImpulseTrackerNotesRaisedFromVolumeZeroSoundFromTheirStart) {
  // The converter has to look ahead: a note starting at volume 0 is written at its start with the
  // volume it is raised to later. In the slide case D40 adds 4 on five ticks of a row, so volume 0
  // reaches 20 after row 0 and 40 after row 1. The note stands on tick 0 with 2 * 40 + 1 = 81, and
  // the later slide down leaves that as it is.
  ExpectScreamPlays({
      {"IT: a set volume on a later row raises it; a later volume 0 ends it",
       true,
       {{0, kMiddleC, 0, -1, 0}, {2, 0, 32, -1, 0}, {4, 0, 0, -1, 0}},
       {Note24(0, 0, 1, 65), Off(24)}},
      {"IT: a volume 0 set before the raise ends nothing",
       true,
       {{0, kMiddleC, 0, -1, 0}, {1, 0, 0, -1, 0}, {2, 0, 64, -1, 0}},
       {Note24(0)}},
      {"IT: one not raised before the next note is a note off",
       true,
       {{0, kMiddleC, 0, -1, 0}, {1, kMiddleC, 0, -1, 0}, {2, 0, 64, -1, 0}},
       {Off(0), Note24(6)}},
      {"IT: a volume slide raises it to the highest volume it comes to",
       true,
       {{0, kMiddleC, 0, kCommandD, 0x40}, {1, 0, -1, kCommandD, 0}, {2, 0, -1, kCommandD, 0x04}},
       {Note24(0, 0, 1, 81)}},
      {"IT: a retrigger raises it to the retrigger's volume",
       true,
       {{0, kMiddleC, 0, kCommandQ, 0x91}},
       {Note24(0, 0, 1, 3), Note24(1, 0, 1, 3), Note24(2, 0, 1, 5), Note24(3, 0, 1, 7), Note24(4, 0, 1, 9),
        Note24(5, 0, 1, 11)}},
      {"IT: a retrigger that falls silent is a note off up to the retrigger that raises it",
       true,
       {{0, kMiddleC, 8, kCommandQ, 0x51}, {1, 0, -1, kCommandQ, 0xD1}},
       {Note24(0, 0, 1, 17), Off(1), Off(2), Off(3), Off(4), Off(5), Note24(6, 0, 1, 33), Note24(7, 0, 1, 65),
        Note24(8, 0, 1, 97), Note24(9), Note24(10), Note24(11)}},
      {"IT: raised after its sample ended, it stays silent",
       true,
       {{0, kMiddleC, 0, -1, 0}, {2, 0, 64, -1, 0}},
       {Off(0)},
       true},
      {"S3M: a set volume raises it",
       false,
       {{0, kMiddleC, 0, -1, 0}, {1, 0, 40, -1, 0}},
       {Note24(0, 0, 1, 81)}},
  });
}
