/*
 * Loads a module file through libopenmpt or libxmp and translates what the player holds into one
 * TPlayerView, with cells renumbered in XM terms so that both players' views can be compared.
 * Other functions play the file through libopenmpt and measure the sound: energy per side, voices
 * per tick, or the ticks on which a sample starts. Each call opens its own player and closes it on
 * return, so calls share no player state. A file that does not load gives the default result:
 * Loaded false, levels of -1 or an empty list.
 */
#include "tests/support/players.h"

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/text.h"
#include "tests/support/scratch.h"

namespace {

// Player notes count from a C one octave below the XM's first C.
constexpr int kNoteOffset = 12;
// The XM value after the 96 notes; both players' own key-off codes are mapped to it.
constexpr int kXmKeyOff = 97;

// Takes over a string that libopenmpt allocated: it is copied first and then freed, so the caller
// must not use the pointer again. Null gives an empty string.
std::string TakeString(const char* text) {
  std::string result = text ? text : "";
  openmpt_free_string(text);
  return result;
}

struct TOpenmptDeleter {
  void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};
using TOpenmptModule = std::unique_ptr<openmpt_module, TOpenmptDeleter>;

// The null arguments leave out logging, error callbacks and settings, so a failed load shows only
// as a null pointer, which callers test before use.
TOpenmptModule OpenWithOpenmpt(const std::vector<uint8_t>& file) {
  return TOpenmptModule(openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, nullptr));
}

// Reads the letter as a digit that goes on past 9: 'A' gives 10, 'F' 15 and 'R' 27. Any other
// character, or no text, gives 0, the same as effect 0.
int EffectFromLetter(const std::string& letter) {
  if (letter.empty()) return 0;
  char c = letter[0];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 0;
}

// libopenmpt's internal volume commands, numbered as in its sources: 1 set
// volume (0..64), 2 set panning (0..64), then the slides, vibrato and tone
// portamento that XM's volume column holds, each with a 4-bit value.
int OpenmptVolumeByte(int command, int value) {
  // Indexed by command - 3, so the order of the entries matters: command 3 with value 5 takes 0x70
  // and gives 0x75.
  constexpr int kNibbleCommands[] = {0x70, 0x60, 0x90, 0x80, 0xA0, 0xB0, 0xD0, 0xE0, 0xF0};  // 3..11
  if (command == 0) return 0;
  if (command == 1) return 0x10 + value;
  // Scales 0..64 down to 16 steps: 32 gives 0xC8. 64 would give 0xD0, which belongs to another
  // command, hence the cap at 0xCF.
  if (command == 2) return std::min(0xC0 + value / 4, 0xCF);
  if (command >= 3 && command <= 11) return kNibbleCommands[command - 3] + (value & 0x0F);
  // Not 0, which would look like an empty volume column.
  return -1;
}

TPlayerCell OpenmptCell(openmpt_module* module, int pattern, int row, int channel) {
  auto command = [&](int which) {
    return static_cast<int>(
        openmpt_module_get_pattern_row_channel_command(module, pattern, row, channel, which));
  };
  TPlayerCell cell;
  int note = command(OPENMPT_MODULE_COMMAND_NOTE);
  // 0 stays "no note" and must not be shifted; note 61 becomes 49.
  cell.Note = note == 0 ? 0 : note == 255 ? kXmKeyOff : note - kNoteOffset;
  cell.Instrument = command(OPENMPT_MODULE_COMMAND_INSTRUMENT);
  cell.Volume =
      OpenmptVolumeByte(command(OPENMPT_MODULE_COMMAND_VOLUMEEFFECT), command(OPENMPT_MODULE_COMMAND_VOLUME));
  // The internal effect numbers differ from XM's; the letter shown is XM's.
  cell.Effect = EffectFromLetter(TakeString(openmpt_module_format_pattern_row_channel_command(
      module, pattern, row, channel, OPENMPT_MODULE_COMMAND_EFFECT)));
  cell.Parameter = command(OPENMPT_MODULE_COMMAND_PARAMETER);
  return cell;
}

// Owns a libxmp context. The module is released before the context that holds it is freed, and
// only when Loaded was set after a successful load.
struct TXmpContext {
  xmp_context Context = xmp_create_context();
  bool Loaded = false;
  ~TXmpContext() {
    if (Loaded) xmp_release_module(Context);
    xmp_free_context(Context);
  }
};

