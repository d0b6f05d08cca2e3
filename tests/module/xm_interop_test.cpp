// Modules saved by the writer, loaded by real players.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "module/module.h"
#include "tests/support/module_builder.h"
#include "tests/support/players.h"
#include "tests/support/scratch.h"

namespace {

// Run this before patterns, instruments or orders are put in, as the tests here do: Clear comes
// first, so settings made earlier would not last. Speed 6 and tempo 125 are the values the player
// checks and the duration sum rely on.
void InitSong(TXMModule& module, int channels) {
  module.Clear();
  module.Name = "interop";
  module.Speed = 6;
  module.Tempo = 125;
  module.NumChannels = channels;
}

// Numbers count from 1. Whatever the slot held is replaced, and the returned reference points at
// an instrument the slot owns, so it must not be used after the slot is filled again.
TInstrument& AddInstrument(TXMModule& module, int number, const std::string& name) {
  auto& slot = module.InstrumentSlot(number);
  slot = std::make_unique<TInstrument>();
  slot->Name = name;
  return *slot;
}

// A failed save is recorded with EXPECT, since gtest's ASSERT cannot be used in a function that
// returns a value; the read then still runs. The file name is fixed, so a second save into the
// same folder takes the place of the first.
std::vector<uint8_t> SaveAndRead(const TXMModule& module, const TScratchDir& dir) {
  std::string path = dir.File("song.xm");
  EXPECT_TRUE(module.SaveToFile(path));
  return ReadFileBytes(path);
}

// Translates a module cell into what the players report. Volume bytes up to 15 carry no volume
// command in XM and are expected back as 0, while 0x10 and above stay: 0x40 is compared as 0x40.
TPlayerCell ExpectedCell(const TPatternNote& note) {
  return TPlayerCell{note.Note, note.Instrument, note.Volume > 15 ? note.Volume : 0, note.Effect,
                     note.EffectParameter};
}

// Pairs a name for the failure trace with a loader, so that one loop can put the same file through
// both libraries.
struct TPlayer {
  const char* Name;
  TPlayerView (*Load)(const std::vector<uint8_t>&);
};
const std::vector<TPlayer> kPlayers = {{"libopenmpt", LoadWithOpenmpt}, {"libxmp", LoadWithXmp}};

// Patterns: 0 holds plain and packed cells, 1 and 2 have no rows, 3 has rows
// but no notes, 4 is the highest with rows.
void BuildPatternSong(TXMModule& module) {
  InitSong(module, 4);
  AddSample(AddInstrument(module, 1, "lead"), 0, 64, 8, 1);
  TPattern& p0 = *module.Patterns[0];
  p0.Resize(16, 4);
  // Effect 0x0F with 6 sets the speed the song already has. Another value here would change the
  // playing time that the duration check works out from 6 ticks a row.
  p0.SetNote(0, 0, MakeCell(49, 1, 0x40, 0x0F, 6));     // plain form
  p0.SetNote(0, 1, MakeCell(49, 1, 0, 0, 0));           // packed: note, instrument
  p0.SetNote(1, 2, MakeCell(0, 0, 0x30, 0, 0));         // packed: volume alone
  p0.SetNote(2, 3, MakeCell(97, 0, 0, 0, 0));           // key off
  p0.SetNote(3, 0, MakeCell(61, 1, 0x20, 0x0E, 0xD3));  // plain: note delay
  p0.SetNote(4, 1, MakeCell(1, 1, 0, 0x0C, 0x20));
  p0.SetNote(15, 3, MakeCell(96, 1, 0x50, 0x0A, 0x0F));
  module.Patterns[3]->Resize(8, 4);
  // Being the highest pattern with rows, this one fixes the count libopenmpt should report:
  // patterns 0 to 4, hence 5.
  module.Patterns[4]->Resize(32, 4);
  module.Patterns[4]->SetNote(31, 2, MakeCell(25, 1, 0x18, 0, 0));
  module.SongLength = 4;
  // The orders skip the two rowless patterns and play pattern 0 twice, which gives 16 + 32 + 8 +
  // 16 = 72 rows.
  module.Orders[0] = 0;
  module.Orders[1] = 4;
  module.Orders[2] = 3;
  module.Orders[3] = 0;
}

}  // namespace

