#include "backward/played_instruments.h"

#include <algorithm>
#include <cstddef>
#include <unordered_set>

#include "base/text.h"
#include "module/module.h"

namespace {
constexpr int32_t kMaxDMMInstruments = 255;  // the count is one byte
}  // namespace

void TPlayedInstruments::Count(int32_t instrument, int32_t sample) {
  auto [use, added] = Uses.try_emplace(Key(instrument, sample));
  if (added) {
    use->second.FirstPlay = static_cast<int64_t>(FirstPlays.size());
    FirstPlays.push_back(use->first);
  }
  ++use->second.Plays;
}

void TPlayedInstruments::Plan(const TXMModule& module) {
  Planned = true;
  DMIs.clear();
  const int32_t slots = module.CountInstruments();
  std::vector<int32_t> base(static_cast<size_t>(slots) + 1, -1);
  std::vector<uint32_t> further;
  for (uint32_t key : FirstPlays) {
    const int32_t instrument = static_cast<int32_t>(key >> 8);
    if (instrument <= slots && base[static_cast<size_t>(instrument)] < 0) {
      base[static_cast<size_t>(instrument)] = static_cast<int32_t>(key & 0xFF);
      Uses[key].Number = instrument;
    } else {
      further.push_back(key);
    }
  }
  for (int32_t i = 1; i <= slots; ++i)
    DMIs.push_back(TPlayedDMI{i, std::max(base[static_cast<size_t>(i)], 0), i});
  Played = static_cast<int64_t>(FirstPlays.size());
  const size_t room = static_cast<size_t>(std::max(kMaxDMMInstruments - slots, 0));
  if (further.size() > room) {
    // The most played stay; of equals the one that played first.
    std::vector<uint32_t> ranked = further;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [this](uint32_t a, uint32_t b) { return Uses.at(a).Plays > Uses.at(b).Plays; });
    const std::unordered_set<uint32_t> kept(ranked.begin(),
                                            ranked.begin() + static_cast<std::ptrdiff_t>(room));
    std::erase_if(further, [&kept](uint32_t key) { return kept.count(key) == 0; });
  }
  for (uint32_t key : further) {
    const int32_t number = static_cast<int32_t>(DMIs.size()) + 1;
    Uses[key].Number = number;
    DMIs.push_back(TPlayedDMI{static_cast<int32_t>(key >> 8), static_cast<int32_t>(key & 0xFF), number});
  }
}

int32_t TPlayedInstruments::Number(int32_t instrument, int32_t sample) const {
  if (!Planned) return instrument;
  const auto use = Uses.find(Key(instrument, sample));
  return use == Uses.end() ? instrument : use->second.Number;
}

std::string TPlayedInstruments::Warning() const {
  int64_t numbered = 0;
  for (const auto& entry : Uses) numbered += entry.second.Number != 0 ? 1 : 0;
  if (numbered >= Played) return std::string();
  return "Warning: " + FormatInt(Played) + " instruments are played, only the 255 most played are kept.\n";
}
