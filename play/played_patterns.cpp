/*
 * Tells play how many rows and channels a pattern has, and rewrites cells that the module's
 * tracker reads in its own way, by family rules the constructor copies once.
 */
#include "play/played_patterns.h"

#include "module/cell_codes.h"
#include "play/play_rules.h"

namespace {

// The rows of a pattern that play reads; the rest are never reached.
constexpr int32_t kMaxPlayedPatternRows = 1024;

}  // namespace

TPlayedPatterns::TPlayedPatterns(const TXMModule& module) : Module(module) {
  const TPlayRules& rules = FamilyRules(module.Tracker);
  EmptyPatternRows = rules.EmptyPatternRows;
  NoExtendedEffects = rules.NoExtendedEffects;
  MaxSpeedTempo = rules.MaxSpeedTempo;
  // ReadRow calls ReadAsTracker only when this is set, so a further cell rule has to count here
  // too.
  ReadsOwnCells = NoExtendedEffects || MaxSpeedTempo < 0xFF;
}

void TPlayedPatterns::ReadAsTracker(TPatternNote* cells, int32_t channels) const {
  for (int32_t c = 0; c < channels; ++c) {
    TPatternNote& cell = cells[c];
    if (cell.Effect == kEffectExtended && NoExtendedEffects) cell.Effect = cell.EffectParameter = 0;
    // With a limit of 31, a parameter of 64 becomes 31.
    if (cell.Effect == kEffectSpeedTempo)
      cell.EffectParameter = std::min(cell.EffectParameter, MaxSpeedTempo);
  }
}

int32_t TPlayedPatterns::Rows(int32_t pattern) const {
  if (pattern < 0 || pattern >= TXMModule::kPatternSlots) return 0;
  const TPattern& stored = *Module.Patterns[static_cast<size_t>(pattern)];
  // No channels means no pattern: 0 rows, even where the family plays empty patterns as 64.
  if (stored.Channels == 0) return 0;
  if (stored.Rows > 0) return std::min(stored.Rows, kMaxPlayedPatternRows);
  return EmptyPatternRows;
}

int32_t TPlayedPatterns::Channels(int32_t pattern) const {
  if (pattern < 0 || pattern >= TXMModule::kPatternSlots) return 0;
  return Module.Patterns[static_cast<size_t>(pattern)]->Channels;
}
