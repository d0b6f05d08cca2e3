#include "backward/as_played.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "backward/pattern_to_dmm.h"
#include "backward/played_instruments.h"
#include "base/console.h"
#include "base/key_set.h"
#include "base/text.h"
#include "module/cell_codes.h"
#include "module/module.h"
#include "play/play_rules.h"
#include "play/played_patterns.h"
#include "play/player.h"

namespace {

struct TEvent {
  int64_t Tick = 0;
  TDMMNote Word;
  // Of a note: its volume at its start and the ticks its sample sounds.
  int32_t Level = 0;
  int64_t Sounds = 0;
  // Its exact time lies before Tick: a tick earlier is within a tick too.
  bool Early = false;
  // Of a note: the slot whose voice it leaves sounding as a past note, or -1.
  int32_t Leaves = -1;
};

constexpr int64_t kSoundsOn = INT64_MAX;
constexpr int64_t kNever = INT64_MAX;

// Impulse Tracker's new-note and duplicate-check actions.
enum TVoiceAction : uint8_t { kCutVoice = 0, kContinueVoice = 1, kReleaseVoice = 2, kFadeVoice = 3 };

// A voice that plays on a slot: a module channel's current note, or one of
// its past notes that sounds on. Clocks count module ticks from the song's
// start, ticks are DMM ticks.
struct TSlotVoice {
  int32_t Holder = -1;  // the module channel whose note it is; -1: the slot is free
  bool Past = false;    // no longer the holder's current note
  int32_t Number = 0;   // its instrument
  // Of an Impulse Tracker instrument only: what ends the voice.
  const TKeyedInstrument* Keyed = nullptr;
  int32_t Fadeout = 0;
  const TSample* Sample = nullptr;
  int32_t Key = 0;     // the note written, in XM's count
  int32_t Played = 0;  // the note it sounds
  uint8_t Action = kCutVoice;
  bool EnvelopeOn = false;
  int64_t StartClock = 0, ReleaseClock = -1, FadeClock = -1;
  int64_t StartTick = 0, ReleaseTick = 0;
  int64_t NaturalEnd = INT64_MIN;  // where its DMM note ends by itself
  int64_t EndsAt = INT64_MIN;      // where it ends; it sounds while this lies ahead
  // The note off that ends it, to be recorded when play gets there.
  bool Pending = false;
  TEvent PendingEnd;
};

// A module channel and a voice slot in one: the module's channels are
// slots 0.., their past notes take more.
struct TChannel {
  int32_t Instrument = 0;
  int32_t Note = 0;
  int32_t Volume = 0;
  bool Cut = false;                 // its note was cut and plays no more
  const TSample* Sample = nullptr;  // that its last note plays
  uint8_t LastExtended = 0;         // S3M and IT: its last Sxy
  // S3M and IT: what Qxy plays again and counts by.
  struct TRetrigger {
    uint8_t Parameter = 0;  // the last Qxy, or the last effect's in S3M
    uint8_t Count = 0;
    int32_t Played = 0;          // the note its instrument plays for the key
    int32_t FineVolume = 0;      // the volume in quarters, which x scales
    int64_t EndsAt = INT64_MAX;  // the tick its sample ends
  } Retrigger;
  uint8_t LastSlide = 0;  // IT: the last Dxy, Kxy or Lxy
  // Its note started silent and sounds from its start: a volume of 0 set up
  // to the row (its tick) that raises it ends nothing.
  int64_t QuietUntil = INT64_MIN;
  int32_t Slot = 0;            // of a module channel: where its current note plays
  TSlotVoice Voice;            // of a slot
  std::vector<TEvent> Events;  // of a slot
};
// Past notes sound on in slots of their own, up to this many.
constexpr int32_t kPastVoiceSlots = 64;
// S3M's and IT's Dxy and Kxy, kept as read.
constexpr int32_t kScreamVolumeSlide = kScreamEffectBase + ('D' - 'A' + 1);
constexpr int32_t kScreamVibratoSlide = kScreamEffectBase + ('K' - 'A' + 1);
// DMM ticks a second: a tick lasts 2.5 / kDMMTickTempo s.
constexpr double kTicksPerSecond = kDMMTickTempo / 2.5;

// The volume of the sample that note plays on instrument number. A sample
// whose header is there has its volume even without data, as players keep
// it; of a sample that is not there nothing is known: full.
int32_t SampleVolume(const TXMModule& module, int32_t number, int32_t note) {
  const TInstrument* instrument = module.Instrument(number);
  if (instrument == nullptr) return kFullVolume;
  const size_t slot = note >= 1 && note <= 96 ? instrument->SampleMap[static_cast<size_t>(note - 1)] : 0;
  const TSample* sample = instrument->Samples[slot].get();
  if (sample == nullptr) return kFullVolume;
  return std::clamp(sample->Volume, 0, kFullVolume);
}

const TSample* PlayedSample(const TXMModule& module, int32_t number, int32_t note) {
  const TInstrument* instrument = module.Instrument(number);
  if (instrument == nullptr || note < 1 || note > 96) return nullptr;
  return instrument->Samples[instrument->SampleMap[static_cast<size_t>(note - 1)]].get();
}

// The note an instrument plays for a key: an IT instrument maps each key to
// a note of its own.
int32_t MappedNote(const TXMModule& module, int32_t number, int32_t note) {
  const TInstrument* instrument = module.Instrument(number);
  if (instrument == nullptr || instrument->Keyed == nullptr) return note;
  const int32_t key = note + TKeyedInstrument::kKeyOfXMNoteZero;
  if (key < 0 || key >= TKeyedInstrument::kKeys) return note;
  return NoteOfCode(instrument->Keyed->Keys[static_cast<size_t>(key)].Note);
}

// A note outside XM's range moved by octaves into it.
int32_t IntoXMRange(int32_t note) {
  while (note < 1) note += 12;
  while (note > 96) note -= 12;
  return note;
}

// DMM ticks that frames of the sample last played at the note.
int64_t FrameTicks(const TSample& sample, int32_t note, int64_t frames) {
  const double semitones = note - 49 + sample.RelativeNote + sample.Finetune / 128.0;
  const double rate = 8363.0 * std::exp2(semitones / 12.0);
  return static_cast<int64_t>(std::ceil(static_cast<double>(frames) / rate * kTicksPerSecond));
}

// DMM ticks until the sample's data ends, played from its start at the note
// (no offset counted); a looped sample sounds on.
int64_t SoundingTicks(const TSample* sample, int32_t note) {
  if (sample == nullptr || sample->Length <= 0) return 0;
  if (sample->Loop && sample->LoopLength > 0) return kSoundsOn;
  return FrameTicks(*sample, note, sample->Length);
}

// Impulse Tracker's fade: 65536 less twice the fadeout each tick from the
// fade's first, silent on the tick it reaches 0.
int64_t FadeTicks(int32_t fadeout) {
  return (32768 + int64_t{fadeout} - 1) / fadeout;
}

// The clock at which the voice falls silent by its volume envelope and
// fade, as Impulse Tracker plays them; kNever when it sounds on. A note off
// without a volume envelope, or with a looped one, starts the fade; else
// the envelope runs on past its sustain loop to its end, where the fade
// starts (a last point of 0 is silent at once). While S77 holds an envelope
// its position does not move; that pause is not followed.
int64_t EnvelopeEnd(const TSlotVoice& voice) {
  const TKeyedInstrument& keyed = *voice.Keyed;
  const std::vector<TEnvelopePoint>& points = keyed.VolumePoints;
  const bool envelope = voice.EnvelopeOn && !points.empty();
  const bool released = voice.ReleaseClock >= 0;
  int64_t fadeFrom = voice.FadeClock >= 0 ? voice.FadeClock : kNever;
  if (released && (!envelope || (keyed.VolumeLoop && voice.Fadeout != 0)))
    fadeFrom = std::min(fadeFrom, voice.ReleaseClock);
  int64_t silent = kNever;
  if (envelope && !keyed.VolumeLoop && (!keyed.VolumeSustain || released)) {
    const auto tick = [&points](size_t i) {
      return int64_t{std::max(points[std::min(i, points.size() - 1)].X, 0)};
    };
    const int64_t last = tick(points.size() - 1);
    // The clock at which the position passes the last point.
    int64_t past = voice.StartClock + last + 1;
    if (keyed.VolumeSustain) {
      const int64_t elapsed = voice.ReleaseClock - voice.StartClock;
      const int64_t start = tick(keyed.SustainStart), end = tick(keyed.SustainEnd);
      const int64_t position =
          elapsed <= end ? elapsed : start + (elapsed - end - 1) % std::max<int64_t>(end - start + 1, 1);
      past = voice.ReleaseClock + std::max<int64_t>(last + 1 - position, 0);
    }
    if (points.back().Y == 0)
      silent = past - 1;
    else
      fadeFrom = std::min(fadeFrom, past);
  }
  if (fadeFrom != kNever && voice.Fadeout > 0)
    silent = std::min(silent, fadeFrom + FadeTicks(voice.Fadeout) - 1);
  return silent;
}

// Where a released voice's sample ends, having left its sustain loop for
// the data's end; kNever while it loops on.
int64_t ReleasedSampleEnd(const TSlotVoice& voice) {
  const TSample* sample = voice.Sample;
  if (voice.ReleaseClock < 0 || sample == nullptr || !sample->Sustain || sample->LoopsAfterSustain)
    return kNever;
  const int64_t loopEnd = int64_t{sample->LoopStart} + sample->LoopLength;
  if (voice.ReleaseTick - voice.StartTick < FrameTicks(*sample, voice.Played, loopEnd))
    return voice.StartTick + FrameTicks(*sample, voice.Played, sample->Length);
  return voice.ReleaseTick + FrameTicks(*sample, voice.Played, sample->Length - loopEnd);
}

// The volume a voice starts with as heard: its own, through the instrument's
// volume envelope at its first point.
int32_t HeardLevel(const TXMModule& module, int32_t number, int32_t volume) {
  const TInstrument* instrument = module.Instrument(number);
  if (instrument == nullptr || !instrument->VolumeEnvelope || !instrument->VolumeEnvelope->Enabled)
    return volume;
  return volume * std::clamp(instrument->VolumeEnvelope->Points[0].Y, 0, kFullVolume) / kFullVolume;
}

bool IsTonePortamento(const TPatternNote& cell) {
  return cell.Effect == kEffectTonePortamento || cell.Effect == kEffectTonePortamentoSlide ||
         cell.Volume >= kVolumeTonePortamento;
}

bool SetsVolume(const TPatternNote& cell, int32_t& volume) {
  bool set = false;
  if (cell.Volume >= kVolumeSetBase && cell.Volume <= kVolumeSetBase + kFullVolume) {
    volume = cell.Volume - kVolumeSetBase;
    set = true;
  }
  if (cell.Effect == kEffectSetVolume) {
    volume = std::clamp(cell.EffectParameter, 0, kFullVolume);
    set = true;
  }
  return set;
}

// A fine volume slide of the volume column (Impulse Tracker's a and b);
// one of 0 recalls a slide this walk does not follow.
bool FineSlidesVolume(const TPatternNote& cell, int32_t& volume) {
  int32_t step = 0;
  if (cell.Volume > kFineVolumeUpBase && cell.Volume <= kFineVolumeUpBase + 9)
    step = cell.Volume - kFineVolumeUpBase;
  if (cell.Volume > kFineVolumeDownBase && cell.Volume <= kFineVolumeDownBase + 9)
    step = kFineVolumeDownBase - cell.Volume;
  if (step == 0) return false;
  volume = std::clamp(volume + step, 0, kFullVolume);
  return true;
}

struct TStretch {
  size_t FirstRow = 0;
  size_t EndRow = 0;  // one past the last
  TExactTicks Start;
  int64_t StartTick = 0;
  int64_t Length = 0;
};

class TEventRecorder {
 public:
  TEventRecorder(const TXMModule& module, const TPlayback& playback, TPlayedInstruments& instruments)
      : Module(module), Patterns(module), Playback(playback), Instruments(instruments) {
    Channels = ModuleChannels = SlotsUsed = std::max(module.NumChannels, 0);
    // All slots at once: a channel is held by reference while its cell is
    // recorded.
    Tracks.resize(static_cast<size_t>(Channels + (NewNoteActions ? kPastVoiceSlots : 0)));
    Cells.resize(static_cast<size_t>(Channels));
    ResetChannels();
  }

