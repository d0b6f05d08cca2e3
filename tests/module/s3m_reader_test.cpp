/*
 * Builds small S3M files in memory and checks what TXMModule makes of them. Each test fills a
 * TS3MSong, with Pcm giving its sampled instruments and Pattern its packed rows, turns it into
 * bytes with BuildS3M and passes them through Load to a fresh module and report. Results are
 * compared in the model's own codes and units, not in S3M's. A load that must succeed is asserted
 * before patterns or samples are dereferenced; only the table of cut and padded files expects a
 * failure.
 */
#include <gtest/gtest.h>

#include <vector>

#include "module/cell_codes.h"
#include "module/module.h"
#include "tests/support/scream_builder.h"

namespace {

// Flag 4 means 16-bit values and flag 2 stereo, so Length counts frames, not bytes: four bytes
// give 4 frames with flags 0, and 2 with either flag. The size has to be read before the data is
// moved out.
TS3MInstrument Pcm(std::vector<uint8_t> data, uint8_t flags = 0) {
  TS3MInstrument ins;
  ins.Flags = flags;
  const uint32_t width = (flags & 4 ? 2 : 1) * (flags & 2 ? 2 : 1);
  ins.Length = static_cast<uint32_t>(data.size()) / width;
  ins.Data = std::move(data);
  return ins;
}

// Packs 64 rows, each closed by a zero byte, so a row that isn't given is that byte alone and
// Pattern({}) is 64 zeros. Rows past the 64th are dropped.
std::vector<uint8_t> Pattern(std::vector<std::vector<uint8_t>> rows) {
  std::vector<uint8_t> out;
  for (int r = 0; r < 64; ++r) {
    if (static_cast<size_t>(r) < rows.size())
      out.insert(out.end(), rows[static_cast<size_t>(r)].begin(), rows[static_cast<size_t>(r)].end());
    out.push_back(0);
  }
  return out;
}

bool Load(const TBytes& bytes, TXMModule& module, TLoadReport& report) {
  return module.LoadFromMemory(bytes.Data.data(), bytes.Size(), report);
}

// The model holds 8-bit samples scaled up by 256; dividing brings them back to the file's range,
// so 127 is stored as 32512 and compared as 127.
std::vector<int32_t> Values(const TSample& sample) {
  std::vector<int32_t> values;
  for (int32_t i = 0; i < sample.Length; ++i)
    values.push_back(sample.Bits == 16 ? sample.Data[static_cast<size_t>(i)]
                                       : sample.Data[static_cast<size_t>(i)] / 256);
  return values;
}

}  // namespace

TEST(S3MReader, HeaderOrdersAndChannelsAreRead) {
  TS3MSong song;
  song.Speed = 4;
  song.Tempo = 150;
  song.GlobalVolume = 48;
  // Markers 254 and 255 are kept in the order list and count towards its length, hence SongLength
  // 4.
  song.Orders = {1, 254, 0, 255};
  song.Channels[5] = 0x83;  // disabled, yet in use: the channels before it stay
  song.Patterns = {Pattern({}), Pattern({})};
  TXMModule module;
  TLoadReport report;
  ASSERT_TRUE(Load(BuildS3M(song), module, report));
  EXPECT_EQ(module.Name, "song");
  EXPECT_EQ(module.Speed, 4);
  EXPECT_EQ(module.Tempo, 150);
  EXPECT_EQ(module.GlobalVolume, 48);
  EXPECT_EQ(module.SongLength, 4);
  EXPECT_EQ(module.Orders[1], 254);
  EXPECT_EQ(module.Orders[3], 255);
  // The highest channel in use has index 5, which makes six.
  EXPECT_EQ(module.NumChannels, 6);
  EXPECT_EQ(module.Tracker, TTrackerFamily::ScreamTracker3);
  EXPECT_EQ(module.TrackerVersion, 0x1320);
  EXPECT_EQ(module.Patterns[1]->Rows, 64);
  EXPECT_EQ(module.Patterns[1]->Channels, 6);
  // No pattern past the file's: the order entry is passed over.
  EXPECT_EQ(module.Patterns[2]->Rows, 0);
}

// A note byte holds the octave in its high nibble and the semitone in its low one: 0x40 is 4 * 12
// + 0 + 1 = 49, while 0x95 would be 114 and is held at 108. Effects are numbered from A = 1, and
// -1 leaves a note, volume or effect out of the cell.
TEST(S3MReader, PackedCellsTakeTheModelsCodes) {
  TS3MSong song;
  song.Instruments = {Pcm({0})};
  song.Patterns = {Pattern({
      S3MCell(0, 0x40, 1, 32, 1, 3),       // C-4: XM's 49, A03
      S3MCell(1, 0xFE, 0, -1, 3, 0x12),    // a note cut, C12 (the row in decimal digits)
      S3MCell(0, 0x95, 1, 192, 20, 0x01),  // octave 9 past XM's notes, panning, T01
      S3MCell(1, -1, 0, -1, 19, 0xB3),     // SB3
  })};
  TXMModule module;
  TLoadReport report;
  ASSERT_TRUE(Load(BuildS3M(song), module, report));
  const TPattern& p = *module.Patterns[0];
  EXPECT_EQ(p.GetNote(0, 0), MakeCell(49, 1, 0x10 + 32, kEffectSpeedTempo, 3));
  EXPECT_EQ(p.GetNote(1, 1), MakeCell(kNoteCut, 0, 0, kEffectPatternBreak, 0x12));
  const TPatternNote high = p.GetNote(2, 0);
  EXPECT_EQ(NoteOfCode(high.Note), 108);  // the player's highest note
  // Volume 192 is the top of the panning values, so it gives the column's highest panning step,
  // 15.
  EXPECT_EQ(high.Volume, 0xC0 + 15);
  EXPECT_EQ(high.Effect, kEffectTempoSlide);
  EXPECT_EQ(p.GetNote(3, 1), MakeCell(0, 0, 0, kEffectExtended, kPatternLoopBase | 3));
}

