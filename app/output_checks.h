// Where outputs go and the checks that keep the user's files safe: no output
// replaces a file its conversion reads or another of its outputs, an
// existing XM or DMM only with -y, a DMI never.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "backward/backward.h"
#include "platform/platform.h"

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

// The files of a run that no output of a conversion may be: every input of
// the run, and what its earlier conversions wrote (the archive of -w from
// the start). Names and files both: two names of one file are one file.
class TRunFiles {
 public:
  void AddInput(const std::string& path) { Add(path, Inputs); }
  // Regular files only: a device is written in place, not replaced.
  void AddWritten(const std::string& path);
  // The archive of -w, before it exists.
  void AddArchive(const std::string& path) { Add(path, Written); }
  bool IsInput(const std::string& path) const { return Holds(path, Inputs); }
  bool WasWritten(const std::string& path) const { return Holds(path, Written); }

 private:
  struct TFiles {
    std::set<std::string> Names;  // as plain paths
    std::set<platform::FileId> Ids;
  };
  static void Add(const std::string& path, TFiles& files);
  static bool Holds(const std::string& path, const TFiles& files);
  TFiles Inputs;
  TFiles Written;
};

// An XM or DMM output against what its conversion reads, the run's other
// files and what is on disk; false after printing why.
bool CheckOutput(const std::string& output, const std::vector<std::string>& reads, bool replace,
                 const TRunFiles& runFiles);
// An output that is a file of the run other than its own conversion's;
// false after printing why.
bool CheckNotRunFile(const std::string& output, const TRunFiles& runFiles);
// The same for the loose files read after the output was first checked.
bool CheckNotRead(const std::string& output, const std::vector<std::string>& reads);

// Where one DMI goes.
struct TDMIPlace {
  std::string Path;         // folder part + name
  std::string Name;         // the name in the song's table
  bool Shared = false;      // the file already holds these bytes: nothing written
  bool Renamed = false;     // its first name was taken by other bytes
  int32_t NextAttempt = 0;  // of its made-up names
};

// Gives every DMI its file in folder, in slot order: a taken name with the
// same bytes is shared; taken in any other form (other bytes, a link, a
// device), the instrument takes its first made-up name that is free or
// holds its bytes (the song's table follows). False after printing why
// (nothing written).
bool PlaceDMIs(const TDMIExports& dmis, const std::string& folder, const std::vector<std::string>& reads,
               const std::string& dmmOutput, TDMMSong& song, std::vector<TDMIPlace>& places);

// When another run took a placed DMI's name before it was saved: shared
// when the file there now holds its bytes, else its next made-up name that
// is free or holds them (the song's table follows). False when none is left.
bool PlaceAgain(const TDMIExport& dmi, const std::string& folder, TDMIPlace& place, TDMMSong& song);

// The warnings said before a DMI is saved or added to an archive: what was
// cut, and the name it took when its own held other bytes.
std::string DMIWarnings(const TDMIExport& dmi, bool renamed, const std::string& savedAs);
