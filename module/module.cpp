#include "module/module.h"

#include <algorithm>

#include "module/pattern_packing.h"
#include "platform/platform.h"

namespace {
constexpr size_t kFirstHold = 65536;
constexpr size_t kCellsAhead = 16;
}  // namespace

TPattern::TPattern(const TPattern& other)
    : Rows(other.Rows), Channels(other.Channels), Cells(other.Cells), Extent(other.Extent) {
  if (!other.Packed) return;
  const size_t packed = other.PackedExtent();
  if (packed > Cells.size()) {
    Cells.reserve(packed);
    for (size_t i = Cells.size(); i < packed; ++i) Cells.push_back(other.PackedCell(i));
  }
  DropEmptyTail();
}

TPattern& TPattern::operator=(const TPattern& other) {
  if (this == &other) return *this;
  TPattern copy(other);
  Rows = copy.Rows;
  Channels = copy.Channels;
  Cells.swap(copy.Cells);
  Extent = copy.Extent;
  Packed.reset();
  return *this;
}

void TPattern::Clear() {
  std::vector<TStoredCell>().swap(Cells);
  Extent = 0;
  Packed.reset();
}

void TPattern::SetNote(int32_t row, int32_t channel, const TPatternNote& cell) {
  int64_t index = CellIndex(row, channel);
  if (index < 0) return;
  const size_t at = static_cast<size_t>(index);
  const TStoredCell stored = TStoredCell::From(cell);
  if (at >= Cells.size()) {
    // An empty cell reads so already, unless packed cells lie under it.
    if (stored.IsEmpty() && !Packed) return;
    HoldUpTo(at + 1);
  }
  Cells[at] = stored;
}

TStoredCell* TPattern::WritableCell(int32_t row, int32_t channel) {
  int64_t index = CellIndex(row, channel);
  if (index < 0) return nullptr;
  const size_t at = static_cast<size_t>(index);
  if (at >= Cells.size()) HoldUpTo(at + 1);
  return &Cells[at];
}

void TPattern::HoldUpTo(size_t count) {
  if (count > Cells.capacity()) {
    // A pattern of up to kFirstHold cells gets room for all of them at its
    // first write: pages are only made where cells are written, and no
    // growth copies them. Larger ones double, never past the store. One
    // that reads packed cells holds only what is written over them.
    size_t room = Cells.empty() && !Packed ? std::min(Extent, kFirstHold) : 2 * Cells.capacity();
    Cells.reserve(std::min(Extent, std::max(count, room)));
  }
  const size_t held = Cells.size();
  Cells.resize(count);
  if (Packed) [[unlikely]]
    for (size_t i = held; i < count; ++i) Cells[i] = PackedCell(i);
}

void TPattern::HoldCells(std::span<const TStoredCell> cells) {
  const size_t count = std::min(cells.size(), std::min<size_t>(Extent, static_cast<size_t>(INT32_MAX) + 1));
  size_t held = count;
  // Empty cells past the held front read as empty already.
  while (!Packed && held > Cells.size() && cells[held - 1].IsEmpty()) --held;
  if (held > Cells.size()) {
    if (Packed) {
      HoldUpTo(held);
    } else {
      Cells.reserve(held);
      Cells.resize(held);
    }
  }
  std::copy_n(cells.begin(), std::min(count, Cells.size()), Cells.begin());
}

void TPattern::ReadFromPacked(std::span<const uint8_t> bytes, std::vector<uint32_t> rowStarts) {
  const size_t rows = std::min(rowStarts.size(), static_cast<size_t>(std::max(Rows, 0)));
  if (rows == 0 || Channels == 0) {
    Packed.reset();
    return;
  }
  Packed = std::make_unique<TPackedRows>();
  Packed->Bytes = bytes;
  Packed->RowStarts = std::move(rowStarts);
  Packed->Rows = rows;
}

size_t TPattern::PackedExtent() const {
  return Packed ? std::min(Extent, Packed->Rows * Channels) : 0;
}

TStoredCell TPattern::PackedCell(size_t index) const {
  TPackedRows& packed = *Packed;
  // A row's channels read one after another come from the kept row.
  const size_t kept = index - packed.CachedFirst;
  if (kept < packed.CachedCells) return packed.Row[kept];
  const size_t row = index / Channels;
  if (row >= packed.Rows) return TStoredCell{};
  const size_t first = row * Channels;
  if (first != packed.CachedFirst || packed.CachedCells == 0) {
    packed.CachedFirst = first;
    packed.CachedCells = 0;
    packed.Next = packed.RowStarts[row];
  }
  const size_t channel = index - first;
  if (channel >= packed.CachedCells) {
    TByteReader cursor(packed.Bytes.data(), packed.Bytes.size());
    cursor.Seek(packed.Next);
    // A few cells ahead, so that the next channels read inline; not the
    // whole row, of which a conversion may read 8 channels of 255.
    const size_t upTo = std::min<size_t>(Channels, std::max(channel + 1, packed.CachedCells + kCellsAhead));
    // Past the end of the bytes every cell reads as empty, as in the load.
    for (; packed.CachedCells < upTo; ++packed.CachedCells)
      packed.Row[packed.CachedCells] = cursor.AtEnd() ? TStoredCell{} : UnpackCell(cursor);
    packed.Next = cursor.Position();
  }
  return packed.Row[channel];
}