TEST(XMInterop, PatternsOrdersAndCellsReadBackInBothPlayers) {
  TScratchDir dir;
  TXMModule module;
  BuildPatternSong(module);
  std::vector<uint8_t> file = SaveAndRead(module, dir);
  for (const TPlayer& player : kPlayers) {
    SCOPED_TRACE(player.Name);
    TPlayerView view = player.Load(file);
    ASSERT_TRUE(view.Loaded);
    EXPECT_EQ(view.Title, "interop");
    EXPECT_EQ(view.Channels, 4);
    EXPECT_EQ(view.Speed, 6);
    EXPECT_EQ(view.Tempo, 125);
    EXPECT_EQ(view.OrderList, (std::vector<int>{0, 4, 3, 0}));
    // A lower bound, since the loop serves both players; the exact count is asked of libopenmpt
    // alone, below.
    EXPECT_GE(view.Patterns, 5);
    EXPECT_EQ(view.Rows(0), 16);
    EXPECT_GT(view.Rows(1), 0);  // a 0-row block: the players disagree on its rows
    EXPECT_GT(view.Rows(2), 0);
    EXPECT_EQ(view.Rows(3), 8);
    EXPECT_EQ(view.Rows(4), 32);
    // Patterns 1 and 2 are left out because the players make up rows for them. The module itself
    // is the reference, so empty cells are compared as well as the ones set by BuildPatternSong.
    for (int p : {0, 3, 4})
      for (int r = 0; r < module.Patterns[static_cast<size_t>(p)]->Rows; ++r)
        for (int c = 0; c < 4; ++c)
          ASSERT_EQ(view.Cell(p, r, c), ExpectedCell(module.Patterns[static_cast<size_t>(p)]->GetNote(r, c)))
              << "pattern " << p << " row " << r << " channel " << c;
  }
  TPlayerView openmpt = LoadWithOpenmpt(file);
  EXPECT_EQ(openmpt.Patterns, 5);
  // 16 + 32 + 8 + 16 rows of 6 ticks at 125 BPM.
  EXPECT_NEAR(openmpt.DurationSeconds, 72 * 6 * 2.5 / 125, 0.01);
}

TEST(XMInterop, HighNoteByteKeepsPlayersInStep) {
  // Written plain, a note byte of 0x80 or more would read as a flag byte.
  TScratchDir dir;
  TXMModule module;
  InitSong(module, 2);
  AddSample(AddInstrument(module, 1, "x"), 0, 16, 8, 1);
  TPattern& p = *module.Patterns[0];
  p.Resize(4, 2);
  // All five fields are filled, the case in which the plain form without a flag byte would
  // otherwise suit. This cell is not compared below; what matters is that the cells behind it are
  // still found.
  p.SetNote(0, 0, MakeCell(0x80, 1, 0x40, 0x0F, 6));
  p.SetNote(0, 1, MakeCell(49, 1, 0x40, 0x0C, 0x20));
  p.SetNote(1, 0, MakeCell(50, 1, 0x30, 0x0A, 0x01));
  p.SetNote(3, 1, MakeCell(97, 0, 0, 0, 0));
  module.SongLength = 1;
  std::vector<uint8_t> file = SaveAndRead(module, dir);
  for (const TPlayer& player : kPlayers) {
    SCOPED_TRACE(player.Name);
    TPlayerView view = player.Load(file);
    ASSERT_TRUE(view.Loaded);
    EXPECT_EQ(view.Rows(0), 4);
    // The cells checked lie in the next channel, the next row and the last row. If a player took a
    // wrong number of bytes for the first cell, these would come out shifted.
    EXPECT_EQ(view.Cell(0, 0, 1), ExpectedCell(p.GetNote(0, 1)));
    EXPECT_EQ(view.Cell(0, 1, 0), ExpectedCell(p.GetNote(1, 0)));
    EXPECT_EQ(view.Cell(0, 3, 1), ExpectedCell(p.GetNote(3, 1)));
  }
}

