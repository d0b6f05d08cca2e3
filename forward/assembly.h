// The forward conversion after the song has been read: module, instruments,
// recording, reports, order, channels, saving.
#pragma once

#include <memory>

struct TDMMSong;
struct TRunSettings;
class TWadFile;
class TXMModule;

// Every step up to the saving: the finished module.
std::unique_ptr<TXMModule> AssembleModule(TDMMSong& song, std::unique_ptr<TWadFile> archive,
                                          const TRunSettings& settings);

// Takes the open archive (or none) and frees it after the instruments are
// loaded. False when the module could not be saved (the error is printed).
bool ConvertSong(TDMMSong& song, std::unique_ptr<TWadFile> archive, const TRunSettings& settings);
