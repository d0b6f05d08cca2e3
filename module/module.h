// The in-memory image of an XM module. Ownership runs downward: a module
// owns its instruments and patterns, an instrument its samples and envelopes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TStream;
struct TModuleFormat;
namespace platform {
struct FileError;
}

// The tracker a module was written for, as its loader found it: play
// follows that tracker's rules.
enum class TTrackerFamily : uint8_t {
  FastTracker2,  // XM, and what has no family of its own
  ProTracker,    // MOD "M.K.": ProTracker's tag, which other trackers wrote too
  // MOD "M!K!": ProTracker's tag past 64 patterns, written by it alone.
  ProTrackerPast64Patterns,
  NoiseTracker,            // MOD "N.T."
  HisMastersNoiseTracker,  // MOD "M&K!", "FEST"
  Startrekker,             // MOD "FLT#", "EXO#"
  DigitalTracker,          // MOD "FA0#"
  Multichannel,            // MOD of the other trackers' tags ("#CHN", "##CH", "OCTA", ...)
  Soundtracker,            // MOD without a tag: 15 samples
  ScreamTracker3,          // S3M
  ImpulseTracker,          // IT
};

// Why a load refused a file.
enum class TLoadFailure {
  None,
  NotAModule,  // of no layout read here
  // Begins like an XM or a tagged MOD but ends before its headers (or a
  // MOD's patterns) do.
  CutShort,
  CannotBeRead,  // the file could not be opened or read
  OutOfMemory,
};

// What a load found beyond yes or no: why it failed, or which allowance a
// loaded file needed.
struct TLoadReport {
  TLoadFailure Failure = TLoadFailure::None;
  // Loaded, though the file ends early: what it holds was converted.
  bool CutShort = false;
  // Loaded; this many bytes follow the module's end and were ignored.
  uint64_t BytesAfterEnd = 0;
  // Loaded; this many AdLib instruments, which have no sample, play notes,
  // which were left out.
  int AdLibInstruments = 0;
  // Loaded; this many IT cells set a new-note action (S70-S76) in sample
  // mode, where every new note cuts the last.
  int SampleModeNewNoteActions = 0;
  // Loaded: the row of the format table that read it.
  const TModuleFormat* Format = nullptr;
};

struct TPatternNote {
  int32_t Note = 0;
  int32_t Instrument = 0;
  int32_t Volume = 0;
  int32_t Effect = 0;
  int32_t EffectParameter = 0;

  bool IsEmpty() const {
    return Note == 0 && Instrument == 0 && Volume == 0 && Effect == 0 && EffectParameter == 0;
  }
  bool operator==(const TPatternNote&) const = default;
};
using TPatternNotes = std::vector<TPatternNote>;

inline TPatternNote MakeCell(int32_t note, int32_t instrument, int32_t volume, int32_t effect,
                             int32_t parameter) {
  return TPatternNote{note, instrument, volume, effect, parameter};
}

// A cell as a pattern stores it: the five bytes of an XM cell, the note
// wider because recorded notes reach past 255. Fields outside these widths
// keep their low bits.
struct TStoredCell {
  uint16_t Note = 0;
  uint8_t Instrument = 0;
  uint8_t Volume = 0;
  uint8_t Effect = 0;
  uint8_t EffectParameter = 0;

  static TStoredCell From(const TPatternNote& cell) {
    return TStoredCell{static_cast<uint16_t>(cell.Note), static_cast<uint8_t>(cell.Instrument),
                       static_cast<uint8_t>(cell.Volume), static_cast<uint8_t>(cell.Effect),
                       static_cast<uint8_t>(cell.EffectParameter)};
  }
  TPatternNote ToNote() const { return TPatternNote{Note, Instrument, Volume, Effect, EffectParameter}; }
  bool IsEmpty() const {
    return Note == 0 && Instrument == 0 && Volume == 0 && Effect == 0 && EffectParameter == 0;
  }
  bool operator==(const TStoredCell&) const = default;
};