  // Walks the play the DMM's order can hold, up to a stretch of more
  // events than a DMM holds: for what the conversion must know before its
  // first stretch. The events of the stretches it walks whole are kept, up
  // to a bound, so that they are not walked again; their notes' keys wait
  // for the plan.
  void Survey(const std::vector<TStretch>& stretches) {
    Surveying = true;
    Keeping = true;
    // Room for all at once: pages never written cost nothing, and the
    // events are never copied to grow.
    Kept.reserve(kMaxKeptEvents);
    const size_t count = std::min<size_t>(stretches.size(), kMaxOrderEntries);
    for (size_t s = 0; s < count; ++s) {
      if (Keeping) SaveChannels();
      const size_t mark = Kept.size();
      const bool whole = Record(stretches[s].FirstRow, stretches[s].EndRow, stretches[s].Start);
      if (Keeping && whole && !KeptFull) {
        KeptEnds.push_back(Kept.size());
      } else if (Keeping) {
        // The channels as this stretch found them stay saved.
        Kept.resize(mark);
        Keeping = false;
      }
      if (!whole) break;
    }
    if (Keeping) SaveChannels();
    Keeping = false;
    Surveying = false;
    Instruments.Plan(Module);
    ResetChannels();
    // Slot c is then track c; the slots past the tracks give no notes.
    Channels = SlotsUsed;
    if (!NotesPastTracks) {
      Channels = std::min(Channels, kTracksPerPattern);
      ModuleChannels = std::min(ModuleChannels, kTracksPerPattern);
    }
  }

  // Records the events of rows [first, end), the first starting at start,
  // in place of the previous ones; false when they come to more than a DMM
  // holds.
  bool Record(size_t first, size_t end, TExactTicks start) {
    const size_t before = Recorded;
    for (TChannel& channel : Tracks) channel.Events.clear();
    for (size_t i = first; i < end; ++i) {
      const TRowPlay& play = Playback.Rows[i];
      RowIndex = i;
      RowStart = start;
      RowClock = Clock;
      play.AddLength(start);
      if (play.Repeats == 0) continue;
      Clock += int64_t{play.Speed} * play.Repeats + play.ExtraTicks;
      const int32_t channels = std::min<int32_t>(ModuleChannels, Patterns.Channels(play.Pattern));
      Patterns.ReadRow(play.Pattern, play.Row, channels, Cells.data());
      for (int32_t c = 0; c < channels; ++c) {
        // An empty cell changes nothing; most cells are.
        if (Cells[static_cast<size_t>(c)].IsEmpty()) continue;
        Channel = c;
        RecordCell(play, Cells[static_cast<size_t>(c)], Tracks[static_cast<size_t>(c)]);
      }
      if (Recorded - before > kMaxNoteWords) return false;
    }
    // The ends of past notes that fall within the stretch.
    const int64_t endTick = start.Rounded();
    for (size_t slot = 0; slot < Tracks.size(); ++slot) {
      TSlotVoice& voice = Tracks[slot].Voice;
      if (!voice.Pending || voice.PendingEnd.Tick >= endTick) continue;
      voice.Pending = false;
      Keep(static_cast<int32_t>(slot), voice.PendingEnd, false);
    }
    return Recorded - before <= kMaxNoteWords;
  }

  // The events of stretch s (of those the survey was given), in place of
  // the previous ones; false when they come to more than a DMM holds.
  // Stretches are asked for in order.
  bool RecordStretch(size_t s, const TStretch& stretch) {
    if (s >= KeptEnds.size()) {
      if (s == KeptEnds.size()) RestoreChannels();
      return Record(stretch.FirstRow, stretch.EndRow, stretch.Start);
    }
    for (TChannel& channel : Tracks) channel.Events.clear();
    size_t events = 0;
    for (size_t i = s > 0 ? KeptEnds[s - 1] : 0; i < KeptEnds[s]; ++i) {
      const TKeptEvent& kept = Kept[i];
      if (kept.Channel >= Channels) continue;
      TEvent event{kept.Tick, kept.Word, kept.Level, kept.Sounds, kept.Early, int32_t{kept.Leaves} - 1};
      if (kept.Keyed) {
        const TPlayedKey key = Instruments.Key(kept.Number, kept.Slot, kept.Note);
        if (key.Instrument == 0) {
          event = TEvent{event.Tick, NoteOffWord(0), 0, 0, event.Early};
        } else {
          event.Word.Note = static_cast<uint8_t>(key.Note);
          event.Word.Instrument = static_cast<uint8_t>(key.Instrument);
        }
      }
      Tracks[static_cast<size_t>(kept.Channel)].Events.push_back(event);
      ++events;
    }
    return events <= kMaxNoteWords;
  }

  int32_t Channels = 0;  // slots the placer takes
  std::vector<TChannel> Tracks;
  // Found by the survey: a note starts in a channel past the DMM's tracks.
  bool NotesPastTracks = false;

 private:
  // An event of the channel's current note, on its slot.
  void Add(TChannel& channel, const TRowPlay& play, int32_t tick, TDMMNote word, int32_t level = 0,
           int64_t sounds = 0) {
    if (Looking) return;
    Put(channel.Slot, MakeEvent(play, tick, word, level, sounds), true);
  }

  // An event on a slot: it ends the slot's voice, a note starts one. A
  // note off waiting for a later tick gives way to it. Only a cell's own
  // event may be the note the survey counted a key for.
  void Put(int32_t slot, TEvent event, bool keyed = false) {
    TSlotVoice& voice = Tracks[static_cast<size_t>(slot)].Voice;
    Retire(slot, event.Tick);
    event.Leaves = IsNote(event.Word) ? std::exchange(LeftSlot, -1) : -1;
    if (IsNote(event.Word)) {
      voice.NaturalEnd = voice.EndsAt =
          event.Sounds == kSoundsOn ? kSoundsOn : event.Tick + std::max<int64_t>(event.Sounds, 1);
    } else {
      voice.EndsAt = std::min(voice.EndsAt, event.Tick);
    }
    Keep(slot, event, keyed);
  }

  // The slot's waiting note off, recorded when it lies before tick.
  void Retire(int32_t slot, int64_t tick) {
    TSlotVoice& voice = Tracks[static_cast<size_t>(slot)].Voice;
    if (!voice.Pending) return;
    voice.Pending = false;
    if (voice.PendingEnd.Tick < tick) Keep(slot, voice.PendingEnd, false);
  }

  // Records the event, or in the survey counts and keeps it; a keyed one
  // may be a note whose key the survey counted.
  void Keep(int32_t slot, const TEvent& event, bool keyed) {
    ++Recorded;
    if (Surveying) {
      if (IsNote(event.Word) && slot >= kTracksPerPattern) NotesPastTracks = true;
      const TSurveyKey key = keyed ? std::exchange(SurveyKey, TSurveyKey{}) : TSurveyKey{};
      if (!Keeping || KeptFull) return;
      if (Kept.size() >= kMaxKeptEvents) {
        KeptFull = true;
        return;
      }
      // A note off made for want of a volume has no instrument; a note
      // has the one its key was counted for.
      keyed = key.Valid && event.Word.Instrument != 0;
      if (!FitsAByte(slot) || !FitsAByte(event.Leaves + 1) ||
          (keyed && !(FitsAByte(key.Number) && FitsAByte(key.Slot) && FitsAByte(key.Note)))) {
        KeptFull = true;
        return;
      }
      Kept.push_back(TKeptEvent{event.Tick, event.Sounds, event.Word, event.Level, event.Early, keyed,
                                static_cast<uint8_t>(event.Leaves + 1), static_cast<uint8_t>(slot),
                                static_cast<uint8_t>(key.Number), static_cast<uint8_t>(key.Slot),
                                static_cast<uint8_t>(key.Note)});
      return;
    }
    Tracks[static_cast<size_t>(slot)].Events.push_back(event);
  }

