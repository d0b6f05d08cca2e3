// The steps of the instrument export: the made-up names and the export of a
// given number of slots.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "backward/backward.h"
#include "dmm/dmm_song.h"

class TInstrument;
class TSample;
class TXMModule;

// The DMI name of instrument slot number, new among taken (which it joins);
// a made-up one from bytes (the DMI's) when the instrument has none.
std::string MakeDMIName(const TInstrument& instrument, const TSample& sample, int32_t number,
                        const std::vector<uint8_t>& bytes, std::set<std::string>& taken,
                        size_t maxLength = kAnyNameLength);

// Fills the table for slots 1..count and makes each DMI.
TDMIExports MakeDMIExportSlots(const TXMModule& module, int32_t count, TDMMSong& song,
                               size_t maxLength = kAnyNameLength);
