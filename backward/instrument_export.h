// The steps of the instrument export, apart from the file system: the
// made-up names and the export of a given number of slots through a writer.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "dmm/dmm_song.h"

struct TRandomSource;
class TInstrument;
class TSample;
class TXMModule;

// Writes one DMI of the given name; false when it could not be written.
using TDMIWriter = std::function<bool(const TSample& sample, const std::string& name)>;

// The DMI name of instrument slot number, new among taken (which it joins).
std::string MakeDMIName(const TInstrument& instrument, const TSample& sample, int32_t number,
                        std::set<std::string>& taken, TRandomSource& random);

// Fills the table for slots 1..count and writes each DMI through write.
bool ExportInstrumentSlots(const TXMModule& module, int32_t count, TDMMSong& song, TRandomSource& random,
                           const TDMIWriter& write);
