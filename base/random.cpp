/*
 * Draws numbers from a seed that each draw moves on.
 */
#include "base/random.h"

#include "platform/platform.h"

void TRandomSource::SeedRandom() {
  Seed = platform::TickCount();
}

int32_t TRandomSource::RandomBelow(int32_t n) {
  Seed = Seed * 134775813u + 1u;
  // The product's high half scales the seed: 0x80000000 with n 10 gives 5.
  return static_cast<int32_t>((static_cast<uint64_t>(Seed) * static_cast<uint32_t>(n)) >> 32);
}
