// The user's options of one run: set by the run flow from the arguments,
// read-only below it.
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
  bool AsPlayed = true;  // -s: pattern by pattern
};