// Cells are addressed flat, row x Channels + channel, over (Rows + 1) x
// Channels cells after a Resize. Only the front up to the last cell written
// is held: a pattern costs nothing until a cell is written, and every cell
// past the held front reads as empty, or, for a pattern that reads packed
// cells (ReadFromPacked), as those cells decode.
class TPattern {
 public:
  TPattern() = default;
  virtual ~TPattern() = default;
  // A copy holds all its cells itself: it borrows no packed cells.
  TPattern(const TPattern& other);
  TPattern& operator=(const TPattern& other);

  void Clear();
  TPatternNote GetNote(int32_t row, int32_t channel) const {
    int64_t index = CellIndex(row, channel);
    if (index < 0) return TPatternNote{};
    if (static_cast<size_t>(index) < Cells.size()) return Cells[static_cast<size_t>(index)].ToNote();
    if (Packed) [[unlikely]] {
      // A row's channels read one after another come from the kept row.
      const size_t kept = static_cast<size_t>(index) - Packed->CachedFirst;
      if (kept < Packed->CachedCells) return Packed->Row[kept].ToNote();
      return PackedCell(static_cast<size_t>(index)).ToNote();
    }
    return TPatternNote{};
  }
  void SetNote(int32_t row, int32_t channel, const TPatternNote& cell);
  void Resize(int32_t rows, uint8_t channels);
  bool IsEmpty() const;

  // Cells the store addresses: (Rows + 1) x Channels as of the last Resize,
  // none after a Clear. Reads outside it are empty, writes are dropped.
  size_t CellCount() const { return Extent; }
  // The held front, in flat order; what lies past it is empty unless the
  // pattern ReadsPacked.
  std::span<const TStoredCell> HeldCells() const { return Cells; }
  // The cell itself for reading and writing in one step, the held front
  // grown to it; null outside the store. Valid until the front grows again.
  TStoredCell* WritableCell(int32_t row, int32_t channel);
  // Sets the cells from the first on, in flat order, as SetNote would one
  // by one; cells past the store are dropped.
  void HoldCells(std::span<const TStoredCell> cells);

  // Instead of holding its cells, the pattern decodes rows 0..rowStarts.size()
  // - 1 from packed XM cells when they are read, a row at a time: row r's
  // first cell is at bytes[rowStarts[r]], and bytes past the end read as 0.
  // The bytes are borrowed from the pattern's module, which owns them. For a
  // pattern just resized; cells written later are held in front of them.
  void ReadFromPacked(std::span<const uint8_t> bytes, std::vector<uint32_t> rowStarts);
  bool ReadsPacked() const { return Packed != nullptr; }

  int32_t Rows = 0;
  uint8_t Channels = 0;

 private:
  // Rows decoded on demand, the last one read kept decoded as far as read:
  // reading a row's channels one after another decodes each cell once.
  struct TPackedRows {
    std::span<const uint8_t> Bytes;
    std::vector<uint32_t> RowStarts;
    size_t Rows = 0;  // rows it gives; a Resize may shrink it
    // The kept row: flat index of its first cell, the cells decoded so far
    // and the offset of the next one.
    size_t CachedFirst = 0;
    size_t CachedCells = 0;
    uint64_t Next = 0;
    std::array<TStoredCell, 255> Row{};
  };

  // Flat index, or -1 when it lies outside the store. Signed 32-bit as the
  // model defines it; a channel past Channels addresses a later row's cell.
  int64_t CellIndex(int32_t row, int32_t channel) const {
    int64_t index = static_cast<int64_t>(row) * Channels + channel;
    if (index < 0 || index > INT32_MAX) return -1;
    if (static_cast<uint64_t>(index) >= Extent) return -1;
    return index;
  }
  TStoredCell PackedCell(size_t index) const;
  // Cells the packed rows give, from the first on.
  size_t PackedExtent() const;
  void DropEmptyTail();
  void HoldUpTo(size_t count);

