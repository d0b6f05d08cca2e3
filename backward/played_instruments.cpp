/*
 * Assigns DMM instrument numbers to the (instrument, sample) pairs that play. Count tallies note
 * starts for each pair, Plan then picks octave shifts and hands out numbers, and Key and Warning
 * read the outcome. Uses holds both the tally and the result of a pair, while FirstPlays records
 * the order in which pairs came up, because the hash map keeps none and the numbering depends on
 * it. The Count calls therefore come before Plan.
 */
#include "backward/played_instruments.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_set>

#include "backward/pattern_to_dmm.h"
#include "base/text.h"
#include "dmi/dmi_pitch.h"
#include "dmi/dmi_writer.h"
#include "module/module.h"

namespace {

constexpr int32_t kMaxDMMInstruments = 255;  // the count is one byte
constexpr int32_t kMaxRate = 65535;          // the rate field
constexpr int32_t kLowestXMNote = 25;        // DMM note 0
constexpr int32_t kHighestXMNote = 96;       // DMM note 71
// Cancels out where two pitches are compared, so the shift chosen does not depend on its value.
constexpr double kReference = 8363;

// Rounds up for positive b. Zero or negative a gives 0, since a note already high enough needs no
// shift.
int32_t CeilDiv(int32_t a, int32_t b) {
  return a > 0 ? (a + b - 1) / b : 0;
}

// One pair at one shift, competing for a number. A Shift of -1 marks a module slot that no pair
// has taken yet.
struct TEntry {
  uint32_t Key;
  int32_t Shift;
  int64_t Plays;
};

}  // namespace

// The note indexes a 96-entry array unchecked, so it must lie in 1..96.
void TPlayedInstruments::Count(int32_t instrument, int32_t sample, int32_t note) {
  auto [use, added] = Uses.try_emplace(PairKey(instrument, sample));
  if (added) {
    use->second.FirstPlay = static_cast<int64_t>(FirstPlays.size());
    FirstPlays.push_back(use->first);
  }
  ++use->second.Plays[static_cast<size_t>(note - 1)];
}