  TEvent MakeEvent(const TRowPlay& play, int32_t tick, TDMMNote word, int32_t level, int64_t sounds) const {
    const TExactTicks time = play.TickTime(RowStart, tick);
    const int64_t rounded = time.Rounded();
    return TEvent{rounded, word, level, sounds, rounded > time.Whole};
  }

  // The channels as a stretch starts, for the first one walked again.
  void SaveChannels() {
    // The survey's channels hold no events: a copy is their state alone.
    Saved = Tracks;
    SavedClock = Clock;
  }
  void RestoreChannels() {
    for (size_t c = 0; c < Tracks.size() && c < Saved.size(); ++c) {
      std::vector<TEvent> events = std::move(Tracks[c].Events);
      Tracks[c] = Saved[c];
      Tracks[c].Events = std::move(events);
    }
    Clock = SavedClock;
  }

  // As play starts: each module channel plays on its own slot.
  void ResetChannels() {
    for (size_t c = 0; c < Tracks.size(); ++c) {
      Tracks[c] = TChannel{};
      if (c < static_cast<size_t>(ModuleChannels)) {
        Tracks[c].Slot = static_cast<int32_t>(c);
        Tracks[c].Voice.Holder = static_cast<int32_t>(c);
      }
    }
    Clock = 0;
  }

  static bool IsNote(const TDMMNote& word) { return word.Volume != 0; }

  // The DMM instrument and note of the sample the note plays: counted by
  // the survey, numbered by the plan. A note of no sample data keeps the
  // instrument's number.
  // The key picks the sample, played the note it sounds at.
  TPlayedKey DMMKey(int32_t number, int32_t key, int32_t played) {
    const int32_t note = played;
    const TInstrument* instrument = Module.Instrument(number);
    if (instrument == nullptr) return TPlayedKey{number, DMMNoteOf(note)};
    const int32_t slot = instrument->SampleMap[static_cast<size_t>(key - 1)];
    const TSample* sample = instrument->Samples[static_cast<size_t>(slot)].get();
    if (sample == nullptr || sample->Length <= 0) {
      // A key of an instrument with samples that maps to none plays
      // silence.
      const bool others = std::any_of(instrument->Samples.begin(), instrument->Samples.end(),
                                      [](const auto& s) { return s != nullptr && s->Length > 0; });
      return TPlayedKey{others ? 0 : number, DMMNoteOf(note)};
    }
    if (Surveying) {
      Instruments.Count(number, slot, note);
      SurveyKey = TSurveyKey{true, number, slot, note};
      return TPlayedKey{number, DMMNoteOf(note)};
    }
    return Instruments.Key(number, slot, note);
  }

  void RecordCell(const TRowPlay& play, TPatternNote cell, TChannel& channel) {
    if (ScreamTrackerEffects) RecallExtended(channel.LastExtended, cell);
    CellOfNote = &cell;
    const int32_t parameter = cell.EffectParameter & 0xFF;
    // FastTracker 2 ignores the note and instrument beside K00; the key off
    // stays.
    if (cell.Effect == kEffectKeyOff && parameter == 0) cell.Note = cell.Instrument = 0;
    int32_t delay = 0;
    if (cell.Effect == kEffectExtended && (parameter & 0xF0) == kNoteDelayBase)
      delay = std::max(parameter & 0x0F, ZeroDelay);
    const bool plays = delay < play.Speed;
    // S7x acts on the row's first tick, before a delayed note.
    const bool controls = NewNoteActions && cell.Effect == kEffectInstrumentControl;
    if (controls && delay > 0) ControlInstrument(channel, play, parameter);
    // Notes past XM's range (S3M's and IT's) play too, moved by octaves into
    // it.
    const bool written = IsNoteCode(cell.Note);
    // Impulse Tracker plays another sample given without a note at the
    // channel's note.
    const bool retriggers = SampleChangeRetriggers && cell.Note == 0 && cell.Instrument != 0 &&
                            cell.Instrument != channel.Instrument && channel.Note != 0;
    const bool hasNote = written || retriggers;
    const int32_t sounding = written ? NoteOfCode(cell.Note) : channel.Note;
    const int32_t pitch = hasNote ? IntoXMRange(sounding) : 0;

    if (cell.Instrument != 0) {
      channel.Instrument = cell.Instrument;
      channel.Volume = SampleVolume(Module, cell.Instrument, hasNote ? pitch : channel.Note);
    }
    if (hasNote) channel.Note = pitch;
    bool volumeSet = SetsVolume(cell, channel.Volume);
    if (FineSlideMovesNoteVolume) volumeSet |= FineSlidesVolume(cell, channel.Volume);

    int32_t startedAt = -1;  // the tick a note starts on
    if (cell.Note == kKeyOffNote || cell.Note == kNoteCut || cell.Note == kNoteFade) {
      if (plays && !EndVoice(channel, play, delay, cell.Note)) Add(channel, play, delay, NoteOffWord(0));
      if (plays && cell.Note == kNoteCut) channel.Cut = true;
    } else if (hasNote &&
               (!IsTonePortamento(cell) || (channel.Cut && PortamentoAfterCutPlaysNote) ||
                SwapsSample(channel, pitch) ||
                (PortamentoOffsetPlaysNote && cell.Effect == kScreamEffectBase + ('O' - 'A' + 1)))) {
      if (plays) {
        channel.Cut = false;
        channel.Sample = PlayedSample(Module, channel.Instrument, pitch);
        const int32_t played = IntoXMRange(MappedNote(Module, channel.Instrument, sounding));
        // Impulse Tracker plays a delayed note again in each repetition of
        // a delayed row.
        const int32_t repeats = NoteDelayRepeatsWithRow && delay > 0 ? std::max<int32_t>(play.Repeats, 1) : 1;
        for (int32_t r = 0; r < repeats; ++r) {
          const int32_t tick = delay + r * play.Speed;
          // A tone portamento that plays its note anew replaces the
          // channel's note: no new-note action, as for a key of no sample.
          const TSample* sample = PlayedSample(Module, channel.Instrument, pitch);
          const bool starts = NewNoteActions && !IsTonePortamento(cell) && channel.Instrument != 0 &&
                              sample != nullptr && sample->Length > 0;
          if (starts) LeaveLastVoice(channel, play, tick, pitch);
          AddNote(channel, play, tick, pitch, played);
          // The sample plays from its start: a voice anew, on its slot.
          if (NewNoteActions) StartVoice(channel, play, tick, pitch, played);
        }
        startedAt = delay;
      }
    } else if (volumeSet && channel.Volume == 0 && RowStart.Rounded() > channel.QuietUntil) {
      Add(channel, play, 0, NoteOffWord(0));
    }

    int32_t offTick = -1;
    if (cell.Effect == kEffectExtended && (parameter & 0xF0) == kNoteCutBase)
      offTick = std::max(parameter & 0x0F, ZeroDelay);
    if (cell.Effect == kEffectKeyOff) offTick = parameter;
    if (offTick >= 0 && offTick < play.Speed) {
      Add(channel, play, offTick, NoteOffWord(0));
      if (cell.Effect == kEffectExtended) channel.Cut = true;
    }
    AfterNote(play, cell, channel, startedAt);
    if (controls && delay == 0) ControlInstrument(channel, play, parameter);
  }

  // S3M and IT: what the cell does on the ticks after its note (which
  // started on tick startedAt, or -1).
  void AfterNote(const TRowPlay& play, const TPatternNote& cell, TChannel& channel, int32_t startedAt) {
    if (Rules.Retriggers) Retrigger(play, cell, channel, startedAt);
    if (Rules.RaisedSilentNotesSound) Slide(play, cell, channel, std::max(startedAt, 0));
  }

  // A note of the channel's instrument at the channel's volume; one that
  // plays nothing is a note off. again: a retrigger's.
  void AddNote(TChannel& channel, const TRowPlay& play, int32_t tick, int32_t pitch, int32_t played,
               bool again = false) {
    if (Looking) {
      // A note raised by its retrigger sounds from its start; a silent
      // retrigger stays so, the next one sounding at its own tick.
      if (again && !LookedOnset && !AheadOfRetrigger) Raised = std::max(Raised, channel.Volume);
      LookedOnset = true;
      return;
    }
    const TPlayedKey key = DMMKey(channel.Instrument, pitch, played);
    const int64_t sounds = SoundingTicks(PlayedSample(Module, channel.Instrument, pitch), played);
    int32_t volume = channel.Volume;
    if (volume == 0 && Rules.RaisedSilentNotesSound && channel.Instrument != 0 && key.Instrument != 0) {
      volume = RaisedVolume(channel, play, tick, sounds, again);
      if (volume > 0) channel.QuietUntil = RaisedRow;
    }
    if (channel.Instrument == 0 || volume == 0 || key.Instrument == 0) {
      Add(channel, play, tick, NoteOffWord(0));
      return;
    }
    Add(channel, play, tick,
        TDMMNote{static_cast<uint8_t>(key.Note), static_cast<uint8_t>(key.Instrument),
                 DMMVolumeOfLevel(volume), 0},
        HeardLevel(Module, channel.Instrument, volume), sounds);
  }

