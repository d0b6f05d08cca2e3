/*
 * Steps a wrapping 32-bit seed and scales it to 0..n-1 through a 64-bit product.
 */
#include "app/settings.h"

#include "platform/platform.h"

void TRunSettings::SeedRandom() {
  Seed = platform::TickCount();
}

int32_t TRunSettings::RandomBelow(int32_t n) {
  Seed = Seed * 134775813u + 1u;
  return static_cast<int32_t>((static_cast<uint64_t>(Seed) * static_cast<uint32_t>(n)) >> 32);
}
