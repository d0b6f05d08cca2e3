/*
 * Lists the notes a module plays and the notes a DMM song plays on one common time scale, DMM
 * ticks, and counts how many agree. The module is stepped tick by tick through libopenmpt, with
 * libxmp supplying sample volumes and data; the DMM file is walked word by word. MatchNotes
 * compares note numbers and, if asked, instruments, while MatchSounds compares pitch in cents and
 * the shape of the sample heard. ModuleSounds needs the play of the same file from
 * PlayModuleWithOpenmpt first, since it takes ticks and notes from there.
 */
#include "tests/support/played_notes.h"

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <tuple>

#include "dmm/dmm_song.h"
#include "io/stream.h"

namespace {

__extension__ typedef unsigned __int128 TWide;

// Low, so that rendering costs little; libopenmpt cuts ticks to whole frames
// at any rate, and the frames only serve to step from tick to tick.
constexpr int kSampleRate = 8000;
// Far past any real song; a module that never ends stops here.
constexpr int64_t kMaxTicks = int64_t{1} << 21;

// Play time in DMM ticks: a tick at tempo T lasts 166 / T of them. Counting
// ticks per tempo keeps the sum exact.
class TExactClock {
 public:
  // The tempo is later a divisor, so it must not be 0; the caller raises it to at least 1.
  void AddTick(int tempo) { ++TicksAtTempo[tempo]; }

  double Value() const {
    double value = 0;
    for (auto [tempo, ticks] : TicksAtTempo) value += static_cast<double>(ticks) * kDMMTickTempo / tempo;
    return value;
  }

  // The nearest whole tick, a half to the even one.
  int64_t Rounded() const {
    // The sum is kept as whole ticks plus an exact fraction, so that a half is recognised as one.
    // 25 ticks at tempo 100 are 4150 / 100 = 41.5 and give 42; 75 ticks are 124.5 and give 124.
    int64_t whole = 0;
    TWide numerator = 0;
    TWide denominator = 1;
    bool exact = true;
    for (auto [tempo, ticks] : TicksAtTempo) {
      int64_t total = ticks * kDMMTickTempo;
      whole += total / tempo;
      auto rest = static_cast<TWide>(total % tempo);
      auto t = static_cast<TWide>(tempo);
      // The least common multiple of the denominator so far and this tempo: 100 and 125 give 100 /
      // 25 * 125 = 500.
      TWide common =
          denominator / std::gcd(static_cast<uint64_t>(denominator), static_cast<uint64_t>(tempo)) * t;
      // The denominator has to stay within 64 bits, because the gcd above casts it to that size.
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
    // The fractions of several tempos can add up to more than one, so their whole part moves over
    // before the rest is rounded.
    whole += static_cast<int64_t>(numerator / denominator);
    TWide twiceRest = 2 * (numerator % denominator);
    if (twiceRest > denominator || (twiceRest == denominator && whole % 2 != 0)) ++whole;
    return whole;
  }

 private:
  std::map<int, int64_t> TicksAtTempo;
};

// Lets the unique_ptr free the module on each way out of the play function.
struct TOpenmptDeleter {
  void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};

// Sample volumes (0..64) by instrument and XM note, as libxmp reads them;
// libopenmpt's C interface has none.
class TSampleVolumes {
 public:
  // Copies the volumes out, so the libxmp context is freed before the constructor ends. A file
  // libxmp cannot load leaves the table empty, and Of then answers 64 throughout.
  explicit TSampleVolumes(const std::vector<uint8_t>& file) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, file.data(), static_cast<long>(file.size())) == 0) {
      xmp_module_info info{};
      xmp_get_module_info(context, &info);
      const xmp_module& mod = *info.mod;
      std::array<int, XMP_MAX_KEYS> unknown;
      // Keys that map to no sub-instrument keep this 64.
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
    // libxmp's keys start an octave lower and count from 0: XM note 49 is key 60.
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
  // The letter is taken before the string is freed; no text gives 0, which equals no effect
  // letter.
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
  // A C-4 that libopenmpt numbers 61 becomes XM note 49. Note-offs and other special notes fall
  // outside 1..96 and read as no note.
  int note = command(OPENMPT_MODULE_COMMAND_NOTE) - kOpenmptNoteOffset;
  cell.XMNote = note >= 1 && note <= 96 ? note : 0;
  cell.Instrument = command(OPENMPT_MODULE_COMMAND_INSTRUMENT);
  cell.VolumeCommand = command(OPENMPT_MODULE_COMMAND_VOLUMEEFFECT);
  cell.Volume = command(OPENMPT_MODULE_COMMAND_VOLUME);
  cell.Effect = EffectLetter(module, pattern, row, channel);
  cell.Parameter = command(OPENMPT_MODULE_COMMAND_PARAMETER);
  return cell;
}

// The high half of an E effect's parameter picks the command, the low half is its value: ED3 is
// command 0xD with 3.
bool IsExtended(const TCell& cell, int which) {
  return cell.Effect == 'E' && (cell.Parameter >> 4) == which;
}

int DMMNoteOf(int xmNote) {
  while (xmNote < kXMNoteOffset) xmNote += 12;
  // Notes too low for DMM were raised by whole octaves above, so they keep their pitch class: with
  // the offset 25, note 20 becomes 32 and then 7.
  return xmNote - kXMNoteOffset;
}

// How many ticks the row lasts: EEx repeats it x times; of several, the
// last channel's counts.
int TicksOnRow(openmpt_module* module, int pattern, int row, int speed) {
  // At speed 6 an EE2 gives 6 * (1 + 2) = 18 ticks. The loop runs to the last channel without a
  // break, so a later EE0 cancels an earlier repeat.
  int repeats = 0;
  for (int c = 0; c < openmpt_module_get_num_channels(module); ++c) {
    TCell cell = ReadCell(module, pattern, row, c);
    if (IsExtended(cell, 0xE)) repeats = cell.Parameter & 0x0F;
  }
  return std::max(speed, 1) * (1 + repeats);
}

// What a channel carries from row to row, for cells that leave out the instrument, volume or note.
struct TChannel {
  int Instrument = 0;
  int Volume = 64;
  int LastNote = 0;
};

// A note of the current row waiting for its tick; the tick inside Note is filled in only when it
// sounds.
struct TDelayedNote {
  int Tick = 0;  // within the row
  TTimedNote Note;
  int XMNote = 0;
};

}  // namespace

