/*
 * Finds a DMI by name and hands back a stream placed at its first byte. A usable lump in the
 * archive wins; otherwise the folders are tried in order and the first file present is taken. The
 * archive's stream is only borrowed, so the archive must outlive the source, while a loose file is
 * owned by the source.
 */
#include "dmi/dmi_source.h"

#include "base/text.h"
#include "platform/platform.h"
#include "wad/wad_file.h"

namespace {
bool FindInArchive(const std::string& name, TWadFile& wad, TDMISource& source) {
  int32_t index = wad.FindLump(ToOemText(name));
  if (index < 0) return false;
  uint32_t offset = wad.Records[static_cast<size_t>(index)].LumpOffset;
  // A failed seek counts as not found, so the disk is still searched.
  if (wad.SetPosition(offset) != offset) return false;
  source.Stream = &wad;
  source.Available = wad.AvailableSize(index);
  return true;
}

bool FindOnDisk(const std::string& name, const std::string& songDir, TDMISource& source) {
  if (!IsSafeDiskName(name)) return false;
  for (const std::string& folder : DMIFolders(songDir)) {
    const std::string path = folder + name;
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

std::vector<std::string> DMIFolders(const std::string& songFolder) {
  const std::string programFolder = ProgramDirectory();
  const std::string dmi = std::string("dmi") + platform::FolderSeparator();
  return {songFolder, programFolder, songFolder + dmi, programFolder + dmi};
}

// Folder and name are simply joined, so a separator of either kind could lead elsewhere; both are
// refused on every platform.
bool IsSafeDiskName(const std::string& name) {
  // A device name would open the device (on Windows the open may wait).
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
         name != ".." && !IsDeviceName(name);
}

bool FindDMISource(const std::string& name, TWadFile* wad, const std::string& songFolder,
                   TDMISource& source) {
  if (wad && FindInArchive(name, *wad, source)) return true;
  return FindOnDisk(name, songFolder, source);
}