TEST(XMInterop, EmptyInstrumentSlotsAndSampleGapsKeepTheirNumbers) {
  TScratchDir dir;
  TXMModule module;
  InitSong(module, 2);
  module.Patterns[0]->Resize(4, 2);
  // The note names instrument 3 while slot 2 stays empty, so closing the gap on saving would leave
  // it pointing at the wrong number.
  module.Patterns[0]->SetNote(0, 0, MakeCell(49, 3, 0, 0, 0));
  module.SongLength = 1;
  TInstrument& first = AddInstrument(module, 1, "first");
  AddSample(first, 0, 32, 8, 1).Name = "slot0";
  AddSample(first, 2, 48, 16, 1).Name = "slot2";
  AddSample(AddInstrument(module, 3, "third"), 0, 20, 8, 1).Name = "only";
  std::vector<uint8_t> file = SaveAndRead(module, dir);

  TPlayerView openmpt = LoadWithOpenmpt(file);
  ASSERT_TRUE(openmpt.Loaded);
  EXPECT_EQ(openmpt.Instruments, 3);
  EXPECT_EQ(openmpt.InstrumentNames, (std::vector<std::string>{"first", "", "third"}));
  // The names run through the instruments in order. The gap at slot 1 of the first instrument
  // still takes a place with an empty name, whereas the empty instrument 2 adds no sample.
  EXPECT_EQ(openmpt.SampleNames, (std::vector<std::string>{"slot0", "", "slot2", "only"}));

  TPlayerView xmp = LoadWithXmp(file);
  ASSERT_TRUE(xmp.Loaded);
  EXPECT_EQ(xmp.Instruments, 3);
  EXPECT_EQ(xmp.InstrumentNames, (std::vector<std::string>{"first", "", "third"}));
  ASSERT_EQ(xmp.InstrumentSamples.size(), 3u);
  EXPECT_EQ(xmp.InstrumentSamples[0].size(), 3u);
  EXPECT_TRUE(xmp.InstrumentSamples[1].empty());
  ASSERT_EQ(xmp.InstrumentSamples[2].size(), 1u);
  // Two lookups: InstrumentSamples gives the position in SampleList for an instrument and slot,
  // both counted from 0 here. Instrument 3 of the module is therefore sampleOf(2, 0).
  auto sampleOf = [&](int instrument, int slot) {
    return xmp.SampleList[static_cast<size_t>(
        xmp.InstrumentSamples[static_cast<size_t>(instrument)][static_cast<size_t>(slot)])];
  };
  EXPECT_EQ(sampleOf(0, 0).Length, 32);
  EXPECT_EQ(sampleOf(0, 1).Length, 0);
  EXPECT_EQ(sampleOf(0, 2).Length, 48);
  EXPECT_TRUE(sampleOf(0, 2).Bits16);
  EXPECT_EQ(sampleOf(2, 0).Name, "only");
  EXPECT_EQ(sampleOf(2, 0).Length, 20);
}

