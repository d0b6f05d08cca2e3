#include "tests/support/played_notes.h"

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <tuple>

#include "dmm/dmm_song.h"
#include "io/stream.h"

namespace {

__extension__ typedef unsigned __int128 TWide;

constexpr int kChannels = 8;
// Low, so that rendering costs little; libopenmpt cuts ticks to whole frames
// at any rate, and the frames only serve to step from tick to tick.
constexpr int kSampleRate = 8000;
// Far past any real song; a module that never ends stops here.
constexpr int64_t kMaxTicks = int64_t{1} << 21;

// Play time in DMM ticks: a tick at tempo T lasts 166 / T of them. Counting
// ticks per tempo keeps the sum exact.
class TExactClock {
 public:
  void AddTick(int tempo) { ++TicksAtTempo[tempo]; }

  double Value() const {
    double value = 0;
    for (auto [tempo, ticks] : TicksAtTempo) value += static_cast<double>(ticks) * kDMMTickTempo / tempo;
    return value;
  }

  // The nearest whole tick, a half to the even one.
  int64_t Rounded() const {
    int64_t whole = 0;
    TWide numerator = 0;
    TWide denominator = 1;
    bool exact = true;
    for (auto [tempo, ticks] : TicksAtTempo) {
      int64_t total = ticks * kDMMTickTempo;
      whole += total / tempo;
      auto rest = static_cast<TWide>(total % tempo);
      auto t = static_cast<TWide>(tempo);
      TWide common =
          denominator / std::gcd(static_cast<uint64_t>(denominator), static_cast<uint64_t>(tempo)) * t;
      if (common > (TWide{1} << 62)) {
        exact = false;
        break;
      }
      numerator = numerator * (common / denominator) + rest * (common / t);
      denominator = common;
    }
    if (!exact) {
      // Only with dozens of tempos: a half can then be off by one.
      double value = Value();
      return static_cast<int64_t>(value + 0.5);
    }
    whole += static_cast<int64_t>(numerator / denominator);
    TWide twiceRest = 2 * (numerator % denominator);
    if (twiceRest > denominator || (twiceRest == denominator && whole % 2 != 0)) ++whole;
    return whole;
  }

 private:
  std::map<int, int64_t> TicksAtTempo;
};

struct TOpenmptDeleter {
  void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};

// Sample volumes (0..64) by instrument and XM note, as libxmp reads them;
// libopenmpt's C interface has none.
class TSampleVolumes {
 public:
  explicit TSampleVolumes(const std::vector<uint8_t>& file) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, file.data(), static_cast<long>(file.size())) == 0) {
      xmp_module_info info{};
      xmp_get_module_info(context, &info);
      const xmp_module& mod = *info.mod;
      std::array<int, XMP_MAX_KEYS> unknown;
      unknown.fill(64);
      Volumes.resize(static_cast<size_t>(mod.ins), unknown);
      for (int i = 0; i < mod.ins; ++i) {
        const xmp_instrument& instrument = mod.xxi[i];
        // A MOD sample without data still has its volume.
        int subs = std::max(instrument.nsm, instrument.sub != nullptr ? 1 : 0);
        for (int key = 0; key < XMP_MAX_KEYS; ++key) {
          int sub = instrument.map[key].ins;
          if (sub < subs) Volumes[static_cast<size_t>(i)][static_cast<size_t>(key)] = instrument.sub[sub].vol;
        }
      }
      xmp_release_module(context);
    }
    xmp_free_context(context);
  }

  // Full volume where libxmp cannot tell (an XM instrument without samples).
  int Of(int instrument, int xmNote) const {
    int key = xmNote + 11;
    if (instrument < 1 || instrument > static_cast<int>(Volumes.size()) || key < 0 || key >= XMP_MAX_KEYS)
      return 64;
    return Volumes[static_cast<size_t>(instrument - 1)][static_cast<size_t>(key)];
  }

 private:
  std::vector<std::array<int, XMP_MAX_KEYS>> Volumes;
};

int EffectLetter(openmpt_module* module, int pattern, int row, int channel) {
  const char* text = openmpt_module_format_pattern_row_channel_command(module, pattern, row, channel,
                                                                       OPENMPT_MODULE_COMMAND_EFFECT);
  int letter = text && text[0] ? text[0] : 0;
  openmpt_free_string(text);
  return letter;
}