// Builds the same XM-style cell from a libxmp event. In the volume, 65 becomes 0x50 (set volume
// 64), and a panning of 128 becomes 0xC8. A volume wins over the second effect; a second effect
// other than panning gives -1.
TPlayerCell XmpCell(const xmp_event& event) {
  TPlayerCell cell;
  cell.Note = event.note == 0 ? 0 : event.note == XMP_KEY_OFF ? kXmKeyOff : event.note - kNoteOffset;
  cell.Instrument = event.ins;
  // libxmp keeps "set volume" as 1 + volume and moves the other volume
  // commands into the second effect; 8 is its "set panning" (0..255).
  if (event.vol != 0)
    cell.Volume = 0x10 + event.vol - 1;
  else if (event.f2t == 8)
    cell.Volume = 0xC0 + event.f2p / 16;
  else if (event.f2t != 0)
    cell.Volume = -1;
  cell.Effect = event.fxt;
  cell.Parameter = event.fxp;
  return cell;
}

TPlayerSample XmpSample(const xmp_sample& sample) {
  TPlayerSample result;
  result.Name = sample.name;
  result.Length = sample.len;
  result.LoopStart = sample.lps;
  result.LoopEnd = sample.lpe;
  result.Loop = (sample.flg & XMP_SAMPLE_LOOP) != 0;
  result.PingPong = (sample.flg & XMP_SAMPLE_LOOP_BIDIR) != 0;
  result.Bits16 = (sample.flg & XMP_SAMPLE_16BIT) != 0;
  // Without data Values stays empty, while Length still holds the player's number.
  if (sample.data && sample.len > 0) {
    result.Values.reserve(static_cast<size_t>(sample.len));
    // Counts frames, not bytes: 16-bit data is read as int16_t. Values keep the range of their
    // width, -128..127 or -32768..32767, without scaling.
    for (int i = 0; i < sample.len; ++i)
      result.Values.push_back(result.Bits16 ? reinterpret_cast<const int16_t*>(sample.data)[i]
                                            : reinterpret_cast<const int8_t*>(sample.data)[i]);
  }
  return result;
}

}  // namespace

TPlayerCell TPlayerView::Cell(int pattern, int row, int channel) const {
  if (pattern < 0 || pattern >= static_cast<int>(PatternList.size()) || channel < 0 || channel >= Channels)
    return {};
  const TPlayerPattern& p = PatternList[static_cast<size_t>(pattern)];
  // Cells lie row after row: with 8 channels, row 2, channel 3 is cell 19. The channel was checked
  // above because one too high would land in the next row.
  size_t index = static_cast<size_t>(row) * static_cast<size_t>(Channels) + static_cast<size_t>(channel);
  // A negative row has wrapped in the unsigned index, so the row is tested on its own before the
  // index is used.
  return row >= 0 && index < p.Cells.size() ? p.Cells[index] : TPlayerCell{};
}

// -1 tells a pattern that does not exist from one with no rows.
int TPlayerView::Rows(int pattern) const {
  if (pattern < 0 || pattern >= static_cast<int>(PatternList.size())) return -1;
  return PatternList[static_cast<size_t>(pattern)].Rows;
}

TPlayerView LoadWithOpenmpt(const std::vector<uint8_t>& file) {
  TPlayerView view;
  TOpenmptModule module = OpenWithOpenmpt(file);
  if (!module) return view;
  openmpt_module* m = module.get();
  view.Loaded = true;
  view.Title = TakeString(openmpt_module_get_metadata(m, "title"));
  view.Comment = TakeString(openmpt_module_get_metadata(m, "message_raw"));
  view.Patterns = openmpt_module_get_num_patterns(m);
  view.Orders = openmpt_module_get_num_orders(m);
  view.Channels = openmpt_module_get_num_channels(m);
  view.Instruments = openmpt_module_get_num_instruments(m);
  view.Samples = openmpt_module_get_num_samples(m);
  // Read before anything is rendered, so speed and tempo are those at the start of the song.
  view.Speed = openmpt_module_get_current_speed(m);
  view.Tempo = openmpt_module_get_current_tempo(m);
  view.DurationSeconds = openmpt_module_get_duration_seconds(m);
  for (int o = 0; o < view.Orders; ++o) view.OrderList.push_back(openmpt_module_get_order_pattern(m, o));
  for (int p = 0; p < view.Patterns; ++p) {
    TPlayerPattern pattern;
    pattern.Rows = openmpt_module_get_pattern_num_rows(m, p);
    // Rows outside, channels inside: Cell() relies on this order.
    for (int r = 0; r < pattern.Rows; ++r)
      for (int c = 0; c < view.Channels; ++c) pattern.Cells.push_back(OpenmptCell(m, p, r, c));
    view.PatternList.push_back(std::move(pattern));
  }
  for (int i = 0; i < view.Instruments; ++i)
    view.InstrumentNames.push_back(TakeString(openmpt_module_get_instrument_name(m, i)));
  for (int s = 0; s < view.Samples; ++s)
    view.SampleNames.push_back(TakeString(openmpt_module_get_sample_name(m, s)));
  return view;
}

