/*
 * Checks the rules of the pattern cell store and what clearing a module, an instrument or a sample
 * keeps. A pattern's size is set by Resize, which makes room for one spare row past the last,
 * while cells are held only up to the last one written. A pattern may instead read its cells from
 * packed bytes it borrows; the twin tests put the same changes through a held and a packed pattern
 * and expect no difference. Clearing resets values in place, so pointers to patterns and envelopes
 * stay valid.
 */
#include "module/module.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "module/pattern_packing.h"

namespace {

const TPatternNote kCell = MakeCell(49, 1, 0x40, 0x0F, 6);

// The note tells the row and the instrument the channel, so a misplaced cell shows up: (9, 3)
// gives note 10, instrument 4, volume 0x19. The volume wraps after 64 rows to stay within 0x10 to
// 0x4F. No marker is an empty cell.
TPatternNote Marker(int row, int channel) {
  return MakeCell(row + 1, channel + 1, 0x10 + row % 64, 0, 0);
}

// Stops before the spare row, which stays empty.
void FillMarkers(TPattern& pattern) {
  for (int r = 0; r < pattern.Rows; ++r)
    for (int c = 0; c < pattern.Channels; ++c) pattern.SetNote(r, c, Marker(r, c));
}

}  // namespace

TEST(PatternCells, AccessOutsideTheStoreReadsZeroAndDropsWrites) {
  TPattern pattern;
  EXPECT_EQ(pattern.GetNote(0, 0), TPatternNote{});
  pattern.SetNote(0, 0, kCell);
  EXPECT_EQ(pattern.CellCount(), 0u);

  pattern.Resize(4, 2);
  // Four rows and the spare one, times two channels.
  ASSERT_EQ(pattern.CellCount(), 10u);
  // Cells are found at row * channels + channel, so (5, 0) and (4, 2) both give 10, the first
  // index past the store. INT32_MAX * 2 + 2 is 2^32, which would wrap to cell 0 in 32 bits and
  // pass for a valid one.
  for (auto [row, channel] :
       std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {5, 0}, {4, 2}, {INT32_MAX, 2}}) {
    pattern.SetNote(row, channel, kCell);
    EXPECT_EQ(pattern.GetNote(row, channel), TPatternNote{}) << row << "," << channel;
  }
  // Shows that the dropped writes did not land in some other cell.
  for (const TStoredCell& cell : pattern.HeldCells()) EXPECT_TRUE(cell.IsEmpty());
}

TEST(PatternCells, ChannelPastTheWidthAddressesTheNextRow) {
  TPattern pattern;
  pattern.Resize(64, 8);
  pattern.SetNote(1, 0, kCell);
  // Only the final index is checked, not the channel: 0 * 8 + 8 is the cell of (1, 0). Code that
  // walks channels must stop at the width itself.
  EXPECT_EQ(pattern.GetNote(0, 8), kCell);
  ASSERT_EQ(pattern.HeldCells().size(), 9u);
  EXPECT_EQ(pattern.HeldCells()[8].ToNote(), kCell);
}

TEST(PatternCells, SpareRowHoldsCellsButNeverCountsAsContent) {
  TPattern pattern;
  pattern.Resize(64, 8);
  EXPECT_EQ(pattern.CellCount(), 65u * 8);
  pattern.SetNote(64, 0, kCell);
  EXPECT_EQ(pattern.GetNote(64, 0), kCell);
  // IsEmpty looks at the 64 rows in use only, though GetNote does read row 64.
  EXPECT_TRUE(pattern.IsEmpty());
  pattern.Resize(64, 8);
  EXPECT_EQ(pattern.GetNote(64, 0), TPatternNote{}) << "a resize does not carry the spare row";
}