// The smallest shift that holds every note of the pair, else the fewest
// that hold them one by one; notes none holds keep today's nearest pitch.
void TPlayedInstruments::PlanShifts(const TXMModule& module, uint32_t key, TUse& use) {
  // The key is unpacked as PairKey built it. Both pointers are followed unchecked, so a counted
  // pair must exist in the module.
  const TSample& sample =
      *module.Instrument(static_cast<int32_t>(key >> 8))->Samples[static_cast<size_t>(key & 0xFF)];
  use.Halvings = HalvingsToFit(sample.Length);
  // The halvings come first: the shifts below must fit the rate that is left after them.
  const int32_t rate = ShiftedRate(PitchToRate(sample.RelativeNote, sample.Finetune), use.Halvings);
  // rateLow is the first shift whose rate fits the field, rateHigh the last that still leaves a
  // rate of at least 1.
  int32_t rateLow = 0;
  while (ShiftedRate(rate, rateLow) > kMaxRate) ++rateLow;
  int32_t rateHigh = rateLow;
  while (ShiftedRate(rate, rateHigh + 1) >= 1) ++rateHigh;
  std::array<int32_t, 96> low{};
  std::array<int32_t, 96> high{};
  int32_t common = 0;
  int32_t commonHigh = INT32_MAX;
  for (int32_t n = 1; n <= 96; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    use.Shift[i] = -1;
    // The shifts that bring note n into 25..96: note 1 needs at least 2 (1 + 24 = 25), and note 60
    // allows at most 3 (60 + 36 = 96).
    low[i] = std::max(rateLow, CeilDiv(kLowestXMNote - n, 12));
    high[i] = std::min(rateHigh, (kHighestXMNote - n) / 12);
    if (use.Plays[i] == 0 || low[i] > high[i]) continue;
    common = std::max(common, low[i]);
    commonHigh = std::min(commonHigh, high[i]);
  }
  std::vector<int32_t> shifts;
  if (common <= commonHigh) {
    shifts.push_back(common);
  } else {
    // Each note whose range no chosen shift meets adds the highest shift
    // its range allows: the fewest shifts for all.
    std::vector<size_t> notes;
    for (size_t i = 0; i < 96; ++i)
      if (use.Plays[i] != 0 && low[i] <= high[i]) notes.push_back(i);
    // Taking notes by their highest shift keeps the count minimal. If the rate allows shifts 0 to
    // 7, note 96 has the range 0..0 and note 1 the range 2..7: the first adds 0, the second adds
    // 7, later lowered to 2.
    std::sort(notes.begin(), notes.end(), [&high](size_t a, size_t b) { return high[a] < high[b]; });
    std::vector<int32_t> lowest;  // of each shift, the highest low of the notes it holds
    for (size_t i : notes) {
      size_t j = 0;
      while (j < shifts.size() && !(shifts[j] >= low[i] && shifts[j] <= high[i])) ++j;
      if (j == shifts.size()) {
        shifts.push_back(high[i]);
        lowest.push_back(low[i]);
      } else {
        // The highest low is still within the range of each note held here, so the shift can drop
        // to it without losing one.
        lowest[j] = std::max(lowest[j], low[i]);
      }
    }
    // Each as small as its notes allow.
    shifts = lowest;
    std::sort(shifts.begin(), shifts.end());
  }
  for (size_t i = 0; i < 96; ++i) {
    if (use.Plays[i] == 0) continue;
    for (int32_t k : shifts)
      if (k >= low[i] && k <= high[i]) {
        use.Shift[i] = static_cast<int8_t>(k);
        break;
      }
    if (use.Shift[i] >= 0) continue;
    // No shift holds the note: the one whose pitch comes nearest, its note
    // and rate cut to what the fields hold.
    const int32_t n = static_cast<int32_t>(i) + 1;
    // Pitch in cents: 100 a semitone, 1200 a doubling of the rate.
    const double wanted = 100.0 * (n - 1) + 1200.0 * std::log2(rate / kReference);
    double best = 0;
    for (int32_t k = 0; k <= std::max(rateHigh, 0); ++k) {
      const int32_t note = std::clamp(n - kLowestXMNote + 12 * k, 0, kHighestXMNote - kLowestXMNote);
      const int32_t shifted = std::clamp(ShiftedRate(rate, k), 1, kMaxRate);
      // DMM note 0 is XM note 25, hence the 24. For note 96 at rate 100000, shift 0 cuts the rate
      // to 65535 and misses by about 732 cents, while shift 1 cuts the note to 71 and misses by
      // 1200, so 0 wins. Equal errors keep the smaller shift.
      const double error = std::abs(100.0 * (note + 24) + 1200.0 * std::log2(shifted / kReference) - wanted);
      if (k == 0 || error < best) {
        best = error;
        use.Shift[i] = static_cast<int8_t>(k);
      }
    }
    // A shift found this way needs an instrument of its own, so it joins the list, kept ascending
    // for Numbers.
    if (std::find(shifts.begin(), shifts.end(), use.Shift[i]) == shifts.end()) {
      shifts.push_back(use.Shift[i]);
      std::sort(shifts.begin(), shifts.end());
    }
  }
  // Number 0 means left out until Plan assigns one.
  for (int32_t k : shifts) use.Numbers.emplace_back(k, 0);
}

