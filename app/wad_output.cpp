#include "app/wad_output.h"

#include <set>
#include <vector>

#include "app/output_checks.h"
#include "base/console.h"
#include "base/text.h"
#include "dmi/dmi_source.h"
#include "dmm/wad_listing.h"
#include "platform/platform.h"

namespace {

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
                std::vector<TLumpPlace>& places) {
  using TUse = TWadWriter::TNameUse;
  std::set<std::string> names{song};
  for (const TDMIExport& dmi : dmis) names.insert(dmi.Name);
  auto use = [&](const std::string& name, const TDMIExport& dmi) {
    if (name == song) return TUse::OtherBytes;
    for (size_t i = 0; i < places.size(); ++i)
      if (places[i].Name == name) return dmis[i].Bytes == dmi.Bytes ? TUse::SameBytes : TUse::OtherBytes;
    return archive.Writer->NameUse(name, dmi.Bytes);
  };
  places.clear();
  for (const TDMIExport& dmi : dmis) {
    // A name no lump can hold takes a made-up one.
    const bool fits = !dmi.Name.empty() && dmi.Name.size() <= kLumpNameBytes;
    TLumpPlace place{dmi.Name, fits ? use(dmi.Name, dmi) : TUse::OtherBytes, false};
    for (int32_t attempt = 0; place.Use == TUse::OtherBytes; ++attempt) {
      if (attempt == kMadeUpNames)
        return Fail("Error: Couldn't save \"" + archive.File + "\" (no free name)!\n");
      std::string name = MadeUpDMIName(dmi.Number, dmi.Bytes, attempt, kLumpNameBytes);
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
  archive.Writer->AddSong(songName, DMMSongBytes(song));
  for (size_t i = 0; i < dmis.size(); ++i) {
    const TLumpPlace& place = places[i];
    WriteMessage(DMIWarnings(dmis[i], place.Renamed, place.Name));
    WriteMessage(":: Adding DMI \"" + place.Name + "\"...");
    archive.Instruments.insert(place.Name);
    if (place.Use == TWadWriter::TNameUse::SameBytes) {
      WriteMessage(" unchanged.\n");
      continue;
    }
    archive.Writer->AddLump(place.Name, std::move(dmis[i].Bytes));
    WriteMessage(" OK.\n");
  }
  WriteMessage(":: Adding DMM as \"" + songName + "\"... OK.\n");
  ++archive.Songs;
}

// The archive is no input of the run; false after printing why.
bool CheckNotInput(const std::string& file, const TRunFiles& runFiles) {
  if (runFiles.IsInput(file)) return Fail("Error: \"" + file + "\" is an input of this run, it stays!\n");
  return true;
}

// An existing archive, locked before it is read: a run updating it at the
// same time finishes first, and this one reads what it wrote.
bool OpenLocked(TArchiveOutput& archive) {
  if (!archive.Lock.Acquire(archive.File))
    return Fail("Error: Couldn't save \"" + archive.File + "\" (" +
                FileErrorReason(platform::LastFileError()) + ")!\n");
  if (!archive.Writer->OpenForUpdate(archive.File))
    return Fail("Error: Invalid WAD file: \"" + archive.File + "\".\n");
  return true;
}

// What a new archive holds, kept to be added again should another run make
// the archive meanwhile.
void KeepForANewArchive(TArchiveOutput& archive, const TDMIExports& dmis, const TDMMSong& song,
                        const std::string& songName, bool asItIs) {
  if (!archive.Writer->IsUpdate()) archive.ForANewArchive.push_back({songName, song, dmis, asItIs});
}

}  // namespace

bool AddToArchive(TArchiveOutput& archive, TDMIExports& dmis, TDMMSong& song, const std::string& songName) {
  KeepForANewArchive(archive, dmis, song, songName, false);
  std::vector<TLumpPlace> places;
  if (!PlaceLumps(archive, dmis, songName, places)) return false;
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

bool AddSongToArchive(TArchiveOutput& archive, TDMIExports& dmis, TDMMSong& song,
                      const std::string& songName) {
  KeepForANewArchive(archive, dmis, song, songName, true);
  std::vector<TLumpPlace> places;
  if (!PlaceLumps(archive, dmis, songName, places)) return false;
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

namespace {

// The run's songs once more, into the archive another run made meanwhile.
bool AddAgain(TArchiveOutput& archive) {
  std::vector<TArchivedSong> songs = std::move(archive.ForANewArchive);
  archive.Writer = std::make_unique<TWadWriter>();
  archive.Instruments.clear();
  archive.Songs = 0;
  if (!OpenLocked(archive)) return false;
  for (TArchivedSong& song : songs) {
    if (!LumpsOfNameAreSongs(*archive.Writer->BaseArchive(), song.Name))
      return Fail("Error: Lump \"" + song.Name + "\" of \"" + archive.File +
                  "\" is not a DMM song, it stays!\n");
    const bool added = song.AsItIs ? AddSongToArchive(archive, song.Instruments, song.Song, song.Name)
                                   : AddToArchive(archive, song.Instruments, song.Song, song.Name);
    if (!added) return false;
  }
  return true;
}

}  // namespace

std::string SongLumpName(const std::string& dmmOutput) {
  return LumpNameOf(StripExtension(FileNameOf(dmmOutput)));
}

bool CheckArchive(TArchiveOutput& archive, const std::string& input, bool replace, const std::string& song,
                  const TRunFiles& runFiles) {
  const std::string& file = archive.File;
  if (!CheckNotRead(file, {input}) || !CheckNotInput(file, runFiles)) return false;
  const bool exists = platform::IsRegularFile(file);
  if (exists && !replace) return Fail("Error: \"" + file + "\" exists, add -y to update it!\n");
  if (platform::KindOfPath(file) == platform::PathKind::Folder)
    return Fail("Error: Couldn't save \"" + file + "\" (is a folder)!\n");
  if (exists && !archive.Writer->IsUpdate() && !OpenLocked(archive)) return false;
  // An empty name is found by no lookup, and would take over nameless records.
  if (song.empty()) return Fail("Error: The song has no lump name, name its DMM with -o!\n");
  if (archive.Writer->Adds(song) || archive.Instruments.count(song) != 0)
    return Fail("Error: Song name \"" + song + "\" is used twice in \"" + file + "\"!\n");
  // A song replaces songs only, never an instrument or a lump of the game.
  if (archive.Writer->IsUpdate() && !LumpsOfNameAreSongs(*archive.Writer->BaseArchive(), song))
    return Fail("Error: Lump \"" + song + "\" of \"" + file + "\" is not a DMM song, it stays!\n");
  return true;
}

bool SaveArchive(TArchiveOutput& archive, const TRunFiles& runFiles, bool replace) {
  if (!CheckNotInput(archive.File, runFiles)) return false;
  WriteMessage(":: Saving WAD \"" + archive.File + "\"...");
  platform::FileError error;
  bool saved = archive.Writer->Save(archive.File, error);
  if (!saved && error.Kind == platform::ErrorKind::NameTaken) {
    if (!replace) return Fail("\nError: \"" + archive.File + "\" exists, add -y to update it!\n");
    WriteMessage(" made by another run meanwhile, adding the songs to it.\n");
    if (!AddAgain(archive)) return false;
    WriteMessage(":: Saving WAD \"" + archive.File + "\"...");
    saved = archive.Writer->Save(archive.File, error);
  }
  archive.Lock.Release();
  if (!saved)
    return Fail("\nError: Couldn't save \"" + archive.File + "\" (" + FileErrorReason(error) + ")!\n");
  WriteMessage(" OK.\n\n");
  return true;
}
