#include "app/run.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/arguments.h"
#include "app/output_checks.h"
#include "app/wad_output.h"
#include "backward/as_played.h"
#include "backward/backward.h"
#include "base/console.h"
#include "base/random.h"
#include "base/settings.h"
#include "base/text.h"
#include "dmm/dmm_song.h"
#include "dmm/wad_listing.h"
#include "forward/assembly.h"
#include "io/stream.h"
#include "module/module.h"
#include "wad/wad_file.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// What every conversion of one run shares.
struct TRun {
  const TCommandLine& Line;
  bool OutputIsFolder = false;
  TRandomSource& Random;
  TArchiveOutput* Archive = nullptr;  // with -w

  std::string Output(const std::string& defaultName) const {
    return OutputName(Line.Settings.OutputFile, OutputIsFolder, defaultName);
  }
};

bool Fail(const std::string& message) {
  WriteMessage(message);
  return false;
}

// The same where a count of finished conversions is returned.
int NoneFinished(const std::string& message) {
  WriteMessage(message);
  return 0;
}

int ExitFailing(const std::string& message) {
  WriteMessage(message);
  return kFailure;
}

std::string LoadFailureText(TLoadFailure why) {
  switch (why) {
    case TLoadFailure::NotAModule:
      return "not a module this program reads";
    case TLoadFailure::CutShort:
      return "cut short";
    case TLoadFailure::OutOfMemory:
      return "out of memory";
    case TLoadFailure::None:
    case TLoadFailure::CannotBeRead:
      break;
  }
  return "cannot be read";
}

// A stored lump name that may become a file name in the current folder.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 33 || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// The loose DMIs loaded must not be what the XM replaces.
TInstrumentsLoaded GuardOutput(const std::string& output) {
  return [output](const std::vector<std::string>& loaded) { return CheckNotRead(output, loaded); };
}

// --- forward ---------------------------------------------------------------

// -p and -w belong to the backward conversion.
void WarnForwardOnly(const TRun& run) {
  if (run.Line.Settings.AsPlayed)
    WriteMessage("Warning: Option \"-p\" has no effect on a forward conversion.\n");
  if (run.Line.Has("-w")) WriteMessage("Warning: Option \"-w\" has no effect on a forward conversion.\n");
}

bool ConvertFile(const TRun& run, const std::string& input) {
  TRunSettings settings = run.Line.Settings;
  settings.InputFile = input;
  settings.OutputFile = run.Output(StripExtension(input) + ".xm");
  if (!CheckOutput(settings.OutputFile, {input}, run.Line.ReplaceOutputs)) return false;
  WarnForwardOnly(run);
  WriteMessage(":: Reading DMM: \"" + input + "\"...\n");
  TDMMSong song;
  {
    TFileStream stream(input, TFileStream::TMode::OpenForReading);
    if (!ReadDMMSong(stream, song)) return Fail("Error: Unknown DMM format!\n");
  }
  return ConvertSong(song, nullptr, settings, GuardOutput(settings.OutputFile));
}

// One lump of an open archive; named is the lump's name as reported, typed
// when the user typed it exactly.
bool ConvertLump(const TRun& run, const std::string& input, std::unique_ptr<TWadFile> archive, int32_t record,
                 const std::string& named, bool typed) {
  const bool outputFromName = !run.Line.Has("-o") || run.OutputIsFolder;
  if (!typed && outputFromName && !IsPlainFileName(named))
    return Fail("Error: Lump name \"" + named + "\" is not a safe file name!\n");
  TRunSettings settings = run.Line.Settings;
  settings.InputFile = input;
  settings.WadLumpName = named;
  settings.FromWad = true;
  settings.OutputFile = run.Output(named + ".xm");
  if (!CheckOutput(settings.OutputFile, {input}, run.Line.ReplaceOutputs)) return false;
  archive->SeekToRecord(record);
  WarnForwardOnly(run);
  WriteMessage(":: Reading DMM from WAD: \"" + named + "\"...\n");
  TDMMSong song;
  if (!ReadDMMSong(*archive, song)) return Fail("Error: Unknown DMM format!\n");
  return ConvertSong(song, std::move(archive), settings, GuardOutput(settings.OutputFile));
}