  std::vector<TStoredCell> Cells;
  size_t Extent = 0;
  // A read decodes into its kept row, const or not.
  std::unique_ptr<TPackedRows> Packed;
};

struct TEnvelopePoint {
  int32_t X = 0;
  int32_t Y = 0;
};

class TEnvelope {
 public:
  TEnvelope() { Clear(); }
  virtual ~TEnvelope() = default;
  void Clear();

  bool Enabled = false;
  bool LoopEnabled = false;
  bool SustainEnabled = false;
  std::array<TEnvelopePoint, 13> Points{};
  int32_t NumPoints = 0;
  int32_t LoopStart = 0;
  int32_t LoopEnd = 0;
  int32_t SustainPoint = 0;
};

class TSample {
 public:
  TSample() { Clear(); }
  virtual ~TSample() = default;
  void Clear();
  // Count of values, not frames; Length is left to the caller. Always true:
  // running out of memory throws std::bad_alloc, which the load that asked
  // for the values turns into its own failure.
  bool SetDataLength(int32_t count);

  std::vector<int32_t> Data;  // empty = no values
  int32_t Length = 0;
  int32_t Bits = 8;
  int32_t Channels = 1;
  bool Adpcm = false;
  std::string Name;
  bool Loop = false;
  bool PingPong = false;
  int32_t LoopStart = 0;
  int32_t LoopLength = 0;
  // IT: the loop is the sample's sustain loop, which a note off leaves:
  // for its other loop when LoopsAfterSustain, else for the data's end.
  bool Sustain = false;
  bool LoopsAfterSustain = false;
  int32_t Volume = 64;
  int32_t Panning = 128;
  int32_t RelativeNote = 0;
  int32_t Finetune = 0;
};

// What an Impulse Tracker instrument holds beyond an XM one. Keys are the
// tracker's notes 0..119; each plays a note (a cell note code, see
// module/cell_codes.h) from a sample slot of the instrument.
struct TKeyedInstrument {
  static constexpr int kKeys = 120;
  static constexpr uint8_t kNoSlot = 0xFF;
  // Key k is XM's note k - 11 (IT's middle C is C-5).
  static constexpr int32_t kKeyOfXMNoteZero = 11;
  struct TKey {
    int32_t Note = 0;
    uint8_t Slot = kNoSlot;
  };
  std::array<TKey, kKeys> Keys{};
  // The file's number of the sample in each slot.
  std::vector<uint16_t> SampleNumbers;
  // Impulse Tracker's numbering: 0 cut, 1 continue, 2 note off, 3 note fade.
  uint8_t NewNoteAction = 0;
  // 0 off, 1 note, 2 sample, 3 instrument; the action is numbered as above.
  uint8_t DuplicateCheck = 0;
  uint8_t DuplicateAction = 0;
  // The whole volume envelope (up to 25 points; VolumeEnvelope keeps 12).
  std::vector<TEnvelopePoint> VolumePoints;
  bool VolumeEnabled = false;
  bool VolumeLoop = false;
  bool VolumeSustain = false;
  uint8_t LoopStart = 0, LoopEnd = 0, SustainStart = 0, SustainEnd = 0;
};

class TInstrument {
 public:
  static constexpr int kSampleSlots = 256;
  TInstrument();
  virtual ~TInstrument() = default;
  void Clear();

  std::string Name;
  std::array<std::unique_ptr<TSample>, kSampleSlots> Samples;
  std::array<uint8_t, 96> SampleMap{};
  std::unique_ptr<TEnvelope> VolumeEnvelope;
  std::unique_ptr<TEnvelope> PanningEnvelope;
  int32_t Fadeout = 0;
  int32_t VibratoType = 0;
  int32_t VibratoSweep = 0;
  int32_t VibratoDepth = 0;
  int32_t VibratoRate = 0;
  // Impulse Tracker's own instrument facts; null for other formats.
  std::unique_ptr<TKeyedInstrument> Keyed;
};