// libopenmpt's numbers for the volume column's commands.
constexpr int kVolumeSet = 1;
constexpr int kVolumeTonePortamento = 11;
// Its notes count from a C one octave below the XM's first C.
constexpr int kOpenmptNoteOffset = 12;

struct TCell {
  int XMNote = 0;  // 1..96, else 0
  int Instrument = 0;
  int VolumeCommand = 0;
  int Volume = 0;
  int Effect = 0;  // the XM effect letter
  int Parameter = 0;
};

TCell ReadCell(openmpt_module* module, int pattern, int row, int channel) {
  auto command = [&](int which) {
    return static_cast<int>(
        openmpt_module_get_pattern_row_channel_command(module, pattern, row, channel, which));
  };
  TCell cell;
  int note = command(OPENMPT_MODULE_COMMAND_NOTE) - kOpenmptNoteOffset;
  cell.XMNote = note >= 1 && note <= 96 ? note : 0;
  cell.Instrument = command(OPENMPT_MODULE_COMMAND_INSTRUMENT);
  cell.VolumeCommand = command(OPENMPT_MODULE_COMMAND_VOLUMEEFFECT);
  cell.Volume = command(OPENMPT_MODULE_COMMAND_VOLUME);
  cell.Effect = EffectLetter(module, pattern, row, channel);
  cell.Parameter = command(OPENMPT_MODULE_COMMAND_PARAMETER);
  return cell;
}

bool IsExtended(const TCell& cell, int which) {
  return cell.Effect == 'E' && (cell.Parameter >> 4) == which;
}

int DMMNoteOf(int xmNote) {
  while (xmNote < kXMNoteOffset) xmNote += 12;
  return xmNote - kXMNoteOffset;
}

// How many ticks the row lasts: EEx repeats it x times; of several, the
// last channel's counts.
int TicksOnRow(openmpt_module* module, int pattern, int row, int speed) {
  int repeats = 0;
  for (int c = 0; c < openmpt_module_get_num_channels(module); ++c) {
    TCell cell = ReadCell(module, pattern, row, c);
    if (IsExtended(cell, 0xE)) repeats = cell.Parameter & 0x0F;
  }
  return std::max(speed, 1) * (1 + repeats);
}

struct TChannel {
  int Instrument = 0;
  int Volume = 64;
  int LastNote = 0;
};

struct TDelayedNote {
  int Tick = 0;  // within the row
  TTimedNote Note;
};

}  // namespace

