/*
 * Writes Impulse Tracker songs with BuildIT, loads them from memory and compares the resulting
 * TXMModule and TLoadReport with values worked out by hand. Each test fills a TITSong with only
 * the samples, instruments or packed pattern rows it needs and leaves the other fields at the
 * builder's defaults. Samples are compared through Values, which undoes the scaling of 8-bit data,
 * and pattern cells through the model's own effect and note codes. The tests cover sample formats
 * and loops, both instrument layouts, cell packing, effect conversion, the header's signs of the
 * writing program, and files that are too short or too long.
 */
#include <gtest/gtest.h>

#include <vector>

#include "module/cell_codes.h"
#include "module/module.h"
#include "tests/support/scream_builder.h"

namespace {

// Length counts sample values, not bytes: a 16-bit sample of length 2 needs 4 bytes of data.
TITSample PlainSample(uint32_t length, std::vector<uint8_t> data) {
  TITSample s;
  s.Length = length;
  s.Data = std::move(data);
  return s;
}

// One pattern of 4 rows of one channel.
TITSong::TPattern Rows(std::vector<uint8_t> data, uint16_t rows = 4) {
  // The data is packed: a 0 byte ends a row, and the cells before it name their own channels. It
  // may describe fewer rows than the count, as Rows({0}) does.
  return TITSong::TPattern{rows, std::move(data)};
}

bool Load(const TBytes& bytes, TXMModule& module, TLoadReport& report) {
  return module.LoadFromMemory(bytes.Data.data(), bytes.Size(), report);
}

// 8-bit values are loaded times 256 and are divided back here, while 16-bit ones are taken as they
// are, so the tests can state both in the sample's own range.
std::vector<int32_t> Values(const TSample& sample) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < sample.Length; ++i)
    values.push_back(sample.Bits == 16 ? sample.Data[static_cast<size_t>(i)]
                                       : sample.Data[static_cast<size_t>(i)] / 256);
  return values;
}

// An 8-bit stream through the three width modes: 10 and 251 at 9 bits, a
// change to 3 bits, 3 and 7 (-1), a change (mode A) to 7 bits, 70 (-58), 20.
std::vector<uint8_t> CompressedBlock8() {
  // The stored values are deltas. At 9 bits a set bit 8 announces a new width, the low byte plus
  // 1, so 2 gives 3 bits. At 3 bits the value 4 announces one and the next 3 bits name it; the
  // current width is left out of the count, so 5 means 7 and not 6. At 7 bits 70 is an ordinary
  // value again: 70 - 128 = -58.
  TBitWriter bits;
  bits.Put(10, 9);
  bits.Put(251, 9);
  bits.Put(0x100 | 2, 9);
  bits.Put(3, 3);
  bits.Put(7, 3);
  bits.Put(4, 3);
  bits.Put(5, 3);
  bits.Put(70, 7);
  bits.Put(20, 7);
  return bits.Block();
}

}  // namespace

