#include "backward/pattern_to_dmm.h"

#include <algorithm>
#include <array>

#include "backward/backward.h"
#include "module/cell_codes.h"
#include "module/module.h"

namespace {

constexpr int32_t kFallbackTempo = 125;

constexpr uint8_t kNoteOffNote = 24;

// Cells with just an instrument or another effect count too, so they prolong the pending word
// instead of ending it.
bool IsPause(const TPatternNote& cell) {
  return cell.Note == 0 && !IsSilentCell(cell);
}

struct TChannelState {
  TDMMNotes Track;
  TPatternNote Pending;
  bool Started = false;
  int32_t Ticks = 0;
  int32_t LastInstrument = 0;

  // The word of the pending cell with ticks (an event word: 0 means 256).
  TDMMNote PendingWord(int32_t ticks) const {
    if (IsPause(Pending)) return PauseWord(ticks);
    uint8_t delay = static_cast<uint8_t>(ticks);
    if (IsSilentCell(Pending)) return NoteOffWord(delay);
    int32_t instrument = Pending.Instrument != 0 ? Pending.Instrument : LastInstrument;
    // A note whose instrument this pattern cannot tell is written as a note off.
    uint8_t volume = instrument != 0 ? DMMVolumeOf(Pending) : 0;
    return TDMMNote{DMMNoteOf(Pending.Note), static_cast<uint8_t>(instrument), volume, delay};
  }

  void Flush() {
    Track.push_back(PendingWord(Ticks));
    Ticks = 0;
  }

  // Keeps every event at its time once a span reaches what one word holds.
  void CarryLongTicks() {
    // Delay is one byte, so the event is written with 0, meaning 256, and the rest becomes a
    // pause. At 8 ticks a row, a note held for 40 rows is written after 32 of them, and the last 8
    // leave a pause of 64.
    if (!IsPause(Pending) && Ticks >= kEventTicks) {
      Track.push_back(PendingWord(0));
      Ticks -= kEventTicks;
      Pending = TPatternNote{};
    }
    while (Ticks >= kEventTicks) {
      int32_t carried = std::min(Ticks, kMaxPauseTicks);
      Track.push_back(PauseWord(carried));
      Ticks -= carried;
    }
  }
};

// Cells of channels the pattern does not hold read as empty, never as a
// cell of the next row.
TPatternNote CellAt(const TPattern& pattern, int32_t row, int32_t channel) {
  if (channel >= pattern.Channels) return TPatternNote{};
  return pattern.GetNote(row, channel);
}

void ScanSpeedAndTempo(const TPatternNote* cells, int32_t channels, TDMMTiming& timing) {
  for (int32_t c = 0; c < channels; ++c) {
    const TPatternNote& cell = cells[c];
    if (cell.Effect != kEffectSpeedTempo || cell.EffectParameter <= 0) continue;
    if (cell.EffectParameter < kFirstTempo)
      timing.Speed = cell.EffectParameter;
    else
      timing.Tempo = cell.EffectParameter;
  }
}

}  // namespace

bool IsSilentCell(const TPatternNote& cell) {
  return cell.Note == kKeyOffNote || cell.Note == kNoteCut || cell.Note == kNoteFade ||
         cell.Volume == kVolumeSetBase || (cell.Effect == kEffectSetVolume && cell.EffectParameter == 0);
}

TDMMNote NoteOffWord(uint8_t delay) {
  return TDMMNote{kNoteOffNote, 0, 0, delay};
}

uint8_t DMMNoteOf(int32_t xmNote) {
  // Notes below the lowest DMM note would wrap into pause or end words.
  while (xmNote >= 1 && xmNote < kXMNoteOffset) xmNote += 12;
  return static_cast<uint8_t>(xmNote - kXMNoteOffset);
}

// Level 0 gives 1, 32 gives 65 and 63 gives 127; 64 and anything out of range also give 127.
uint8_t DMMVolumeOfLevel(int32_t level) {
  return static_cast<uint8_t>(level >= 0 && level < 64 ? 2 * level + 1 : 127);
}

uint8_t DMMVolumeOf(const TPatternNote& cell) {
  int32_t v = 127;
  if (cell.Volume >= kVolumeSetBase && cell.Volume < kVolumeSetBase + kFullVolume)
    v = DMMVolumeOfLevel(cell.Volume - kVolumeSetBase);
  if (cell.Effect == kEffectSetVolume) v = DMMVolumeOfLevel(cell.EffectParameter);
  return static_cast<uint8_t>(v);
}

int32_t RowTicksOf(int32_t speed, int32_t tempo) {
  if (tempo <= 0) tempo = kFallbackTempo;
  int64_t numerator = static_cast<int64_t>(std::max(speed, 0)) * kDMMTickTempo;
  int64_t quotient = numerator / tempo;
  int64_t twiceRemainder = 2 * (numerator % tempo);
  if (twiceRemainder > tempo || (twiceRemainder == tempo && quotient % 2 != 0)) ++quotient;
  return static_cast<int32_t>(quotient);
}

void ConvertPatternToDMM(const TPattern& pattern, TDMMNotes& notes, int32_t numChannels, TDMMTiming& timing) {
  const int32_t channels = std::clamp(numChannels, 0, kTracksPerPattern);
  const int64_t rows = pattern.Rows;
  std::array<TChannelState, kTracksPerPattern> state;
  bool stop = false;
  bool breakSeen = false;
  TPatternNote cur;

  // The row's cells, read once for its speed and its notes.
  std::array<TPatternNote, kTracksPerPattern> cells;
  // The extra pass at r == rows adds no ticks; it flushes what is still pending. With no rows,
  // nothing is flushed and each track is just its end word.
  for (int64_t r = 0; r <= rows; ++r) {
    const int32_t row = static_cast<int32_t>(r);
    if (!stop) {
      for (int32_t c = 0; c < channels; ++c) cells[static_cast<size_t>(c)] = CellAt(pattern, row, c);
      ScanSpeedAndTempo(cells.data(), channels, timing);
    }
    const int32_t rowTicks = RowTicksOf(timing.Speed, timing.Tempo);
    for (int32_t c = 0; c < channels; ++c) {
      TChannelState& ch = state[static_cast<size_t>(c)];
      if (r == rows) stop = true;
      if (!stop) cur = cells[static_cast<size_t>(c)];
      if (!ch.Started) {
        // Even an empty first cell is kept pending, so silence before the first note becomes a
        // pause.
        ch.Started = true;
        ch.Pending = cur;
      } else if (cur.Note != 0 || IsSilentCell(cur) || stop) {
        ch.Flush();
        ch.Pending = cur;
      }
      if (cur.Effect == kEffectPatternBreak) breakSeen = true;
      if (!stop) {
        // Set after the flush, so that the previous note does not take this row's instrument.
        if (cur.Instrument != 0) ch.LastInstrument = cur.Instrument;
        ch.Ticks += rowTicks;
        ch.CarryLongTicks();
      }
    }
    if (stop) break;
    // Nothing after a break is converted: the next row only flushes.
    if (breakSeen) stop = true;
  }

  // Unused channels add just their end word, which keeps the track count fixed.
  for (const TChannelState& ch : state) {
    notes.insert(notes.end(), ch.Track.begin(), ch.Track.end());
    notes.push_back(kEndOfTrack);
  }
}
