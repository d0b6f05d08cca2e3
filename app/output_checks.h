// Where outputs go and the checks that keep the user's files safe: no output
// replaces a file its conversion reads or another of its outputs, an
// existing XM or DMM only with -y, a DMI never.
#pragma once

#include <string>
#include <vector>

#include "backward/backward.h"

struct TRandomSource;

// True when both names lead to one file: the same after following links, or
// the same path.
bool IsSameTarget(const std::string& a, const std::string& b);

bool EndsInSeparator(const std::string& value);
// A value of -o that ends in a separator or names an existing folder.
bool NamesFolder(const std::string& value);
// The output of a conversion: the -o file, the default's file name inside
// the -o folder, or the default.
std::string OutputName(const std::string& option, bool optionIsFolder, const std::string& defaultName);

// A device or FIFO, written in place.
bool IsSpecialFile(const std::string& path);

// An XM or DMM output against what its conversion reads and what is on disk;
// false after printing why.
bool CheckOutput(const std::string& output, const std::vector<std::string>& reads, bool replace);
// The same for the loose files read after the output was first checked.
bool CheckNotRead(const std::string& output, const std::vector<std::string>& reads);

// Where one DMI goes.
struct TDMIPlace {
  std::string Path;      // folder part + name
  std::string Name;      // the name in the song's table
  bool Shared = false;   // the file already holds these bytes: nothing written
  bool Renamed = false;  // its first name was taken by other bytes
};

// Gives every DMI its file in folder, in slot order: a taken name with the
// same bytes is shared, with other bytes the instrument gets a made-up name
// (the song's table follows). False after printing why (nothing written).
bool PlaceDMIs(const TDMIExports& dmis, const std::string& folder, const std::vector<std::string>& reads,
               const std::string& dmmOutput, TDMMSong& song, TRandomSource& random,
               std::vector<TDMIPlace>& places);

// The warnings said before a DMI is saved or added to an archive: what was
// cut, and the name it took when its own held other bytes.
std::string DMIWarnings(const TDMIExport& dmi, bool renamed, const std::string& savedAs);