TPlayerView LoadWithXmp(const std::vector<uint8_t>& file) {
  TPlayerView view;
  TXmpContext xmp;
  if (xmp_load_module_from_memory(xmp.Context, file.data(), static_cast<long>(file.size())) != 0) return view;
  // Set right after the load succeeds, so that the destructor releases the module; the return
  // above frees the context alone.
  xmp.Loaded = true;
  xmp_module_info info{};
  xmp_get_module_info(xmp.Context, &info);
  // Refers to memory of the context, so everything the view keeps is copied before xmp goes out of
  // scope.
  const xmp_module& m = *info.mod;
  view.Loaded = true;
  view.Title = m.name;
  view.Patterns = m.pat;
  view.Orders = m.len;
  view.Channels = m.chn;
  view.Instruments = m.ins;
  view.Samples = m.smp;
  view.Speed = m.spd;
  view.Tempo = m.bpm;
  view.Restart = m.rst;
  // The first sequence's duration is in milliseconds; without a sequence the view keeps 0.
  if (info.num_sequences > 0) view.DurationSeconds = info.seq_data[0].duration / 1000.0;
  for (int o = 0; o < m.len; ++o) view.OrderList.push_back(m.xxo[o]);
  for (int p = 0; p < m.pat; ++p) {
    TPlayerPattern pattern;
    pattern.Rows = m.xxp[p]->rows;
    // libxmp stores a pattern as a list of track numbers, one for each channel, so the cell is
    // reached through index[c] and then the row's event.
    for (int r = 0; r < pattern.Rows; ++r)
      for (int c = 0; c < m.chn; ++c) pattern.Cells.push_back(XmpCell(m.xxt[m.xxp[p]->index[c]]->event[r]));
    view.PatternList.push_back(std::move(pattern));
  }
  for (int i = 0; i < m.ins; ++i) {
    view.InstrumentNames.emplace_back(m.xxi[i].name);
    std::vector<int> samples;
    // sid is the sample's number in the module's list, so it also indexes SampleList.
    for (int s = 0; s < m.xxi[i].nsm; ++s) samples.push_back(m.xxi[i].sub[s].sid);
    view.InstrumentSamples.push_back(std::move(samples));
  }
  for (int s = 0; s < m.smp; ++s) {
    view.SampleNames.emplace_back(m.xxs[s].name);
    view.SampleList.push_back(XmpSample(m.xxs[s]));
  }
  return view;
}

TRenderedLevels RenderWithOpenmpt(const std::vector<uint8_t>& file, double seconds) {
  TRenderedLevels levels;
  TOpenmptModule module = OpenWithOpenmpt(file);
  if (!module) return levels;
  constexpr int32_t kRate = 44100;
  constexpr size_t kBlock = 1024;
  std::vector<int16_t> left(kBlock), right(kBlock);
  size_t frames = static_cast<size_t>(seconds * kRate);
  // Zeroed only once the module is open: silence then gives 0, and -1 remains the sign of failure.
  levels.Left = levels.Right = 0;
  while (frames > 0) {
    size_t n =
        openmpt_module_read_stereo(module.get(), kRate, std::min(kBlock, frames), left.data(), right.data());
    // The song ended before the time asked for; the sums cover what was played.
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      // Sums squares in double, as a 32-bit integer would overflow after a few loud frames.
      levels.Left += static_cast<double>(left[i]) * left[i];
      levels.Right += static_cast<double>(right[i]) * right[i];
    }
    frames -= n;
  }
  return levels;
}