  // A note that starts at volume 0 sounds from its start when its volume
  // is raised before the channel plays another note: the highest volume it
  // comes to, up to then, as long as its sample plays, or 0. The rows
  // after it are played ahead on a copy of the channel, nothing recorded.
  // A retrigger's note (again) is played ahead from the retrigger's tick.
  int32_t RaisedVolume(TChannel& channel, const TRowPlay& play, int32_t tick, int64_t sounds, bool again) {
    const TPatternNote cell = *CellOfNote;
    if (cell.Effect == kEffectExtended && (cell.EffectParameter & 0xF0) == kNoteCutBase) return 0;
    // The channel's state, without its events.
    std::vector<TEvent> events;
    events.swap(channel.Events);
    TChannel ahead = channel;
    channel.Events.swap(events);
    const TExactTicks rowStart = RowStart;
    const int64_t ends = sounds == kSoundsOn ? INT64_MAX : play.TickTime(RowStart, tick).Rounded() + sounds;
    Looking = true;
    AheadOfRetrigger = again;
    LookedOnset = false;
    Raised = 0;
    if (again) {
      Retrigger(play, cell, ahead, -1, tick + 1);
      Slide(play, cell, ahead, tick);
    } else {
      AfterNote(play, cell, ahead, tick);
    }
    if (!LookedOnset) Raised = std::max(Raised, ahead.Volume);
    RaisedRow = RowStart.Rounded();
    TExactTicks start = RowStart;
    play.AddLength(start);
    for (size_t i = RowIndex + 1; i < Playback.Rows.size() && !LookedOnset && !ahead.Cut; ++i) {
      const TRowPlay& next = Playback.Rows[i];
      RowStart = start;
      next.AddLength(start);
      if (RowStart.Rounded() >= ends) break;
      if (next.Repeats == 0 || Channel >= Patterns.Channels(next.Pattern)) continue;
      const TPatternNote later = Module.Patterns[next.Pattern]->GetNote(next.Row, Channel);
      if (later.IsEmpty()) continue;
      if (later.Note == kKeyOffNote || later.Note == kNoteCut || later.Note == kNoteFade) break;
      if (Raised == 0) RaisedRow = RowStart.Rounded();
      RecordCell(next, later, ahead);
      if (!LookedOnset) Raised = std::max(Raised, ahead.Volume);
    }
    Looking = false;
    RowStart = rowStart;
    CellOfNote = &cell;
    return Raised;
  }

  // S3M and IT volume slides, for what a note that starts silent comes to:
  // Dxy, Kxy and Lxy and the volume column's, on the ticks after tick from.
  void Slide(const TRowPlay& play, const TPatternNote& cell, TChannel& channel, int32_t from) {
    const bool effect = cell.Effect == kScreamVolumeSlide || cell.Effect == kScreamVibratoSlide ||
                        cell.Effect == kEffectTonePortamentoSlide;
    int32_t parameter = cell.EffectParameter & 0xFF;
    if (effect && parameter != 0) channel.LastSlide = static_cast<uint8_t>(parameter);
    if (!Looking) return;
    const int32_t ticks = play.Speed * std::max<int32_t>(play.Repeats, 1) + play.ExtraTicks;
    int32_t step = 0;  // on every tick after the first
    if (cell.Volume > kVolumeSlideUpBase && cell.Volume <= kVolumeSlideUpBase + 9)
      step = cell.Volume - kVolumeSlideUpBase;
    if (cell.Volume > kVolumeSlideDownBase && cell.Volume <= kVolumeSlideDownBase + 9)
      step = kVolumeSlideDownBase - cell.Volume;
    int32_t& volume = channel.Volume;
    if (effect) {
      if (parameter == 0)
        parameter = Rules.RetriggerSharesMemory ? channel.Retrigger.Parameter : channel.LastSlide;
      const int32_t up = parameter >> 4, down = parameter & 0x0F;
      if (down == 0x0F && up != 0) {
        volume += up;  // fine, on the first tick
      } else if (up == 0x0F && down != 0) {
        volume -= down;
      } else {
        if (down == 0x0F || up == 0x0F) volume += up == 0x0F ? 0x0F : -0x0F;  // also on the first tick
        // Impulse Tracker ignores a slide of both nibbles.
        if (down != 0 && (up == 0 || Rules.RetriggerSharesMemory))
          step -= down;
        else if (down == 0)
          step += up;
      }
    }
    volume = std::clamp(volume + step * std::max(ticks - 1 - from, 0), 0, kFullVolume);
  }

  // S3M and IT: Qxy on the ticks of its row from first on, after the
  // cell's note (which started on tick startedAt, or -1).
  void Retrigger(const TRowPlay& play, const TPatternNote& cell, TChannel& channel, int32_t startedAt,
                 int32_t first = 0) {
    TChannel::TRetrigger& retrigger = channel.Retrigger;
    const int32_t parameter = cell.EffectParameter & 0xFF;
    if (startedAt >= 0) {
      const int32_t sounding = IsNoteCode(cell.Note) ? NoteOfCode(cell.Note) : channel.Note;
      retrigger.Played = IntoXMRange(MappedNote(Module, channel.Instrument, sounding));
      retrigger.EndsAt = SampleEnd(channel, play.TickTime(RowStart, startedAt).Rounded());
      if (!Rules.RetriggerCountRunsOn) retrigger.Count = 0;
    }
    if (Rules.RetriggerSharesMemory && cell.Effect != 0 && parameter != 0)
      retrigger.Parameter = static_cast<uint8_t>(parameter);
    if (cell.Effect != kScreamRetrigger) return;
    if (parameter != 0 && first == 0) retrigger.Parameter = static_cast<uint8_t>(parameter);
    // Impulse Tracker's channels start with Q01.
    const int32_t recalled =
        retrigger.Parameter != 0 || !Rules.RetriggerCountRunsOn ? retrigger.Parameter : 0x01;
    const int32_t interval = recalled & 0x0F;
    const int32_t ticks = play.Speed * std::max<int32_t>(play.Repeats, 1) + play.ExtraTicks;
    for (int32_t tick = first; tick < ticks; ++tick) {
      if (Looking && LookedOnset) return;
      // A row plays up to 4000 ticks: once nothing can play again, the
      // count is moved on at once.
      const bool resets = Rules.RetriggerCountRunsOn ? tick == 0 && cell.Note != 0 : tick == startedAt;
      if (tick >= startedAt && !resets && !PlaysAgain(play, tick, channel)) {
        SkipRetriggerTicks(retrigger, interval, ticks - tick);
        return;
      }
      if (Rules.RetriggerCountRunsOn) {
        if (tick == 0 && cell.Note != 0) {
          retrigger.Count = static_cast<uint8_t>(interval);
          continue;
        }
        if (retrigger.Count != 0 && --retrigger.Count != 0) continue;
        retrigger.Count = static_cast<uint8_t>(interval);
      } else {
        if (tick == startedAt) retrigger.Count = 0;
        const bool due = retrigger.Count != 0 && retrigger.Count % std::max(interval, 1) == 0;
        ++retrigger.Count;
        if (!due) continue;
      }
      // What plays before a delayed note is not followed.
      if (tick >= startedAt) PlayAgain(play, tick, recalled >> 4, channel);
    }
  }

  // The count after ticks more ticks without a note.
  void SkipRetriggerTicks(TChannel::TRetrigger& retrigger, int32_t interval, int32_t ticks) const {
    if (!Rules.RetriggerCountRunsOn) {
      retrigger.Count = static_cast<uint8_t>(retrigger.Count + ticks);
      return;
    }
    if (interval == 0) {
      retrigger.Count = 0;
      return;
    }
    // Counted down to the next retrigger, then from interval on.
    const int32_t next = retrigger.Count == 0 ? 1 : retrigger.Count;
    const int32_t count = ticks < next ? retrigger.Count - ticks : interval - (ticks - next) % interval;
    retrigger.Count = static_cast<uint8_t>(count);
  }

  // Whether a retrigger on tick can play the channel's note.
  bool PlaysAgain(const TRowPlay& play, int32_t tick, const TChannel& channel) const {
    if (channel.Note == 0 || channel.Instrument == 0 || channel.Cut) return false;
    return !Rules.EndedSampleNotRetriggered ||
           play.TickTime(RowStart, tick).Rounded() < channel.Retrigger.EndsAt;
  }

  // The channel's note from its start again, its volume changed by change.
  void PlayAgain(const TRowPlay& play, int32_t tick, int32_t change, TChannel& channel) {
    TChannel::TRetrigger& retrigger = channel.Retrigger;
    const int64_t at = play.TickTime(RowStart, tick).Rounded();
    if (retrigger.FineVolume / 4 != channel.Volume) retrigger.FineVolume = channel.Volume * 4;
    int32_t& volume = retrigger.FineVolume;
    if (change >= 1 && change <= 5) volume -= 4 << (change - 1);
    if (change >= 9 && change <= 13) volume += 4 << (change - 9);
    if (change == 6) volume = volume * 10 / 16;
    if (change == 7) volume /= 2;
    if (change == 14) volume = volume * 24 / 16;
    if (change == 15) volume *= 2;
    volume = std::clamp(volume, 0, 4 * kFullVolume);
    channel.Volume = volume / 4;
    // Impulse Tracker's retrigger plays the sample from its start, but the
    // voice's envelope and fade go on: once they silenced it, it stays so.
    TSlotVoice& voice = Tracks[static_cast<size_t>(channel.Slot)].Voice;
    const bool goesOn = NewNoteActions && !Looking && voice.Keyed != nullptr;
    if (goesOn && voice.EndsAt <= at) return;
    retrigger.EndsAt = SampleEnd(channel, at);
    AddNote(channel, play, tick, channel.Note, retrigger.Played, true);
    if (!goesOn) return;
    voice.StartTick = at;
    Settle(channel.Slot, play, tick);
  }

  // The tick the channel's sample, started on tick at, ends.
  int64_t SampleEnd(const TChannel& channel, int64_t at) const {
    const int64_t sounds =
        SoundingTicks(PlayedSample(Module, channel.Instrument, channel.Note), channel.Retrigger.Played);
    return sounds == kSoundsOn ? INT64_MAX : at + sounds;
  }

  // --- Impulse Tracker's voices ---------------------------------------------

