/*
 * Looks up an instrument's pan in a table with one row for each instrument count.
 */
#include "dmi/dmi.h"

namespace {
// Steps of 16 around the centre; even counts hold 102 where 104 would fall.
const int32_t kStereoPanTable[kMaxStereoInstruments][kMaxStereoInstruments] = {
    {128},
    {120, 136},
    {112, 128, 144},
    {102, 120, 136, 152},
    {96, 112, 128, 144, 160},
    {88, 102, 120, 136, 152, 168},
    {80, 96, 112, 128, 144, 160, 176},
    {72, 88, 102, 120, 136, 152, 168, 184},
    {64, 80, 96, 112, 128, 144, 160, 176, 192},
    {56, 72, 88, 102, 120, 136, 152, 168, 184, 200},
    {48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208},
};
}  // namespace

int32_t StereoPanning(int32_t count, int32_t index) {
  // Must come before the lookup: short rows are filled up with 0, so index 2 of 2 instruments
  // would give 0 and not the centre, 128.
  if (count < 1 || count > kMaxStereoInstruments || index < 0 || index >= count) return 128;
  return kStereoPanTable[count - 1][index];
}