std::unique_ptr<TWadFile> OpenArchive(const std::string& input) {
  auto archive = std::make_unique<TWadFile>(input);
  if (archive->Valid) return archive;
  WriteMessage("Error: Invalid WAD file: \"" + input + "\".\n");
  return nullptr;
}

// Returns the conversions finished.
int ConvertLumps(const TRun& run, const std::string& input) {
  const std::string& name = run.Line.Settings.WadLumpName;
  std::unique_ptr<TWadFile> archive = OpenArchive(input);
  if (!archive) return 0;
  const std::string lookup = ToOemText(name);
  if (HasWildcards(name)) {
    std::vector<int32_t> records = MatchingDMMLumps(*archive, lookup);
    if (records.empty()) return NoneFinished("Error: No DMM lump matches \"" + name + "\" in WAD!\n");
    std::vector<std::string> names;
    for (int32_t record : records) names.push_back(archive->Records[static_cast<size_t>(record)].Name());
    int done = 0;
    for (size_t k = 0; k < records.size(); ++k) {
      // Each conversion hands its archive on and frees it with the instruments.
      if (k > 0) archive = OpenArchive(input);
      if (archive && ConvertLump(run, input, std::move(archive), records[k], names[k], false)) ++done;
    }
    return done;
  }
  int32_t record = archive->FindLump(lookup);
  const bool exact = record >= 0;
  if (!exact) record = archive->FindLumpCaseBlind(lookup);
  if (record < 0) return NoneFinished("Error: File \"" + name + "\" not found in WAD!\n");
  std::string named = exact ? name : archive->Records[static_cast<size_t>(record)].Name();
  return ConvertLump(run, input, std::move(archive), record, named, exact) ? 1 : 0;
}

int RunForward(const TRun& run, const std::string& input) {
  const TRunSettings& settings = run.Line.Settings;
  if (settings.Quantization < 1 || settings.Quantization > 31)
    return NoneFinished("Error: Invalid quantization value, should be 1 <= Q <= 31.\n");
  if (settings.MaxRows < 1 || settings.MaxRows > 1024)
    return NoneFinished("Error: Invalid max rows value, should be 1 <= R <= 1024.\n");
  if (settings.MaxRows > 256)
    WriteMessage("Warning: Rows value > 256, non-standard, some players WILL glitch!\n");
  if (ExtensionOf(input) != "wad") return ConvertFile(run, input) ? 1 : 0;
  if (!run.Line.Has("-f")) {
    WarnForwardOnly(run);
    TWadFile wad(input);
    ListDMMLumps(wad, input);
    return wad.Valid ? 1 : 0;
  }
  return ConvertLumps(run, input);
}

// --- backward --------------------------------------------------------------

// One file of a backward run: its lines, and its bytes unless an equal file
// is there already.
struct TOutputSave {
  std::string Lead;  // printed before the result
  std::string Path;
  const std::vector<uint8_t>* Bytes = nullptr;  // null: nothing to save
  std::string Done;                             // printed after a save
  std::unique_ptr<TFileStream> File;
};

// Files open at once while a run's outputs are saved.
constexpr size_t kFilesAtOnce = 64;

bool SaveFailed(const TOutputSave& save) {
  return Fail("\nError: Couldn't save \"" + save.Path + "\" (" + FileErrorReason(save.File->Error()) +
              ")!\n");
}

bool FinishSave(TOutputSave& save) {
  WriteMessage(save.Lead);
  if (save.File && !save.File->Commit()) return SaveFailed(save);
  WriteMessage(save.Done);
  return true;
}

