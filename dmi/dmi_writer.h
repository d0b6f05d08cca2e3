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
TDMIWriteHeader MakeDMIHeader(const TSample& sample);

// The whole DMI file of a sample.
std::vector<uint8_t> DMIFileBytes(const TSample& sample);
// The DMI bytes of a sample into a stream; false on a short write.
bool WriteDMIToStream(TStream& stream, const TSample& sample);
// The file fileName, replaced atomically; false when it could not be written.
bool WriteDMI(const TSample& sample, const std::string& fileName);