  // Before a new note of the channel: the duplicate check, then the last
  // note's new-note action, which may keep it sounding on its slot while
  // the new note takes another.
  void LeaveLastVoice(TChannel& channel, const TRowPlay& play, int32_t tick, int32_t pitch) {
    if (Looking) return;
    const int64_t now = MakeEvent(play, tick, NoteOffWord(0), 0, 0).Tick;
    const TSample* sample = PlayedSample(Module, channel.Instrument, pitch);
    // Each note of the channel checks by its own instrument's check, and
    // only against a note of that instrument. No slot past those used
    // holds a note.
    for (size_t s = 0; DuplicateChecks && s < static_cast<size_t>(SlotsUsed); ++s) {
      const TSlotVoice& voice = Tracks[s].Voice;
      if (voice.Holder != Channel || voice.Keyed == nullptr || voice.Number != channel.Instrument ||
          voice.EndsAt <= now)
        continue;
      const uint8_t check = voice.Keyed->DuplicateCheck;
      if ((check == 1 && voice.Key == pitch) || (check == 2 && voice.Sample == sample) || check == 3)
        Act(static_cast<int32_t>(s), DuplicateAction(voice.Keyed->DuplicateAction), play, tick);
    }
    int32_t slot = channel.Slot;
    TSlotVoice& last = Tracks[static_cast<size_t>(slot)].Voice;
    if (last.Keyed != nullptr && last.Action != kCutVoice && last.EndsAt > now) {
      last.Past = true;
      // Actions past fade keep the note sounding, as continue does.
      Act(slot,
          last.Action == kReleaseVoice ? kReleaseVoice
          : last.Action == kFadeVoice  ? kFadeVoice
                                       : kContinueVoice,
          play, tick);
      const int32_t left = slot;
      slot = FreeSlot(now);
      // The new note tells the placer that the last one is a past note now.
      if (Tracks[static_cast<size_t>(left)].Voice.EndsAt > now) LeftSlot = left;
    }
    Retire(slot, now);
    TSlotVoice& voice = Tracks[static_cast<size_t>(slot)].Voice;
    voice = TSlotVoice{};
    voice.Holder = Channel;
    channel.Slot = slot;
  }

  // After a note that plays its sample from the start: what ends it.
  void StartVoice(TChannel& channel, const TRowPlay& play, int32_t tick, int32_t pitch, int32_t played) {
    if (Looking) return;
    TSlotVoice& voice = Tracks[static_cast<size_t>(channel.Slot)].Voice;
    const TInstrument* instrument = Module.Instrument(channel.Instrument);
    const int64_t now = MakeEvent(play, tick, NoteOffWord(0), 0, 0).Tick;
    if (voice.EndsAt <= now || instrument == nullptr) return;
    if (instrument->Keyed == nullptr) {
      // Without instruments (sample mode) each new note cuts the last; a
      // note off can still let its sample leave the sustain loop.
      voice.Keyed = nullptr;
      voice.Sample = PlayedSample(Module, channel.Instrument, pitch);
      voice.Played = played;
      voice.StartTick = now;
      voice.ReleaseClock = -1;
      return;
    }
    const TKeyedInstrument& keyed = *instrument->Keyed;
    voice.Number = channel.Instrument;
    voice.Keyed = &keyed;
    voice.Fadeout = instrument->Fadeout;
    voice.Sample = PlayedSample(Module, channel.Instrument, pitch);
    voice.Key = pitch;
    voice.Played = played;
    voice.Action = keyed.NewNoteAction;
    voice.EnvelopeOn = keyed.VolumeEnabled && !keyed.VolumePoints.empty();
    voice.StartClock = RowClock + tick;
    voice.StartTick = now;
    voice.ReleaseClock = voice.FadeClock = -1;
    Settle(channel.Slot, play, tick);
  }

  // A note off, note cut or note fade cell acts on the channel's current
  // note alone; false when that note is none of Impulse Tracker's voices.
  bool EndVoice(TChannel& channel, const TRowPlay& play, int32_t tick, int32_t note) {
    if (Looking) return false;
    TSlotVoice& voice = Tracks[static_cast<size_t>(channel.Slot)].Voice;
    const TEvent now = MakeEvent(play, tick, NoteOffWord(0), 0, 0);
    if (voice.EndsAt <= now.Tick) return false;
    const TInstrument* instrument = Module.Instrument(channel.Instrument);
    if (NewNoteActions && voice.Keyed == nullptr && instrument != nullptr && instrument->Keyed == nullptr)
      return EndSampleModeVoice(channel.Slot, now, note);
    if (voice.Keyed == nullptr) return false;
    Act(channel.Slot,
        note == kKeyOffNote ? kReleaseVoice
        : note == kNoteFade ? kFadeVoice
                            : kCutVoice,
        play, tick);
    return true;
  }

  // Impulse Tracker without instruments: a note off only lets the sample
  // leave its sustain loop, for its data's end; a note fade does nothing.
  bool EndSampleModeVoice(int32_t slot, const TEvent& now, int32_t note) {
    if (note == kNoteCut) return false;
    TSlotVoice& voice = Tracks[static_cast<size_t>(slot)].Voice;
    if (note == kNoteFade || voice.ReleaseClock >= 0) return true;
    voice.ReleaseClock = RowClock;
    voice.ReleaseTick = now.Tick;
    const int64_t end = ReleasedSampleEnd(voice);
    if (end != kNever) EndVoiceAt(slot, now, TEvent{end, NoteOffWord(0)});
    return true;
  }

  // S70-S72 cut, release or fade the channel's past notes; S73-S76 set
  // what its current note does when the next one starts; S77 and S78
  // switch its volume envelope, which may end it. The other switches (of
  // the panning and pitch envelopes) end no note.
  void ControlInstrument(TChannel& channel, const TRowPlay& play, int32_t parameter) {
    // Playing ahead records nothing and changes no slot.
    if (Looking) return;
    const int32_t control = parameter & 0x0F;
    if (control <= 2) {
      const TVoiceAction actions[] = {kCutVoice, kReleaseVoice, kFadeVoice};
      for (size_t s = 0; s < static_cast<size_t>(SlotsUsed); ++s)
        if (Tracks[s].Voice.Holder == Channel && Tracks[s].Voice.Past)
          Act(static_cast<int32_t>(s), actions[control], play, 0);
      return;
    }
    TSlotVoice& voice = Tracks[static_cast<size_t>(channel.Slot)].Voice;
    if (control <= 6) {
      voice.Action = static_cast<uint8_t>(control - 3);
    } else if ((control == 7 || control == 8) && voice.Keyed != nullptr &&
               voice.EndsAt > MakeEvent(play, 0, NoteOffWord(0), 0, 0).Tick) {
      voice.EnvelopeOn = control == 8 && !voice.Keyed->VolumePoints.empty();
      Settle(channel.Slot, play, 0);
    }
  }

  static TVoiceAction DuplicateAction(uint8_t action) {
    // Actions past fade do nothing.
    return action == 0 ? kCutVoice : action == 1 ? kReleaseVoice : action == 2 ? kFadeVoice : kContinueVoice;
  }

  // The action on the slot's voice, on tick of the row recorded.
  void Act(int32_t slot, TVoiceAction action, const TRowPlay& play, int32_t tick) {
    TSlotVoice& voice = Tracks[static_cast<size_t>(slot)].Voice;
    const TEvent now = MakeEvent(play, tick, NoteOffWord(0), 0, 0);
    if (voice.EndsAt <= now.Tick) return;
    if (action == kCutVoice) {
      Put(slot, now);
      return;
    }
    if (action == kReleaseVoice && voice.ReleaseClock < 0) {
      voice.ReleaseClock = RowClock + tick;
      voice.ReleaseTick = now.Tick;
    } else if (action == kFadeVoice && voice.FadeClock < 0) {
      voice.FadeClock = RowClock + tick;
    } else {
      return;
    }
    Settle(slot, play, tick);
  }

  // The note off that ends the slot's voice where it falls silent before
  // its DMM note ends by itself: at once, or waiting for its tick.
  void Settle(int32_t slot, const TRowPlay& play, int32_t tick) {
    TSlotVoice& voice = Tracks[static_cast<size_t>(slot)].Voice;
    if (voice.Keyed == nullptr) return;
    const TEvent now = MakeEvent(play, tick, NoteOffWord(0), 0, 0);
    const int64_t silent = EnvelopeEnd(voice);
    TEvent end{kNever, NoteOffWord(0)};
    if (silent != kNever) end = EventAtClock(silent);
    const int64_t sampleEnd = ReleasedSampleEnd(voice);
    if (sampleEnd < end.Tick) end = TEvent{sampleEnd, NoteOffWord(0)};
    EndVoiceAt(slot, now, end);
  }

  // The voice ends with end: at once where that is not ahead, else by a
  // note off waiting for its tick where its DMM note lasts longer.
  void EndVoiceAt(int32_t slot, const TEvent& now, const TEvent& end) {
    if (end.Tick <= now.Tick) {
      Put(slot, now);
      return;
    }
    TSlotVoice& voice = Tracks[static_cast<size_t>(slot)].Voice;
    voice.Pending = end.Tick < voice.NaturalEnd;
    voice.PendingEnd = end;
    voice.EndsAt = std::min(end.Tick, voice.NaturalEnd);
  }

  // A slot for a new note: a free one, or the one of the oldest past note.
  int32_t FreeSlot(int64_t now) {
    // Called for every note that leaves one sounding: a plain walk.
    const size_t count = Tracks.size();
    const TChannel* slots = Tracks.data();
    size_t oldest = count;
    int64_t oldestStart = INT64_MAX;
    for (size_t s = 0; s < count; ++s) {
      const TSlotVoice& voice = slots[s].Voice;
      if (voice.Holder < 0 || (voice.Past && voice.EndsAt <= now)) {
        SlotsUsed = std::max(SlotsUsed, static_cast<int32_t>(s) + 1);
        return static_cast<int32_t>(s);
      }
      if (voice.Past && (oldest == count || voice.StartTick < oldestStart)) {
        oldest = s;
        oldestStart = voice.StartTick;
      }
    }
    // Each module channel holds one slot: past notes hold the others.
    return static_cast<int32_t>(oldest);
  }

  // The event of a note off at the clock, from the row recorded on; far
  // ahead the time goes on at the tempo reached.
  TEvent EventAtClock(int64_t clock) const {
    constexpr int kWalkedRows = 64;
    TExactTicks start = RowStart;
    int64_t base = RowClock;
    for (size_t i = RowIndex, walked = 0;; ++i, ++walked) {
      const TRowPlay& row = Playback.Rows[i];
      const int64_t ticks = row.Repeats == 0 ? 0 : int64_t{row.Speed} * row.Repeats + row.ExtraTicks;
      if (clock - base < ticks || walked >= kWalkedRows || i + 1 >= Playback.Rows.size()) {
        const int64_t offset = std::clamp<int64_t>(clock - base, 0, INT32_MAX);
        const TExactTicks time = row.TickTime(start, static_cast<int32_t>(offset));
        const int64_t rounded = time.Rounded();
        return TEvent{rounded, NoteOffWord(0), 0, 0, rounded > time.Whole};
      }
      row.AddLength(start);
      base += ticks;
    }
  }

