// The fixed header of the MOD family, declared once: the song name, then
// 15 or 31 sample headers of 30 bytes, then the song length, the restart
// byte and the 128-entry order. Numbers are big-endian; lengths count
// words.
#pragma once

#include <cstddef>

#include "io/field_layout.h"

namespace mod_file {
constexpr TField kName{0, 20};
constexpr size_t kSampleHeadersOffset = kName.End();
}  // namespace mod_file

// Offsets from the start of a sample header.
namespace mod_sample {
constexpr TField kName{0, 22};
constexpr TField kLength{22, 2, true};
constexpr TField kFinetune{24, 1};
constexpr TField kVolume{25, 1};
constexpr TField kLoopStart{26, 2, true};
constexpr TField kLoopLength{28, 2, true};
}  // namespace mod_sample
constexpr size_t kModSampleHeaderSize = mod_sample::kLoopLength.End();
static_assert(kModSampleHeaderSize == 30);

// Offsets from the end of the sample headers.
namespace mod_song {
constexpr TField kSongLength{0, 1};
constexpr TField kRestartPosition{1, 1};
constexpr TField kOrders{2, 128};
}  // namespace mod_song

// Where the sample header k (from 0) and the song fields begin.
constexpr size_t ModSampleHeaderOffset(int k) {
  return mod_file::kSampleHeadersOffset + static_cast<size_t>(k) * kModSampleHeaderSize;
}
constexpr size_t ModSongOffset(int sampleCount) {
  return ModSampleHeaderOffset(sampleCount);
}