// Each pass of the main loop is one module tick: render a frame, read the position, gather the
// cells if a row began, emit the notes due, then advance the clock. Notes and XMNotes grow
// together, so equal indexes mean the same note. channelLimit narrows whose notes are gathered,
// but row lengths still depend on the module's full set of channels.
TModulePlay PlayModuleWithOpenmpt(const std::vector<uint8_t>& file, int channelLimit) {
  TModulePlay play;
  std::unique_ptr<openmpt_module, TOpenmptDeleter> owner(openmpt_module_create_from_memory2(
      file.data(), file.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  openmpt_module* module = owner.get();
  if (module == nullptr) return play;
  play.Loaded = true;
  play.DurationSeconds = openmpt_module_get_duration_seconds(module);
  play.Channels = openmpt_module_get_num_channels(module);
  // Length 1 turns interpolation off; the rendered sound is thrown away, so its quality does not
  // matter.
  openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  // A fade-out would add ticks after the end.
  openmpt_module_ctl_set_text(module, "play.at_end", "stop");
  const TSampleVolumes sampleVolumes(file);
  const int channels = std::min(openmpt_module_get_num_channels(module), channelLimit);

  // A negative limit would otherwise turn into a huge size.
  std::vector<TChannel> state(static_cast<size_t>(std::max(channels, 0)));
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
      // Notes still waiting when their row is left do not sound.
      delayed.clear();
      for (int c = 0; c < channels; ++c) {
        TCell cell = ReadCell(module, pattern, row, c);
        // FastTracker 2 ignores the note and instrument beside K00.
        if (cell.Effect == 'K' && cell.Parameter == 0) cell.XMNote = cell.Instrument = 0;
        TChannel& ch = state[static_cast<size_t>(c)];
        if (cell.Instrument != 0) ch.Instrument = cell.Instrument;
        // An instrument without a note takes the sample volume that belongs to the channel's last
        // note.
        int soundNote = cell.XMNote != 0 ? cell.XMNote : ch.LastNote;
        // The effect column wins over the volume column, and both win over the sample's own
        // volume. C50 is 80 in decimal and is held at 64.
        if (cell.Effect == 'C')
          ch.Volume = std::min(cell.Parameter, 64);
        else if (cell.VolumeCommand == kVolumeSet)
          ch.Volume = cell.Volume;
        else if (cell.Instrument != 0)
          ch.Volume = sampleVolumes.Of(cell.Instrument, soundNote);
        bool portamento =
            cell.Effect == '3' || cell.Effect == '5' || cell.VolumeCommand == kVolumeTonePortamento;
        // A slide towards a note starts no new one, yet the instrument and volume of its cell have
        // already been taken over above.
        if (cell.XMNote == 0 || portamento) continue;
        ch.LastNote = cell.XMNote;
        int delay = IsExtended(cell, 0xD) ? cell.Parameter & 0x0F : 0;
        // A delay that reaches the speed never sounds, such as ED6 at speed 6. LastNote is set
        // before this test, so a skipped note still counts for later volume lookups.
        if (delay >= speed || ch.Volume == 0 || ch.Instrument == 0) continue;
        delayed.push_back({delay, {0, DMMNoteOf(cell.XMNote), ch.Instrument}, cell.XMNote});
      }
    }
    for (TDelayedNote& d : delayed)
      if (d.Tick == tickInRow) {
        // Read before this tick is added, so the note gets the tick's start. At tempo 125 and
        // speed 6 the second row starts at 6 * 166 / 125 = 7.97, tick 8.
        d.Note.Tick = clock.Rounded();
        play.Notes.push_back(d.Note);
        play.XMNotes.push_back(d.XMNote);
      }
    clock.AddTick(tempo);
    ++tickInRow;
    // libopenmpt's tick length in frames, cut down to a whole frame.
    size_t tickFrames = static_cast<size_t>(kSampleRate * 5 / (2 * tempo));
    // One frame of the tick was rendered at the loop's top, so the rest is one less: at tempo 125
    // a tick has 160 frames and 159 remain.
    if (tickFrames > 1) openmpt_module_read_float_mono(module, kSampleRate, tickFrames - 1, frames.data());
  }
  play.PlayedTicks = clock.Value();
  return play;
}