  // Impulse Tracker's tone portamento to a key of another sample plays that
  // sample anew, but with compatible Gxx not while a note sounds.
  bool SwapsSample(const TChannel& channel, int32_t pitch) const {
    if (!PortamentoSwapsSample || channel.Sample == nullptr || (Module.CompatibleGxx && !channel.Cut))
      return false;
    const TSample* target = PlayedSample(Module, channel.Instrument, pitch);
    return target != nullptr && target != channel.Sample;
  }

  const TXMModule& Module;
  const TPlayedPatterns Patterns;
  const TPlayback& Playback;
  TPlayedInstruments& Instruments;
  // Impulse Tracker's SD0 and SC0 wait a tick.
  const int32_t ZeroDelay = FamilyRules(Module.Tracker).ZeroDelayWaitsOneTick ? 1 : 0;
  const bool SampleChangeRetriggers = FamilyRules(Module.Tracker).SampleChangeRetriggers;
  const bool PortamentoAfterCutPlaysNote = FamilyRules(Module.Tracker).PortamentoAfterCutPlaysNote;
  const bool PortamentoSwapsSample = FamilyRules(Module.Tracker).PortamentoSwapsSample;
  const bool ScreamTrackerEffects = FamilyRules(Module.Tracker).ScreamTrackerEffects;
  const bool PortamentoOffsetPlaysNote = FamilyRules(Module.Tracker).PortamentoOffsetPlaysNote;
  const bool FineSlideMovesNoteVolume = FamilyRules(Module.Tracker).FineSlideMovesNoteVolume;
  const bool NoteDelayRepeatsWithRow = FamilyRules(Module.Tracker).NoteDelayRepeatsWithRow;
  const bool NewNoteActions = FamilyRules(Module.Tracker).NewNoteActions;
  // Most modules check for no duplicates: no need to look over the slots.
  const bool DuplicateChecks =
      std::any_of(Module.Instruments.begin(), Module.Instruments.end(), [](const auto& instrument) {
        return instrument != nullptr && instrument->Keyed != nullptr &&
               instrument->Keyed->DuplicateCheck != 0;
      });
  const TPlayRules Rules = ModuleRules(Module).Rules;
  TExactTicks RowStart;
  int64_t RowClock = 0;    // module ticks before it
  int64_t Clock = 0;       // module ticks before the next row
  int64_t SavedClock = 0;  // as the first stretch walked again starts
  int32_t ModuleChannels = 0;
  int32_t SlotsUsed = 0;                     // slots past notes took, the module's channels first
  size_t Recorded = 0;                       // events recorded or met by the survey
  int32_t LeftSlot = -1;                     // the slot the next note leaves sounding
  size_t RowIndex = 0;                       // of the row recorded, in Playback.Rows
  const TPatternNote* CellOfNote = nullptr;  // the cell recorded
  // Playing ahead of a note that starts silent: whether another note
  // started, and the highest volume the note came to.
  bool Looking = false;
  bool LookedOnset = false;
  bool AheadOfRetrigger = false;
  int32_t Raised = 0;
  int64_t RaisedRow = 0;            // the tick of the row that first raised it
  std::vector<TPatternNote> Cells;  // of the row recorded
  int32_t Channel = 0;              // of the cell recorded
  bool Surveying = false;

  // Of the note the survey records next: what its key is asked by.
  struct TSurveyKey {
    bool Valid = false;
    int32_t Number = 0;
    int32_t Slot = 0;
    int32_t Note = 0;
  };
  // An event and where it came from in 32 bytes; one whose numbers do not
  // fit is not kept.
  struct TKeptEvent {
    int64_t Tick;
    int64_t Sounds;
    TDMMNote Word;
    int32_t Level;
    bool Early;
    bool Keyed;      // a note whose instrument and note the plan gives
    uint8_t Leaves;  // 1 + the slot the note leaves sounding, or 0
    uint8_t Channel;
    uint8_t Number;
    uint8_t Slot;
    uint8_t Note;
  };
  static bool FitsAByte(int32_t value) { return value >= 0 && value <= 0xFF; }
  // At most 2 MiB of kept events; a song of more is walked again.
  static constexpr size_t kMaxKeptEvents = size_t{1} << 16;
  TSurveyKey SurveyKey;
  bool Keeping = false;
  bool KeptFull = false;
  std::vector<TKeptEvent> Kept;
  std::vector<size_t> KeptEnds;  // of each stretch kept, in Kept
  std::vector<TChannel> Saved;   // as the first stretch not kept starts
};

bool IsNoteWord(const TDMMNote& word) {
  return word.Volume != 0;
}

void AppendPause(TDMMNotes& track, int64_t ticks) {
  while (ticks > 0) {
    int32_t carried = static_cast<int32_t>(std::min<int64_t>(ticks, kMaxPauseTicks));
    track.push_back(PauseWord(carried));
    ticks -= carried;
  }
}

// One track of a stretch of length ticks; events at ticks 0..length - 1, in
// time order. Of two events at one tick the later one is kept. kept is room
// for the events that stay, kept from call to call.
void AppendTrack(TDMMNotes& words, std::vector<TEvent>& events, std::vector<TEvent>& kept, int64_t length) {
  const auto earlier = [](const TEvent& a, const TEvent& b) { return a.Tick < b.Tick; };
  // Recorded in play order, the events come sorted already.
  if (!std::is_sorted(events.begin(), events.end(), earlier))
    std::stable_sort(events.begin(), events.end(), earlier);
  kept.clear();
  bool offPending = false;
  TEvent pendingOff;
  for (size_t i = 0; i < events.size();) {
    size_t end = i;
    const TEvent* note = nullptr;
    for (; end < events.size() && events[end].Tick == events[i].Tick; ++end)
      if (IsNoteWord(events[end].Word)) note = &events[end];
    const TEvent& last = events[end - 1];
    if (offPending && pendingOff.Tick < last.Tick) kept.push_back(pendingOff);
    offPending = false;
    if (note != nullptr && !IsNoteWord(last.Word)) {
      // A note cut on its own tick still sounds: the cut waits a tick.
      kept.push_back(*note);
      pendingOff = last;
      pendingOff.Tick = last.Tick + 1;
      offPending = pendingOff.Tick < length;
    } else {
      kept.push_back(last);
    }
    i = end;
  }
  if (offPending) kept.push_back(pendingOff);
  AppendPause(words, kept.empty() ? length : kept.front().Tick);
  for (size_t i = 0; i < kept.size(); ++i) {
    int64_t gap = (i + 1 < kept.size() ? kept[i + 1].Tick : length) - kept[i].Tick;
    TDMMNote word = kept[i].Word;
    word.Delay = static_cast<uint8_t>(std::min<int64_t>(gap, kEventTicks));
    words.push_back(word);
    AppendPause(words, gap - std::min<int64_t>(gap, kEventTicks));
  }
  words.push_back(kEndOfTrack);
}

// The stretches of play, no more than the DMM's order can list and one: that
// one only tells that play went on.
std::vector<TStretch> CutStretches(const TPlayback& playback) {
  std::vector<TStretch> stretches;
  const size_t count = playback.Rows.size();
  TExactTicks time;
  int64_t endTick = playback.End.Rounded();
  for (size_t i = 0; i < count; ++i) {
    const bool loopTarget = playback.LoopTarget >= 0 && static_cast<size_t>(playback.LoopTarget) == i;
    if (i == 0 || playback.Rows[i].StartsStretch || loopTarget) {
      if (!stretches.empty()) stretches.back().EndRow = i;
      if (stretches.size() > kMaxOrderEntries) {
        endTick = time.Rounded();
        break;
      }
      stretches.push_back(TStretch{i, count, time, time.Rounded(), 0});
    }
    playback.Rows[i].AddLength(time);
  }
  for (size_t s = 0; s < stretches.size(); ++s) {
    int64_t end = s + 1 < stretches.size() ? stretches[s + 1].StartTick : endTick;
    stretches[s].Length = end - stretches[s].StartTick;
  }
  return stretches;
}

// How many channels sound after a tick as their voices' ends change: a
// heap of ends, stale ones skipped. Ticks only go forward.
class TSoundingCount {
 public:
  void Resize(size_t channels) {
    if (Ends.size() >= channels) return;
    Ends.resize(channels, INT64_MIN);
    Versions.resize(channels, 0);
    Counted.resize(channels, false);
  }
  int64_t End(size_t channel) const { return Ends[channel]; }
  void Set(size_t channel, int64_t end, int64_t now) {
    Advance(now);
    if (Counted[channel]) {
      Counted[channel] = false;
      --Count;
    }
    Ends[channel] = end;
    if (end > now) {
      Heap.push(TEnd{end, channel, ++Versions[channel]});
      Counted[channel] = true;
      ++Count;
    }
    // Ends that never come (notes that sound on) would pile up as stale
    // entries: past twice the channels, only the live ones are kept.
    if (Heap.size() > 2 * Ends.size() + 64) Compact();
  }
  // The channels sounding after now, but the one given.
  int64_t Others(size_t channel, int64_t now) {
    Advance(now);
    return Count - (Counted[channel] ? 1 : 0);
  }