// Every file of a group is written, then all are flushed, then renamed in
// order: the disk waits once for the group instead of twice per file. Each
// file still appears complete or not at all, and a failure prints the lines
// and leaves the files that saving one after another would; the files
// after it are never made.
bool SaveOutputs(std::vector<TOutputSave>& saves) {
  for (size_t first = 0; first < saves.size(); first += kFilesAtOnce) {
    const size_t end = std::min(saves.size(), first + kFilesAtOnce);
    size_t written = first;
    for (; written < end; ++written) {
      TOutputSave& save = saves[written];
      if (save.Bytes == nullptr) continue;
      save.File = std::make_unique<TFileStream>(save.Path, TFileStream::TMode::CreateForWriting);
      uint32_t size = static_cast<uint32_t>(save.Bytes->size());
      if (save.File->Write(save.Bytes->data(), size) != size) break;
    }
    for (size_t i = first; i < written; ++i)
      if (saves[i].File) saves[i].File->StartFlush();
    size_t flushed = first;
    while (flushed < written && (!saves[flushed].File || saves[flushed].File->Flush())) ++flushed;
    for (size_t i = first; i < flushed; ++i)
      if (!FinishSave(saves[i])) return false;
    if (flushed < end) {
      WriteMessage(saves[flushed].Lead);
      return SaveFailed(saves[flushed]);
    }
  }
  return true;
}

// What a loaded module needed of the reader's allowances, said right
// after the load.
void WarnAboutLoad(const TLoadReport& report) {
  if (report.CutShort) WriteMessage("Warning: Module file is cut short, converted what it holds.\n");
  if (report.BytesAfterEnd > 0)
    WriteMessage("Warning: Module file has " + FormatInt(static_cast<int64_t>(report.BytesAfterEnd)) +
                 " bytes after its end, ignored.\n");
  if (report.AdLibInstruments > 0)
    WriteMessage("Warning: " + FormatInt(report.AdLibInstruments) +
                 " AdLib instruments have no sample, their notes are left out.\n");
}

void AddDMISaves(const TDMIExports& dmis, const std::vector<TDMIPlace>& places,
                 std::vector<TOutputSave>& saves) {
  for (size_t i = 0; i < dmis.size(); ++i) {
    const TDMIPlace& place = places[i];
    TOutputSave save;
    save.Lead = DMIWarnings(dmis[i], place.Renamed, place.Name) + ":: Saving DMI \"" + place.Path + "\"...";
    save.Path = place.Path;
    save.Bytes = place.Shared ? nullptr : &dmis[i].Bytes;
    save.Done = place.Shared ? " unchanged.\n" : " OK.\n";
    saves.push_back(std::move(save));
  }
}

bool RunBackward(const TRun& run, const std::string& input) {
  auto module = std::make_unique<TXMModule>();
  module->DecodedSamples = ExportedSampleValues();
  WriteMessage(":: Reading module: \"" + input + "\"...\n");
  for (const char* option : {"-q", "-r", "-m", "-b"})
    if (run.Line.Has(option))
      WriteMessage(std::string("Warning: Option \"") + option +
                   "\" has no effect on a backward conversion.\n");
  TLoadReport report;
  if (!module->LoadFromFile(input, report)) {
    module.reset();
    return Fail("Error: Couldn't load \"" + input + "\" (" + LoadFailureText(report.Failure) + ")!\n");
  }
  WarnAboutLoad(report);
  const std::string output = run.Output(StripExtension(input) + ".dmm");
  const std::string songName = run.Archive ? SongLumpName(output) : std::string();
  if (run.Archive) {
    if (!CheckArchive(*run.Archive, input, run.Line.ReplaceOutputs, songName)) return false;
  } else if (!CheckOutput(output, {input}, run.Line.ReplaceOutputs)) {
    return false;
  }

  WriteMessage(":: Converting module to DMM...\n");
  TDMMSong song;
  if (run.Line.Settings.AsPlayed) {
    CutToDMMTracks(*module);
    BuildPlayedDMMNotes(*module, song);
  } else {
    CutToDMMLimits(*module, song);
    const int64_t playedLength = PlayedLength(*module);
    BuildDMMNotes(*module, song);
    WarnLengthAgainstPlayed(song, playedLength);
  }
  TDMIExports dmis = MakeDMIExports(*module, song, run.Random, run.Archive ? kLumpNameBytes : kAnyNameLength);
  module.reset();
  if (run.Archive) return AddToArchive(*run.Archive, dmis, song, songName, run.Random);
  // Instruments belong beside their song, where its forward conversion looks.
  const std::string folder = IsSpecialFile(output) ? DirectoryOf(input) : DirectoryOf(output);
  std::vector<TDMIPlace> places;
  if (!PlaceDMIs(dmis, folder, {input}, output, song, run.Random, places)) return false;

  std::vector<TOutputSave> saves;
  AddDMISaves(dmis, places, saves);
  const std::vector<uint8_t> songBytes = DMMSongBytes(song);
  saves.push_back(
      TOutputSave{":: Saving DMM to \"" + output + "\"...", output, &songBytes, " OK.\n\n", nullptr});
  return SaveOutputs(saves);
}