// Goes through the order once. The tracks of a pattern sound together, so the time starts again at
// 0 after each end word, and the longest track sets how far the song moves on. A file that cannot
// be read returns with Read unset.
TDMMPlay PlayDMMOnce(const std::vector<uint8_t>& file) {
  TDMMPlay play;
  TFileStream stream{std::vector<uint8_t>(file)};
  TDMMSong song;
  if (!ReadDMMSong(stream, song)) return play;
  play.Read = true;
  TPatternStreams patterns;
  SplitPatterns(song, patterns);
  // The shorter of the stored order and its stated length bounds the walk.
  for (size_t i = 0; i < song.Order.size() && i < song.OrderLength; ++i) {
    uint8_t entry = song.Order[i];
    if (entry == 255) break;
    // An entry without a pattern takes no time.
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
        // A pause holds its ticks as high and low byte: 300 is Instrument 1 and Delay 44.
        t += word.Instrument * 256 + word.Delay;
        continue;
      }
      // A word of volume 0, such as a note-off, adds no note but its delay still counts.
      if (word.Volume != 0) play.Notes.push_back({play.Ticks + t, word.Note, word.Instrument});
      t += word.Delay == 0 ? 256 : word.Delay;
    }
    longest = std::max(longest, t);  // a track cut short by the stream's end
    play.Ticks += longest;
  }
  return play;
}