TEST(PatternCells, StoreHoldsNothingPastTheLastWrittenCell) {
  TPattern pattern;
  pattern.Resize(1024, 8);
  EXPECT_TRUE(pattern.HeldCells().empty()) << "a resized pattern holds no cell yet";
  pattern.SetNote(700, 3, TPatternNote{});
  EXPECT_TRUE(pattern.HeldCells().empty()) << "an empty cell past the front costs nothing";
  pattern.SetNote(2, 3, kCell);
  // The cell (2, 3) has index 2 * 8 + 3 = 19, so 20 cells are held and those before it are filled
  // in as empty.
  EXPECT_EQ(pattern.HeldCells().size(), 2u * 8 + 4);
  EXPECT_EQ(pattern.GetNote(2, 3), kCell);
  EXPECT_EQ(pattern.GetNote(1000, 7), TPatternNote{});
  // The last cell of the spare row, index 1024 * 8 + 7 = 8199, forces the whole store of 8200
  // cells to be held.
  pattern.SetNote(1024, 7, kCell);
  EXPECT_EQ(pattern.HeldCells().size(), pattern.CellCount());
  pattern.Resize(1024, 4);
  EXPECT_EQ(pattern.HeldCells().size(), 2u * 4 + 4) << "the spare row and the empty rows before it go";
  EXPECT_EQ(pattern.GetNote(2, 3), kCell);
  // An empty cell inside the held front must still be written, or the old note would stay.
  pattern.SetNote(2, 3, TPatternNote{});
  EXPECT_TRUE(pattern.IsEmpty());
}

TEST(PatternCells, HoldCellsSetsTheFrontAsSetNoteWould) {
  TPattern pattern;
  pattern.Resize(2, 2);  // 6 cells with the spare row
  pattern.SetNote(0, 1, kCell);
  std::vector<TStoredCell> cells(8);
  // Index 5 is the last cell of the store, (2, 1) in the spare row; index 7 lies past it and has
  // to be dropped.
  cells[0] = cells[5] = cells[7] = TStoredCell::From(kCell);
  pattern.HoldCells(cells);
  EXPECT_EQ(pattern.GetNote(0, 0), kCell);
  EXPECT_EQ(pattern.GetNote(0, 1), TPatternNote{}) << "overwritten by an empty cell";
  EXPECT_EQ(pattern.GetNote(2, 1), kCell);
  EXPECT_EQ(pattern.HeldCells().size(), 6u) << "cells past the store are dropped";
  pattern.HoldCells(std::vector<TStoredCell>(2));
  EXPECT_EQ(pattern.GetNote(0, 0), TPatternNote{});
  EXPECT_EQ(pattern.GetNote(2, 1), kCell) << "cells past the given ones stay";
  // The cell left at (2, 1) is in the spare row, so this resize drops it and the next call starts
  // with nothing held.
  pattern.Resize(2, 2);
  pattern.HoldCells(std::vector<TStoredCell>(4));
  EXPECT_TRUE(pattern.HeldCells().empty()) << "empty cells past the held front cost nothing";
}

TEST(PatternCells, NotesPastAByteKeepTheirValue) {
  // Recording makes notes up to 280; the writer tells a note of 256 from none.
  TPattern pattern;
  pattern.Resize(4, 2);
  // Cut to a byte, 256 would become 0, which means no note, and 280 would become 24.
  for (int32_t note : {255, 256, 280, 0x7FFF}) {
    pattern.SetNote(1, 1, MakeCell(note, 1, 0x40, 0, 0));
    EXPECT_EQ(pattern.GetNote(1, 1), MakeCell(note, 1, 0x40, 0, 0)) << note;
  }
}

TEST(PatternResize, CellsKeepTheirRowAndChannelBothWays) {
  TPattern pattern;
  pattern.Resize(64, 8);
  FillMarkers(pattern);
  // The index of a cell depends on the width, so cells have to move: (1, 0) goes from index 8 to
  // index 4.
  pattern.Resize(64, 4);
  ASSERT_EQ(pattern.CellCount(), 65u * 4);
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 4; ++c) ASSERT_EQ(pattern.GetNote(r, c), Marker(r, c)) << r << "," << c;

  // Channels 4 to 7 were cut by the resize before and must come back empty, not with their old
  // markers.
  pattern.Resize(128, 8);
  ASSERT_EQ(pattern.CellCount(), 129u * 8);
  for (int r = 0; r <= 128; ++r)
    for (int c = 0; c < 8; ++c)
      ASSERT_EQ(pattern.GetNote(r, c), r < 64 && c < 4 ? Marker(r, c) : TPatternNote{}) << r << "," << c;

  // Row 10 held markers in its first four channels until now. As the new spare row it must lose
  // them.
  pattern.Resize(10, 8);
  for (int c = 0; c < 8; ++c)
    EXPECT_EQ(pattern.GetNote(10, c), TPatternNote{}) << "row 10 is now the spare row";
  EXPECT_EQ(pattern.GetNote(9, 3), Marker(9, 3));
}

