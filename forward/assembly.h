// The forward conversion after the song has been read: module, instruments,
// recording, reports, order, channels.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TDMMSong;
struct TRunSettings;
class TWadFile;
class TXMModule;

// Called once the instruments are loaded, with the loose DMI files read; false
// stops the conversion there (the guard prints why).
using TInstrumentsLoaded = std::function<bool(const std::vector<std::string>& loadedFiles)>;

// Every step up to the saving, which is the run's: the instruments come from
// the open archive (or none), which stays the caller's, so that one archive
// serves every song of it. The finished module, or null when the guard
// stopped it (the guard printed why).
std::unique_ptr<TXMModule> AssembleModule(TDMMSong& song, TWadFile* archive, const TRunSettings& settings,
                                          const TInstrumentsLoaded& guard = {});
