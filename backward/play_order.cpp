#include "backward/play_order.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "module/cell_codes.h"
#include "module/module.h"

namespace {

constexpr int64_t kDMMTempo = 166;
// Beyond this base a fraction is kept to the nearest 1/Base: only a module
// that cycles through many tempos gets there, and the error stays far below
// a tick.
constexpr int64_t kMaxBase = int64_t{1} << 30;
constexpr int32_t kMaxPatternRows = 1024;
constexpr int32_t kEmptyPatternRows = 64;
constexpr int32_t kMinXMTempo = 32;
constexpr int32_t kEffectPositionJump = 11;
constexpr int32_t kNoRow = -1;
constexpr uint8_t kEndOfSongEntry = 255;
// The effects a row's play depends on, as bits.
constexpr uint32_t kRowFlowEffects =
    1u << kEffectPositionJump | 1u << kEffectPatternBreak | 1u << kEffectExtended | 1u << kEffectSpeedTempo;

// The entries of the order that a player looks at.
std::vector<int32_t> PlayedOrder(const TXMModule& module) {
  std::vector<int32_t> order;
  int32_t length = std::clamp<int32_t>(module.SongLength, 0, module.FromMod ? 128 : 256);
  if (length == 0) {
    if (!module.FromMod) return {0};
    // ProTracker plays the whole table up to its last non-zero entry.
    length = 128;
    while (length > 1 && module.Orders[static_cast<size_t>(length - 1)] == 0) --length;
  }
  for (int32_t i = 0; i < length; ++i) {
    // Scream Tracker 3 and Impulse Tracker end the song at an entry of 255.
    if (module.Scream != TScreamFamily::None && module.Orders[static_cast<size_t>(i)] == kEndOfSongEntry)
      break;
    order.push_back(module.Orders[static_cast<size_t>(i)]);
  }
  if (order.empty()) order.push_back(0);
  return order;
}

int32_t DecimalRow(int32_t parameter) {
  return (parameter >> 4) * 10 + (parameter & 0x0F);
}

constexpr int32_t kModRows = 64;
constexpr int32_t kModOrderEntries = 128;
// ProTracker's three octaves (periods 856..113).
constexpr int32_t kLowestAmigaNote = 37;
constexpr int32_t kHighestAmigaNote = 72;
constexpr int32_t kLongestAmigaSample = 65535;
// A MOD that plays this long with tempo commands was most likely meant for
// timing by the vertical blank, where every Fxx sets the speed.
constexpr int64_t kVBlankSuspectTicks = 480 * kDMMTempo * 2 / 5;

// How the player reads the effects of a MOD; XM modules use none of these.
struct TPlayRules {
  bool TempoOnSecondTick = false;  // ProTracker takes a new tempo after tick 0
  bool VBlank = false;             // every Fxx sets the speed
  bool BreakToRowZero = false;     // NoiseTracker ignores Dxx's row
};

bool HasTag(const TXMModule& module, const char* tag) {
  return module.ModTag == tag;
}

// MOD patterns played: those the order table reaches.
int32_t ModPatternsInOrder(const TXMModule& module) {
  int32_t highest = -1;
  for (int32_t i = 0; i < kModOrderEntries; ++i)
    if (module.Orders[static_cast<size_t>(i)] < kModOrderEntries)
      highest = std::max<int32_t>(highest, module.Orders[static_cast<size_t>(i)]);
  return highest + 1;
}

struct TModScan {
  bool OnlyAmigaNotes = true;
  bool NoiseTrackerEffects = true;
  bool TempoCommands = false;
  bool SpeedAndTempoOnOneRow = false;
};

TModScan ScanModPatterns(const TPlayedPatterns& patterns, int32_t count) {
  TModScan scan;
  std::vector<TPatternNote> cells;
  for (int32_t p = 0; p < count; ++p) {
    int32_t breaks = 0;
    const int32_t channels = patterns.Channels(p);
    cells.resize(static_cast<size_t>(channels));
    for (int32_t r = 0; r < patterns.Rows(p); ++r) {
      bool speed = false;
      bool tempo = false;
      patterns.ReadRow(p, r, channels, cells.data());
      for (const TPatternNote& cell : cells) {
        const int32_t parameter = cell.EffectParameter;
        if (cell.Note != 0 && (cell.Note < kLowestAmigaNote || cell.Note > kHighestAmigaNote))
          scan.OnlyAmigaNotes = scan.NoiseTrackerEffects = false;
        if ((cell.Effect >= 7 && cell.Effect <= 9) || (cell.Effect == kEffectExtended && parameter > 1) ||
            (cell.Effect == kEffectSpeedTempo && parameter > 0x1F) ||
            (cell.Effect == kEffectPatternBreak && ++breaks > 1))
          scan.NoiseTrackerEffects = false;
        if (cell.Effect == kEffectSpeedTempo && parameter >= 32) {
          tempo = true;
          if (parameter < 100) scan.TempoCommands = true;
        } else if (cell.Effect == kEffectSpeedTempo) {
          speed = true;
        }
      }
      if (speed && tempo) scan.SpeedAndTempoOnOneRow = true;
    }
  }
  return scan;
}

struct TModSamples {
  bool LoopOfZero = false;       // a sample with data and no loop length
  bool EmptyWithVolume = false;  // an empty sample at full volume
  bool Long = false;             // beyond what ProTracker holds
  bool AllPlain = true;          // no finetune, full volume: a converted 669
};

TModSamples ScanModSamples(const TXMModule& module) {
  TModSamples samples;
  for (int k = 1; k <= TXMModule::kInstrumentSlots; ++k) {
    const TInstrument* instrument = module.Instrument(k);
    if (instrument == nullptr || instrument->Samples[0] == nullptr) continue;
    const TSample& s = *instrument->Samples[0];
    if (s.Length > 0 && s.LoopLength == 0) samples.LoopOfZero = true;
    if (s.Length == 0 && s.Volume == kFullVolume) samples.EmptyWithVolume = true;
    if (s.Length > kLongestAmigaSample) samples.Long = true;
    if (s.Finetune != 0 || (s.Length > 0 && s.Volume != kFullVolume)) samples.AllPlain = false;
  }
  return samples;
}

// The loop states seen, by key: open addressing keeps the million rows of a
// long song cheap.
class TStateSet {
 public:
  bool Contains(uint64_t key) const {
    if (Slots.empty()) return false;
    key = Stored(key);
    for (size_t i = Start(key);; i = (i + 1) & (Slots.size() - 1)) {
      if (Slots[i] == key) return true;
      if (Slots[i] == 0) return false;
    }
  }

