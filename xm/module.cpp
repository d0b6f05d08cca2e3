/*
 * Holds the in-memory module: note cells, envelopes, samples and instruments, and the defaults
 * each returns to. Cell reads and writes both go through CellIndex, so a bad position reads as an
 * empty cell or drops the write. The constructors allocate envelopes and patterns up front, which
 * lets the Clear methods use them without null checks.
 */
#include "xm/module.h"

#include <algorithm>

int64_t TPattern::CellIndex(int32_t row, int32_t channel) const {
  // Signed 32-bit index as the model defines it; a channel past Channels
  // addresses a later row's cell.
  int64_t index = static_cast<int64_t>(row) * Channels + channel;
  // Computed in 64 bits so the product cannot overflow before this check. With 4 channels, row 1
  // and channel 5 give 9, which is row 2, channel 1.
  if (index < INT32_MIN || index > INT32_MAX) return -1;
  if (index < 0 || index >= static_cast<int64_t>(Notes.size())) return -1;
  return index;
}

// Swapping with a temporary frees the storage too. Rows and Channels keep their values, so cell
// storage may be smaller than they suggest.
void TPattern::Clear() {
  TPatternNotes().swap(Notes);
}

TPatternNote TPattern::GetNote(int32_t row, int32_t channel) const {
  int64_t index = CellIndex(row, channel);
  return index < 0 ? TPatternNote{} : Notes[static_cast<size_t>(index)];
}

void TPattern::SetNote(int32_t row, int32_t channel, const TPatternNote& cell) {
  int64_t index = CellIndex(row, channel);
  if (index >= 0) Notes[static_cast<size_t>(index)] = cell;
}

void TPattern::Resize(int32_t rows, uint8_t channels) {
  int32_t oldRows = Rows;
  uint8_t oldChannels = Channels;
  Rows = rows;
  Channels = channels;
  if (rows <= 0 || channels == 0) {
    Clear();
    return;
  }
  TPatternNotes old;
  old.swap(Notes);
  // One spare row is allocated past the last: 32 rows of 8 channels take 264 cells.
  Notes.assign((static_cast<size_t>(rows) + 1) * channels, TPatternNote{});
  int32_t keepRows = std::min(rows, oldRows);
  int32_t keepChannels = std::min<int32_t>(channels, oldChannels);
  for (int32_t r = 0; r < keepRows; ++r)
    for (int32_t c = 0; c < keepChannels; ++c) {
      size_t from = static_cast<size_t>(r) * oldChannels + static_cast<size_t>(c);
      // The old cells may be fewer than oldRows * oldChannels after Clear. Going from 4 to 8
      // channels, row 1, channel 2 moves from index 6 to 10.
      if (from < old.size()) Notes[static_cast<size_t>(r) * channels + static_cast<size_t>(c)] = old[from];
    }
}

bool TPattern::IsEmpty() const {
  if (Rows <= 0 || Channels == 0 || Notes.empty()) return true;
  // Leaves out the spare row, so notes found only there still count as empty.
  size_t cells = std::min(Notes.size(), static_cast<size_t>(Rows) * Channels);
  for (size_t i = 0; i < cells; ++i)
    if (!Notes[i].IsEmpty()) return false;
  return true;
}

void TEnvelope::Clear() {
  Points.fill(TEnvelopePoint{});
  Enabled = LoopEnabled = SustainEnabled = false;
  NumPoints = LoopStart = LoopEnd = SustainPoint = 0;
}

void TSample::Clear() {
  std::vector<int32_t>().swap(Data);
  Length = 0;
  Bits = 8;
  Channels = 1;
  Name.clear();
  Loop = PingPong = false;
  LoopStart = LoopLength = 0;
  Volume = 64;
  Panning = 128;
  RelativeNote = 0;
  Finetune = 0;
}

// Resizes the values only; Length is left to the caller. A zero or negative count frees the data
// and still succeeds.
bool TSample::SetDataLength(int32_t count) {
  if (count <= 0) {
    std::vector<int32_t>().swap(Data);
    return true;
  }
  Data.resize(static_cast<size_t>(count), 0);
  return true;
}

TInstrument::TInstrument()
    : VolumeEnvelope(std::make_unique<TEnvelope>()), PanningEnvelope(std::make_unique<TEnvelope>()) {
  Clear();
}

void TInstrument::Clear() {
  for (auto& sample : Samples) sample.reset();
  SampleMap.fill(0);
  VolumeEnvelope->Clear();
  PanningEnvelope->Clear();
  Fadeout = VibratoType = VibratoSweep = VibratoDepth = VibratoRate = 0;
}

TXMModule::TXMModule() {
  for (auto& pattern : Patterns) pattern = std::make_unique<TPattern>();
}

// Numbers start at 1; 0, numbers past the last slot and unfilled slots give null. The module keeps
// ownership, and Clear destroys the instrument.
TInstrument* TXMModule::Instrument(int number) const {
  if (number < 1 || number > kInstrumentSlots) return nullptr;
  return Instruments[static_cast<size_t>(number - 1)].get();
}

void TXMModule::Clear() {
  GlobalVolume = 64;
  Name.clear();
  Comment.clear();
  for (auto& instrument : Instruments) instrument.reset();
  for (auto& pattern : Patterns) pattern->Clear();
  Orders.fill(0);
  Speed = 6;
  Tempo = 125;
  SongLength = 0;
  RestartPosition = 0;
  LinearSlides = true;
  ExtendedFlag = false;
  FromMod = false;
  ModTag.clear();
  ModChannelsDoubled = false;
}

uint16_t SwapWord(uint16_t value) {
  return static_cast<uint16_t>(((value & 0xFF) << 8) | (value >> 8));
}