void TPlayedInstruments::Plan(const TXMModule& module) {
  Planned = true;
  DMIs.clear();
  const int32_t slots = module.CountInstruments();
  // Indexed by module slot from 1; element 0 stays unused.
  std::vector<TEntry> base(static_cast<size_t>(slots) + 1, TEntry{0, -1, 0});
  std::vector<TEntry> further;
  for (uint32_t key : FirstPlays) {
    TUse& use = Uses[key];
    PlanShifts(module, key, use);
    for (const auto& [shift, number] : use.Numbers) {
      int64_t plays = 0;
      for (size_t i = 0; i < 96; ++i)
        if (use.Plays[i] != 0 && use.Shift[i] == shift) plays += use.Plays[i];
      const TEntry entry{key, shift, plays};
      const int32_t instrument = static_cast<int32_t>(key >> 8);
      // Pairs arrive in order of first play and their shifts ascending, so the slot goes to the
      // first pair at its smallest shift.
      if (instrument <= slots && base[static_cast<size_t>(instrument)].Shift < 0)
        base[static_cast<size_t>(instrument)] = entry;
      else
        further.push_back(entry);
    }
  }
  for (int32_t i = 1; i <= slots; ++i) {
    const TEntry& entry = base[static_cast<size_t>(i)];
    if (entry.Shift < 0) {
      // A slot that never plays still gets an entry, which keeps number i at DMIs[i - 1].
      DMIs.push_back(TPlayedDMI{i, 0, i, 0, 0});
      continue;
    }
    TUse& use = Uses[entry.Key];
    // The slot's entry was made from the first element of Numbers, so front() is its shift.
    use.Numbers.front().second = i;
    DMIs.push_back(TPlayedDMI{i, static_cast<int32_t>(entry.Key & 0xFF), i, entry.Shift, use.Halvings});
  }
  // Module slots are served first: 40 slots leave room for 215 further entries.
  const size_t room = static_cast<size_t>(std::max(kMaxDMMInstruments - slots, 0));
  std::vector<bool> keep(further.size(), true);
  if (further.size() > room) {
    // The most played stay; of equals the one that played first.
    std::vector<size_t> ranked(further.size());
    for (size_t i = 0; i < ranked.size(); ++i) ranked[i] = i;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&further](size_t a, size_t b) { return further[a].Plays > further[b].Plays; });
    // Only marks the losers. The survivors are numbered below in order of first play, not by rank.
    for (size_t r = room; r < ranked.size(); ++r) keep[ranked[r]] = false;
  }
  for (size_t i = 0; i < further.size(); ++i) {
    if (!keep[i]) continue;
    const TEntry& entry = further[i];
    TUse& use = Uses[entry.Key];
    const int32_t number = static_cast<int32_t>(DMIs.size()) + 1;
    for (auto& [shift, n] : use.Numbers)
      if (shift == entry.Shift) n = number;
    DMIs.push_back(TPlayedDMI{static_cast<int32_t>(entry.Key >> 8), static_cast<int32_t>(entry.Key & 0xFF),
                              number, entry.Shift, use.Halvings});
  }
}

TPlayedKey TPlayedInstruments::Key(int32_t instrument, int32_t sample, int32_t note) const {
  const auto use = Uses.find(PairKey(instrument, sample));
  // Without a plan, or for a pair never counted, the module's own instrument number is used
  // unshifted.
  if (!Planned || use == Uses.end()) return TPlayedKey{instrument, DMMNoteOf(note)};
  // Only notes that were not counted still hold -1 here; they are tried at shift 0.
  const int32_t k = std::max<int32_t>(use->second.Shift[static_cast<size_t>(note - 1)], 0);
  for (const auto& [s, number] : use->second.Numbers)
    if (s == k)
      return TPlayedKey{number, std::clamp(note - kLowestXMNote + 12 * k, 0, kHighestXMNote - kLowestXMNote)};
  return TPlayedKey{};
}

std::string TPlayedInstruments::Warning() const {
  // Each shift of a pair counts as an instrument of its own, so the two totals differ exactly when
  // some entry kept number 0.
  int64_t numbered = 0;
  for (const auto& entry : Uses)
    for (const auto& [shift, number] : entry.second.Numbers) numbered += number != 0 ? 1 : 0;
  int64_t played = 0;
  for (const auto& entry : Uses) played += static_cast<int64_t>(entry.second.Numbers.size());
  if (numbered >= played) return std::string();
  return "Warning: " + FormatInt(played) + " instruments are played, only the 255 most played are kept.\n";
}