  void Insert(uint64_t key) {
    // Filled to three quarters: a million states of a hostile module stay
    // within 16 MiB.
    if (4 * (Count + 1) > 3 * Slots.size()) Grow();
    key = Stored(key);
    size_t i = Start(key);
    for (; Slots[i] != 0; i = (i + 1) & (Slots.size() - 1))
      if (Slots[i] == key) return;
    Slots[i] = key;
    ++Count;
  }

 private:
  static uint64_t Stored(uint64_t key) { return key == 0 ? 1 : key; }
  size_t Start(uint64_t key) const { return static_cast<size_t>(key ^ (key >> 29)) & (Slots.size() - 1); }

  void Grow() {
    std::vector<uint64_t> old = std::move(Slots);
    Slots.assign(old.empty() ? 64 : 2 * old.size(), 0);
    Count = 0;
    for (uint64_t key : old)
      if (key != 0) Insert(key);
  }

  std::vector<uint64_t> Slots;
  size_t Count = 0;
};

class TPlayer {
 public:
  TPlayer(const TXMModule& module, const TPlayRules& rules, TPlayback& playback)
      : Module(module),
        Patterns(module),
        Rules(rules),
        Playback(playback),
        Order(PlayedOrder(module)),
        Marks(Order.size()) {
    Speed = module.Speed > 0 ? module.Speed : 6;
    Tempo = module.Tempo > 0 ? module.Tempo : 125;
    if (!module.FromMod) Tempo = std::max(Tempo, kMinXMTempo);
    LoopRow.fill(0);
    for (int32_t p = 0; p < TXMModule::kPatternSlots; ++p) {
      PatternRows[static_cast<size_t>(p)] = Patterns.Rows(p);
      PatternChannels[static_cast<size_t>(p)] = Patterns.Channels(p);
      LoopChannels =
          std::max<size_t>(LoopChannels, static_cast<size_t>(PatternChannels[static_cast<size_t>(p)]));
    }
    LoopCount.fill(0);
    Cells.resize(LoopChannels);
  }

