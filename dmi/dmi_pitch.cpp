/*
 * Converts between a rate in Hz and a pitch counted in finetune steps from 8363 Hz.
 */
#include "dmi/dmi_pitch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int64_t kHalfSemitone = 64;

// Rounds down where C++ division rounds towards zero: -65 / 128 gives -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
}  // namespace

void RateToPitch(uint16_t rate, bool soundBlasterBug, int32_t& relativeNote, int32_t& finetune) {
  long double ratio = rate == 0 ? 1.0L : rate / kReferenceRate;
  // Default rounding mode: halves go to the even neighbour.
  int64_t steps = static_cast<int64_t>(std::nearbyint(std::log2(ratio) * kStepsPerOctave));
  if (soundBlasterBug) steps += kHalfSemitone;
  // The added half semitone picks the nearest note and keeps finetune in -64..63. 11025 Hz is 612
  // steps: note 5, finetune 612 - 640 = -28.
  int64_t note = FloorDiv(steps + kHalfSemitone, 128);
  finetune = static_cast<int32_t>(steps - 128 * note);
  // Only very low rates reach this limit: 1 Hz lies about 156 semitones below the reference.
  relativeNote = static_cast<int32_t>(std::clamp<int64_t>(note, -127, 127));
}

int32_t PitchToRate(int32_t relativeNote, int32_t finetune) {
  int64_t n = static_cast<int64_t>(relativeNote) * 128 + finetune;
  float x = static_cast<float>(static_cast<long double>(n) / static_cast<long double>(kStepsPerOctave));
  float p = static_cast<float>(std::exp2(static_cast<long double>(x)));
  long double rate = std::nearbyint(static_cast<long double>(p) * kReferenceRate);
  // Pitches no sample can have still give a rate, not an overflow.
  if (!(rate <= std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(rate);
}