TEST(PatternResize, NoRowsOrNoChannelsLeavesNoStoreButKeepsTheSize) {
  struct TCase {
    int Rows, Channels;
  };
  // With no rows there is no spare row either: (0 + 1) * 8 would leave 8 cells, but the count has
  // to be 0. The size fields keep even the -3.
  for (TCase c : std::vector<TCase>{{0, 8}, {-3, 8}, {16, 0}}) {
    TPattern pattern;
    pattern.Resize(16, 4);
    FillMarkers(pattern);
    pattern.Resize(c.Rows, static_cast<uint8_t>(c.Channels));
    EXPECT_EQ(pattern.Rows, c.Rows);
    EXPECT_EQ(pattern.Channels, c.Channels);
    EXPECT_EQ(pattern.CellCount(), 0u);
    EXPECT_TRUE(pattern.IsEmpty());
    EXPECT_EQ(pattern.GetNote(0, 0), TPatternNote{});
  }
}

namespace {

// The same cells twice: held through SetNote, and read from their packed
// bytes. Rows from packedRows on have no bytes and read as empty.
struct TTwinPatterns {
  TPattern Held;
  TPattern Packed;
  // Packed reads from these bytes without owning them, so they must outlive it and stay unchanged
  // while it does.
  std::vector<uint8_t> Bytes;
};

TPatternNote TwinCell(int row, int channel) {
  // With five channels each row goes through the five forms, shifted by 3 from row to row: row 0
  // starts with the empty cell, row 1 with the silent one.
  switch ((row * 3 + channel) % 5) {
    case 0:
      return TPatternNote{};
    case 1:
      return MakeCell(row + 1, channel + 1, 0x20, 0x0F, 6);  // the five-byte form
    case 2:
      return MakeCell(97, 0, 0, 0, 0);
    case 3:
      // Silent but not empty, since its volume is not zero. The one-channel test below relies on
      // that.
      return MakeCell(0, 0, 0x10, 0, 0);  // a silent cell
    default:
      return Marker(row, channel);
  }
}

void MakeTwins(TTwinPatterns& twins, int rows, int channels, int packedRows) {
  std::vector<uint32_t> rowStarts;
  twins.Held.Resize(rows, static_cast<uint8_t>(channels));
  twins.Packed.Resize(rows, static_cast<uint8_t>(channels));
  for (int r = 0; r < packedRows; ++r) {
    // Taken before the row is packed, so it is the offset of the row's first byte.
    rowStarts.push_back(static_cast<uint32_t>(twins.Bytes.size()));
    for (int c = 0; c < channels; ++c) {
      PackCell(TwinCell(r, c), twins.Bytes);
      twins.Held.SetNote(r, c, TwinCell(r, c));
    }
  }
  // Has to come after the loop, because Bytes may move to new memory while it grows and the
  // borrowed view would be left behind.
  twins.Packed.ReadFromPacked(twins.Bytes, rowStarts);
}

// Every read, in and around the store, and the packed form the writer saves.
void ExpectSameCells(const TPattern& expected, const TPattern& actual) {
  ASSERT_EQ(actual.Rows, expected.Rows);
  ASSERT_EQ(actual.Channels, expected.Channels);
  EXPECT_EQ(actual.CellCount(), expected.CellCount());
  EXPECT_EQ(actual.IsEmpty(), expected.IsEmpty());
  // Covers the row before the store, the spare row and the row past it, and on each side one
  // channel too many, where the index runs into the neighbouring row.
  for (int r = -1; r <= expected.Rows + 1; ++r)
    for (int c = -1; c <= expected.Channels; ++c)
      ASSERT_EQ(actual.GetNote(r, c), expected.GetNote(r, c)) << r << "," << c;
  std::vector<uint8_t> expectedBytes, actualBytes;
  // Trimmed to the returned length so that spare bytes in the buffer are not compared.
  expectedBytes.resize(PackPattern(expected, expectedBytes));
  actualBytes.resize(PackPattern(actual, actualBytes));
  EXPECT_EQ(actualBytes, expectedBytes);
}

}  // namespace

