// DMM -> XM -> DMM keeps what both formats can say: every event's start
// tick, every note's note and instrument, volumes up to the lowest bit, and
// the order.
#include <gtest/gtest.h>

#include <vector>

#include "io/stream.h"
#include "tests/support/dmm_builder.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"

using namespace dmmtest;

namespace {

// Tick counts from the start of the track. A note off always carries instrument 0 and volume 0, so
// two of them are equal whenever their ticks are.
struct TEvent {
  int64_t Tick;
  int Note;  // -1: note off
  int Instrument;
  int Volume;
  bool operator==(const TEvent&) const = default;
};

// GoogleTest prints the events through this operator when a comparison of timelines fails.
std::ostream& operator<<(std::ostream& os, const TEvent& e) {
  return os << "{" << e.Tick << " n" << e.Note << " i" << e.Instrument << " v" << e.Volume << "}";
}

// Events per (pattern, track) of a note stream, pauses folded into time.
std::vector<std::vector<TEvent>> Timelines(const TDMMSong& song) {
  // A line is stored only when its end word is met, so words after the last end word would not
  // show up in the result.
  std::vector<std::vector<TEvent>> lines;
  std::vector<TEvent> line;
  int64_t tick = 0;
  for (const TDMMNote& w : song.Notes) {
    if (w.Note == 255 && w.Volume == 128) {
      lines.push_back(line);
      line.clear();
      tick = 0;
    } else if (w.Note == 254) {
      // A pause spreads its length over two fields, the high byte in Instrument: 1 and 44 make 300
      // ticks.
      tick += w.Instrument * 256 + w.Delay;
    } else {
      // The lowest volume bit is forced on for both songs, so 64 and 65 compare as equal while any
      // larger difference still fails.
      if (w.Volume == 0)
        line.push_back({tick, -1, 0, 0});
      else
        line.push_back({tick, w.Note, w.Instrument, w.Volume | 1});
      // A delay byte cannot hold 256, so 0 stands for it. Without this the following events would
      // land 256 ticks early.
      tick += w.Delay == 0 ? 256 : w.Delay;
    }
  }
  return lines;
}

TDMMSong ReadBack(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  TFileStream stream(bytes);
  TDMMSong song;
  EXPECT_TRUE(ReadDMMSong(stream, song));
  return song;
}

// The caller's state advances with each call and wraps at 32 bits. Dropping the low 8 bits leaves
// a value below 2^24.
uint32_t NextRandom(uint32_t& state) {
  state = state * 22695477u + 1u;
  return state >> 8;
}

// Events on row starts, all tracks of a pattern equally long.
TDMMSong MakeAlignedSong(int quantization, int patterns, uint32_t seed) {
  std::vector<TDMMNotes> words;
  for (int p = 0; p < patterns; ++p) {
    int rows = 4 + static_cast<int>(NextRandom(seed) % 200);
    int tracks = 1 + static_cast<int>(NextRandom(seed) % 8);
    std::vector<TTrack> list(static_cast<size_t>(tracks));
    for (auto& track : list) {
      int row = 0;
      bool first = true;
      while (row < rows) {
        // Steps of 1 to 12 rows are cut to what remains, so each track ends exactly at rows.
        int length = std::min(rows - row, 1 + static_cast<int>(NextRandom(seed) % 12));
        int ticks = length * quantization;
        uint32_t kind = NextRandom(seed) % 8;
        // A track never opens with a note off. With the quantizations used here a step is at most
        // 12 * 16 = 192 ticks, which fits the delay byte.
        if (kind == 0 && !first) {
          track.push_back(NoteOff(static_cast<uint8_t>(ticks)));
        } else if (kind == 1 || ticks > 256) {
          track.push_back(Pause(static_cast<uint16_t>(ticks)));
        } else {
          // Volumes run from 3 to 127, never 0, which Timelines would read as a note off.
          // Instruments 1 to 4 match the four names given to MakeSong.
          track.push_back(Note(
              static_cast<uint8_t>(NextRandom(seed) % 72), static_cast<uint8_t>(1 + NextRandom(seed) % 4),
              static_cast<uint8_t>(3 + NextRandom(seed) % 125), static_cast<uint8_t>(ticks & 0xFF)));
        }
        first = false;
        row += length;
      }
    }
    words.push_back(PatternWords(list));
  }
  std::vector<uint8_t> order;
  for (int i = 0; i < patterns + 2; ++i) order.push_back(static_cast<uint8_t>(NextRandom(seed) % patterns));
  // Pattern numbers stay below patterns, so 255 cannot be mistaken for one. One more pattern
  // number follows it.
  order.push_back(255);
  order.push_back(static_cast<uint8_t>(NextRandom(seed) % patterns));
  return MakeSong(words, order, {"A", "B", "C", "D"});
}

}  // namespace

TEST(RoundTrip, DmmThroughXmKeepsEveryEventAndTheOrder) {
  for (int quantization : {1, 3, 4, 8, 16}) {
    TScratchDir dir;
    TDMMSong song = MakeAlignedSong(quantization, 5, static_cast<uint32_t>(quantization * 977));
    WriteFileBytes(dir.File("song.dmm"), DMMFileBytes(song));
    for (const char* name : {"A", "B", "C", "D"})
      WriteFileBytes(dir.File(name), BuildFilledDMI({64, 8363, 0, 0}, 9));
    // The quantization passed here is the one the song was built on, so each event falls on a row
    // start and needs no rounding.
    TRunResult forward =
        RunProgram({"-q", std::to_string(quantization), "-o", "song.xm", "song.dmm"}, dir.Path());
    ASSERT_EQ(forward.ExitCode, 0) << forward.Output;
    TRunResult backward = RunProgram({"-s", "-o", "back.dmm", "song.xm"}, dir.Path());
    ASSERT_EQ(backward.ExitCode, 0) << backward.Output;

    TDMMSong back = ReadBack(dir.File("back.dmm"));
    EXPECT_EQ(back.PatternCount, song.PatternCount);
    EXPECT_EQ(back.Order, song.Order) << "q " << quantization;
    EXPECT_EQ(Timelines(back), Timelines(song)) << "q " << quantization;
  }
}
