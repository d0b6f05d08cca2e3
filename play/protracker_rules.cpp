// ProTracker and the trackers whose modules it plays: NoiseTracker, and the
// others that wrote MOD files. Which tracker wrote an "M.K." module, and how
// it is timed, shows in its notes, effects and samples.
#include <algorithm>
#include <vector>

#include "module/cell_codes.h"
#include "module/module.h"
#include "play/play_rules.h"
#include "play/played_patterns.h"

const TPlayRules kModRules{.OrderEntries = 128,
                           .EmptySongPlaysTable = true,
                           .LoopOverridesBreak = true,
                           .DelayedBreakSkipsRow = true};

// NoiseTracker times by the vertical blank and ignores the row of a break.
const TPlayRules kNoiseTrackerRules = [] {
  TPlayRules rules = kModRules;
  rules.BreakToRowZero = true;
  rules.VBlank = true;
  return rules;
}();

// Startrekker times by the vertical blank.
const TPlayRules kStartrekkerRules = [] {
  TPlayRules rules = kModRules;
  rules.VBlank = true;
  rules.NoExtendedEffects = true;
  rules.MaxSpeedTempo = 0x1F;
  return rules;
}();

namespace {

constexpr int32_t kModOrderEntries = 128;
// ProTracker's three octaves (periods 856..113).
constexpr int32_t kLowestAmigaNote = 37;
constexpr int32_t kHighestAmigaNote = 72;
constexpr int32_t kLongestAmigaSample = 65535;
// A MOD that plays this long with tempo commands was most likely meant for
// timing by the vertical blank, where every Fxx sets the speed.
constexpr int64_t kVBlankSuspectSeconds = 480;
// The highest Fxx of NoiseTracker, which has no tempo.
constexpr int32_t kLastNoiseTrackerSpeed = 0x1F;
// A tempo below this is more likely a speed meant for the vertical blank.
constexpr int32_t kSuspectTempoBelow = 100;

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
        if ((cell.Effect >= kEffectTremolo && cell.Effect <= kEffectSampleOffset) ||
            (cell.Effect == kEffectExtended && parameter > kSetFilterLast) ||
            (cell.Effect == kEffectSpeedTempo && parameter > kLastNoiseTrackerSpeed) ||
            (cell.Effect == kEffectPatternBreak && ++breaks > 1))
          scan.NoiseTrackerEffects = false;
        if (cell.Effect == kEffectSpeedTempo && parameter >= kFirstTempo) {
          tempo = true;
          if (parameter < kSuspectTempoBelow) scan.TempoCommands = true;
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
  }
  return samples;
}

// ProTracker's own timing: its new tempo waits a tick, and a long song of
// tempo commands may be meant for the vertical blank.
void AddProTrackerTiming(const TModScan& scan, const TModSamples& samples, TModuleRules& rules) {
  rules.Rules.TempoOnSecondTick = scan.OnlyAmigaNotes && !samples.LoopOfZero;
  rules.Rules.DelayRepeatsEffects = rules.Rules.TempoOnSecondTick;
  rules.MayBeVBlank = scan.TempoCommands && !scan.SpeedAndTempoOnOneRow && !samples.Long;
  rules.VBlankFromSeconds = kVBlankSuspectSeconds;
}

}  // namespace

void RefineProTrackerRules(const TXMModule& module, TModuleRules& rules) {
  const TModScan scan = ScanModPatterns(TPlayedPatterns(module), ModPatternsInOrder(module));
  const TModSamples samples = ScanModSamples(module);
  AddProTrackerTiming(scan, samples, rules);
  // A module of NoiseTracker's effects alone breaks as NoiseTracker does.
  rules.Rules.BreakToRowZero = !samples.EmptyWithVolume && !samples.Long && scan.NoiseTrackerEffects;
}

void RefineProTrackerPast64Rules(const TXMModule& module, TModuleRules& rules) {
  AddProTrackerTiming(ScanModPatterns(TPlayedPatterns(module), ModPatternsInOrder(module)),
                      ScanModSamples(module), rules);
}