  // False when play was given up on at stopAtWhole ticks, before its end.
  bool Play(int64_t stopAtWhole = INT64_MAX) {
    Playback.Rows.clear();
    Playback.LoopTarget = -1;
    StopAtWhole = stopAtWhole;
    Walk(nullptr);
    Playback.End = Time;
    return !Stopped;
  }

 private:
  struct TRowState {
    int32_t Position = 0;
    int32_t Row = 0;
    uint64_t LoopState = 0;
  };

  // Plays from the start and stores the rows; with a target, stores nothing
  // and returns the index of the first row played in the target's state.
  int64_t Walk(const TRowState* target) {
    int64_t index = 0;
    int32_t position = Resolve(0);
    int32_t row = 0;
    bool entered = true;
    bool skipRow = false;
    for (;;) {
      if (position < 0) {
        if (target == nullptr) EndPastLastEntry(row);
        break;
      }
      const int32_t pattern = Order[static_cast<size_t>(position)];
      const int32_t rows = PatternRows[static_cast<size_t>(pattern)];
      if (row >= rows) row = 0;
      const uint64_t loopState = LoopStateHash();
      if (target != nullptr) {
        if (position == target->Position && row == target->Row && loopState == target->LoopState)
          return index;
        if (index >= kMaxPlayedRows) return -1;
      } else if (Visit(position, row, loopState)) {
        Playback.Ending = TPlayEnd::Looped;
        if (!Playback.KeepRows) break;
        // Rows keep no loop states: a second walk finds where this one began.
        TPlayback again;
        const TRowState state{position, row, loopState};
        Playback.LoopTarget = TPlayer(Module, Rules, again).Walk(&state);
        break;
      }
      if (index >= kMaxPlayedRows) {
        Playback.Ending = TPlayEnd::Bounded;
        break;
      }

      TRowPlay play;
      play.OrderPosition = static_cast<uint8_t>(position);
      play.Pattern = static_cast<uint8_t>(pattern);
      play.Row = static_cast<uint16_t>(row);
      play.StartsStretch = entered;

      // Where play goes when the row has no effect on it.
      int32_t nextPosition = position;
      int32_t nextRow = row + 1;
      if (nextRow >= rows) {
        nextPosition = position + 1;
        nextRow = Module.FromMod ? 0 : NextPatternStartRow;
        NextPatternStartRow = 0;
      }

      bool breakToRow = false;
      if (skipRow) {
        // ProTracker never plays the row that a break on a delayed row leads to.
        play.Speed = static_cast<uint8_t>(Speed);
        play.Tempo = play.FirstTickTempo = static_cast<uint8_t>(Tempo);
        play.Repeats = 0;
        skipRow = false;
      } else {
        RowChannels = PatternChannels[static_cast<size_t>(pattern)];
        Patterns.ReadRow(pattern, row, RowChannels, Cells.data());
        breakToRow = PlayRow(row, rows, position, play, nextPosition, nextRow);
        skipRow = Module.FromMod && play.Repeats > 1 && breakToRow;
      }
      if (target == nullptr && Playback.KeepRows) {
        Playback.Rows.push_back(play);
      } else if (target == nullptr) {
        Playback.StretchStarts += play.StartsStretch ? 1 : 0;
        if (play.Repeats > 0) Playback.EventCells += EventCells(pattern);
      }
      ++index;
      play.AddLength(Time);
      if (Time.Whole >= StopAtWhole) {
        Stopped = true;
        break;
      }

      entered = breakToRow || nextPosition != position;
      if (nextPosition >= static_cast<int32_t>(Order.size())) {
        position = -1;
      } else {
        position = Resolve(nextPosition);
      }
      row = nextRow;
    }
    return -1;
  }