// Sorts copies of both lists and walks them side by side, pairing each note at most once. With 4
// module notes, 5 DMM notes and 3 pairs, Recall is 0.75 and Precision 0.6. An empty list leaves
// its ratio at the default.
TNoteMatch MatchNotes(const std::vector<TTimedNote>& module, const std::vector<TTimedNote>& dmm,
                      bool byInstrument) {
  auto sorted = [byInstrument](std::vector<TTimedNote> notes) {
    // With the instruments set to 0, the sort and the keys below compare by note alone.
    if (!byInstrument)
      for (TTimedNote& note : notes) note.Instrument = 0;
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
    // Ticks may differ by one: 10 and 11 pair, while 10 against 12 drops the module note, as later
    // DMM notes of this key are no earlier.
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

namespace {

constexpr int kShapePoints = 512;
// A sample at this rate adds 0 cents to its note. It also stands in for a rate that is 0 or could
// not be read.
constexpr double kReferenceRate = 8363;

// Values resampled to a fixed number of points, mean removed, unit length:
// the dot product of two is their correlation.
std::vector<double> Shape(const std::vector<double>& values) {
  // Points are picked, not averaged: 1024 values give every second one, 256 give each twice. Empty
  // or constant input stays all zeros, and its product with any shape is 0. Removing the mean and
  // length makes offset and loudness irrelevant.
  std::vector<double> shape(kShapePoints, 0);
  if (values.empty()) return shape;
  for (int i = 0; i < kShapePoints; ++i)
    shape[static_cast<size_t>(i)] = values[values.size() * static_cast<size_t>(i) / kShapePoints];
  double mean = std::accumulate(shape.begin(), shape.end(), 0.0) / kShapePoints;
  double norm = 0;
  for (double& v : shape) {
    v -= mean;
    norm += v * v;
  }
  if (norm > 0)
    for (double& v : shape) v /= std::sqrt(norm);
  return shape;
}

// A sample's values up to its loop end when it loops, else all.
std::vector<double> Heard(std::vector<double> values, bool loop, size_t loopEnd) {
  // A loop end of 0 or past the data leaves the values whole.
  if (loop && loopEnd > 0 && loopEnd < values.size()) values.resize(loopEnd);
  return values;
}

}  // namespace

// Takes time and notes from play and finds through libxmp which sample each one uses, leaving out
// notes that map to no sample data.
TSoundPlay ModuleSounds(const std::vector<uint8_t>& file, const TModulePlay& play) {
  TSoundPlay sounds;
  xmp_context context = xmp_create_context();
  if (xmp_load_module_from_memory(context, file.data(), static_cast<long>(file.size())) == 0) {
    xmp_module_info info{};
    xmp_get_module_info(context, &info);
    const xmp_module& mod = *info.mod;
    std::map<int, int> shapeOfSample;
    for (size_t i = 0; i < play.Notes.size() && i < play.XMNotes.size(); ++i) {
      const int instrument = play.Notes[i].Instrument - 1;
      const int key = play.XMNotes[i] + 11;
      if (instrument < 0 || instrument >= mod.ins || key < 0 || key >= XMP_MAX_KEYS) continue;
      const xmp_instrument& ins = mod.xxi[instrument];
      const int sub = ins.map[key].ins;
      if (sub >= ins.nsm || ins.sub == nullptr) continue;
      const xmp_subinstrument& s = ins.sub[sub];
      // A sample without data sounds silent: no note to hear.
      if (s.sid < 0 || s.sid >= mod.smp || mod.xxs[s.sid].len <= 0 || mod.xxs[s.sid].data == nullptr)
        continue;
      // The index is the size before the push below, so the two must stay together; later notes of
      // the same sample reuse its shape.
      auto [found, added] = shapeOfSample.try_emplace(s.sid, static_cast<int>(sounds.Shapes.size()));
      if (added) {
        const xmp_sample& sample = mod.xxs[s.sid];
        std::vector<double> values;
        const bool wide = (sample.flg & XMP_SAMPLE_16BIT) != 0;
        for (int f = 0; sample.data != nullptr && f < sample.len; ++f)
          values.push_back(wide ? reinterpret_cast<const int16_t*>(sample.data)[f] / 256.0
                                : reinterpret_cast<const int8_t*>(sample.data)[f]);
        sounds.Shapes.push_back(Shape(Heard(values, (sample.flg & XMP_SAMPLE_LOOP) != 0,
                                            static_cast<size_t>(std::max(sample.lpe, 0)))));
      }
      // Fine tuning counts in 1/128 of a semitone. XM note 49 without transposition is 4800 cents,
      // and a fin of 64 adds 50.
      const double cents = 100.0 * (play.XMNotes[i] - 1 + ins.map[key].xpo + s.xpo) + 100.0 * s.fin / 128.0;
      sounds.Notes.push_back({play.Notes[i].Tick, cents, found->second});
    }
    xmp_release_module(context);
  }
  xmp_free_context(context);
  return sounds;
}

// Reads each instrument's file from folder by its name. Shapes, rates and audible get one entry
// per instrument even when its file is absent, because notes index them by instrument number less
// one.
TSoundPlay DMMSounds(const std::vector<uint8_t>& file, const std::string& folder) {
  TSoundPlay sounds;
  TFileStream stream{std::vector<uint8_t>(file)};
  TDMMSong song;
  if (!ReadDMMSong(stream, song)) return sounds;
  std::vector<double> rates;
  std::vector<bool> audible(song.Instruments.size(), false);
  for (const TDMMInstrument& instrument : song.Instruments) {
    std::vector<uint8_t> dmi;
    if (FILE* f = std::fopen((folder + "/" + instrument.Name()).c_str(), "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) dmi.push_back(static_cast<uint8_t>(c));
      std::fclose(f);
    }
    std::vector<double> values;
    double rate = kReferenceRate;
    if (dmi.size() >= 8) {
      // The length in the header is cut to the bytes that follow the 8-byte header.
      const size_t length = std::min<size_t>(dmi.size() - 8, static_cast<size_t>(dmi[0] | dmi[1] << 8));
      const int r = dmi[2] | dmi[3] << 8;
      if (r != 0) rate = r;
      // The two words add up to the loop's end; a second word of 0 means no loop.
      const size_t loopEnd = static_cast<size_t>((dmi[4] | dmi[5] << 8) + (dmi[6] | dmi[7] << 8));
      for (size_t f = 0; f < length; ++f) values.push_back(static_cast<int8_t>(dmi[8 + f]));
      values = Heard(values, (dmi[6] | dmi[7] << 8) != 0, loopEnd);
      // The rate is pushed only after this, so rates.size() is still this instrument's index.
      audible[rates.size()] = length > 0;
    }
    sounds.Shapes.push_back(Shape(values));
    rates.push_back(rate);
  }
  for (const TTimedNote& note : PlayDMMOnce(file).Notes) {
    if (note.Instrument < 1 || note.Instrument > static_cast<int>(rates.size()) ||
        !audible[static_cast<size_t>(note.Instrument - 1)])
      continue;
    // The 24 puts both sides on one scale: DMM note 24 at the reference rate is 4800 cents, like
    // XM note 49. Twice the rate adds 1200.
    const double cents = 100.0 * (note.Note + 24) +
                         1200.0 * std::log2(rates[static_cast<size_t>(note.Instrument - 1)] / kReferenceRate);
    sounds.Notes.push_back({note.Tick, cents, note.Instrument - 1});
  }
  return sounds;
}

// Pairs each module note, in order of time, with the first unused DMM note that is at most one
// tick and 15 cents away and has a similar shape. Recall and Precision are formed as in
// MatchNotes.
TNoteMatch MatchSounds(const TSoundPlay& module, const TSoundPlay& dmm) {
  auto byTick = [](std::vector<TSoundNote> notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const TSoundNote& a, const TSoundNote& b) { return a.Tick < b.Tick; });
    return notes;
  };
  const std::vector<TSoundNote> a = byTick(module.Notes);
  const std::vector<TSoundNote> b = byTick(dmm.Notes);
  // Remembers the verdict for each pair of shapes, so the 512-point product is computed once per
  // pair.
  std::map<std::pair<int, int>, bool> alike;
  auto sameSound = [&](int m, int d) {
    auto [found, added] = alike.try_emplace({m, d}, false);
    if (added) {
      const std::vector<double>& x = module.Shapes[static_cast<size_t>(m)];
      const std::vector<double>& y = dmm.Shapes[static_cast<size_t>(d)];
      // Both shapes have unit length, so the product is 1 for equal forms and 0.9 demands a close
      // likeness.
      found->second = std::inner_product(x.begin(), x.end(), y.begin(), 0.0) >= 0.9;
    }
    return found->second;
  };
  std::vector<bool> used(b.size(), false);
  TNoteMatch match;
  size_t first = 0;
  for (const TSoundNote& note : a) {
    while (first < b.size() && b[first].Tick < note.Tick - 1) ++first;
    // first only moves forward, which holds because both lists are sorted by tick; the scan itself
    // covers the ticks from one before to one after.
    for (size_t j = first; j < b.size() && b[j].Tick <= note.Tick + 1; ++j) {
      if (used[j] || std::abs(b[j].Cents - note.Cents) > 15 || !sameSound(note.Sound, b[j].Sound)) continue;
      // A DMM note answers for one module note only, so doubled notes need as many partners.
      used[j] = true;
      ++match.Matched;
      break;
    }
  }
  if (!a.empty()) match.Recall = static_cast<double>(match.Matched) / static_cast<double>(a.size());
  if (!b.empty()) match.Precision = static_cast<double>(match.Matched) / static_cast<double>(b.size());
  return match;
}
