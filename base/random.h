// The run's random source (made-up instrument names). One per run, owned by
// the run flow and handed to who needs it.
#pragma once

#include <cstdint>

struct TRandomSource {
  uint32_t Seed = 0;
  void SeedRandom();
  // 0..n-1, from a linear congruential step of the seed.
  int32_t RandomBelow(int32_t n);
};
