// Writing a sample as a DMI file (the layout the DMI loader reads).
#pragma once

#include <cstdint>
#include <string>

class TSample;
class TStream;

int32_t PitchToRate(int32_t relativeNote, int32_t finetune);
// The DMI bytes of a sample into a stream; false on a short write.
bool WriteDMIToStream(TStream& stream, const TSample& sample);
// The file fileName, replaced atomically; false when it could not be written.
bool WriteDMI(const TSample& sample, const std::string& fileName);
