// DMI instruments: finding one (archive lump first, then disk) and loading
// it into an instrument; the rate-to-pitch conversion.
#pragma once

#include <cstdint>
#include <string>

struct TRunSettings;
class TInstrument;
class TWadFile;

// True when loaded or name is empty; false when no DMI of that name exists.
bool LoadDMIInstrument(TInstrument& instrument, const std::string& name, int32_t index, int32_t count,
                       TWadFile* wad, const TRunSettings& settings);

void RateToPitch(uint16_t rate, bool soundBlasterBug, int32_t& relativeNote, int32_t& finetune);

// Panning of instrument index (0-based) in a song of count (1..11) instruments.
int32_t StereoPanning(int32_t count, int32_t index);
