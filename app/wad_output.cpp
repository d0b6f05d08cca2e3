#include "app/wad_output.h"

#include <vector>

#include "app/output_checks.h"
#include "base/console.h"
#include "base/text.h"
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
    TLumpPlace place{dmi.Name, use(dmi.Name, dmi), false};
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

}  // namespace

bool AddToArchive(TArchiveOutput& archive, TDMIExports& dmis, TDMMSong& song, const std::string& songName) {
  if (!archive.Writer->IsUpdate()) archive.ForANewArchive.push_back({songName, song, dmis});
  std::vector<TLumpPlace> places;
  if (!PlaceLumps(archive, dmis, songName, places)) return false;
  for (size_t i = 0; i < dmis.size(); ++i)
    if (places[i].Name != dmis[i].Name) NameInstrument(song, dmis[i].Number, places[i].Name);
  // The song's lump comes first, then its instruments in table order.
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
    if (!AddToArchive(archive, song.Instruments, song.Song, song.Name)) return false;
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