TEST(XMInterop, MonoSampleDataAndLoopsReadBackInXmp) {
  struct TCase {
    const char* Name;
    int Bits;
    bool Loop, PingPong;
  };
  const std::vector<TCase> cases = {
      {"8-bit forward loop", 8, true, false},
      {"16-bit ping-pong", 16, true, true},
      {"8-bit unlooped", 8, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchDir dir;
    TXMModule module;
    InitSong(module, 1);
    TSample& sample = AddSample(AddInstrument(module, 1, "s"), 0, 1000, c.Bits, 1);
    sample.Loop = c.Loop;
    sample.PingPong = c.PingPong;
    sample.LoopStart = 100;
    sample.LoopLength = 200;
    // Steps through the 16-bit range with wraparound: value 0 is -32768, value 1 is -24849.
    // Neighbours differ widely, so swapped bytes or a shifted start show up at once.
    for (int i = 0; i < 1000; ++i) sample.Data[static_cast<size_t>(i)] = ((i * 7919) % 65536) - 32768;
    std::vector<uint8_t> file = SaveAndRead(module, dir);

    TPlayerView xmp = LoadWithXmp(file);
    ASSERT_TRUE(xmp.Loaded);
    ASSERT_EQ(xmp.SampleList.size(), 1u);
    const TPlayerSample& seen = xmp.SampleList[0];
    EXPECT_EQ(seen.Length, 1000);
    EXPECT_EQ(seen.Bits16, c.Bits == 16);
    EXPECT_EQ(seen.Loop, c.Loop);
    EXPECT_EQ(seen.PingPong, c.PingPong);
    if (c.Loop) {
      EXPECT_EQ(seen.LoopStart, 100);
      // The end is exclusive and derived from start plus length: 100 + 200.
      EXPECT_EQ(seen.LoopEnd, 300);
    }
    ASSERT_EQ(seen.Values.size(), 1000u);
    // libxmp rewrites the values past a loop's end for its interpolation.
    size_t compared = c.Loop ? 300 : 1000;
    // An 8-bit file keeps the value divided by 256, rounded toward zero: -24849 becomes -97. A
    // plain arithmetic shift would give -98 and fail here.
    for (size_t i = 0; i < compared; ++i)
      ASSERT_EQ(seen.Values[i], c.Bits == 16 ? sample.Data[i] : sample.Data[i] / 256) << "value " << i;
    EXPECT_TRUE(LoadWithOpenmpt(file).Loaded);
  }
}

TEST(XMInterop, StereoSamplesKeepTheirSides) {
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    TScratchDir dir;
    TXMModule module;
    InitSong(module, 1);
    TSample& sample = AddSample(AddInstrument(module, 1, "wide"), 0, 2000, bits, 2);
    sample.Loop = true;
    // Ties the loop kind to the width, so the two passes cover a forward loop in 8 bits and a
    // ping-pong loop in 16.
    sample.PingPong = bits == 16;
    sample.LoopStart = 0;
    sample.LoopLength = 2000;
    // A square wave on the left side only.
    for (size_t frame = 0; frame < 2000; ++frame) sample.Data[frame * 2] = (frame / 25) % 2 ? 20000 : -20000;
    module.Patterns[0]->Resize(16, 1);
    module.Patterns[0]->SetNote(0, 0, MakeCell(49, 1, 0, 0, 0));
    module.SongLength = 1;
    std::vector<uint8_t> file = SaveAndRead(module, dir);

    TRenderedLevels levels = RenderWithOpenmpt(file, 0.5);
    ASSERT_GE(levels.Left, 0);
    EXPECT_GT(levels.Left, 1e9);
    // Compared as a ratio instead of with zero, which leaves room for a trace of sound on the
    // right while still catching swapped or mixed sides.
    EXPECT_LT(levels.Right, levels.Left / 1000);

    // libxmp reads a stereo sample as mono of twice the length, one running
    // sum over both blocks: the right block, silent and coded from zero
    // again, reads as the last left value held.
    TPlayerView xmp = LoadWithXmp(file);
    ASSERT_TRUE(xmp.Loaded);
    ASSERT_EQ(xmp.SampleList.size(), 1u);
    const std::vector<int>& values = xmp.SampleList[0].Values;
    ASSERT_EQ(values.size(), 4000u);
    // The module holds values at 16-bit scale, so 20000 is seen by libxmp as 20000 in a 16-bit
    // file and as 78 in an 8-bit one.
    int scale = bits == 16 ? 1 : 256;
    for (size_t frame = 0; frame < 2000; ++frame) {
      ASSERT_EQ(values[frame], sample.Data[frame * 2] / scale) << "left " << frame;
      // Frame 1999 falls in the odd half-wave, as 1999 / 25 is 79, so the held value is the
      // positive 20000 or 78. A right block coded on from the left sum instead of from zero would
      // break this run.
      ASSERT_EQ(values[2000 + frame], values[1999]) << "right " << frame;
    }
  }
}

TEST(XMInterop, CommentReachesOpenmptAndXmpStillLoads) {
  TScratchDir dir;
  TXMModule module;
  InitSong(module, 1);
  module.Patterns[0]->Resize(4, 1);
  module.SongLength = 1;
  module.Comment = "first line\r\nsecond line";
  std::vector<uint8_t> file = SaveAndRead(module, dir);
  TPlayerView openmpt = LoadWithOpenmpt(file);
  ASSERT_TRUE(openmpt.Loaded);
  // The line feed is dropped; libopenmpt shows the carriage return as a line break.
  EXPECT_EQ(openmpt.Comment, "first line\nsecond line");
  EXPECT_TRUE(LoadWithXmp(file).Loaded);
}