// Flag 0x08 marks packed data, 0x02 16-bit values, and Convert 0x04 the second summation. The
// deltas 10, -5, 3, -1, -58, 20 add up to 10, 5, 8, 7, -51, -31; adding those up once more gives
// 10, 15, 23, 30, -21, -52.
TEST(ITReader, CompressedSamplesDecodeAsImpulseTrackerDecodesThem) {
  struct TCase {
    const char* What;
    uint8_t Flags;
    uint8_t Convert;
    std::vector<uint8_t> Data;
    uint32_t Length;
    std::vector<int32_t> Values;
  };
  // A 16-bit block starts at a width of 17. 65036 is -500 as a signed word, so the second value is
  // 1000 - 500 = 500.
  TBitWriter words;
  words.Put(1000, 17);
  words.Put(65036, 17);
  // A width past the full one ends the block; the next block goes on.
  TBitWriter broken;
  // The low byte 15 asks for 16 bits, more than the 9 an 8-bit block can use. The 1 after it must
  // not come out as a value. The next block starts its sum from 0, which gives 5 and not 12, and
  // the third value, which neither block supplies, stays 0.
  broken.Put(7, 9);
  broken.Put(0x100 | 15, 9);
  broken.Put(1, 9);
  TBitWriter next;
  next.Put(5, 9);
  std::vector<uint8_t> twoBlocks = broken.Block();
  for (uint8_t b : next.Block()) twoBlocks.push_back(b);
  const std::vector<TCase> cases = {
      {"IT2.14, 8 bits", 0x09, 0x01, CompressedBlock8(), 6, {10, 5, 8, 7, -51, -31}},
      {"IT2.15, 8 bits: the deltas add twice", 0x09, 0x05, CompressedBlock8(), 6, {10, 15, 23, 30, -21, -52}},
      {"IT2.14, 16 bits", 0x0B, 0x01, words.Block(), 2, {1000, 500}},
      {"a broken block", 0x09, 0x01, twoBlocks, 3, {7, 5, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TITSong song;
    TITSample sample = PlainSample(c.Length, c.Data);
    sample.Flags = c.Flags;
    sample.Convert = c.Convert;
    song.Samples = {sample};
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(Load(BuildIT(song), module, report));
    EXPECT_FALSE(report.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, 0u);
    ASSERT_NE(module.Instrument(1), nullptr);
    EXPECT_EQ(Values(*module.Instrument(1)->Samples[0]), c.Values);
  }
}

TEST(ITReader, PlainSampleFormatsAndLoops) {
  struct TCase {
    const char* What;
    TITSample Sample;
    std::vector<int32_t> Values;
    bool Loop;
    int32_t LoopStart, LoopLength;
  };
  // With Convert 0 the bytes are unsigned around 0x80, so 0xFF becomes 127 and 0x00 becomes -128.
  TITSample unsignedSample = PlainSample(3, {0x80, 0xFF, 0x00});
  unsignedSample.Convert = 0;
  TITSample words = PlainSample(2, {0x34, 0x12, 0x00, 0x80});
  words.Flags = 0x03;
  // The left channel is stored whole before the right one, so a length of 2 keeps the first two of
  // the four bytes.
  TITSample stereo = PlainSample(2, {1, 2, 3, 4});
  stereo.Flags = 0x05;
  // The values are a running sum: 1, then 1 + 1 = 2, then 2 - 2 = 0.
  TITSample delta = PlainSample(3, {1, 1, 0xFE});
  delta.Convert = 0x05;
  TITSample looped = PlainSample(4, {1, 2, 3, 4});
  // LoopEnd is the first value past the loop, so 1 to 3 is a loop of length 2.
  looped.Flags = 0x11;
  looped.LoopBegin = 1;
  looped.LoopEnd = 3;
  // The loop from 1 to 3 stays set, so the expected start of 0 can only come from the sustain
  // loop.
  TITSample sustained = looped;
  sustained.Flags = 0x31 | 0x80;
  sustained.SustainBegin = 0;
  sustained.SustainEnd = 2;
  const std::vector<TCase> cases = {
      {"unsigned bytes", unsignedSample, {0, 127, -128}, false, 0, 0},
      {"16-bit words", words, {0x1234, -32768}, false, 0, 0},
      {"stereo keeps its left channel", stereo, {1, 2}, false, 0, 0},
      {"delta bytes", delta, {1, 2, 0}, false, 0, 0},
      {"a loop", looped, {1, 2, 3, 4}, true, 1, 2},
      {"the sustain loop over the loop", sustained, {1, 2, 3, 4}, true, 0, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TITSong song;
    song.Samples = {c.Sample};
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(Load(BuildIT(song), module, report));
    const TSample& sample = *module.Instrument(1)->Samples[0];
    EXPECT_EQ(sample.Channels, 1);
    EXPECT_EQ(Values(sample), c.Values);
    EXPECT_EQ(sample.Loop, c.Loop);
    EXPECT_EQ(sample.LoopStart, c.LoopStart);
    EXPECT_EQ(sample.LoopLength, c.LoopLength);
  }
}

TEST(ITReader, AdpcmSampleIsModPlugs) {
  TITSong song;
  // These 16 bytes are the table of steps; the bytes after it hold two table indexes each, low
  // nibble first. 0x21 adds entry 1, which is 1, then entry 2, which is 2, and gives 1 and 3. Two
  // values need one packed byte, so all 17 bytes belong to the sample and none are left over.
  std::vector<uint8_t> data = {0, 1, 2, 4, 8, 16, 32, 64, 0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
  data.push_back(0x21);  // steps 1 then 2
  TITSample sample = PlainSample(2, data);
  sample.Convert = 0xFF;
  song.Samples = {sample};
  TXMModule module;
  TLoadReport report;
  ASSERT_TRUE(Load(BuildIT(song), module, report));
  EXPECT_EQ(Values(*module.Instrument(1)->Samples[0]), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(report.BytesAfterEnd, 0u);
}

TEST(ITReader, InstrumentModeKeepsKeyMapActionsAndEnvelope) {
  TITSong song;
  // 0x04 turns instruments on and 0x08 linear slides; without 0x04 the keyboard would play no
  // part.
  song.Flags = 0x0C;
  std::vector<std::pair<uint8_t, uint8_t>> keyboard;
  // Entry k holds the note and the sample that key k plays. Sample 2 comes first on the keyboard,
  // so that slot order and sample order differ.
  for (uint8_t k = 0; k < 120; ++k) keyboard.push_back({k, k < 60 ? uint8_t{2} : uint8_t{1}});
  keyboard[60] = {72, 1};    // C-5 plays C-6
  keyboard[119] = {119, 3};  // a sample of its own past XM's notes
  // The envelope points are written value first, then position; OldITInstrument takes them the
  // other way round.
  song.Instruments = {ITInstrument("keys", 3, 1, 2, 100, keyboard, {{64, 0}, {32, 10}, {0, 20}}, 0x01)};
  song.Samples = {PlainSample(2, {1, 1}), PlainSample(3, {2, 2, 2}), PlainSample(4, {3, 3, 3, 3})};
  // C-5 and B-9 with instrument 1; then a key off, a cut and a fade.
  song.Patterns = {Rows({0x81, 0x03, 60,   1,    0,   0x81, 0x01, 119,  0,   0x81, 0x01,
                         255,  0,    0x81, 0x01, 254, 0,    0x81, 0x01, 200, 0})};
  TXMModule module;
  TLoadReport report;
  ASSERT_TRUE(Load(BuildIT(song), module, report));
  const TInstrument& instrument = *module.Instrument(1);
  ASSERT_NE(instrument.Keyed, nullptr);
  const TKeyedInstrument& keyed = *instrument.Keyed;
  // Slots in the order the keyboard names them: 2, 1, 3.
  EXPECT_EQ(keyed.SampleNumbers, (std::vector<uint16_t>{2, 1, 3}));
  EXPECT_EQ(instrument.Samples[0]->Length, 3);
  // XM's count is IT's note less 11: key 60 plays 72, which becomes 61. For key 119 the result,
  // 108, lies past XM's 96 notes, so it is stored as a code and NoteOfCode gives the number back.
  EXPECT_EQ(keyed.Keys[60].Slot, 1);
  EXPECT_EQ(keyed.Keys[60].Note, 61);  // C-6 in XM's count
  EXPECT_EQ(keyed.Keys[119].Slot, 2);
  EXPECT_EQ(NoteOfCode(keyed.Keys[119].Note), 108);
  // The map counts from 0, so entry 48 is note 49, the one IT's key 60 becomes.
  EXPECT_EQ(instrument.SampleMap[48], 1);  // XM's C-4 is IT's C-5
  EXPECT_EQ(keyed.NewNoteAction, 3);
  EXPECT_EQ(keyed.DuplicateCheck, 1);
  EXPECT_EQ(keyed.DuplicateAction, 2);
  EXPECT_EQ(instrument.Fadeout, 100 << 5);
  ASSERT_EQ(keyed.VolumePoints.size(), 3u);
  EXPECT_EQ(keyed.VolumePoints[1].X, 10);
  EXPECT_EQ(keyed.VolumePoints[1].Y, 32);
  EXPECT_TRUE(instrument.VolumeEnvelope->Enabled);
  const TPattern& pattern = *module.Patterns[0];
  EXPECT_EQ(pattern.GetNote(0, 0), MakeCell(49, 1, 0, 0, 0));
  EXPECT_TRUE(IsNoteCode(pattern.GetNote(1, 0).Note));
  EXPECT_EQ(NoteOfCode(pattern.GetNote(1, 0).Note), 108);
  EXPECT_EQ(pattern.GetNote(2, 0).Note, kKeyOffNote);
  EXPECT_EQ(pattern.GetNote(3, 0).Note, kNoteCut);
  EXPECT_EQ(module.Patterns[0]->Rows, 4);
  (void)report;
}

// A note off leaves a sustain loop: the sample plays on in its other loop,
// or to its end.
TEST(ITReader, SustainLoopsTellWhatANoteOffLeavesThemFor) {
  struct TCase {
    const char* What;
    uint8_t Flags;
    bool Loop, Sustain, LoopsAfterSustain;
    int32_t LoopStart;
  };
  const std::vector<TCase> cases = {
      {"loop alone", 0x11, true, false, false, 1},
      {"sustain loop alone", 0x21, true, true, false, 2},
      {"sustain loop, then the loop", 0x31, true, true, true, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TITSong song;
    TITSample sample = PlainSample(8, {1, 2, 3, 4, 5, 6, 7, 8});
    sample.Flags = c.Flags;
    // The two loops start at different values, 1 and 2, so LoopStart alone shows which of them was
    // loaded.
    sample.LoopBegin = 1;
    sample.LoopEnd = 7;
    sample.SustainBegin = 2;
    sample.SustainEnd = 4;
    song.Samples = {sample};
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(Load(BuildIT(song), module, report));
    const TSample& read = *module.Instrument(1)->Samples[0];
    EXPECT_EQ(read.Loop, c.Loop);
    EXPECT_EQ(read.LoopStart, c.LoopStart);
    EXPECT_EQ(read.Sustain, c.Sustain);
    EXPECT_EQ(read.LoopsAfterSustain, c.LoopsAfterSustain);
  }
}

// Without instruments every new note cuts the last one, whatever S7x sets:
// the cells that set it are counted for a warning.
TEST(ITReader, NewNoteActionsInSampleModeAreCounted) {
  // 0x08 leaves the song in sample mode and 0x0C adds instruments, where the same cells must not
  // be counted.
  for (const uint16_t flags : {uint16_t{0x08}, uint16_t{0x0C}}) {
    SCOPED_TRACE(flags);
    TITSong song;
    song.Flags = flags;
    if (flags & 0x04) song.Instruments = {ITInstrument("i", 0, 0, 0, 0, {})};
    song.Samples = {PlainSample(2, {1, 1})};
    // S74, S70, S78 (an envelope switch) and S00 (a recall, read as it is).
    song.Patterns = {Rows({0x81, 0x0B, 60,   1,  19,   0x74, 0,    0x81, 0x08, 19,   0x70,
                           0,    0x81, 0x08, 19, 0x78, 0,    0x81, 0x08, 19,   0x00, 0})};
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(Load(BuildIT(song), module, report));
    // S74 and S70 make up the count of 2. S78 sets no new note action, and S00 is not resolved to
    // the value before it.
    EXPECT_EQ(report.SampleModeNewNoteActions, flags & 0x04 ? 0 : 2);
  }
}

TEST(ITReader, OldLayoutInstrumentIsRead) {
  TITSong song;
  song.Flags = 0x0C;
  // This version selects the old instrument layout, whose fade is scaled by 64 (64 becomes 4096)
  // where the newer one is scaled by 32.
  song.Compatible = 0x0100;
  song.Instruments = {OldITInstrument("old", 2, 1, 64, 0x05, {{0, 64}, {8, 32}, {16, 0}})};
  song.Samples = {PlainSample(2, {1, 1})};
  TXMModule module;
  TLoadReport report;
  ASSERT_TRUE(Load(BuildIT(song), module, report));
  const TInstrument& instrument = *module.Instrument(1);
  ASSERT_NE(instrument.Keyed, nullptr);
  EXPECT_EQ(instrument.Name, "old");
  EXPECT_EQ(instrument.Fadeout, 64 << 6);
  EXPECT_EQ(instrument.Keyed->NewNoteAction, 2);
  EXPECT_EQ(instrument.Keyed->DuplicateCheck, 1);
  ASSERT_EQ(instrument.Keyed->VolumePoints.size(), 3u);
  EXPECT_EQ(instrument.Keyed->VolumePoints[2].X, 16);
  EXPECT_EQ(instrument.Keyed->VolumePoints[1].Y, 32);
  EXPECT_TRUE(instrument.Keyed->VolumeEnabled);
  EXPECT_TRUE(instrument.Keyed->VolumeSustain);
  EXPECT_EQ(instrument.Samples[0]->Length, 2);
}

TEST(ITReader, PackedCellsUseTheirChannelsMemoryAndModelCodes) {
  // In a cell's first byte bit 7 says that a mask byte follows; without it the channel's last mask
  // holds. The mask's low four bits say which of note, instrument, volume and effect are stored,
  // the high four which come from the channel's memory. Volume 192 means pan 64, which takes the
  // highest pan of the volume column, 0xC0 + 15.
  TITSong song;
  song.Samples = {PlainSample(1, {0})};
  // Channel 2: a note, volume and effect with a new mask, then the same mask
  // again, then a mask that reuses all four of the last values.
  song.Patterns = {Rows({0x82, 0x0F, 48, 1,    32, 1,    3,  // C-4 (XM 37), ins 1, vol 32, A03
                         0,                                  //
                         0x02, 48,   1,  192,  20, 0x20,     // same mask: ins 1, vol 192 (pan), T20
                         0,                                  //
                         0x82, 0xF0,                         // all four from memory
                         0x83, 0x08, 19, 0xB2,               // channel 3: SB2, a pattern loop
                         0})};
  TXMModule module;
  TLoadReport report;
  ASSERT_TRUE(Load(BuildIT(song), module, report));
  // The highest channel with a cell sets the count, so channel 3 makes it three although channel 1
  // is empty.
  EXPECT_EQ(module.NumChannels, 3);
  EXPECT_EQ(module.Tracker, TTrackerFamily::ImpulseTracker);
  EXPECT_EQ(module.TrackerVersion, 0x0214);
  EXPECT_FALSE(module.CompatibleGxx);
  const TPattern& p = *module.Patterns[0];
  EXPECT_EQ(p.GetNote(0, 1), MakeCell(37, 1, 0x10 + 32, kEffectSpeedTempo, 3));
  EXPECT_EQ(p.GetNote(1, 1), MakeCell(37, 1, 0xC0 + 15, kEffectSpeedTempo, 0x20));
  EXPECT_EQ(p.GetNote(2, 1), MakeCell(37, 1, 0xC0 + 15, kEffectSpeedTempo, 0x20));
  EXPECT_EQ(p.GetNote(2, 2), MakeCell(0, 0, 0, kEffectExtended, kPatternLoopBase | 2));
}

TEST(ITReader, HeaderMarksModPlugsFilesAndCompatibleGxx) {
  struct TCase {
    uint16_t Version, Compatible;
    uint32_t Reserved;
    bool ModPlug;
  };
  // The version words alone do not settle it: 0x0217 with 0x0200 counts as ModPlug's only while
  // the reserved word is 0, and 0x5130 with 0x0214 only when that word holds the mark.
  const TCase cases[] = {
      {0x0214, 0x0214, 0, false},          // Impulse Tracker 2.14
      {0x0217, 0x0200, 0, true},           // ModPlug Tracker 1.09 to 1.16
      {0x0217, 0x0200, 0x1234, false},     // Impulse Tracker's edit time in the reserved word
      {0x0214, 0x0202, 0, true},           // ModPlug Tracker b3.2 to 1.09
      {0x0888, 0x0888, 0, true},           // OpenMPT 1.17 and 1.18
      {0x5130, 0x0214, 0x54504D4F, true},  // "OMPT": OpenMPT's own mode
      {0x5130, 0x0214, 0, false},          // OpenMPT's compatible export
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    TITSong song;
    song.Version = c.Version;
    song.Compatible = c.Compatible;
    song.Reserved = c.Reserved;
    song.Flags = 0x08 | 0x20;  // linear slides, compatible Gxx
    song.Samples = {PlainSample(1, {0})};
    song.Patterns = {Rows({0})};
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(Load(BuildIT(song), module, report));
    EXPECT_EQ(module.ModPlugMade, c.ModPlug);
    EXPECT_TRUE(module.CompatibleGxx);
  }
}

TEST(ITReader, EffectsTheConversionUsesTakeTheModelsCodes) {
  struct TCase {
    uint8_t Command, Parameter;
    int32_t Effect, ModelParameter;
  };
  // Commands are letter numbers, 1 for A and 20 for T. The shared speed and tempo code reads
  // parameters from 0x20 up as tempo, so A06 can use it but A40 needs the code that only sets
  // speed, and T12 becomes a tempo slide. S63 and S73 keep just the low digit, 3. Command 8 takes
  // the base code plus its number, and command 0 loses its parameter.
  const std::vector<TCase> cases = {
      {1, 0x06, kEffectSpeedTempo, 0x06},
      {1, 0x40, kEffectSetSpeed, 0x40},
      {20, 0x80, kEffectSpeedTempo, 0x80},
      {20, 0x12, kEffectTempoSlide, 0x12},
      {2, 0x05, kEffectPositionJump, 5},
      {3, 0x20, kEffectPatternBreak, 0x20},
      {7, 0x10, kEffectTonePortamento, 0x10},
      {12, 0x04, kEffectTonePortamentoSlide, 4},
      {19, 0xC3, kEffectExtended, 0xC3},
      {19, 0xD2, kEffectExtended, 0xD2},
      {19, 0xE1, kEffectExtended, 0xE1},
      {19, 0x63, kEffectFinePatternDelay, 3},
      {19, 0x73, kEffectInstrumentControl, 3},
      {8, 0x44, kScreamEffectBase + 8, 0x44},
      {0, 0x44, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "effect " << int(c.Command) << " " << int(c.Parameter));
    TITSong song;
    song.Patterns = {Rows({0x81, 0x08, c.Command, c.Parameter, 0})};
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(Load(BuildIT(song), module, report));
    const TPatternNote cell = module.Patterns[0]->GetNote(0, 0);
    EXPECT_EQ(cell.Effect, c.Effect);
    EXPECT_EQ(cell.EffectParameter, c.ModelParameter);
  }
}

TEST(ITReader, CutShortAndPaddedFiles) {
  TITSong song;
  song.Samples = {PlainSample(8, {1, 2, 3, 4, 5, 6, 7, 8})};
  const TBytes whole = BuildIT(song);
  struct TCase {
    const char* What;
    size_t Size;
    bool Loads;
    TLoadFailure Failure;
    bool CutShort;
    uint64_t After;
  };
  // Sample data ends the file, so a cut of 3 bytes takes the values 6, 7 and 8. The header has 192
  // bytes and the order list 2, which puts the fourth size 2 bytes into the offset tables. The
  // CutShort flag belongs to modules that load with data missing; a refused file reports through
  // Failure and leaves the flag false.
  const std::vector<TCase> cases = {
      {"whole", whole.Size(), true, TLoadFailure::None, false, 0},
      {"sample data cut", whole.Size() - 3, true, TLoadFailure::None, true, 0},
      {"bytes after the end", whole.Size() + 5, true, TLoadFailure::None, false, 5},
      {"inside the offset tables", 192 + 2 + 2, false, TLoadFailure::CutShort, false, 0},
      {"inside the header", 100, false, TLoadFailure::CutShort, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TBytes bytes = whole;
    bytes.Data.resize(c.Size, 0);
    TXMModule module;
    TLoadReport report;
    EXPECT_EQ(Load(bytes, module, report), c.Loads);
    EXPECT_EQ(report.Failure, c.Failure);
    EXPECT_EQ(report.CutShort, c.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, c.After);
    if (c.Loads) {
      const TSample& sample = *module.Instrument(1)->Samples[0];
      EXPECT_EQ(sample.Length, 8);  // missing bytes read as zero
      EXPECT_EQ(sample.Data[7], c.CutShort ? 0 : 8 * 256);
    }
  }
}
