#include "backward/as_played.h"

#include <algorithm>
#include <array>
#include <vector>

#include "backward/pattern_to_dmm.h"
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
};

struct TChannel {
  int32_t Instrument = 0;
  int32_t Note = 0;
  int32_t Volume = 0;
  std::vector<TEvent> Events;
};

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

class TEventRecorder {
 public:
  TEventRecorder(const TXMModule& module, const TPlayback& playback)
      : Module(module), Patterns(module), Playback(playback) {
    Channels = std::clamp(module.NumChannels, 0, kTracksPerPattern);
  }

  // Records the events of rows [first, end), the first starting at start,
  // in place of the previous ones; false when they come to more than a DMM
  // holds.
  bool Record(size_t first, size_t end, TExactTicks start) {
    size_t events = 0;
    for (TChannel& channel : Tracks) channel.Events.clear();
    for (size_t i = first; i < end; ++i) {
      const TRowPlay& play = Playback.Rows[i];
      RowStart = start;
      play.AddLength(start);
      if (play.Repeats == 0) continue;
      const int32_t channels = std::min<int32_t>(Channels, Patterns.Channels(play.Pattern));
      Patterns.ReadRow(play.Pattern, play.Row, channels, Cells.data());
      for (int32_t c = 0; c < channels; ++c) {
        TChannel& channel = Tracks[static_cast<size_t>(c)];
        size_t before = channel.Events.size();
        RecordCell(play, Cells[static_cast<size_t>(c)], channel);
        events += channel.Events.size() - before;
      }
      if (events > kMaxNoteWords) return false;
    }
    return true;
  }

  int32_t Channels = 0;
  std::array<TChannel, kTracksPerPattern> Tracks;

 private:
  void Add(TChannel& channel, const TRowPlay& play, int32_t tick, TDMMNote word) {
    channel.Events.push_back(TEvent{play.TickTime(RowStart, tick).Rounded(), word});
  }

  void RecordCell(const TRowPlay& play, TPatternNote cell, TChannel& channel) {
    const int32_t parameter = cell.EffectParameter & 0xFF;
    // FastTracker 2 ignores the note and instrument beside K00; the key off
    // stays.
    if (cell.Effect == kEffectKeyOff && parameter == 0) cell.Note = cell.Instrument = 0;
    int32_t delay = 0;
    if (cell.Effect == kEffectExtended && (parameter & 0xF0) == kNoteDelayBase)
      delay = std::max(parameter & 0x0F, ZeroDelay);
    const bool plays = delay < play.Speed;
    // Notes past XM's range (S3M's and IT's) play too, moved by octaves into
    // it.
    const bool hasNote = IsNoteCode(cell.Note);
    int32_t pitch = NoteOfCode(cell.Note);
    while (hasNote && pitch < 1) pitch += 12;
    while (hasNote && pitch > 96) pitch -= 12;

    if (cell.Instrument != 0) {
      channel.Instrument = cell.Instrument;
      channel.Volume = SampleVolume(Module, cell.Instrument, hasNote ? cell.Note : channel.Note);
    }
    if (hasNote) channel.Note = cell.Note;
    const bool volumeSet = SetsVolume(cell, channel.Volume);

    if (cell.Note == kKeyOffNote || cell.Note == kNoteCut || cell.Note == kNoteFade) {
      if (plays) Add(channel, play, delay, NoteOffWord(0));
    } else if (hasNote && !IsTonePortamento(cell)) {
      if (plays) {
        if (channel.Instrument == 0 || channel.Volume == 0)
          Add(channel, play, delay, NoteOffWord(0));
        else
          Add(channel, play, delay,
              TDMMNote{DMMNoteOf(pitch), static_cast<uint8_t>(channel.Instrument),
                       DMMVolumeOfLevel(channel.Volume), 0});
      }
    } else if (volumeSet && channel.Volume == 0) {
      Add(channel, play, 0, NoteOffWord(0));
    }

    int32_t offTick = -1;
    if (cell.Effect == kEffectExtended && (parameter & 0xF0) == kNoteCutBase)
      offTick = std::max(parameter & 0x0F, ZeroDelay);
    if (cell.Effect == kEffectKeyOff) offTick = parameter;
    if (offTick >= 0 && offTick < play.Speed) Add(channel, play, offTick, NoteOffWord(0));
  }

  const TXMModule& Module;
  const TPlayedPatterns Patterns;
  const TPlayback& Playback;
  // Impulse Tracker's SD0 and SC0 wait a tick.
  const int32_t ZeroDelay = FamilyRules(Module.Tracker).ZeroDelayWaitsOneTick ? 1 : 0;
  TExactTicks RowStart;
  std::array<TPatternNote, kTracksPerPattern> Cells;  // of the row recorded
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

struct TStretch {
  size_t FirstRow = 0;
  size_t EndRow = 0;  // one past the last
  TExactTicks Start;
  int64_t StartTick = 0;
  int64_t Length = 0;
};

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

// The words of a stretch into words, in place of what it held.
class TStretchWords {
 public:
  void Make(const TStretch& stretch, const TEventRecorder& recorder, TDMMNotes& words) {
    words.clear();
    for (int32_t c = 0; c < kTracksPerPattern; ++c) {
      if (c >= recorder.Channels) {
        words.push_back(kEndOfTrack);
        continue;
      }
      Events.clear();
      if (stretch.Length > 0)
        for (const TEvent& e : recorder.Tracks[static_cast<size_t>(c)].Events) {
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
};

TPlayedConversion ConvertAsPlayed(const TXMModule& module, TDMMSong& song) {
  TPlayedConversion result;
  TPlayback playback;
  FollowPlay(module, playback);
  result.Bounded = playback.Ending == TPlayEnd::Bounded;

  TEventRecorder recorder(module, playback);
  const std::vector<TStretch> stretches = CutStretches(playback);

  song.Notes.clear();
  song.Order.clear();
  TPatternIndex patterns(song.Notes);
  TStretchWords maker;
  TDMMNotes words;
  int32_t loopIndex = -1;
  for (const TStretch& stretch : stretches) {
    if (song.Order.size() >= kMaxOrderEntries) {
      result.Bounded = true;
      break;
    }
    if (!recorder.Record(stretch.FirstRow, stretch.EndRow, stretch.Start)) {
      result.Bounded = true;
      break;
    }
    maker.Make(stretch, recorder, words);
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
  return result;
}

}  // namespace

void BuildPlayedDMMNotes(const TXMModule& module, TDMMSong& song) {
  if (ConvertAsPlayed(module, song).Bounded)
    WriteMessage("Warning: Play did not end within the DMM's limits, converted what was played.\n");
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
  ConvertAsPlayed(module, song);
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