// Format 1 is signed data and 2 unsigned, where half the range is taken off: byte 0x00 becomes
// -128, and the little-endian word 0xFFFF becomes 32767. Stereo data holds the whole left channel
// before the right, so {5, 6, 7, 8} leaves {5, 6}.
TEST(S3MReader, SampleFormatsAndLoops) {
  struct TCase {
    const char* What;
    uint16_t Format;
    TS3MInstrument Instrument;
    std::vector<int32_t> Values;
  };
  TS3MInstrument looped = Pcm({1, 2, 3, 4}, 1);
  looped.LoopStart = 1;
  looped.LoopEnd = 9;  // past the end: cut to it
  const std::vector<TCase> cases = {
      {"signed bytes", 1, Pcm({0x80, 0x7F}), {-128, 127}},
      {"unsigned bytes", 2, Pcm({0x80, 0xFF, 0x00}), {0, 127, -128}},
      {"unsigned words", 2, Pcm({0x00, 0x80, 0xFF, 0xFF}, 4), {0, 32767}},
      {"stereo keeps its left channel", 1, Pcm({5, 6, 7, 8}, 2), {5, 6}},
      {"a loop", 1, looped, {1, 2, 3, 4}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TS3MSong song;
    song.SampleFormat = c.Format;
    song.Instruments = {c.Instrument};
    song.Patterns = {Pattern({})};
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(Load(BuildS3M(song), module, report));
    const TSample& sample = *module.Instrument(1)->Samples[0];
    EXPECT_EQ(Values(sample), c.Values);
    EXPECT_EQ(sample.Loop, (c.Instrument.Flags & 1) != 0);
    if (sample.Loop) {
      EXPECT_EQ(sample.LoopStart, 1);
      // The end is cut from 9 to the sample's 4 frames, leaving 4 - 1 = 3.
      EXPECT_EQ(sample.LoopLength, 3);
    }
  }
}

TEST(S3MReader, AdLibInstrumentsNotesAreLeftOutAndCounted) {
  TS3MSong song;
  TS3MInstrument adlib;
  adlib.Type = 2;
  TS3MInstrument silent = adlib;  // never played
  song.Instruments = {Pcm({0}), adlib, silent};
  song.Patterns = {Pattern({S3MCell(0, 0x40, 2, 20, 1, 4), S3MCell(0, 0x40, 1, -1, -1, 0)})};
  TXMModule module;
  TLoadReport report;
  ASSERT_TRUE(Load(BuildS3M(song), module, report));
  // Two instruments are AdLib, but only number 2 is used by a cell, so the count is 1.
  EXPECT_EQ(report.AdLibInstruments, 1);
  // The slot stays, without a sample, so the numbers of the other instruments still hold.
  ASSERT_NE(module.Instrument(2), nullptr);
  EXPECT_EQ(module.Instrument(2)->Samples[0], nullptr);
  // The note and its instrument go; the rest of the cell stays.
  EXPECT_EQ(module.Patterns[0]->GetNote(0, 0), MakeCell(0, 0, 0x10 + 20, kEffectSpeedTempo, 4));
  EXPECT_EQ(module.Patterns[0]->GetNote(1, 0), MakeCell(49, 1, 0, 0, 0));
}

TEST(S3MReader, CutShortAndPaddedFiles) {
  TS3MSong song;
  song.Instruments = {Pcm({1, 2, 3, 4, 5, 6, 7, 8})};
  song.Patterns = {Pattern({})};
  const TBytes whole = BuildS3M(song);
  struct TCase {
    const char* What;
    size_t Size;
    bool Loads;
    TLoadFailure Failure;
    // Set only when a module loads with data missing; a load that fails reports it through Failure
    // instead.
    bool CutShort;
    uint64_t After;
  };
  const std::vector<TCase> cases = {
      {"whole", whole.Size(), true, TLoadFailure::None, false, 0},
      {"sample data cut", whole.Size() - 3, true, TLoadFailure::None, true, 0},
      {"padded to a paragraph", whole.Size() + 8, true, TLoadFailure::None, false, 0},
      // The sample's 8 bytes end half a paragraph in: 32 follow the paragraph.
      {"bytes after the end", whole.Size() + 40, true, TLoadFailure::None, false, 32},
      {"inside the pointer tables", 96 + 2 + 1, false, TLoadFailure::CutShort, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TBytes bytes = whole;
    // One call makes both kinds of case: a smaller size cuts the tail, where the sample data lies,
    // and a larger one adds zeros.
    bytes.Data.resize(c.Size, 0);
    TXMModule module;
    TLoadReport report;
    EXPECT_EQ(Load(bytes, module, report), c.Loads);
    EXPECT_EQ(report.Failure, c.Failure);
    EXPECT_EQ(report.CutShort, c.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, c.After);
  }
}
