// Writing a sample as a DMI file (the layout the DMI loader reads).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dmi/dmi_header.h"

class TSample;
class TStream;

// The header a sample is written with, after the cuts to the 16-bit fields,
// and which of those cuts lost something.
struct TDMIWriteHeader : TDMIHeader {
  bool LengthCut = false;  // the sample had more frames than a DMI holds
  bool RateCut = false;    // its rate was above 65535 Hz
};
// How a sample is fitted to the DMI: halved (each two frames one, at half
// the rate: the same pitch) and shifted down by octaves (half the rate per
// octave; its notes are played that much higher).
struct TDMIShape {
  int32_t Halvings = 0;
  int32_t Shift = 0;
};
TDMIWriteHeader MakeDMIHeader(const TSample& sample, TDMIShape shape = {});

// The whole DMI file of a sample.
std::vector<uint8_t> DMIFileBytes(const TSample& sample, TDMIShape shape = {});

// A rate divided by 2^octaves, to the nearest.
int32_t ShiftedRate(int32_t rate, int32_t octaves);
// The halvings that bring a sample of frames within what a DMI holds.
int32_t HalvingsToFit(int32_t frames);
// The DMI bytes of a sample into a stream; false on a short write.
bool WriteDMIToStream(TStream& stream, const TSample& sample);
// The file fileName, replaced atomically; false when it could not be written.
bool WriteDMI(const TSample& sample, const std::string& fileName);