std::vector<int> VoicesWithOpenmpt(const std::vector<uint8_t>& file, int ticks) {
  std::vector<int> voices;
  TOpenmptModule module = OpenWithOpenmpt(file);
  if (!module) return voices;
  constexpr int32_t kRate = 44100;
  // About 664.16 frames, not a whole number.
  constexpr double kFramesPerTick = kRate * 2.5 / 166;
  std::vector<int16_t> left(1024), right(1024);
  int64_t read = 0;
  for (int t = 0; t < ticks; ++t) {
    // Computed from the start for each tick, so that rounding does not add up: tick 0 is probed at
    // frame 332, tick 1 at 996.
    const int64_t middle = static_cast<int64_t>((t + 0.5) * kFramesPerTick);
    while (read < middle) {
      const size_t n = openmpt_module_read_stereo(
          module.get(), kRate, std::min<size_t>(left.size(), static_cast<size_t>(middle - read)), left.data(),
          right.data());
      // At the end of the song the list stays shorter than ticks.
      if (n == 0) return voices;
      read += static_cast<int64_t>(n);
    }
    voices.push_back(openmpt_module_get_current_playing_channels(module.get()));
  }
  return voices;
}

std::vector<int64_t> SampleStartTicksWithOpenmpt(const std::vector<uint8_t>& file, int ticks) {
  std::vector<int64_t> starts;
  TOpenmptModule module = OpenWithOpenmpt(file);
  if (!module) return starts;
  // Each frame as the sample holds it.
  openmpt_module_set_render_param(module.get(), OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  // Ramping would soften the first frames of a start, the very ones looked for below.
  openmpt_module_set_render_param(module.get(), OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  constexpr int32_t kRate = 33200;
  // 33200 x 2.5 / 166 is exactly 500, so each read covers one tick with no remainder.
  constexpr size_t kTickFrames = 500;
  // A start's loud frames last 4 x 33200 / 8363 frames of output.
  constexpr size_t kOpening = 24;
  // The loud frames take about 15.9 output frames at a sample rate of 8363 Hz, so they fit in the
  // opening of 24 and leave the rest of the tick quiet.
  std::vector<float> tick(kTickFrames);
  for (int t = 0; t < ticks; ++t) {
    if (openmpt_module_read_float_mono(module.get(), kRate, kTickFrames, tick.data()) != kTickFrames) break;
    // Peaks of the two parts of the tick. With loud frames of 127 over a rest of 8, a start passes
    // as 127 > 32; a tick in the middle of the sample has about equal peaks and does not.
    float opening = 0, rest = 0;
    for (size_t i = 0; i < kTickFrames; ++i) {
      float& top = i < kOpening ? opening : rest;
      top = std::max(top, std::abs(tick[i]));
    }
    if (opening > 0 && opening > 4 * rest) starts.push_back(t);
  }
  return starts;
}

std::vector<TCorpusModule> CorpusModulesBothPlayersLoad() {
  std::vector<TCorpusModule> modules;
  for (const char* folder : {"good", "bad"})
    for (const std::string& path : CorpusFiles(folder)) {
      // Lower case, so that a name ending in ".XM" counts too.
      const std::string ext = LowerCaseAscii(ExtensionOf(path));
      if (ext != "xm" && ext != "mod") continue;
      std::vector<uint8_t> bytes = ReadFileBytes(path);
      // libxmp is tried only when libopenmpt has loaded the file; both views are dropped and just
      // the bytes kept.
      if (LoadWithOpenmpt(bytes).Loaded && LoadWithXmp(bytes).Loaded) modules.push_back({path, bytes});
    }
  return modules;
}

// Works as the function above, with the folders in this order and the files sorted within each.
std::vector<TCorpusModule> ScreamCorpusModulesBothPlayersLoad() {
  std::vector<TCorpusModule> modules;
  for (const char* folder : {"s3m-it/good", "s3m-it/bad"})
    for (const std::string& path : CorpusFiles(folder)) {
      const std::string ext = LowerCaseAscii(ExtensionOf(path));
      if (ext != "s3m" && ext != "it") continue;
      std::vector<uint8_t> bytes = ReadFileBytes(path);
      if (LoadWithOpenmpt(bytes).Loaded && LoadWithXmp(bytes).Loaded) modules.push_back({path, bytes});
    }
  return modules;
}