  // Of the row last read.
  int32_t EventCells(int32_t pattern) const {
    const int32_t channels = std::min({Module.NumChannels, 8, PatternChannels[static_cast<size_t>(pattern)]});
    int32_t count = 0;
    for (int32_t c = 0; c < channels; ++c) {
      const TPatternNote& cell = Cells[static_cast<size_t>(c)];
      const int32_t parameter = cell.EffectParameter & 0xFF;
      // Bitwise, not short-circuit: the cells vary too much to branch on.
      count += (cell.Note != 0) |
               (cell.Volume >= kVolumeSetBase && cell.Volume <= kVolumeSetBase + kFullVolume) |
               (cell.Effect == kEffectSetVolume) | (cell.Effect == kEffectKeyOff) |
               (cell.Effect == kEffectExtended && (parameter & 0xF0) == kNoteCutBase);
    }
    return count;
  }

  // The first position from position on whose pattern exists, or -1.
  int32_t Resolve(int32_t position) const {
    for (int32_t p = position; p >= 0 && p < static_cast<int32_t>(Order.size()); ++p)
      if (PatternRows[static_cast<size_t>(Order[static_cast<size_t>(p)])] > 0) return p;
    return -1;
  }

  // Play loops back to the restart position, where the DMM loops too.
  void EndPastLastEntry(int32_t row) {
    Playback.Ending = TPlayEnd::Ended;
    if (Module.RestartPosition < 0 || Module.RestartPosition >= static_cast<int32_t>(Order.size())) return;
    int32_t restart = Resolve(Module.RestartPosition);
    if (restart < 0) return;
    if (row >= PatternRows[static_cast<size_t>(Order[static_cast<size_t>(restart)])]) row = 0;
    Playback.LoopTarget = FirstVisit(restart, row);
  }

  int64_t FirstVisit(int32_t position, int32_t row) const {
    for (size_t i = 0; i < Playback.Rows.size(); ++i) {
      const TRowPlay& r = Playback.Rows[i];
      if (r.OrderPosition == position && r.Row == row) return static_cast<int64_t>(i);
    }
    return -1;
  }

  uint64_t LoopStateHash() const {
    uint64_t hash = kHashBasis;
    if (ActiveLoops == 0) return hash;
    for (size_t c = 0; c < LoopChannels; ++c) {
      if (LoopCount[c] == 0) continue;
      hash = HashStep(HashStep(hash, c), LoopCount[c]);
    }
    return hash;
  }

  // True when the row was played before in this loop state.
  bool Visit(int32_t position, int32_t row, uint64_t loopState) {
    std::vector<uint8_t>& rows = Marks[static_cast<size_t>(position)];
    if (rows.empty())
      rows.assign(static_cast<size_t>(PatternRows[static_cast<size_t>(Order[static_cast<size_t>(position)])]),
                  0);
    uint8_t& mark = rows[static_cast<size_t>(row)];
    const bool wasVisited = (mark & kVisitedRow) != 0;
    const bool hasLoops = loopState != kHashBasis;
    const bool hadLoops = (mark & kLoopedRow) != 0;
    if (!hadLoops && !hasLoops && wasVisited) return true;
    if (hadLoops && LoopStates.Contains(StateKey(position, row, loopState))) return true;
    if (hadLoops || hasLoops) {
      if (!hadLoops && wasVisited) LoopStates.Insert(StateKey(position, row, kHashBasis));
      LoopStates.Insert(StateKey(position, row, loopState));
      mark |= kLoopedRow;
    }
    mark |= kVisitedRow;
    return false;
  }

