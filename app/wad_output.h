// The archive of -w: every backward conversion of a run adds its song and
// instruments as lumps, and the archive is written once, after the last one.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backward/backward.h"
#include "dmm/dmm_song.h"
#include "platform/platform.h"
#include "wad/wad_writer.h"

class TRunFiles;

// A song and its instruments as the conversion made them.
struct TArchivedSong {
  std::string Name;
  TDMMSong Song;
  TDMIExports Instruments;
  bool AsItIs = false;  // a DMM added as it is (AddSongToArchive)
};

struct TArchiveOutput {
  std::string File;
  std::unique_ptr<TWadWriter> Writer = std::make_unique<TWadWriter>();
  std::set<std::string> Instruments;  // added or shared: a later song must not take the name
  int Songs = 0;
  // An update's, from its first check of the archive to its rename.
  platform::UpdateLock Lock;
  // The songs of a new archive, added again to the one that another run
  // made meanwhile (with -y).
  std::vector<TArchivedSong> ForANewArchive;
};

// The song's lump name: that of the DMM the conversion would write.
std::string SongLumpName(const std::string& dmmOutput);

// The archive where the DMM would be checked: not what the conversion reads,
// an existing file only with replace and only a well-formed archive, and a
// song name that is not empty and new to the run. False after printing why.
bool CheckArchive(TArchiveOutput& archive, const std::string& input, bool replace, const std::string& song,
                  const TRunFiles& runFiles);

// Places each DMI as a lump (shared when the name holds the same bytes,
// under a made-up name when it holds others; the song's table follows), then
// adds the song and its new instruments, with their lines. A conversion that
// fails adds nothing.
bool AddToArchive(TArchiveOutput& archive, TDMIExports& dmis, TDMMSong& song, const std::string& songName);

// The loose DMI file of every named entry of a DMM song's table, found as
// the forward conversion finds them (one per name, numbered by its first
// slot). False after printing which one is missing.
bool FindSongInstruments(const TDMMSong& song, const std::string& input, TDMIExports& dmis);

// Adds a DMM song as it is and its DMIs as they are (from
// FindSongInstruments); only table entries whose names no lump can take, or
// that clash, are renamed.
bool AddSongToArchive(TArchiveOutput& archive, TDMIExports& dmis, TDMMSong& song,
                      const std::string& songName);

// The one write of the archive, with its lines, once it is checked again
// against the run's inputs. A new archive that another run made meanwhile
// is refused, or with replace gets the songs added to it.
bool SaveArchive(TArchiveOutput& archive, const TRunFiles& runFiles, bool replace);
