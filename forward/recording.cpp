#include "forward/recording.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/settings.h"
#include "base/text.h"
#include "module/cell_codes.h"
#include "module/module.h"

namespace {

constexpr int32_t kMaxNoteDelay = 15;

int32_t VolumeColumn(uint8_t volume) {
  return volume >= 1 && volume <= 126 ? volume / 2 + 16 : 0;
}

bool IsKeyOffOrEmpty(const TPatternNote& cell) {
  return cell.Note == 0 || cell.Note == kKeyOffNote;
}

// Where a note starting `offset` ticks into row `row` goes, and the note
// delay that carries the ticks into the row.
struct TPlacement {
  int64_t Row = 0;
  int32_t Delay = 0;        // 0: no delay effect
  bool Misaligned = false;  // the delay needed more than an effect holds
  bool WrongDelay = false;  // the start lies a whole row or more back
};

TPlacement PlaceNote(int64_t row, int64_t offset, int32_t quantization) {
  TPlacement place{row, 0, false, false};
  int64_t delay = offset;
  if (offset < 0) {
    delay = quantization + offset;
    if (delay <= 0) {
      place.WrongDelay = true;
      return place;
    }
    place.Row = row - 1;
  }
  if (delay > kMaxNoteDelay) {
    delay = kMaxNoteDelay;
    place.Misaligned = true;
  }
  place.Delay = static_cast<int32_t>(delay);
  return place;
}

class TRecorder {
 public:
  TRecorder(TXMModule& module, int32_t pattern, int32_t first, const TRunSettings& settings,
            TRecordingCounters& counters, TMisalignedNotes& misaligned)
      : Module(module),
        DMMPattern(pattern),
        First(first),
        Quantization(settings.Quantization),
        MaxRows(settings.MaxRows),
        Counters(counters),
        Misaligned(misaligned) {}

  void WriteKeyOffs();
  void Record(const TDMMNotes& words);
  // The end steps; returns the number of XM patterns used.
  int32_t Finish();

 private:
  TPattern* PatternOf(int64_t overallRow) const;
  // Null where the song has no room or the track no channel.
  TStoredCell* CellAt(int64_t overallRow, int32_t channel) const;
  void WriteCell(int64_t overallRow, int32_t channel, const TPatternNote& cell);
  void AdvanceRows();
  void Handle(const TDMMNote& word);
  void EndTrack();
  void NoteOff(const TDMMNote& word);
  void PlayNote(const TDMMNote& word);
  void WriteOverChecked(int64_t overallRow, const TPatternNote& cell);
  void AfterEvent(const TDMMNote& word);
  void NextRow();
  void FixLostTicks(int64_t lost);
  bool InExtraTrack() const { return Channel >= kTracksPerPattern; }
  // The pattern's lines go out together, in pieces of kReportBytes or so: a
  // song can warn on every note, and a write per line would cost more than
  // the recording (a text of the whole pattern would be megabytes).
  void Say(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) Report += piece;
    if (Report.size() >= kReportBytes) SayNow();
  }
  void SayNow() {
    WriteMessage(Report);
    Report.clear();
  }
  static constexpr size_t kReportBytes = 65536;

  TXMModule& Module;
  const int32_t DMMPattern;
  const int32_t First;
  const int32_t Quantization;
  const int32_t MaxRows;
  TRecordingCounters& Counters;
  TMisalignedNotes& Misaligned;

  int32_t Channel = 0;
  int64_t Row = 0;
  int64_t Offset = 0;
  int64_t Rows = 0;
  int64_t TrackTicks = 0;
  int64_t TrackNotes = 0;
  int64_t MaxTicks = 0;
  int64_t MaxNotes = 0;
  bool ExtraTracksReported = false;
  std::string Report;
};

// Null past the module's last pattern: the song has no room there, and the
// recording goes on without writing.
TPattern* TRecorder::PatternOf(int64_t overallRow) const {
  if (overallRow < 0) return nullptr;
  int64_t number = First + overallRow / MaxRows;
  if (number < 0 || number >= TXMModule::kPatternSlots) return nullptr;
  return Module.Patterns[static_cast<size_t>(number)].get();
}

TStoredCell* TRecorder::CellAt(int64_t overallRow, int32_t channel) const {
  TPattern* pattern = PatternOf(overallRow);
  if (pattern == nullptr || channel >= kTracksPerPattern) return nullptr;
  return pattern->WritableCell(static_cast<int32_t>(overallRow % MaxRows), channel);
}

void TRecorder::WriteCell(int64_t overallRow, int32_t channel, const TPatternNote& cell) {
  if (TStoredCell* target = CellAt(overallRow, channel)) *target = TStoredCell::From(cell);
}

void TRecorder::WriteKeyOffs() {
  for (int32_t channel = 0; channel < kTracksPerPattern; ++channel)
    WriteCell(0, channel, MakeCell(kKeyOffNote, 0, 0, 0, 0));
}

void TRecorder::Record(const TDMMNotes& words) {
  size_t next = 0;
  while (next < words.size()) {
    if (Offset >= Quantization)
      AdvanceRows();
    else
      Handle(words[next++]);
  }
}

// All rows the next event lies beyond, in one step: a long pause must not
// cost a loop turn per row.
void TRecorder::AdvanceRows() {
  int64_t steps = Offset / Quantization;
  Row += steps;
  Rows = std::max(Rows, Row);
  Offset -= steps * Quantization;
}