  static uint64_t StateKey(int32_t position, int32_t row, uint64_t loopState) {
    return HashStep(HashStep(loopState, static_cast<uint64_t>(position)), static_cast<uint64_t>(row));
  }

  // Applies the speed, tempo, delay and flow effects of the row last read;
  // returns whether play breaks to another row or position.
  bool PlayRow(int32_t row, int32_t rows, int32_t position, TRowPlay& play, int32_t& nextPosition,
               int32_t& nextRow) {
    const int32_t speedBefore = Speed;
    const int32_t tempoBefore = Tempo;
    int32_t patternDelay = 0;
    int32_t breakRow = kNoRow;
    int32_t jump = kNoRow;
    int32_t loopRow = kNoRow;
    for (int32_t c = 0; c < RowChannels; ++c) {
      const TPatternNote& cell = Cells[static_cast<size_t>(c)];
      // Most cells hold none of these; one test passes them by.
      if (static_cast<uint32_t>(cell.Effect) >= 32 || ((kRowFlowEffects >> cell.Effect) & 1) == 0) continue;
      const int32_t parameter = cell.EffectParameter & 0xFF;
      switch (cell.Effect) {
        case kEffectSpeedTempo:
          if (parameter == 0) break;
          if (parameter < 32 || Rules.VBlank)
            Speed = parameter;
          else
            Tempo = parameter;
          break;
        case kEffectExtended:
          if ((parameter & 0xF0) == 0xE0) patternDelay = 1 + (parameter & 0x0F);
          if ((parameter & 0xF0) == 0x60 && c < 256)
            PatternLoop(static_cast<size_t>(c), row, parameter & 0x0F, breakRow, loopRow);
          break;
        case kEffectPositionJump:
          NextPatternStartRow = 0;
          jump = parameter;
          // A jump after a break on the same row resets the break's row.
          if (breakRow != kNoRow) breakRow = 0;
          break;
        case kEffectPatternBreak:
          NextPatternStartRow = 0;
          // Impulse Tracker's row is a number, the others' two decimal digits.
          breakRow = Rules.BreakToRowZero                             ? 0
                     : Module.Scream == TScreamFamily::ImpulseTracker ? parameter
                                                                      : DecimalRow(parameter);
          break;
        default:
          break;
      }
    }
    play.Speed = static_cast<uint8_t>(Speed);
    play.Tempo = static_cast<uint8_t>(Tempo);
    play.FirstTickTempo =
        static_cast<uint8_t>(Rules.TempoOnSecondTick && speedBefore != 1 ? tempoBefore : Tempo);
    play.Repeats = static_cast<uint8_t>(std::max(patternDelay, 1));

    const int32_t orderLength = static_cast<int32_t>(Order.size());
    if ((breakRow != kNoRow || jump != kNoRow) && (loopRow == kNoRow || !Module.FromMod)) {
      if (jump == kNoRow) jump = position + 1;
      if (breakRow == kNoRow) breakRow = 0;
      nextPosition = jump < orderLength ? jump : orderLength;
      nextRow = breakRow;
      return true;
    }
    if (loopRow != kNoRow) {
      nextPosition = position;
      // A delayed row skips the first row of the loop.
      nextRow = loopRow + (patternDelay != 0 ? 1 : 0);
      if (loopRow >= rows) {
        nextPosition = position + 1;
        nextRow = 0;
      }
    }
    return false;
  }

