// The DMM song file: its in-memory image, reader, writer and the cutting of
// the note stream into one word list per pattern.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TStream;

constexpr int kTracksPerPattern = 8;
// A DMM tick is one XM tick at this tempo (2.5 / 166 s).
constexpr int32_t kDMMTickTempo = 166;
constexpr int kMaxDMMPatterns = 255;     // the pattern count is one byte
constexpr size_t kMaxNoteWords = 65535;  // what the note count field holds
// The order field is one byte and also holds the loop marker and its index.
constexpr int32_t kMaxOrderEntries = 253;
constexpr uint8_t kLoopMarker = 255;
constexpr uint8_t kPauseNote = 254;
constexpr uint8_t kTrackEndVolume = 128;
constexpr int32_t kXMNoteOffset = 25;  // XM note of DMM note 0
constexpr std::array<uint8_t, 5> kDMMSignature{'D', 'M', 'M', 0, 0};

struct TDMMNote {
  uint8_t Note = 0;
  uint8_t Instrument = 0;
  uint8_t Volume = 0;
  uint8_t Delay = 0;
  bool operator==(const TDMMNote&) const = default;
};
using TDMMNotes = std::vector<TDMMNote>;

struct TDMMInstrument {
  uint8_t Reserved = 0;
  std::array<uint8_t, 15> NameBytes{};
  // The bytes up to the first zero byte, at most 15.
  std::string Name() const;
  void SetName(const std::string& name);
};

struct TDMMSong {
  std::array<uint8_t, 5> Signature{};
  uint8_t PatternCount = 0;
  uint16_t NoteCount = 0;
  TDMMNotes Notes;
  uint8_t OrderLength = 0;
  std::vector<uint8_t> Order;
  uint8_t InstrumentCount = 0;
  std::vector<TDMMInstrument> Instruments;
};

using TPatternStreams = std::vector<TDMMNotes>;

// The word that ends every track.
inline constexpr TDMMNote kEndOfTrack{255, 0, kTrackEndVolume, 0};

bool IsEndOfTrack(const TDMMNote& word);

// The ticks a word lasts before its track's next word: an event word waits
// its Delay, 0 standing for 256; a pause word Instrument * 256 + Delay.
inline constexpr int32_t kEventTicks = 256;
inline constexpr int32_t kMaxPauseTicks = 65535;
int32_t EventTicks(const TDMMNote& event);
int32_t PauseTicks(const TDMMNote& pause);
int32_t WordTicks(const TDMMNote& word);
TDMMNote PauseWord(int32_t ticks);  // 0..65535 ticks
bool ReadDMMSong(TStream& stream, TDMMSong& song);
// False when a write came out short.
bool WriteDMMSong(TStream& stream, const TDMMSong& song);
// The bytes WriteDMMSong writes.
std::vector<uint8_t> DMMSongBytes(const TDMMSong& song);
// Fills streams with one word list per pattern; prints the end-of-notes
// warning at most once.
void SplitPatterns(const TDMMSong& song, TPatternStreams& streams);
