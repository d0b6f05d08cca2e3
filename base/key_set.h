// FNV-1a over 64-bit values, and a set of the keys it makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// A 64-bit value a step.
inline constexpr uint64_t kHashBasis = 14695981039346656037ull;
inline uint64_t HashStep(uint64_t hash, uint64_t value) {
  return (hash ^ value) * 1099511628211ull;
}

// Keys by open addressing: a million of them, as a long song's play states
// make, stay cheap.
class TKeySet {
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
    // Filled to three quarters: a million keys stay within 16 MiB.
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