  void PatternLoop(size_t channel, int32_t row, int32_t count, int32_t& breakRow, int32_t& loopRow) {
    if (count == 0) {
      LoopRow[channel] = row;
      return;
    }
    if (LoopCount[channel] > 0) {
      if (--LoopCount[channel] == 0) {
        --ActiveLoops;
        return;
      }
    } else {
      LoopCount[channel] = static_cast<uint8_t>(count);
      ++ActiveLoops;
    }
    // FastTracker 2 starts the next pattern at the loop's row.
    NextPatternStartRow = LoopRow[channel];
    // and a loop overrides a break to its left.
    if (breakRow != kNoRow && !Module.FromMod) breakRow = LoopRow[channel];
    loopRow = LoopRow[channel];
  }

  const TXMModule& Module;
  const TPlayedPatterns Patterns;
  const TPlayRules Rules;
  TPlayback& Playback;
  std::vector<int32_t> Order;
  // Per order position and row: played, and played with loop states recorded.
  static constexpr uint8_t kVisitedRow = 1;
  static constexpr uint8_t kLoopedRow = 2;
  std::vector<std::vector<uint8_t>> Marks;
  // The player's view of each pattern, read once.
  std::array<int32_t, TXMModule::kPatternSlots> PatternRows{};
  std::array<int32_t, TXMModule::kPatternSlots> PatternChannels{};
  TStateSet LoopStates;
  std::array<int32_t, 256> LoopRow{};
  std::array<uint8_t, 256> LoopCount{};
  size_t LoopChannels = 0;          // the most channels a pattern has
  std::vector<TPatternNote> Cells;  // the row last read, of RowChannels
  int32_t RowChannels = 0;
  int32_t ActiveLoops = 0;  // channels of a LoopCount above 0
  int32_t NextPatternStartRow = 0;
  int64_t StopAtWhole = INT64_MAX;
  bool Stopped = false;
  int32_t Speed = 6;
  int32_t Tempo = 125;
  TExactTicks Time;
};

}  // namespace

bool TExactTicks::AddWithinBase(int64_t numerator, int64_t denominator) {
  // Rows' numerators and tempos: 32-bit division is the quicker.
  if (numerator < 0 || numerator > UINT32_MAX || denominator <= 0 || denominator > UINT32_MAX) return false;
  const uint32_t n = static_cast<uint32_t>(numerator);
  const uint32_t d = static_cast<uint32_t>(denominator);
  const uint32_t base = static_cast<uint32_t>(Base);
  const uint32_t scale = base / d;
  if (scale * d != base) return false;
  Whole += n / d;
  // Both terms are below the base, which is at most 2^30.
  uint32_t part = static_cast<uint32_t>(Part) + n % d * scale;
  if (part >= base) {
    ++Whole;
    part -= base;
  }
  Part = static_cast<int32_t>(part);
  return true;
}

void TExactTicks::Add(int64_t numerator, int64_t denominator) {
  // A row of a tempo the base already holds: no gcd for most rows.
  if (AddWithinBase(numerator, denominator)) return;
  Whole += numerator / denominator;
  int64_t rest = numerator % denominator;
  if (rest == 0) return;
  int64_t part = Part;
  int64_t base = Base;
  int64_t common = std::lcm(base, denominator);
  if (common > kMaxBase) {
    // Whether the sum is rounded, and to what, goes by its lowest terms.
    const int64_t g = std::gcd(rest, denominator);
    rest /= g;
    denominator /= g;
    const int64_t h = std::gcd(part, base);
    part /= h;
    base /= h;
    common = std::lcm(base, denominator);
  }
  if (common <= kMaxBase) {
    part = part * (common / base) + rest * (common / denominator);
    base = common;
  } else {
    // rest / denominator to the nearest 1/Base.
    part += (2 * rest * base + denominator) / (2 * denominator);
  }
  // Both terms were below the base.
  if (part >= base) {
    ++Whole;
    part -= base;
  }
  Part = static_cast<int32_t>(part);
  Base = static_cast<int32_t>(base);
}

int64_t TExactTicks::Rounded() const {
  const int64_t twicePart = 2 * static_cast<int64_t>(Part);
  if (twicePart < Base) return Whole;
  if (twicePart > Base) return Whole + 1;
  return Whole % 2 == 0 ? Whole : Whole + 1;
}

