// Where a DMI's bytes come from: a lump of the open archive or a file found
// on disk, and how many bytes it really has.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/stream.h"

class TWadFile;

struct TDMISource {
  TStream* Stream = nullptr;          // positioned at the DMI's first byte
  uint32_t Available = 0;             // bytes the DMI may be read from
  std::unique_ptr<TFileStream> File;  // set when the DMI is a loose file
  std::string Path;                   // the loose file's name, else empty
};

// False when no DMI of that name is found in the archive or on disk.
bool FindDMISource(const std::string& name, TWadFile* wad, const std::string& songFolder, TDMISource& source);

// The folders a loose DMI is looked for in, in search order, each ending in
// its separator: songFolder (a folder part, empty for the current folder),
// the program's folder, and a dmi folder of each.
std::vector<std::string> DMIFolders(const std::string& songFolder);

// A name from a song may only name a file inside the searched folders.
bool IsSafeDiskName(const std::string& name);
