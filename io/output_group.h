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
};

// Every file of the group is written, then all are flushed, then renamed
// in order: the disk waits once for the group instead of twice per file.
// OnTurn(i) is called when file i is about to be renamed, OnSaved(i) once
// it is in place. After a failure at file i (OnTurn(i) called, OnSaved(i)
// not) the files before it are in place and none after it was made: what
// saving one after another would leave. Returns false then, with failed
// and error telling which and why.
struct TOutputGroupEvents {
  std::function<void(size_t)> OnTurn;
  std::function<void(size_t)> OnSaved;
};
bool SaveOutputGroup(const std::vector<TGroupedOutput>& files, const TOutputGroupEvents& events,
                     size_t& failed, platform::FileError& error);

// A file's write for bytes held in memory (kept alive by the caller).
std::function<bool(TStream&)> WriteBytes(const std::vector<uint8_t>& bytes);