TExactTicks TRowPlay::TickTime(const TExactTicks& start, int32_t tick) const {
  TExactTicks time = start;
  if (tick <= 0) return time;
  time.Add(kDMMTempo, FirstTickTempo);
  if (tick > 1) time.Add(kDMMTempo * (tick - 1), Tempo);
  return time;
}

void TRowPlay::AddLength(TExactTicks& time) const {
  if (Repeats == 0) return;
  const int64_t ticks = static_cast<int64_t>(Speed) * Repeats;
  // In a base that holds the tempo both parts add exactly, as one.
  if (FirstTickTempo == Tempo && time.AddWithinBase(kDMMTempo * ticks, Tempo)) return;
  time.Add(kDMMTempo, FirstTickTempo);
  if (ticks > 1) time.Add(kDMMTempo * (ticks - 1), Tempo);
}

TPlayedPatterns::TPlayedPatterns(const TXMModule& module) : Module(module) {
  // A file that fits 8 channels in full is read so only when it passes for
  // a converted 669 module.
  if (module.FromMod && module.ModChannelsDoubled)
    Split = !(HasTag(module, "M.K.") && module.RestartPosition == 0 && ScanModSamples(module).AllPlain);
}

int32_t TPlayedPatterns::Rows(int32_t pattern) const {
  if (pattern < 0 || pattern >= TXMModule::kPatternSlots) return 0;
  const TPattern& stored = *Module.Patterns[static_cast<size_t>(Split ? pattern / 2 : pattern)];
  if (Split) return stored.Rows > 0 ? kModRows : 0;
  if (stored.Channels == 0) return 0;
  if (stored.Rows > 0) return std::min(stored.Rows, kMaxPatternRows);
  // FastTracker 2 reads a pattern of 0 rows as 64 empty rows; the others
  // pass over an order entry without a pattern (254 among them).
  return Module.FromMod || Module.Scream != TScreamFamily::None ? 0 : kEmptyPatternRows;
}

int32_t TPlayedPatterns::Channels(int32_t pattern) const {
  if (pattern < 0 || pattern >= TXMModule::kPatternSlots) return 0;
  if (Split) return 4;
  return Module.Patterns[static_cast<size_t>(pattern)]->Channels;
}

void FollowPlay(const TXMModule& module, TPlayback& playback) {
  TPlayRules rules;
  if (!module.FromMod) {
    TPlayer(module, rules, playback).Play();
    return;
  }
  const TModScan scan = ScanModPatterns(TPlayedPatterns(module), ModPatternsInOrder(module));
  const TModSamples samples = ScanModSamples(module);
  const bool protracker = HasTag(module, "M.K.") || HasTag(module, "M!K!");
  const bool noiseTracker = HasTag(module, "M&K!") || HasTag(module, "N.T.") || HasTag(module, "FEST");
  rules.TempoOnSecondTick =
      scan.OnlyAmigaNotes && !samples.LoopOfZero && (protracker || HasTag(module, "PATT"));
  rules.BreakToRowZero = noiseTracker || (HasTag(module, "M.K.") && !samples.EmptyWithVolume &&
                                          !samples.Long && scan.NoiseTrackerEffects);
  rules.VBlank = noiseTracker;
  TPlayer(module, rules, playback).Play();
  if (rules.VBlank || !protracker || !scan.TempoCommands || scan.SpeedAndTempoOnOneRow || samples.Long ||
      playback.End.Whole < kVBlankSuspectTicks)
    return;
  rules.VBlank = true;
  TPlayback vblank;
  vblank.KeepRows = playback.KeepRows;
  // Time only grows: play that reaches the first one's length is not taken,
  // and so is given up on there.
  if (TPlayer(module, rules, vblank).Play(playback.End.Whole) && vblank.End.Whole < playback.End.Whole)
    playback = std::move(vblank);
}
