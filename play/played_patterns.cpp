#include "play/played_patterns.h"

#include "play/play_rules.h"

namespace {

constexpr int32_t kModRows = 64;
// The rows of a pattern that play reads; the rest are never reached.
constexpr int32_t kMaxPlayedPatternRows = 1024;

}  // namespace

TPlayedPatterns::TPlayedPatterns(const TXMModule& module)
    : Module(module),
      Split(module.FourChannelPairs),
      EmptyPatternRows(FamilyRules(module.Tracker).EmptyPatternRows) {}

int32_t TPlayedPatterns::Rows(int32_t pattern) const {
  if (pattern < 0 || pattern >= TXMModule::kPatternSlots) return 0;
  const TPattern& stored = *Module.Patterns[static_cast<size_t>(Split ? pattern / 2 : pattern)];
  if (Split) return stored.Rows > 0 ? kModRows : 0;
  if (stored.Channels == 0) return 0;
  if (stored.Rows > 0) return std::min(stored.Rows, kMaxPlayedPatternRows);
  return EmptyPatternRows;
}

int32_t TPlayedPatterns::Channels(int32_t pattern) const {
  if (pattern < 0 || pattern >= TXMModule::kPatternSlots) return 0;
  if (Split) return 4;
  return Module.Patterns[static_cast<size_t>(pattern)]->Channels;
}