 private:
  struct TEnd {
    int64_t Tick;
    size_t Channel;
    uint64_t Version;
    bool operator>(const TEnd& other) const { return Tick > other.Tick; }
  };
  void Compact() {
    std::vector<TEnd> live;
    live.reserve(Ends.size());
    for (size_t c = 0; c < Ends.size(); ++c)
      if (Counted[c]) live.push_back(TEnd{Ends[c], c, Versions[c]});
    Heap = decltype(Heap)(std::greater<TEnd>(), std::move(live));
  }
  void Advance(int64_t now) {
    while (!Heap.empty() && Heap.top().Tick <= now) {
      const TEnd end = Heap.top();
      Heap.pop();
      if (end.Version == Versions[end.Channel] && Counted[end.Channel]) {
        Counted[end.Channel] = false;
        --Count;
      }
    }
  }
  std::vector<int64_t> Ends;
  std::vector<uint64_t> Versions;
  std::vector<bool> Counted;
  std::priority_queue<TEnd, std::vector<TEnd>, std::greater<TEnd>> Heap;
  int64_t Count = 0;
};

// The events of a stretch's tracks. Channel c plays on track c when every
// note lies in the first eight channels; otherwise each voice takes a free
// track, or the track of the quietest voice sounding, from start to end.
class TTrackPlacer {
 public:
  explicit TTrackPlacer(bool channelsAreTracks) : ChannelsAreTracks(channelsAreTracks) {}

  // The tracks of the events recorded (ticks of the whole song).
  void Place(TEventRecorder& recorder, int64_t stretchStart) {
    StretchStart = stretchStart;
    for (std::vector<TEvent>& track : Tracks) track.clear();
    if (ChannelsAreTracks) {
      const int32_t channels = std::min(recorder.Channels, kTracksPerPattern);
      for (int32_t c = 0; c < channels; ++c)
        Tracks[static_cast<size_t>(c)].swap(recorder.Tracks[static_cast<size_t>(c)].Events);
      UsedTracks = channels;
      return;
    }
    UsedTracks = kTracksPerPattern;
    if (Voices.size() < recorder.Tracks.size()) Voices.resize(recorder.Tracks.size());
    Sounding.Resize(recorder.Tracks.size());
    Order.clear();
    for (size_t c = 0; c < recorder.Tracks.size(); ++c) {
      std::vector<TEvent>& events = recorder.Tracks[c].Events;
      const auto earlier = [](const TEvent& a, const TEvent& b) { return a.Tick < b.Tick; };
      // Recorded in play order, the events come sorted already.
      if (!std::is_sorted(events.begin(), events.end(), earlier))
        std::stable_sort(events.begin(), events.end(), earlier);
      for (size_t i = 0; i < events.size(); ++i) Order.push_back(TRef{events[i].Tick, c, i});
    }
    SortByTick();
    for (size_t i = 0; i < Order.size();) {
      size_t end = i;
      while (end < Order.size() && Order[end].Tick == Order[i].Tick) ++end;
      PlaceTick(recorder, i, end);
      i = end;
    }
  }

  std::array<std::vector<TEvent>, kTracksPerPattern> Tracks;
  int32_t UsedTracks = 0;
  int64_t Notes = 0;
  int64_t Cut = 0;
  int64_t MostSounding = 0;

 private:
  struct TRef {
    int64_t Tick;
    size_t Channel;
    size_t Index;
  };
  struct TTrack {
    int64_t Voice = -1;  // the last voice placed here
    size_t Channel = 0;
    uint8_t Instrument = 0;
    int32_t Level = 0;
    int64_t Start = 0;
    int64_t End = INT64_MIN;  // the tick its voice ended or ends
    bool Early = false;
    bool Past = false;  // its voice is a past note that sounds on
  };
  struct TVoice {
    int64_t Id = -1;  // the channel's sounding voice, -1 for none
    int32_t Track = -1;
  };

  // The events of one tick, Order[first..end), sorted by channel: voices end
  // before any starts, so that a track freed on the tick takes a new voice.
  void PlaceTick(TEventRecorder& recorder, size_t first, size_t end) {
    const int64_t tick = Order[first].Tick;
    for (size_t i = first; i < end;) {
      const size_t c = Order[i].Channel;
      size_t last = i;
      bool note = false;
      for (; last < end && Order[last].Channel == c; ++last)
        note |= IsNoteWord(At(recorder, Order[last]).Word);
      TVoice& voice = Voices[c];
      if (voice.Id >= 0) {
        TTrack& track = TrackState[static_cast<size_t>(voice.Track)];
        if (track.Voice == voice.Id && track.End > tick) {
          if (!note) Tracks[static_cast<size_t>(voice.Track)].push_back(At(recorder, Order[i]));
          track.End = tick;
        }
        voice.Id = -1;
      }
      Sounding.Set(c, std::min(Sounding.End(c), tick), tick);
      i = last;
    }
    for (size_t i = first; i < end;) {
      const size_t c = Order[i].Channel;
      const TEvent* note = nullptr;
      size_t last = i;
      for (; last < end && Order[last].Channel == c; ++last)
        if (IsNoteWord(At(recorder, Order[last]).Word)) note = &At(recorder, Order[last]);
      if (note != nullptr) Start(c, *note, !IsNoteWord(At(recorder, Order[last - 1]).Word), tick);
      i = last;
    }
  }

  // Order by tick, then in the order made (channel, then event): counted
  // into place when the ticks lie close together, as a stretch's do.
  void SortByTick() {
    if (Order.empty()) return;
    int64_t first = Order[0].Tick, last = Order[0].Tick;
    for (const TRef& ref : Order) {
      first = std::min(first, ref.Tick);
      last = std::max(last, ref.Tick);
    }
    const uint64_t span = static_cast<uint64_t>(last) - static_cast<uint64_t>(first);
    if (span > 4 * static_cast<uint64_t>(Order.size()) + 4096) {
      std::sort(Order.begin(), Order.end(), [](const TRef& a, const TRef& b) {
        return a.Tick != b.Tick         ? a.Tick < b.Tick
               : a.Channel != b.Channel ? a.Channel < b.Channel
                                        : a.Index < b.Index;
      });
      return;
    }
    Starts.assign(static_cast<size_t>(span) + 2, 0);
    for (const TRef& ref : Order) ++Starts[static_cast<size_t>(ref.Tick - first) + 1];
    for (size_t i = 1; i < Starts.size(); ++i) Starts[i] += Starts[i - 1];
    Sorted.resize(Order.size());
    for (const TRef& ref : Order) Sorted[Starts[static_cast<size_t>(ref.Tick - first)]++] = ref;
    Order.swap(Sorted);
  }

  static const TEvent& At(const TEventRecorder& recorder, const TRef& ref) {
    return recorder.Tracks[ref.Channel].Events[ref.Index];
  }

  void Start(size_t channel, const TEvent& note, bool cutOnItsTick, int64_t tick) {
    ++Notes;
    if (note.Leaves >= 0 && static_cast<size_t>(note.Leaves) < Voices.size()) {
      const TVoice& left = Voices[static_cast<size_t>(note.Leaves)];
      if (left.Id >= 0 && TrackState[static_cast<size_t>(left.Track)].Voice == left.Id)
        TrackState[static_cast<size_t>(left.Track)].Past = true;
    }
    MostSounding = std::max(MostSounding, 1 + Sounding.Others(channel, tick));

    int32_t chosen = -1;
    int32_t rank = 3;
    for (int32_t t = 0; t < kTracksPerPattern; ++t) {
      const TTrack& track = TrackState[static_cast<size_t>(t)];
      if (track.End > tick) continue;
      const int32_t r = track.Voice >= 0 && track.Channel == channel                   ? 0
                        : track.Voice >= 0 && track.Instrument == note.Word.Instrument ? 1
                                                                                       : 2;
      if (r < rank) {
        rank = r;
        chosen = t;
      }
    }
    int64_t at = tick;
    if (chosen < 0) {
      for (int32_t t = 0; t < kTracksPerPattern; ++t) {
        const TTrack& track = TrackState[static_cast<size_t>(t)];
        if (chosen < 0) {
          chosen = t;
          continue;
        }
        const TTrack& best = TrackState[static_cast<size_t>(chosen)];
        // A voice that already sounded loses less than one started on this
        // tick (which still sounds a tick), and that less than one that is
        // yet to sound.
        const auto age = [tick](const TTrack& held) {
          return held.Start < tick ? 0 : held.Start == tick ? 1 : 2;
        };
        if (age(track) != age(best)) {
          if (age(track) < age(best)) chosen = t;
          continue;
        }
        // A past note gives way before a channel's current one.
        if (track.Past != best.Past) {
          if (track.Past) chosen = t;
          continue;
        }
        if (track.Level < best.Level || (track.Level == best.Level && track.Start < best.Start)) chosen = t;
      }
      TTrack& stolen = TrackState[static_cast<size_t>(chosen)];
      TVoice& owner = Voices[stolen.Channel];
      if (owner.Id == stolen.Voice) owner.Id = -1;
      ++Cut;
      // When every track took a voice on this tick, both are heard within
      // a tick of their time: the one there a tick earlier when both came
      // early, else the new one a tick later.
      if (stolen.Start == tick && note.Early && stolen.Early && MoveEarlier(chosen, tick))
        stolen.Start = tick - 1;
      else if (stolen.Start >= tick)
        at = stolen.Start + 1;
    }
    TTrack& track = TrackState[static_cast<size_t>(chosen)];
    const int64_t id = NextVoice++;
    const int64_t sounds = note.Sounds == kSoundsOn ? kSoundsOn : at + std::max<int64_t>(note.Sounds, 1);
    track = TTrack{id, channel, note.Word.Instrument, note.Level, at, sounds, note.Early && at == tick};
    TEvent placed = note;
    placed.Tick = at;
    Tracks[static_cast<size_t>(chosen)].push_back(placed);
    TVoice& voice = Voices[channel];
    voice = TVoice{id, chosen};
    Sounding.Set(channel, sounds, tick);
    if (cutOnItsTick) {
      // Played as the track plays it: the cut waits a tick.
      Tracks[static_cast<size_t>(chosen)].push_back(TEvent{at, NoteOffWord(0)});
      track.End = at + 1;
      Sounding.Set(channel, at + 1, tick);
      voice.Id = -1;
    }
  }

  // Moves the note of the track's voice that started on tick a tick
  // earlier, unless that loses another note or leaves the stretch.
  bool MoveEarlier(int32_t t, int64_t tick) {
    if (tick - 1 < StretchStart) return false;
    std::vector<TEvent>& events = Tracks[static_cast<size_t>(t)];
    size_t moved = events.size();
    for (size_t i = events.size(); i-- > 0 && events[i].Tick >= tick - 1;) {
      if (!IsNoteWord(events[i].Word)) continue;
      if (events[i].Tick != tick || moved != events.size()) return false;
      moved = i;
    }
    if (moved == events.size()) return false;
    events[moved].Tick = tick - 1;
    return true;
  }