TEST(PatternPackedCells, ReadAndChangeAsHeldCellsDo) {
  TTwinPatterns twins;
  // Rows 6 and 7 have no packed bytes, so reading past the packed rows is tested too.
  MakeTwins(twins, 8, 5, 6);
  TPattern& held = twins.Held;
  TPattern& packed = twins.Packed;
  ASSERT_TRUE(packed.ReadsPacked());
  EXPECT_TRUE(packed.HeldCells().empty()) << "nothing is held until written";
  {
    SCOPED_TRACE("as read");
    ExpectSameCells(held, packed);
  }
  for (TPattern* pattern : {&held, &packed}) {
    pattern->SetNote(0, 2, TPatternNote{});  // a key off
    pattern->SetNote(1, 1, TPatternNote{});
    pattern->SetNote(3, 4, kCell);
    pattern->SetNote(8, 0, kCell);  // the spare row
    // Changes the cell through a pointer into the store, without SetNote.
    pattern->WritableCell(2, 3)->Effect = 9;
  }
  // The write at (8, 0) has index 40, so 41 cells are held, among them those that so far existed
  // only as packed bytes.
  EXPECT_EQ(packed.HeldCells().size(), 8u * 5 + 1) << "held up to the last cell written";
  {
    SCOPED_TRACE("written");
    ExpectSameCells(held, packed);
  }
  // Seven cells end in the middle of row 1, after one row of five and two more.
  const std::vector<TStoredCell> front(7, TStoredCell::From(kCell));
  held.HoldCells(front);
  packed.HoldCells(front);
  {
    SCOPED_TRACE("front held");
    ExpectSameCells(held, packed);
  }
  {
    SCOPED_TRACE("copied");
    TPattern copy(packed);
    EXPECT_FALSE(copy.ReadsPacked()) << "a copy borrows no bytes";
    ExpectSameCells(held, copy);
    TPattern assigned;
    assigned = packed;
    ExpectSameCells(held, assigned);
  }
  // The sizes follow one another on the same patterns: rows lost at 4 x 5 must not return from the
  // packed bytes at 9 x 5.
  for (auto [rows, channels] : std::vector<std::pair<int, int>>{{4, 5}, {9, 5}, {9, 7}, {3, 2}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(channels));
    held.Resize(rows, static_cast<uint8_t>(channels));
    packed.Resize(rows, static_cast<uint8_t>(channels));
    ExpectSameCells(held, packed);
  }
  packed.Clear();
  EXPECT_FALSE(packed.ReadsPacked());
  EXPECT_EQ(packed.GetNote(0, 0), TPatternNote{});
}

TEST(PatternPackedCells, EmptyAsTheHeldCellsAre) {
  // Rows 0..1 of one channel: an empty cell, then a silent one.
  TTwinPatterns twins;
  MakeTwins(twins, 4, 1, 2);
  TPattern& packed = twins.Packed;
  EXPECT_FALSE(packed.IsEmpty());
  // The packed bytes still contain the silent cell, but the written one has to win.
  packed.SetNote(1, 0, TPatternNote{});
  EXPECT_TRUE(packed.IsEmpty());
  TTwinPatterns none;
  MakeTwins(none, 4, 1, 0);
  EXPECT_FALSE(none.Packed.ReadsPacked()) << "no rows to read";
  EXPECT_TRUE(none.Packed.IsEmpty());
}

