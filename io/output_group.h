// Output files saved as one group: each appears complete or not at all, in
// the group's order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

class TStream;

struct TGroupedOutput {
  std::string Path;
  // Writes the file's bytes; false when it could not. Empty: nothing is
  // saved, the file only has its turn in the order (one that is there).
  std::function<bool(TStream&)> Write;
  // False: a new file, that takes its name only if it is still free.
  bool MayReplace = true;
};

// Every file of the group is written, then those that replace a file are
// flushed, then all are renamed in order: the disk waits once for the group
// instead of twice per file. OnTurn(i) is called when file i's rename is
// done or failed, OnSaved(i) once it is in place. After a failure at file i
// (OnTurn(i) called, OnSaved(i) not) the files before it are in place and
// none after it was made: what saving one after another would leave.
// Returns false then, with failed and error telling which and why.
// A new file whose name was taken meanwhile asks OnTaken(i, path): false
// fails the group there; otherwise path is its new name (tried in turn), or
// empty when the file now under the name serves (nothing is saved).
struct TOutputGroupEvents {
  std::function<void(size_t)> OnTurn;
  std::function<void(size_t)> OnSaved;
  std::function<bool(size_t, std::string&)> OnTaken;
};
bool SaveOutputGroup(const std::vector<TGroupedOutput>& files, const TOutputGroupEvents& events,
                     size_t& failed, platform::FileError& error);

// A file's write for bytes held in memory (kept alive by the caller).
std::function<bool(TStream&)> WriteBytes(const std::vector<uint8_t>& bytes);
