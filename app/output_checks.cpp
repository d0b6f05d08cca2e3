/*
 * Decides where outputs go and refuses those that would hit a file the run needs. Paths are
 * compared in two ways: by file identity, which sees through links, and by PlainPath, which also
 * works for files that do not exist yet. CheckOutput guards a single XM or DMM, TRunFiles
 * remembers inputs and written files across conversions, and PlaceDMIs plans the instrument files
 * before any is written. PlaceAgain continues that plan when a planned name is lost before saving.
 */
#include "app/output_checks.h"

#include <set>

#include "base/console.h"
#include "base/text.h"
#include "io/stream.h"
#include "platform/platform.h"

namespace {

// Separators, "./" and doubled separators do not make another path.
std::string PlainPath(const std::string& path) {
  // Works on the text alone: ".\a//./b" becomes "./a/./b", then "a/./b", then "a/b". A ".." is
  // kept, and so is letter case.
  std::string plain;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !plain.empty() && plain.back() == '/') continue;
    plain.push_back(c);
  }
  while (plain.size() > 2 && plain.compare(0, 2, "./") == 0) plain.erase(0, 2);
  // Erases two of the three characters, so one separator remains; searching again from the start
  // handles "/././".
  for (size_t at; (at = plain.find("/./")) != std::string::npos;) plain.erase(at, 2);
  return plain;
}

bool HoldsBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  TFileStream file(path, TFileStream::TMode::OpenForReading);
  // The size comparison spares reading a file that cannot match. A file that does not open counts
  // as different.
  if (!file.IsOpen() || file.GetSize() != bytes.size()) return false;
  std::vector<uint8_t> held(bytes.size());
  uint32_t size = static_cast<uint32_t>(held.size());
  return file.Read(held.data(), size) == size && held == bytes;
}

// IsSameTarget for a first path whose presence is known: a missing file is
// no other file, so only the names can match, and no other path is looked
// at (a module of many instruments would cost a look per pair).
bool IsSameTargetAs(const std::string& a, bool aPresent, const std::string& plainA, const std::string& b,
                    const std::string& plainB) {
  return aPresent ? platform::IsSameFile(a, b) || plainA == plainB : plainA == plainB;
}

}  // namespace

bool IsSameTarget(const std::string& a, const std::string& b) {
  // The name comparison is what catches two spellings of an output that is not on disk yet.
  return platform::IsSameFile(a, b) || PlainPath(a) == PlainPath(b);
}

bool EndsInSeparator(const std::string& value) {
  return !value.empty() && (value.back() == '/' || value.back() == '\\');
}

bool NamesFolder(const std::string& value) {
  // A trailing separator is enough, even if no such folder exists; RunConversions reports the
  // missing folder.
  if (EndsInSeparator(value)) return true;
  return platform::KindOfPath(value) == platform::PathKind::Folder;
}

std::string OutputName(const std::string& option, bool optionIsFolder, const std::string& defaultName) {
  if (option.empty()) return defaultName;
  if (!optionIsFolder) return option;
  const char last = option.back();
  // Only the file name of the default is kept: folder "out" and default "songs/a.xm" give
  // "out/a.xm".
  return option + (last == '/' || last == '\\' ? "" : "/") + FileNameOf(defaultName);
}

bool IsSpecialFile(const std::string& path) {
  return platform::KindOfPath(path) == platform::PathKind::File && !platform::IsRegularFile(path);
}

// Called again through GuardOutput once the loose instruments are known, as CheckOutput ran before
// they were.
bool CheckNotRead(const std::string& output, const std::vector<std::string>& reads) {
  for (const std::string& read : reads)
    if (IsSameTarget(output, read))
      return Fail("Error: Output file \"" + output + "\" would replace the input!\n");
  return true;
}

void TRunFiles::Add(const std::string& path, TFiles& files) {
  // The name goes in even when the file cannot be identified, which is how the archive of -w is
  // recognised before it exists.
  files.Names.insert(PlainPath(path));
  platform::FileId id;
  if (platform::IdentifyFile(path, id)) files.Ids.insert(id);
}

bool TRunFiles::Holds(const std::string& path, const TFiles& files) {
  if (files.Names.count(PlainPath(path)) != 0) return true;
  platform::FileId id;
  // With no ids recorded the disk is not asked at all.
  return !files.Ids.empty() && platform::IdentifyFile(path, id) && files.Ids.count(id) != 0;
}

void TRunFiles::AddWritten(const std::string& path) {
  if (platform::IsRegularFile(path)) Add(path, Written);
}

bool CheckNotRunFile(const std::string& output, const TRunFiles& runFiles) {
  // Asked first, so a path that is both written and an input gets this message.
  if (runFiles.WasWritten(output))
    return Fail("Error: \"" + output + "\" was written by this run already!\n");
  if (runFiles.IsInput(output)) return Fail("Error: \"" + output + "\" is an input of this run, it stays!\n");
  return true;
}