void TPattern::Resize(int32_t rows, uint8_t channels) {
  if (Packed && channels != Channels && rows > 0 && channels != 0) {
    // Cells move to other flat places: hold them all from here on.
    HoldUpTo(std::max(Cells.size(), PackedExtent()));
    Packed.reset();
    DropEmptyTail();
  }
  const int32_t oldRows = Rows;
  const uint8_t oldChannels = Channels;
  Rows = rows;
  Channels = channels;
  if (rows <= 0 || channels == 0) {
    Clear();
    return;
  }
  Extent = (static_cast<size_t>(rows) + 1) * channels;
  // The spare row is never carried over.
  const size_t keepRows = static_cast<size_t>(std::max(0, std::min(rows, oldRows)));
  if (channels == oldChannels) {
    if (Cells.size() > keepRows * channels) Cells.resize(keepRows * channels);
    if (Packed) {
      Packed->Rows = std::min(Packed->Rows, keepRows);
      Packed->CachedCells = 0;       // its row may be gone
      if (Packed->Rows > 0) return;  // the held front covers what it reads
      Packed.reset();
    }
    DropEmptyTail();
    return;
  }
  const size_t keepChannels = std::min(channels, oldChannels);
  std::vector<TStoredCell> old;
  old.swap(Cells);
  const size_t heldRows = oldChannels == 0 ? 0 : (old.size() + oldChannels - 1) / oldChannels;
  const size_t rowsToCopy = std::min(keepRows, heldRows);
  if (rowsToCopy == 0 || keepChannels == 0) return;
  Cells.resize(rowsToCopy * channels);
  for (size_t r = 0; r < rowsToCopy; ++r) {
    const size_t from = r * oldChannels;
    const size_t count = std::min(keepChannels, old.size() - from);
    std::copy_n(old.begin() + static_cast<std::ptrdiff_t>(from), count,
                Cells.begin() + static_cast<std::ptrdiff_t>(r * channels));
  }
  DropEmptyTail();
}

void TPattern::DropEmptyTail() {
  while (!Cells.empty() && Cells.back().IsEmpty()) Cells.pop_back();
}

bool TPattern::IsEmpty() const {
  if (Rows <= 0 || Channels == 0 || Extent == 0) return true;
  const size_t content = static_cast<size_t>(Rows) * Channels;
  const size_t cells = std::min(Cells.size(), content);
  if (!std::all_of(Cells.begin(), Cells.begin() + static_cast<std::ptrdiff_t>(cells),
                   [](const TStoredCell& cell) { return cell.IsEmpty(); }))
    return false;
  const size_t packed = std::min(PackedExtent(), content);
  for (size_t i = cells; i < packed; ++i)
    if (!PackedCell(i).IsEmpty()) return false;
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
  Sustain = LoopsAfterSustain = false;
  Volume = 64;
  Panning = 128;
  RelativeNote = 0;
  Finetune = 0;
}

bool TSample::SetDataLength(int32_t count) {
  if (count <= 0) {
    std::vector<int32_t>().swap(Data);
    return true;
  }
  if (Data.empty()) {
    // New values are zeroed at once: their pages are made in one step.
    Data.reserve(static_cast<size_t>(count));
    platform::PrepareForWriting(Data.data(), static_cast<size_t>(count) * sizeof(int32_t));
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
  Keyed.reset();
}

TXMModule::TXMModule() {
  for (auto& pattern : Patterns) pattern = std::make_unique<TPattern>();
}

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
  std::vector<uint8_t>().swap(PackedCells);
  Orders.fill(0);
  Speed = 6;
  Tempo = 125;
  SongLength = 0;
  RestartPosition = 0;
  LinearSlides = true;
  ExtendedFlag = false;
  Tracker = TTrackerFamily::FastTracker2;
  TrackerVersion = 0;
  ModPlugMade = false;
  CompatibleGxx = false;
}

uint16_t SwapWord(uint16_t value) {
  return static_cast<uint16_t>(((value & 0xFF) << 8) | (value >> 8));
}