TEST(PatternIsEmpty, AnyNonZeroFieldInTheRowsInUseCounts) {
  const std::vector<TPatternNote> cells = {
      MakeCell(1, 0, 0, 0, 0), MakeCell(0, 1, 0, 0, 0), MakeCell(0, 0, 1, 0, 0), MakeCell(0, 0, 15, 0, 0),
      MakeCell(0, 0, 0, 1, 0), MakeCell(0, 0, 0, 0, 1), MakeCell(0, 0, -1, 0, 0)};
  for (const TPatternNote& cell : cells) {
    TPattern pattern;
    pattern.Resize(8, 4);
    EXPECT_TRUE(pattern.IsEmpty());
    // The last cell in use, index 31; one further on would be the spare row, which does not count.
    pattern.SetNote(7, 3, cell);
    EXPECT_FALSE(pattern.IsEmpty()) << cell.Note << " " << cell.Instrument << " " << cell.Volume << " "
                                    << cell.Effect << " " << cell.EffectParameter;
  }
}

// A new module is not a cleared one: its speed, tempo and global volume are 0, while Clear sets 6,
// 125 and 64. Clear leaves NumChannels and MasterVolume alone.
TEST(ModuleLifecycle, NewModuleAndClearedModuleValues) {
  TXMModule module;
  EXPECT_EQ(module.Speed, 0);
  EXPECT_EQ(module.Tempo, 0);
  EXPECT_FALSE(module.LinearSlides);
  EXPECT_EQ(module.GlobalVolume, 0);
  EXPECT_EQ(module.MasterVolume, 128);
  for (int number = 1; number <= 255; ++number) ASSERT_EQ(module.Instrument(number), nullptr);
  EXPECT_EQ(module.Instrument(0), nullptr);
  EXPECT_EQ(module.Instrument(256), nullptr);
  for (const auto& pattern : module.Patterns) ASSERT_NE(pattern, nullptr);

  module.Name = "n";
  module.Comment = "c";
  module.NumChannels = 5;
  module.MasterVolume = 40;
  module.SongLength = 3;
  module.RestartPosition = 2;
  module.ExtendedFlag = true;
  module.Orders[17] = 4;
  module.InstrumentSlot(200) = std::make_unique<TInstrument>();
  TPattern* pattern = module.Patterns[9].get();
  pattern->Resize(64, 5);
  pattern->SetNote(3, 1, kCell);

  module.Clear();
  EXPECT_EQ(module.GlobalVolume, 64);
  EXPECT_EQ(module.Speed, 6);
  EXPECT_EQ(module.Tempo, 125);
  EXPECT_TRUE(module.LinearSlides);
  EXPECT_FALSE(module.ExtendedFlag);
  EXPECT_EQ(module.SongLength, 0);
  EXPECT_EQ(module.RestartPosition, 0);
  EXPECT_EQ(module.Name, "");
  EXPECT_EQ(module.Comment, "");
  EXPECT_EQ(module.Orders[17], 0);
  EXPECT_EQ(module.Instrument(200), nullptr);
  EXPECT_EQ(module.MasterVolume, 40);
  EXPECT_EQ(module.NumChannels, 5);
  EXPECT_EQ(module.Patterns[9].get(), pattern) << "patterns stay, only their cells go";
  EXPECT_EQ(pattern->Rows, 64);
  EXPECT_EQ(pattern->Channels, 5);
  // Rows and Channels still say 64 and 5 though the store is gone, so CellCount is what tells
  // whether there is room for cells.
  EXPECT_EQ(pattern->CellCount(), 0u);
  EXPECT_EQ(pattern->GetNote(3, 1), TPatternNote{});
  EXPECT_TRUE(pattern->IsEmpty());
}