// --- the batch ---------------------------------------------------------------

bool IsBackward(const std::string& input) {
  const std::string ext = ExtensionOf(input);
  return ext == "mod" || ext == "xm" || ext == "s3m" || ext == "it";
}

// How many conversions an input makes: the lumps a pattern matches, else one.
int PlannedConversions(const TCommandLine& line, const std::string& input) {
  const std::string& name = line.Settings.WadLumpName;
  if (!line.Has("-f") || !HasWildcards(name) || ExtensionOf(input) != "wad" || !FileIsPresent(input))
    return 1;
  TWadFile wad(input);
  size_t matches = MatchingDMMLumps(wad, ToOemText(name)).size();
  return matches > 1 ? static_cast<int>(matches) : 1;
}

// Returns the conversions finished.
int ConvertInput(const TRun& run, const std::string& input) {
  switch (platform::KindOfPath(input)) {
    case platform::PathKind::Missing:
      return NoneFinished("Error: File \"" + input + "\" not found!\n");
    case platform::PathKind::Folder:
      return NoneFinished("Error: \"" + input + "\" is a folder, not a file!\n");
    case platform::PathKind::File:
      break;
  }
  if (run.Line.Has("-f") && ExtensionOf(input) != "wad")
    return NoneFinished("Error: Option \"-f\" takes a lump from a WAD archive, \"" + input +
                        "\" is not one!\n");
  if (IsBackward(input)) return RunBackward(run, input) ? 1 : 0;
  return RunForward(run, input);
}

}  // namespace

int RunTuvero(const std::string& commandLine) {
  TRandomSource random;
  random.SeedRandom();
  if (ArgumentCount(commandLine) == 0) {
    WriteMessage(UsageText());
    return kSuccess;
  }
  TCommandLine line = ParseCommandLine(commandLine);
  if (line.Help) {
    WriteMessage(UsageText());
    return kSuccess;
  }
  if (line.Version) {
    WriteMessage(VersionText());
    return kSuccess;
  }
  for (const std::string& a : line.Echo) WriteMessage("\"" + a + "\"\n");
  if (!line.Error.empty()) return ExitFailing(line.Error);
  if (line.Inputs.empty()) {
    if (!line.Has("-f")) return ExitFailing("Error: File \"\" not found!\n");
    line.Inputs.push_back("kalvar.wad");
  }

  int total = 0;
  for (const std::string& input : line.Inputs) total += PlannedConversions(line, input);
  TRun run{line, line.Has("-o") && NamesFolder(line.Settings.OutputFile), random};
  if (line.Has("-o") && !run.OutputIsFolder && total > 1)
    return ExitFailing("Error: Option \"-o\" names one file, but there are " + FormatInt(total) +
                       " conversions!\n");

  TArchiveOutput archive;
  if (line.Has("-w")) {
    archive.File = line.WadOutput;
    run.Archive = &archive;
  }
  int done = 0;
  for (const std::string& input : line.Inputs) done += ConvertInput(run, input);
  // Nothing of the run is kept when its archive is not.
  if (archive.Songs > 0 && !SaveArchive(archive)) done = 0;
  if (total >= 2)
    WriteMessage(":: " + FormatInt(done) + " of " + FormatInt(total) + " conversions finished.\n");
  return done == total ? kSuccess : kFailure;
}