bool CheckOutput(const std::string& output, const std::vector<std::string>& reads, bool replace,
                 const TRunFiles& runFiles) {
  // These checks come before the one for -y, so -y cannot override them.
  if (!CheckNotRead(output, reads) || !CheckNotRunFile(output, runFiles)) return false;
  // A device is not a regular file and passes without -y.
  if (platform::IsRegularFile(output) && !replace)
    return Fail("Error: \"" + output + "\" exists, add -y to replace it!\n");
  if (platform::KindOfPath(output) == platform::PathKind::Folder)
    return Fail("Error: Couldn't save \"" + output + "\" (is a folder)!\n");
  return true;
}

bool PlaceDMIs(const TDMIExports& dmis, const std::string& folder, const std::vector<std::string>& reads,
               const std::string& dmmOutput, TDMMSong& song, std::vector<TDMIPlace>& places) {
  places.clear();
  std::set<std::string> names;
  // Every original name is reserved up front; otherwise an early DMI's made-up name could take the
  // name of a later one.
  for (const TDMIExport& dmi : dmis) names.insert(dmi.Name);
  const std::string plainOutput = PlainPath(dmmOutput);
  // Plain paths of the entries in places, index for index, so that they are not computed again for
  // each pair.
  std::vector<std::string> plainEarlier;
  // What a DMI finds under a path.
  enum class TFound { Free, Shared, Taken, Input, OtherOutput, Folder };
  auto look = [&](const std::string& path, const TDMIExport& dmi) {
    for (const std::string& read : reads)
      if (IsSameTarget(path, read)) return TFound::Input;
    const platform::PathKind kind = platform::KindOfPath(path);
    const bool present = kind != platform::PathKind::Missing;
    const std::string plain = PlainPath(path);
    bool clash = IsSameTargetAs(path, present, plain, dmmOutput, plainOutput);
    for (size_t i = 0; i < places.size() && !clash; ++i)
      clash = IsSameTargetAs(path, present, plain, places[i].Path, plainEarlier[i]);
    if (clash) return TFound::OtherOutput;
    if (kind == platform::PathKind::Folder) return TFound::Folder;
    // A name that exists in any form (a link that leads nowhere, a device)
    // is not free and not written through: only a file of equal bytes is
    // shared.
    if (!platform::NameIsTaken(path)) return TFound::Free;
    if (platform::IsRegularFile(path) && HoldsBytes(path, dmi.Bytes)) return TFound::Shared;
    return TFound::Taken;
  };
  for (const TDMIExport& dmi : dmis) {
    const std::string ownPath = folder + dmi.Name;
    std::string name = dmi.Name;
    int32_t attempt = 0;
    TFound found = look(ownPath, dmi);
    // These three results end the conversion only for the DMI's own name. For a made-up name the
    // loop below just tries the next one.
    if (found == TFound::Input)
      return Fail("Error: Output file \"" + ownPath + "\" would replace the input!\n");
    if (found == TFound::OtherOutput)
      return Fail("Error: Output file \"" + ownPath + "\" would replace another output!\n");
    if (found == TFound::Folder) return Fail("Error: Couldn't save \"" + ownPath + "\" (is a folder)!\n");
    // Then its made-up names in turn, those of no other DMI of the song.
    while (found != TFound::Free && found != TFound::Shared) {
      do {
        if (attempt == kMadeUpNames)
          return Fail("Error: Couldn't save \"" + ownPath + "\" (no free name)!\n");
        // The counter ends on the first untried name and is stored in the place, so PlaceAgain
        // goes on from there. If attempts 0 and 1 were used, NextAttempt is 2.
        name = MadeUpDMIName(dmi.Number, dmi.Bytes, attempt++);
      } while (names.count(name) != 0);
      found = look(folder + name, dmi);
    }
    names.insert(name);
    TDMIPlace place{folder + name, name, found == TFound::Shared, name != dmi.Name, attempt};
    if (place.Renamed) NameInstrument(song, dmi.Number, place.Name);
    // Must grow together with places, since look reads both with the same index.
    plainEarlier.push_back(PlainPath(place.Path));
    places.push_back(place);
  }
  return true;
}

bool PlaceAgain(const TDMIExport& dmi, const std::string& folder, TDMIPlace& place, TDMMSong& song) {
  for (;;) {
    // The first pass tests the name that was just lost, later passes the made-up name found taken
    // at the end of the previous one.
    if (platform::IsRegularFile(place.Path) && HoldsBytes(place.Path, dmi.Bytes)) {
      place.Shared = true;
      return true;
    }
    if (place.NextAttempt == kMadeUpNames) return false;
    place.Name = MadeUpDMIName(dmi.Number, dmi.Bytes, place.NextAttempt++);
    place.Path = folder + place.Name;
    place.Renamed = true;
    // The song's table must follow at once, because the DMM is saved after its instruments and
    // refers to them by these names.
    NameInstrument(song, dmi.Number, place.Name);
    if (!platform::NameIsTaken(place.Path)) return true;
  }
}

// Returns the text without printing it; DMISave puts it in front of the line that announces the
// save.
std::string DMIWarnings(const TDMIExport& dmi, bool renamed, const std::string& savedAs) {
  std::string text = DMICutWarnings(dmi);
  if (renamed)
    text +=
        "Warning: Instrument \"" + dmi.Name + "\" exists with other bytes, saved as \"" + savedAs + "\".\n";
  return text;
}
