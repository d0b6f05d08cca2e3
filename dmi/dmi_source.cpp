/*
 * Finds a DMI by name, in the archive first and then on disk, and hands back a stream with the
 * number of bytes available. An archive stream stays the caller's, while a loose file belongs to
 * the source, so the source must live as long as its stream is read.
 */
#include "dmi/dmi_source.h"

#include "base/text.h"
#include "wad/wad_file.h"

namespace {
bool FindInArchive(const std::string& name, TWadFile& wad, TDMISource& source) {
  int32_t index = wad.FindLump(ToOemText(name));
  if (index < 0) return false;
  uint32_t offset = wad.Records[static_cast<size_t>(index)].LumpOffset;
  // An offset the archive cannot be moved to counts as not found, so the disk is tried next.
  if (wad.SetPosition(offset) != offset) return false;
  source.Stream = &wad;
  source.Available = wad.AvailableSize(index);
  return true;
}

bool FindOnDisk(const std::string& name, const std::string& songDir, TDMISource& source) {
  // Tested before the name is joined to a folder; such names can still be found as lumps.
  if (!IsSafeDiskName(name)) return false;
  const std::string programDir = ProgramDirectory();
  // The first file present wins, so the song's folder goes before the program's.
  const std::string candidates[] = {songDir + name, programDir + name, songDir + "dmi\\" + name,
                                    programDir + "dmi\\" + name};
  for (const std::string& path : candidates) {
    if (!FileIsPresent(path)) continue;
    source.File = std::make_unique<TFileStream>(path, TFileStream::TMode::OpenForReading);
    source.Stream = source.File.get();
    source.Available = source.File->GetSize();
    source.Path = path;
    return true;
  }
  return false;
}
}  // namespace

bool IsSafeDiskName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
         name != "..";
}

bool FindDMISource(const std::string& name, TWadFile* wad, const std::string& songFolder,
                   TDMISource& source) {
  if (wad && FindInArchive(name, *wad, source)) return true;
  return FindOnDisk(name, songFolder, source);
}