TModulePlay PlayModuleWithOpenmpt(const std::vector<uint8_t>& file) {
  TModulePlay play;
  std::unique_ptr<openmpt_module, TOpenmptDeleter> owner(openmpt_module_create_from_memory2(
      file.data(), file.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  openmpt_module* module = owner.get();
  if (module == nullptr) return play;
  play.Loaded = true;
  play.DurationSeconds = openmpt_module_get_duration_seconds(module);
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  // A fade-out would add ticks after the end.
  openmpt_module_ctl_set_text(module, "play.at_end", "stop");
  const TSampleVolumes sampleVolumes(file);
  const int channels = std::min(openmpt_module_get_num_channels(module), kChannels);

  std::array<TChannel, kChannels> state{};
  std::vector<TDelayedNote> delayed;
  std::vector<float> frames(static_cast<size_t>(kSampleRate));
  TExactClock clock;
  int order = -1;
  int row = -1;
  int tickInRow = 0;
  int ticksOnRow = 0;
  for (int64_t tick = 0; tick < kMaxTicks; ++tick) {
    // One frame makes libopenmpt start the next tick; its state is then that
    // tick's.
    if (openmpt_module_read_float_mono(module, kSampleRate, 1, frames.data()) == 0) break;
    const int nowOrder = openmpt_module_get_current_order(module);
    const int nowRow = openmpt_module_get_current_row(module);
    const int speed = openmpt_module_get_current_speed(module);
    const int tempo = std::max(openmpt_module_get_current_tempo(module), 1);
    // The same row again (a loop of one row) shows only in the tick count.
    if (nowOrder != order || nowRow != row || tickInRow >= ticksOnRow) {
      order = nowOrder;
      row = nowRow;
      tickInRow = 0;
      const int pattern = openmpt_module_get_current_pattern(module);
      ticksOnRow = TicksOnRow(module, pattern, row, speed);
      ++play.Rows;
      delayed.clear();
      for (int c = 0; c < channels; ++c) {
        TCell cell = ReadCell(module, pattern, row, c);
        // FastTracker 2 ignores the note and instrument beside K00.
        if (cell.Effect == 'K' && cell.Parameter == 0) cell.XMNote = cell.Instrument = 0;
        TChannel& ch = state[static_cast<size_t>(c)];
        if (cell.Instrument != 0) ch.Instrument = cell.Instrument;
        int soundNote = cell.XMNote != 0 ? cell.XMNote : ch.LastNote;
        if (cell.Effect == 'C')
          ch.Volume = std::min(cell.Parameter, 64);
        else if (cell.VolumeCommand == kVolumeSet)
          ch.Volume = cell.Volume;
        else if (cell.Instrument != 0)
          ch.Volume = sampleVolumes.Of(cell.Instrument, soundNote);
        bool portamento =
            cell.Effect == '3' || cell.Effect == '5' || cell.VolumeCommand == kVolumeTonePortamento;
        if (cell.XMNote == 0 || portamento) continue;
        ch.LastNote = cell.XMNote;
        int delay = IsExtended(cell, 0xD) ? cell.Parameter & 0x0F : 0;
        if (delay >= speed || ch.Volume == 0 || ch.Instrument == 0) continue;
        delayed.push_back({delay, {0, DMMNoteOf(cell.XMNote), ch.Instrument}});
      }
    }
    for (TDelayedNote& d : delayed)
      if (d.Tick == tickInRow) {
        d.Note.Tick = clock.Rounded();
        play.Notes.push_back(d.Note);
      }
    clock.AddTick(tempo);
    ++tickInRow;
    // libopenmpt's tick length in frames, cut down to a whole frame.
    size_t tickFrames = static_cast<size_t>(kSampleRate * 5 / (2 * tempo));
    if (tickFrames > 1) openmpt_module_read_float_mono(module, kSampleRate, tickFrames - 1, frames.data());
  }
  play.PlayedTicks = clock.Value();
  return play;
}

TDMMPlay PlayDMMOnce(const std::vector<uint8_t>& file) {
  TDMMPlay play;
  TFileStream stream{std::vector<uint8_t>(file)};
  TDMMSong song;
  if (!ReadDMMSong(stream, song)) return play;
  play.Read = true;
  TPatternStreams patterns;
  SplitPatterns(song, patterns);
  for (size_t i = 0; i < song.Order.size() && i < song.OrderLength; ++i) {
    uint8_t entry = song.Order[i];
    if (entry == 255) break;
    if (entry >= patterns.size()) continue;
    int64_t longest = 0;
    int64_t t = 0;
    for (const TDMMNote& word : patterns[entry]) {
      if (IsEndOfTrack(word)) {
        longest = std::max(longest, t);
        t = 0;
        continue;
      }
      if (word.Note == kPauseNote) {
        t += word.Instrument * 256 + word.Delay;
        continue;
      }
      if (word.Volume != 0) play.Notes.push_back({play.Ticks + t, word.Note, word.Instrument});
      t += word.Delay == 0 ? 256 : word.Delay;
    }
    longest = std::max(longest, t);  // a track cut short by the stream's end
    play.Ticks += longest;
  }
  return play;
}

TNoteMatch MatchNotes(const std::vector<TTimedNote>& module, const std::vector<TTimedNote>& dmm) {
  auto sorted = [](std::vector<TTimedNote> notes) {
    std::sort(notes.begin(), notes.end(), [](const TTimedNote& a, const TTimedNote& b) {
      return std::tie(a.Note, a.Instrument, a.Tick) < std::tie(b.Note, b.Instrument, b.Tick);
    });
    return notes;
  };
  const std::vector<TTimedNote> a = sorted(module);
  const std::vector<TTimedNote> b = sorted(dmm);
  TNoteMatch match;
  // Per note and instrument the ticks are sorted: pairing the earliest
  // candidates within the window gives the most pairs.
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    auto keyA = std::tie(a[i].Note, a[i].Instrument);
    auto keyB = std::tie(b[j].Note, b[j].Instrument);
    if (keyA < keyB || (keyA == keyB && a[i].Tick < b[j].Tick - 1)) {
      ++i;
    } else if (keyB < keyA || b[j].Tick < a[i].Tick - 1) {
      ++j;
    } else {
      ++match.Matched;
      ++i;
      ++j;
    }
  }
  if (!a.empty()) match.Recall = static_cast<double>(match.Matched) / static_cast<double>(a.size());
  if (!b.empty()) match.Precision = static_cast<double>(match.Matched) / static_cast<double>(b.size());
  return match;
}
