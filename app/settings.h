// The run settings and the random source: one instance, owned by the run
// flow and handed down by reference.
#pragma once

#include <cstdint>
#include <string>

struct TRunSettings {
  std::string InputFile;
  std::string OutputFile;
  std::string WadLumpName;
  int32_t Quantization = 4;
  int32_t MaxRows = 256;
  bool MonoOutput = false;
  bool SoundBlasterBug = false;
  bool FromWad = false;
  // Recording counters. 64-bit: tick counts of a valid song pass 2^31.
  int32_t UsedChannels = 2;
  int64_t MinDelay = 256;

  uint32_t Seed = 0;
  void SeedRandom();
  // 0..n-1, from a linear congruential step of the seed.
  int32_t RandomBelow(int32_t n);
};