void TRecorder::Handle(const TDMMNote& word) {
  if (word.Volume == kTrackEndVolume) {
    EndTrack();
    return;
  }
  if (InExtraTrack() && !ExtraTracksReported) {
    Say({"\nWarning: More than 8 tracks in pattern, extra tracks ignored.\n"});
    ExtraTracksReported = true;
  }
  if (word.Note == kPauseNote) {
    int64_t ticks = PauseTicks(word);
    Offset += ticks;
    TrackTicks += ticks;
  } else if (word.Volume == 0) {
    NoteOff(word);
  } else {
    PlayNote(word);
  }
}

void TRecorder::EndTrack() {
  ++Channel;
  MaxTicks = std::max(MaxTicks, TrackTicks);
  MaxNotes = std::max(MaxNotes, TrackNotes);
  Row = Offset = TrackTicks = TrackNotes = 0;
}

void TRecorder::NoteOff(const TDMMNote& word) {
  WriteCell(Row, Channel, MakeCell(kKeyOffNote, 0, 0, 0, 0));
  ++TrackNotes;
  AfterEvent(word);
}

void TRecorder::PlayNote(const TDMMNote& word) {
  TPlacement place = PlaceNote(Row, Offset, Quantization);
  // A start that no delay can reach: the note stays on its row, so the
  // track's timing after it is kept.
  if (place.WrongDelay) Say({"\nWarning: Wrong delay, choose smaller quantization!\n"});
  // Offset lies within -16..31 here: a row holds at most 31 ticks.
  if (place.Misaligned)
    Misaligned.push_back(
        TMisalignedNote{static_cast<int32_t>(Offset), kMaxNoteDelay, DMMPattern, Row, Channel + 1});
  int32_t effect = place.Delay > 0 ? kEffectExtended : 0;
  int32_t parameter = place.Delay > 0 ? kNoteDelayBase + place.Delay : 0;
  WriteOverChecked(place.Row, MakeCell(word.Note + kXMNoteOffset, word.Instrument, VolumeColumn(word.Volume),
                                       effect, parameter));
  ++TrackNotes;
  AfterEvent(word);
}

void TRecorder::WriteOverChecked(int64_t overallRow, const TPatternNote& cell) {
  TStoredCell* target = CellAt(overallRow, Channel);
  if (target == nullptr) return;
  TPatternNote old = target->ToNote();
  if (!IsKeyOffOrEmpty(old))
    Say({"\nWarning: Note ", FormatInt(old.Note), " overwritten by ", FormatInt(cell.Note), " at pattern ",
         FormatInt(First + overallRow / MaxRows), " column ", FormatInt(Channel + 1), " row ",
         FormatInt(overallRow), ", lost data! Set smaller quantization.\n"});
  *target = TStoredCell::From(cell);
}

void TRecorder::AfterEvent(const TDMMNote& word) {
  if (!InExtraTrack() && Channel + 1 > Counters.UsedChannels) Counters.UsedChannels = Channel + 1;
  int64_t ticks = EventTicks(word);
  Offset += ticks;
  TrackTicks += ticks;
  Counters.MinDelay = std::min(Counters.MinDelay, Offset);
  NextRow();
}

void TRecorder::NextRow() {
  ++Row;
  Rows = std::max(Rows, Row);
  Offset -= Quantization;
}

// Marks the last row with an effect that makes up the ticks the rows cannot
// hold; players without it play the pattern a little short.
void TRecorder::FixLostTicks(int64_t lost) {
  Say({"\nWarning: ", FormatInt(lost),
       " ticks lost at the pattern end, trying to fix - not all players support this!\n"});
  // No row counted: the mark would land before the pattern, even in the
  // previous pattern's last XM pattern.
  if (Rows == 0) return;
  const int64_t target = Rows - 1;
  const int32_t last = std::min(Counters.UsedChannels, kTracksPerPattern - 1);
  for (int32_t channel = 0; channel <= last; ++channel) {
    TStoredCell* cell = CellAt(target, channel);
    if (cell == nullptr) return;  // no room: nothing to mark
    if (cell->Effect != 0) continue;
    cell->Effect = kEffectLostTicks;
    cell->EffectParameter = static_cast<uint8_t>(kLostTicksBase | lost);
    return;
  }
  Say({"\nWarning: Effects are all occupied, couldn't fix!\n"});
}

int32_t TRecorder::Finish() {
  Row += Offset / Quantization;
  int64_t lost = MaxTicks % Quantization;
  if (lost != 0) FixLostTicks(lost);
  Rows = std::max(Rows, Row);
  if (Rows % MaxRows != 0) {
    TPattern* last = PatternOf(Rows);
    if (last != nullptr) last->Resize(static_cast<int32_t>(Rows % MaxRows), kTracksPerPattern);
  }
  Say({"...ok, ticks: ", FormatInt(MaxTicks), ", notes: ", FormatInt(MaxNotes), ", rows: ", FormatInt(Rows)});
  SayNow();
  int64_t used = (Rows - 1) / MaxRows + 1;
  return static_cast<int32_t>(std::min<int64_t>(used, std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t RecordPattern(TXMModule& module, const TDMMNotes& words, int32_t pattern, int32_t first,
                      const TRunSettings& settings, TRecordingCounters& counters,
                      TMisalignedNotes& misaligned) {
  TRecorder recorder(module, pattern, first, settings, counters, misaligned);
  recorder.WriteKeyOffs();
  recorder.Record(words);
  return recorder.Finish();
}