// How much of the sample values a load decodes: slots 0..Slots-1 of each
// instrument, at most Frames frames of each channel. Samples past it get
// fewer values than their Length (or none); their headers stay whole.
struct TDecodedSamples {
  int Slots = TInstrument::kSampleSlots;
  uint32_t Frames = UINT32_MAX;

  // Frames to decode of each channel of the sample in slot.
  uint32_t FramesOf(size_t slot) const { return Slots > 0 && slot < static_cast<size_t>(Slots) ? Frames : 0; }
};

// How a load reads a file, given with the load: never part of the module.
struct TLoadOptions {
  // Every value by default: a module loaded with less must not be saved.
  TDecodedSamples DecodedSamples;
  // Bytes of cells a load holds for patterns whose cells run on past their
  // own packed data (so they may all read the same bytes); the later ones
  // read their cells from the module's PackedCells instead. Only memory and
  // speed depend on it.
  static constexpr size_t kHeldCellBudget = size_t{16} << 20;
  size_t HeldCellBudget = kHeldCellBudget;
};

class TXMModule {
 public:
  static constexpr int kInstrumentSlots = 255;  // numbered 1..255
  static constexpr int kPatternSlots = 256;

  TXMModule();
  virtual ~TXMModule() = default;
  TXMModule(const TXMModule&) = delete;
  TXMModule& operator=(const TXMModule&) = delete;

  void Clear();

  // Instrument slot 1..255; null for an empty slot or a number out of range.
  TInstrument* Instrument(int number) const;
  std::unique_ptr<TInstrument>& InstrumentSlot(int number) {
    return Instruments[static_cast<size_t>(number - 1)];
  }

  // Defined with the XM writer.
  int CountPatterns() const;
  int CountInstruments() const;
  bool SaveToStream(TStream& stream) const;
  bool SaveToFile(const std::string& fileName) const;
  // The same; error tells why when it fails.
  bool SaveToFile(const std::string& fileName, platform::FileError& error) const;

  // Defined with the table of module formats (module/module_formats.cpp).
  // Without options a load decodes everything.
  bool LoadFromMemory(const uint8_t* buffer, size_t size);
  bool LoadFromMemory(const uint8_t* buffer, size_t size, TLoadReport& report);
  bool LoadFromMemory(const uint8_t* buffer, size_t size, const TLoadOptions& options, TLoadReport& report);
  bool LoadFromFile(const std::string& fileName);
  bool LoadFromFile(const std::string& fileName, TLoadReport& report);
  bool LoadFromFile(const std::string& fileName, const TLoadOptions& options, TLoadReport& report);

  std::string Name;
  std::string Comment;
  std::array<std::unique_ptr<TInstrument>, kInstrumentSlots> Instruments;  // index = number - 1
  std::array<std::unique_ptr<TPattern>, kPatternSlots> Patterns;
  std::array<uint8_t, 256> Orders{};
  int32_t GlobalVolume = 0;
  int32_t MasterVolume = 128;
  uint8_t Speed = 0;
  uint8_t Tempo = 0;
  int32_t SongLength = 0;
  int32_t RestartPosition = 0;
  bool LinearSlides = false;
  bool ExtendedFlag = false;
  TTrackerFamily Tracker = TTrackerFamily::FastTracker2;
  int32_t NumChannels = 0;
  // S3M and IT: the file's "made with" word, by which players tell the
  // tracker's versions apart; 0 for the other formats.
  uint16_t TrackerVersion = 0;
  // IT: the file bears ModPlug Tracker's marks; players play it by
  // ModPlug's rules, not Impulse Tracker's.
  bool ModPlugMade = false;
  // IT: Gxx as in other trackers (the file's "compatible Gxx" flag).
  bool CompatibleGxx = false;
  // The file's bytes that patterns past the load's held-cell budget read;
  // Clear releases them.
  std::vector<uint8_t> PackedCells;
};

uint16_t SwapWord(uint16_t value);