  const bool ChannelsAreTracks;
  int64_t StretchStart = 0;
  std::array<TTrack, kTracksPerPattern> TrackState;
  std::vector<TVoice> Voices;
  TSoundingCount Sounding;
  std::vector<TRef> Order;
  std::vector<TRef> Sorted;    // room for the sort, kept from call to call
  std::vector<size_t> Starts;  // of each tick's refs in the sort
  int64_t NextVoice = 0;
};

// The words of a stretch into words, in place of what it held.
class TStretchWords {
 public:
  void Make(const TStretch& stretch, const TTrackPlacer& placer, TDMMNotes& words) {
    words.clear();
    for (int32_t c = 0; c < kTracksPerPattern; ++c) {
      if (c >= placer.UsedTracks) {
        words.push_back(kEndOfTrack);
        continue;
      }
      Events.clear();
      if (stretch.Length > 0)
        for (const TEvent& e : placer.Tracks[static_cast<size_t>(c)]) {
          TEvent local = e;
          local.Tick = std::clamp<int64_t>(e.Tick - stretch.StartTick, 0, stretch.Length - 1);
          Events.push_back(local);
        }
      AppendTrack(words, Events, Kept, stretch.Length);
    }
  }

 private:
  std::vector<TEvent> Events;
  std::vector<TEvent> Kept;
};

// The DMM patterns made so far, as ranges of the song's words, found again
// by their words.
class TPatternIndex {
 public:
  explicit TPatternIndex(const TDMMNotes& notes) : Notes(notes) {}

  size_t Count() const { return Patterns.size(); }

  // The index of the pattern of these words, or -1.
  int32_t Find(const TDMMNotes& words) const {
    const uint64_t hash = Hash(words);
    for (size_t i = 0; i < Patterns.size(); ++i) {
      const TRange& p = Patterns[i];
      if (p.Hash == hash && p.Size == words.size() &&
          std::equal(words.begin(), words.end(), Notes.begin() + static_cast<std::ptrdiff_t>(p.First)))
        return static_cast<int32_t>(i);
    }
    return -1;
  }

  // The words of a new pattern, appended to the song's from first on.
  void Add(size_t first, const TDMMNotes& words) {
    Patterns.push_back(TRange{first, words.size(), Hash(words)});
  }

 private:
  struct TRange {
    size_t First;
    size_t Size;
    uint64_t Hash;
  };

  static uint64_t Hash(const TDMMNotes& words) {
    uint64_t hash = kHashBasis;
    for (const TDMMNote& w : words)
      hash = HashStep(hash, static_cast<uint32_t>(w.Note) | static_cast<uint32_t>(w.Instrument) << 8 |
                                static_cast<uint32_t>(w.Volume) << 16 | static_cast<uint32_t>(w.Delay) << 24);
    return hash;
  }

  const TDMMNotes& Notes;
  std::vector<TRange> Patterns;
};

// The words of one track from k on, below end.
int64_t TrackTicks(const TDMMNotes& words, size_t end, size_t& k) {
  int64_t ticks = 0;
  for (; k < end; ++k) {
    const TDMMNote& w = words[k];
    if (IsEndOfTrack(w)) {
      ++k;
      break;
    }
    ticks += WordTicks(w);
  }
  return ticks;
}

struct TPlayedConversion {
  // Play did not end within the bound on rows or the DMM's limits; what was
  // played up to there is converted.
  bool Bounded = false;
  // Voices in all, those cut short or left out for want of a track, and
  // the most that sounded at once.
  int64_t Notes = 0;
  int64_t Cut = 0;
  int64_t MostSounding = 0;
};

TPlayedConversion ConvertAsPlayed(const TXMModule& module, TDMMSong& song, TPlayedInstruments& instruments) {
  TPlayedConversion result;
  TPlayback playback;
  FollowPlay(module, playback);
  result.Bounded = playback.Ending == TPlayEnd::Bounded;

  TEventRecorder recorder(module, playback, instruments);
  const std::vector<TStretch> stretches = CutStretches(playback);
  recorder.Survey(stretches);
  TTrackPlacer placer(!recorder.NotesPastTracks);

  song.Notes.clear();
  song.Order.clear();
  TPatternIndex patterns(song.Notes);
  TStretchWords maker;
  TDMMNotes words;
  int32_t loopIndex = -1;
  for (size_t s = 0; s < stretches.size(); ++s) {
    const TStretch& stretch = stretches[s];
    if (song.Order.size() >= kMaxOrderEntries) {
      result.Bounded = true;
      break;
    }
    if (!recorder.RecordStretch(s, stretch)) {
      result.Bounded = true;
      break;
    }
    placer.Place(recorder, stretch.StartTick);
    maker.Make(stretch, placer, words);
    const int32_t found = patterns.Find(words);
    uint8_t index = 0;
    if (found >= 0) {
      index = static_cast<uint8_t>(found);
    } else {
      if (patterns.Count() >= kMaxDMMPatterns || song.Notes.size() + words.size() > kMaxNoteWords) {
        result.Bounded = true;
        break;
      }
      index = static_cast<uint8_t>(patterns.Count());
      patterns.Add(song.Notes.size(), words);
      song.Notes.insert(song.Notes.end(), words.begin(), words.end());
    }
    if (playback.LoopTarget >= 0 && stretch.FirstRow == static_cast<size_t>(playback.LoopTarget))
      loopIndex = static_cast<int32_t>(song.Order.size());
    song.Order.push_back(index);
  }
  if (result.Bounded || loopIndex < 0) loopIndex = 0;
  song.Order.push_back(kLoopMarker);
  song.Order.push_back(static_cast<uint8_t>(loopIndex));
  song.OrderLength = static_cast<uint8_t>(song.Order.size());
  song.PatternCount = static_cast<uint8_t>(patterns.Count());
  song.NoteCount = static_cast<uint16_t>(song.Notes.size());
  result.Notes = placer.Notes;
  result.Cut = placer.Cut;
  result.MostSounding = placer.MostSounding;
  return result;
}

}  // namespace

void BuildPlayedDMMNotes(const TXMModule& module, TDMMSong& song, TPlayedInstruments* instruments) {
  TPlayedInstruments own;
  const TPlayedConversion result = ConvertAsPlayed(module, song, instruments != nullptr ? *instruments : own);
  if (result.Bounded)
    WriteMessage("Warning: Play did not end within the DMM's limits, converted what was played.\n");
  if (result.Cut > 0)
    WriteMessage("Warning: " + FormatInt(result.Cut) + " of " + FormatInt(result.Notes) +
                 " notes cut short or left out to fit the DMM's 8 tracks (at most " +
                 FormatInt(result.MostSounding) + " sounding at once).\n");
  WriteMessage((instruments != nullptr ? *instruments : own).Warning());
}

int64_t PlayedLength(const TXMModule& module) {
  TPlayCount timing;
  CountPlay(module, timing);
  // Within the DMM's limits the stretches add up to the time play took.
  // The words are counted high. Each event cell gives two events at most;
  // each track of a stretch has its end, a pause before its first event, a
  // pause after each event followed by more than 256 ticks (at most one per
  // 257 ticks of the track) and one more per 65535 ticks.
  const int64_t stretches = timing.StretchStarts + 1;
  const int64_t events = 2 * timing.EventCells;
  const int64_t ticks = timing.End.Whole + 1;
  const int64_t words = events + std::min(events, kTracksPerPattern * (ticks / 257)) +
                        kTracksPerPattern * (2 * stretches + ticks / kMaxPauseTicks);
  // Without a track the conversion plays nothing; the coarser count that
  // came first still decides what such a module reports.
  const int64_t coarseWords = 4 * timing.EventCells + 3 * kTracksPerPattern * stretches +
                              kTracksPerPattern * (timing.End.Whole / kMaxPauseTicks + 2);
  const bool fits = module.NumChannels > 0 ? words <= static_cast<int64_t>(kMaxNoteWords)
                                           : coarseWords <= static_cast<int64_t>(kMaxNoteWords);
  if (stretches <= static_cast<int64_t>(kMaxOrderEntries) && fits) return timing.End.Rounded();
  // Near the limits only the conversion itself tells what it keeps.
  TDMMSong song;
  TPlayedInstruments instruments;
  ConvertAsPlayed(module, song, instruments);
  return DMMSongLength(song);
}

int64_t DMMSongLength(const TDMMSong& song) {
  std::vector<int64_t> lengths;
  const size_t words = std::min<size_t>(song.NoteCount, song.Notes.size());
  size_t k = 0;
  for (int32_t p = 0; p < song.PatternCount && k < words; ++p) {
    int64_t longest = 0;
    for (int32_t t = 0; t < kTracksPerPattern; ++t)
      longest = std::max(longest, TrackTicks(song.Notes, words, k));
    lengths.push_back(longest);
  }
  int64_t total = 0;
  const size_t entries = std::min<size_t>(song.OrderLength, song.Order.size());
  for (size_t i = 0; i < entries && song.Order[i] != kLoopMarker; ++i)
    if (song.Order[i] < lengths.size()) total += lengths[song.Order[i]];
  return total;
}

void WarnLengthAgainstPlayed(const TDMMSong& song, int64_t playedLength) {
  if (playedLength <= 0) return;
  const int64_t length = DMMSongLength(song);
  const int64_t difference = length > playedLength ? length - playedLength : playedLength - length;
  if (difference * 100 < playedLength) return;
  // Whole percent, halves to even.
  int64_t percent = difference * 100 / playedLength;
  const int64_t twiceRest = 2 * (difference * 100 % playedLength);
  if (twiceRest > playedLength || (twiceRest == playedLength && percent % 2 != 0)) ++percent;
  WriteMessage("Warning: The DMM plays " + FormatInt(percent) + "% " +
               (length > playedLength ? "longer" : "shorter") +
               " than the module; without -s it is converted as played.\n");
}