TEST(ModuleLifecycle, InstrumentClearKeepsOnlyItsName) {
  TInstrument instrument;
  instrument.Name = "keep";
  instrument.Samples[0] = std::make_unique<TSample>();
  instrument.Samples[255] = std::make_unique<TSample>();
  instrument.SampleMap[95] = 3;
  // Kept to check that Clear resets the envelope in place and does not replace the object.
  TEnvelope* volume = instrument.VolumeEnvelope.get();
  volume->NumPoints = 4;
  volume->Points[12] = {5, 6};
  volume->Enabled = true;
  instrument.PanningEnvelope->LoopEnabled = true;
  instrument.Fadeout = 9;
  instrument.VibratoType = instrument.VibratoSweep = instrument.VibratoDepth = instrument.VibratoRate = 1;
  instrument.Clear();
  EXPECT_EQ(instrument.Name, "keep");
  for (const auto& sample : instrument.Samples) ASSERT_EQ(sample, nullptr);
  EXPECT_EQ(instrument.SampleMap[95], 0);
  EXPECT_EQ(instrument.VolumeEnvelope.get(), volume);
  EXPECT_EQ(volume->NumPoints, 0);
  EXPECT_EQ(volume->Points[12].X, 0);
  EXPECT_FALSE(volume->Enabled);
  EXPECT_FALSE(instrument.PanningEnvelope->LoopEnabled);
  EXPECT_EQ(instrument.Fadeout, 0);
  EXPECT_EQ(
      instrument.VibratoType + instrument.VibratoSweep + instrument.VibratoDepth + instrument.VibratoRate, 0);
}

TEST(ModuleLifecycle, SampleClearRestoresDefaultsButKeepsAdpcm) {
  TSample sample;
  EXPECT_EQ(sample.Bits, 8);
  EXPECT_EQ(sample.Channels, 1);
  EXPECT_EQ(sample.Volume, 64);
  EXPECT_EQ(sample.Panning, 128);
  EXPECT_FALSE(sample.Adpcm);
  sample.Adpcm = true;
  sample.Bits = 16;
  sample.Channels = 2;
  sample.Length = 3;
  sample.Loop = sample.PingPong = true;
  sample.LoopStart = sample.LoopLength = 1;
  // 7 is the default of none of these fields, so each one left unreset would show.
  sample.Volume = sample.Panning = sample.RelativeNote = sample.Finetune = 7;
  sample.Name = "x";
  sample.SetDataLength(6);
  sample.Clear();
  EXPECT_TRUE(sample.Data.empty());
  EXPECT_EQ(sample.Length, 0);
  EXPECT_EQ(sample.Bits, 8);
  EXPECT_EQ(sample.Channels, 1);
  EXPECT_FALSE(sample.Loop || sample.PingPong);
  EXPECT_EQ(sample.LoopStart + sample.LoopLength + sample.RelativeNote + sample.Finetune, 0);
  EXPECT_EQ(sample.Volume, 64);
  EXPECT_EQ(sample.Panning, 128);
  EXPECT_EQ(sample.Name, "");
  EXPECT_TRUE(sample.Adpcm);
}

TEST(ModuleLifecycle, SetDataLengthKeepsValuesAndNeverTouchesLength) {
  TSample sample;
  ASSERT_TRUE(sample.SetDataLength(4));
  EXPECT_EQ(sample.Data, (std::vector<int32_t>{0, 0, 0, 0}));
  // SetDataLength counts the values in Data only. Length stays with the caller, who has to set it
  // separately.
  EXPECT_EQ(sample.Length, 0);
  sample.Data = {1, 2, 3, 4};
  ASSERT_TRUE(sample.SetDataLength(2));
  EXPECT_EQ(sample.Data, (std::vector<int32_t>{1, 2}));
  // Growing again gives 0, not the 3 that stood there before the cut.
  ASSERT_TRUE(sample.SetDataLength(3));
  EXPECT_EQ(sample.Data, (std::vector<int32_t>{1, 2, 0}));
  ASSERT_TRUE(sample.SetDataLength(0));
  EXPECT_TRUE(sample.Data.empty());
}

TEST(ModuleLifecycle, SwapWordExchangesTheTwoBytes) {
  const std::vector<std::pair<uint16_t, uint16_t>> cases = {
      {0x00FF, 0xFF00}, {0xFF00, 0x00FF}, {0x1234, 0x3412}, {0, 0}, {0xFFFF, 0xFFFF}};
  for (auto [in, out] : cases) EXPECT_EQ(SwapWord(in), out) << in;
}
