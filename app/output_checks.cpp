#include "app/output_checks.h"

#include <set>

#include "base/console.h"
#include "base/random.h"
#include "base/text.h"
#include "io/stream.h"
#include "platform/platform.h"

namespace {

// Enough that a free name is found by chance while most of the hundred
// made-up names of a number are free; past it every one is tried in turn.
constexpr int kRandomNameTries = 1000;

// Separators, "./" and doubled separators do not make another path.
std::string PlainPath(const std::string& path) {
  std::string plain;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !plain.empty() && plain.back() == '/') continue;
    plain.push_back(c);
  }
  while (plain.size() > 2 && plain.compare(0, 2, "./") == 0) plain.erase(0, 2);
  for (size_t at; (at = plain.find("/./")) != std::string::npos;) plain.erase(at, 2);
  return plain;
}

bool HoldsBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  TFileStream file(path, TFileStream::TMode::OpenForReading);
  if (!file.IsOpen() || file.GetSize() != bytes.size()) return false;
  std::vector<uint8_t> held(bytes.size());
  uint32_t size = static_cast<uint32_t>(held.size());
  return file.Read(held.data(), size) == size && held == bytes;
}

bool IsTaken(const std::string& folder, const std::string& name, const std::set<std::string>& names) {
  return names.count(name) != 0 || platform::KindOfPath(folder + name) != platform::PathKind::Missing;
}

// A made-up name that no DMI of this conversion has and no file in folder.
bool FreeName(int32_t number, const std::string& folder, const std::set<std::string>& names,
              TRandomSource& random, std::string& name) {
  for (int i = 0; i < kRandomNameTries; ++i) {
    name = MadeUpDMIName(number, random);
    if (!IsTaken(folder, name, names)) return true;
  }
  for (int digits = 0; digits < 100; ++digits) {
    name = "DMIU" + FormatIntPadded(digits, 2) + FormatIntPadded(number, 2);
    if (!IsTaken(folder, name, names)) return true;
  }
  return false;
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
  return platform::IsSameFile(a, b) || PlainPath(a) == PlainPath(b);
}

bool EndsInSeparator(const std::string& value) {
  return !value.empty() && (value.back() == '/' || value.back() == '\\');
}

bool NamesFolder(const std::string& value) {
  if (EndsInSeparator(value)) return true;
  return platform::KindOfPath(value) == platform::PathKind::Folder;
}

std::string OutputName(const std::string& option, bool optionIsFolder, const std::string& defaultName) {
  if (option.empty()) return defaultName;
  if (!optionIsFolder) return option;
  const char last = option.back();
  return option + (last == '/' || last == '\\' ? "" : "/") + FileNameOf(defaultName);
}

bool IsSpecialFile(const std::string& path) {
  return platform::KindOfPath(path) == platform::PathKind::File && !platform::IsRegularFile(path);
}

bool CheckNotRead(const std::string& output, const std::vector<std::string>& reads) {
  for (const std::string& read : reads)
    if (IsSameTarget(output, read))
      return Fail("Error: Output file \"" + output + "\" would replace the input!\n");
  return true;
}

bool CheckOutput(const std::string& output, const std::vector<std::string>& reads, bool replace) {
  if (!CheckNotRead(output, reads)) return false;
  if (platform::IsRegularFile(output) && !replace)
    return Fail("Error: \"" + output + "\" exists, add -y to replace it!\n");
  if (platform::KindOfPath(output) == platform::PathKind::Folder)
    return Fail("Error: Couldn't save \"" + output + "\" (is a folder)!\n");
  return true;
}

bool PlaceDMIs(const TDMIExports& dmis, const std::string& folder, const std::vector<std::string>& reads,
               const std::string& dmmOutput, TDMMSong& song, TRandomSource& random,
               std::vector<TDMIPlace>& places) {
  places.clear();
  std::set<std::string> names;
  for (const TDMIExport& dmi : dmis) names.insert(dmi.Name);
  const std::string plainOutput = PlainPath(dmmOutput);
  std::vector<std::string> plainEarlier;
  for (const TDMIExport& dmi : dmis) {
    TDMIPlace place;
    place.Name = dmi.Name;
    for (;;) {
      place.Path = folder + place.Name;
      if (!CheckNotRead(place.Path, reads)) return false;
      const platform::PathKind kind = platform::KindOfPath(place.Path);
      const bool present = kind != platform::PathKind::Missing;
      const std::string plain = PlainPath(place.Path);
      bool clash = IsSameTargetAs(place.Path, present, plain, dmmOutput, plainOutput);
      for (size_t i = 0; i < places.size() && !clash; ++i)
        clash = IsSameTargetAs(place.Path, present, plain, places[i].Path, plainEarlier[i]);
      if (clash) return Fail("Error: Output file \"" + place.Path + "\" would replace another output!\n");
      if (kind == platform::PathKind::Folder)
        return Fail("Error: Couldn't save \"" + place.Path + "\" (is a folder)!\n");
      if (!present || !platform::IsRegularFile(place.Path)) break;  // new, or a device written in place
      if (HoldsBytes(place.Path, dmi.Bytes)) {
        place.Shared = true;
        break;
      }
      std::string name;
      if (!FreeName(dmi.Number, folder, names, random, name))
        return Fail("Error: Couldn't save \"" + place.Path + "\" (no free name)!\n");
      names.insert(name);
      place.Name = name;
      place.Renamed = true;
    }
    if (place.Name != dmi.Name) NameInstrument(song, dmi.Number, place.Name);
    plainEarlier.push_back(PlainPath(place.Path));
    places.push_back(place);
  }
  return true;
}

std::string DMIWarnings(const TDMIExport& dmi, bool renamed, const std::string& savedAs) {
  std::string text = DMICutWarnings(dmi);
  if (renamed)
    text +=
        "Warning: Instrument \"" + dmi.Name + "\" exists with other bytes, saved as \"" + savedAs + "\".\n";
  return text;
}
