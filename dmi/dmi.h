// DMI instruments: finding one (archive lump first, then disk) and loading
// it into an instrument; the rate-to-pitch conversion.
#pragma once

#include <cstdint>
#include <string>

struct TRunSettings;
class TInstrument;
class TWadFile;

// True when loaded or name is empty; false when no DMI of that name exists.
// Loose DMIs are looked for in songFolder (a folder part, empty for the
// current folder) and beside the program; loadedFile, when given, gets the
// name of the loose file read (empty for a lump).
bool LoadDMIInstrument(TInstrument& instrument, const std::string& name, int32_t index, int32_t count,
                       TWadFile* wad, const std::string& songFolder, const TRunSettings& settings,
                       std::string* loadedFile = nullptr);

// Songs of more instruments are left in mono: the pan table ends here.
inline constexpr int32_t kMaxStereoInstruments = 11;

// Panning of instrument index (0-based) in a song of count (1..kMaxStereoInstruments) instruments.
int32_t StereoPanning(int32_t count, int32_t index);
