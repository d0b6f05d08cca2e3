#include "app/wad_output.h"

#include <set>
#include <vector>

#include "app/output_checks.h"
#include "base/console.h"
#include "base/text.h"
#include "dmi/dmi_source.h"
#include "platform/platform.h"

namespace {

// Enough that a free made-up name is found by chance: a number of 100 and
// up leaves only ten forms.
constexpr int kMadeUpNameTries = 1000;

// Where one DMI goes in the archive.
struct TLumpPlace {
  std::string Name;
  TWadWriter::TNameUse Use = TWadWriter::TNameUse::Free;
  bool Renamed = false;
};

// Names every DMI of a conversion before any is added, so a conversion that
// fails adds nothing: a name the archive, the run or this song holds with
// other bytes gives the instrument a made-up name.
bool PlaceLumps(TArchiveOutput& archive, const TDMIExports& dmis, const std::string& song,
                TRandomSource& random, std::vector<TLumpPlace>& places) {
  using TUse = TWadWriter::TNameUse;
  std::set<std::string> names{song};
  for (const TDMIExport& dmi : dmis) names.insert(dmi.Name);
  auto use = [&](const std::string& name, const TDMIExport& dmi) {
    if (name == song) return TUse::OtherBytes;
    for (size_t i = 0; i < places.size(); ++i)
      if (places[i].Name == name) return dmis[i].Bytes == dmi.Bytes ? TUse::SameBytes : TUse::OtherBytes;
    return archive.Writer.NameUse(name, dmi.Bytes);
  };
  places.clear();
  for (const TDMIExport& dmi : dmis) {
    // A name no lump can hold takes a made-up one.
    const bool fits = !dmi.Name.empty() && dmi.Name.size() <= kLumpNameBytes;
    TLumpPlace place{dmi.Name, fits ? use(dmi.Name, dmi) : TUse::OtherBytes, false};
    for (int tries = 0; place.Use == TUse::OtherBytes; ++tries) {
      if (tries == kMadeUpNameTries)
        return Fail("Error: Couldn't save \"" + archive.File + "\" (no free name)!\n");
      std::string name = MadeUpDMIName(dmi.Number, random, kLumpNameBytes);
      if (names.count(name) != 0) continue;
      place = {name, use(name, dmi), true};
    }
    names.insert(place.Name);
    places.push_back(place);
  }
  return true;
}

// The song's lump comes first, then its instruments in table order.
void AddPlaced(TArchiveOutput& archive, TDMIExports& dmis, const std::vector<TLumpPlace>& places,
               const TDMMSong& song, const std::string& songName) {
  archive.Writer.AddSong(songName, DMMSongBytes(song));
  for (size_t i = 0; i < dmis.size(); ++i) {
    const TLumpPlace& place = places[i];
    WriteMessage(DMIWarnings(dmis[i], place.Renamed, place.Name));
    WriteMessage(":: Adding DMI \"" + place.Name + "\"...");
    archive.Instruments.insert(place.Name);
    if (place.Use == TWadWriter::TNameUse::SameBytes) {
      WriteMessage(" unchanged.\n");
      continue;
    }
    archive.Writer.AddLump(place.Name, std::move(dmis[i].Bytes));
    WriteMessage(" OK.\n");
  }
  WriteMessage(":: Adding DMM as \"" + songName + "\"... OK.\n");
  ++archive.Songs;
}

}  // namespace

bool AddToArchive(TArchiveOutput& archive, TDMIExports& dmis, TDMMSong& song, const std::string& songName,
                  TRandomSource& random) {
  std::vector<TLumpPlace> places;
  if (!PlaceLumps(archive, dmis, songName, random, places)) return false;
  for (size_t i = 0; i < dmis.size(); ++i)
    if (places[i].Name != dmis[i].Name) NameInstrument(song, dmis[i].Number, places[i].Name);
  AddPlaced(archive, dmis, places, song, songName);
  return true;
}

bool FindSongInstruments(const TDMMSong& song, const std::string& input, TDMIExports& dmis) {
  dmis.clear();
  std::set<std::string> names;
  for (size_t i = 0; i < song.Instruments.size(); ++i) {
    const std::string name = song.Instruments[i].Name();
    if (name.empty() || !names.insert(name).second) continue;
    const std::string what = "Error: Instrument \"" + name + "\" of \"" + input + "\"";
    TDMISource source;
    if (!FindDMISource(name, nullptr, DirectoryOf(input), source))
      return Fail(what + " not found, the song is not added!\n");
    std::vector<uint8_t> bytes(source.Available);
    if (source.Stream->ReadAll(bytes.data(), source.Available) != source.Available)
      return Fail(what + " cannot be read, the song is not added!\n");
    TDMIExport dmi;
    dmi.Number = static_cast<int32_t>(i) + 1;
    dmi.Name = name;
    dmi.Bytes = std::move(bytes);
    dmis.push_back(std::move(dmi));
  }
  return true;
}

bool AddSongToArchive(TArchiveOutput& archive, TDMIExports& dmis, TDMMSong& song, const std::string& songName,
                      TRandomSource& random) {
  std::vector<TLumpPlace> places;
  if (!PlaceLumps(archive, dmis, songName, random, places)) return false;
  // Every entry of a renamed instrument follows it; the others stay as they are.
  for (TDMMInstrument& entry : song.Instruments)
    for (size_t k = 0; k < dmis.size(); ++k)
      if (entry.Name() == dmis[k].Name && places[k].Name != dmis[k].Name) {
        entry.SetName(places[k].Name);
        break;
      }
  AddPlaced(archive, dmis, places, song, songName);
  return true;
}

std::string SongLumpName(const std::string& dmmOutput) {
  return LumpNameOf(StripExtension(FileNameOf(dmmOutput)));
}

bool CheckArchive(TArchiveOutput& archive, const std::string& input, bool replace, const std::string& song) {
  const std::string& file = archive.File;
  if (!CheckNotRead(file, {input})) return false;
  const bool exists = platform::IsRegularFile(file);
  if (exists && !replace) return Fail("Error: \"" + file + "\" exists, add -y to update it!\n");
  if (platform::KindOfPath(file) == platform::PathKind::Folder)
    return Fail("Error: Couldn't save \"" + file + "\" (is a folder)!\n");
  if (exists && !archive.Writer.IsUpdate() && !archive.Writer.OpenForUpdate(file))
    return Fail("Error: Invalid WAD file: \"" + file + "\".\n");
  // An empty name is found by no lookup, and would take over nameless records.
  if (song.empty()) return Fail("Error: The song has no lump name, name its DMM with -o!\n");
  if (archive.Writer.Adds(song) || archive.Instruments.count(song) != 0)
    return Fail("Error: Song name \"" + song + "\" is used twice in \"" + file + "\"!\n");
  return true;
}

bool SaveArchive(TArchiveOutput& archive) {
  WriteMessage(":: Saving WAD \"" + archive.File + "\"...");
  platform::FileError error;
  if (!archive.Writer.Save(archive.File, error))
    return Fail("\nError: Couldn't save \"" + archive.File + "\" (" + FileErrorReason(error) + ")!\n");
  WriteMessage(" OK.\n\n");
  return true;
}
