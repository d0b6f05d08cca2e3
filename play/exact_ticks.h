// DMM ticks as an exact fraction, so that no rounding error adds up over a
// song.
#pragma once

#include <cstdint>

// Whole + Part / Base (0 <= Part < Base). Part / Base is not kept in lowest
// terms: the base is a multiple of the tempos added, so that most additions
// need no gcd.
struct TExactTicks {
  int64_t Whole = 0;
  int32_t Part = 0;
  int32_t Base = 1;

  // Adds numerator / denominator, both positive, the denominator at most 255.
  void Add(int64_t numerator, int64_t denominator);
  // The same when the base is a multiple of the denominator, which leaves
  // the base as it is; false, and nothing added, when it is not.
  bool AddWithinBase(int64_t numerator, int64_t denominator);
  // The nearest whole tick; a half goes to the even neighbour.
  int64_t Rounded() const;
};
