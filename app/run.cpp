#include "app/run.h"

#include <functional>
#include <memory>
#include <vector>

#include "app/arguments.h"
#include "app/output_checks.h"
#include "app/wad_output.h"
#include "backward/as_played.h"
#include "backward/backward.h"
#include "backward/played_instruments.h"
#include "base/console.h"
#include "base/settings.h"
#include "base/text.h"
#include "dmm/dmm_song.h"
#include "dmm/wad_listing.h"
#include "forward/assembly.h"
#include "io/output_group.h"
#include "io/stream.h"
#include "module/module.h"
#include "module/module_formats.h"
#include "wad/wad_file.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// What every conversion of one run shares.
struct TRun {
  const TCommandLine& Line;
  bool OutputIsFolder = false;
  TArchiveOutput* Archive = nullptr;  // with -w
  int Finished = 0;                   // conversions finished so far
  bool DefaultArchive = false;        // -f without a WAD input reads kalvar.wad
  TRunFiles Files;

  std::string Output(const std::string& defaultName) const {
    return OutputName(Line.Settings.OutputFile, OutputIsFolder, defaultName);
  }
};

// Counts a conversion that finished.
bool Counted(TRun& run, bool finished) {
  if (finished) ++run.Finished;
  return finished;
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
  if (name.empty() || name == "." || name == ".." || IsDeviceName(name)) return false;
  for (unsigned char c : name)
    if (c < 33 || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

// The loose DMIs loaded must not be what the XM replaces.
TInstrumentsLoaded GuardOutput(const std::string& output) {
  return [output](const std::vector<std::string>& loaded) { return CheckNotRead(output, loaded); };
}

// --- saving ----------------------------------------------------------------

// Only a -y replacement renames over a file: a new XM or DMM takes its name
// only if no other run took it meanwhile.
bool Replaces(const TRun& run, const std::string& output) {
  return run.Line.ReplaceOutputs && platform::NameIsTaken(output);
}

// One output file of a conversion and its lines.
struct TOutputSave {
  std::string Lead;  // printed before the result
  std::string Path;
  std::function<bool(TStream&)> Write;  // empty: an equal file is there already
  std::string Done;                     // printed after a save
  bool MayReplace = false;              // else the name must still be free when the file is renamed
  bool IsSong = false;                  // a DMM: its error tells what of the song stays
};

// Saves a conversion's files as one group (see SaveOutputGroup), each with
// its lines; a failure prints the lines of the files up to it. Each file
// saved becomes one the run wrote. retake answers for a new file whose name
// was taken meanwhile (it may change the save); instruments: those of the
// song saved before, that its error names.
bool SaveOutputs(TRun& run, std::vector<TOutputSave>& saves,
                 const std::function<bool(size_t, std::string&)>& retake = {}, int instruments = 0) {
  std::vector<TGroupedOutput> files;
  files.reserve(saves.size());
  for (const TOutputSave& save : saves)
    files.push_back(TGroupedOutput{save.Path, save.Write, save.MayReplace});
  TOutputGroupEvents events;
  events.OnTaken = retake;
  events.OnTurn = [&](size_t i) { WriteMessage(saves[i].Lead); };
  events.OnSaved = [&](size_t i) {
    if (saves[i].Write) run.Files.AddWritten(saves[i].Path);
    WriteMessage(saves[i].Done);
  };
  size_t failed = 0;
  platform::FileError error;
  if (SaveOutputGroup(files, events, failed, error)) return true;
  // The instruments saved before stay: a parallel run may share one by its
  // bytes, and the next run finds them by their names.
  const std::string stay = saves[failed].IsSong && instruments > 0
                               ? " Its " + FormatInt(instruments) + " new instruments stay for a later run."
                               : std::string();
  return Fail("\nError: Couldn't save \"" + saves[failed].Path + "\" (" + FileErrorReason(error) + ")!" +
              stay + "\n");
}

// The XM of a forward conversion, once it is assembled.
bool SaveModule(TRun& run, const TXMModule& module, const std::string& output) {
  auto write = [&module](TStream& file) { return module.SaveToStream(file); };
  std::vector<TOutputSave> saves = {
      {":: Saving to \"" + output + "\"...", output, write, " OK.\n\n", Replaces(run, output)}};
  return SaveOutputs(run, saves);
}

// --- forward ---------------------------------------------------------------

// A forward input that is no DMM: what it is, when a module reader of the
// format table loads it.
bool NotADMM(const std::string& input) {
  std::string what = "!\n";
  auto module = std::make_unique<TXMModule>();
  TLoadOptions options;
  options.DecodedSamples = ExportedSampleValues();
  TLoadReport report;
  if (module->LoadFromFile(input, options, report) && report.Format && report.Format->Kind)
    what = std::string(" but ") + report.Format->Kind + ", name it " + report.Format->Extension +
           " to convert it back!\n";
  return Fail("Error: \"" + input + "\" is not a DMM song" + what);
}

bool ReadSongFile(const std::string& input, TDMMSong& song) {
  WriteMessage(":: Reading DMM: \"" + input + "\"...\n");
  bool read = false;
  {
    // Closed before the module readers look: Windows opens without sharing.
    TFileStream stream(input, TFileStream::TMode::OpenForReading);
    read = ReadDMMSong(stream, song);
  }
  return read || NotADMM(input);
}

// -p, -s and -w belong to the backward conversion; -p and -s are said in
// the order they first stand.
void WarnForwardOnly(const TRun& run) {
  std::vector<std::string> said;
  for (const std::string& a : run.Line.Echo)
    if ((a == "-p" || a == "-s") && std::find(said.begin(), said.end(), a) == said.end()) {
      said.push_back(a);
      WriteMessage("Warning: Option \"" + a + "\" has no effect on a forward conversion.\n");
    }
  if (run.Line.Has("-w")) WriteMessage("Warning: Option \"-w\" has no effect on a forward conversion.\n");
}

bool ConvertFile(TRun& run, const std::string& input) {
  TRunSettings settings = run.Line.Settings;
  settings.InputFile = input;
  settings.OutputFile = run.Output(StripExtension(input) + ".xm");
  if (!CheckOutput(settings.OutputFile, {input}, run.Line.ReplaceOutputs, run.Files)) return false;
  WarnForwardOnly(run);
  TDMMSong song;
  if (!ReadSongFile(input, song)) return false;
  std::unique_ptr<TXMModule> module =
      AssembleModule(song, nullptr, settings, GuardOutput(settings.OutputFile));
  return module && SaveModule(run, *module, settings.OutputFile);
}

// One lump of an open archive; named is the lump's name as reported, typed
// when the user typed it exactly.
bool ConvertLump(TRun& run, const std::string& input, TWadFile& archive, int32_t record,
                 const std::string& named, bool typed) {
  const bool outputFromName = !run.Line.Has("-o") || run.OutputIsFolder;
  // A name typed exactly names a lump, never a device.
  if (outputFromName && (typed ? IsDeviceName(named) : !IsPlainFileName(named)))
    return Fail("Error: Lump name \"" + named + "\" is not a safe file name!\n");
  TRunSettings settings = run.Line.Settings;
  settings.InputFile = input;
  settings.WadLumpName = named;
  settings.FromWad = true;
  settings.OutputFile = run.Output(named + ".xm");
  if (!CheckOutput(settings.OutputFile, {input}, run.Line.ReplaceOutputs, run.Files)) return false;
  archive.SeekToRecord(record);
  WarnForwardOnly(run);
  WriteMessage(":: Reading DMM from WAD: \"" + named + "\"...\n");
  TDMMSong song;
  if (!ReadDMMSong(archive, song))
    return Fail("Error: Lump \"" + named + "\" of \"" + input + "\" is not a DMM song!\n");
  std::unique_ptr<TXMModule> module =
      AssembleModule(song, &archive, settings, GuardOutput(settings.OutputFile));
  return module && SaveModule(run, *module, settings.OutputFile);
}

std::unique_ptr<TWadFile> OpenArchive(const std::string& input) {
  auto archive = std::make_unique<TWadFile>(input);
  if (archive->Valid) return archive;
  WriteMessage("Error: Invalid WAD file: \"" + input + "\".\n");
  return nullptr;
}

// False unless every lump the name matches was converted.
bool ConvertLumps(TRun& run, const std::string& input) {
  const std::string& name = run.Line.Settings.WadLumpName;
  std::unique_ptr<TWadFile> archive = OpenArchive(input);
  if (!archive) return false;
  const std::string lookup = ToOemText(name);
  if (HasWildcards(name)) {
    std::vector<int32_t> records = MatchingDMMLumps(*archive, lookup);
    if (records.empty()) return Fail("Error: No DMM lump matches \"" + name + "\" in WAD!\n");
    std::vector<std::string> names;
    for (int32_t record : records) names.push_back(archive->Records[static_cast<size_t>(record)].Name());
    // One open archive and its index serve every lump.
    bool all = true;
    for (size_t k = 0; k < records.size(); ++k)
      all = Counted(run, ConvertLump(run, input, *archive, records[k], names[k], false)) && all;
    return all;
  }
  int32_t record = archive->FindLump(lookup);
  const bool exact = record >= 0;
  if (!exact) record = archive->FindLumpCaseBlind(lookup);
  if (record < 0) return Fail("Error: File \"" + name + "\" not found in WAD!\n");
  std::string named = exact ? name : archive->Records[static_cast<size_t>(record)].Name();
  return Counted(run, ConvertLump(run, input, *archive, record, named, exact));
}

// With -w a loose DMM goes into the archive as it is, with its instruments.
bool AddSongFile(const TRun& run, const std::string& input) {
  TDMMSong song;
  if (!ReadSongFile(input, song)) return false;
  const std::string songName = SongLumpName(run.Output(StripExtension(input) + ".dmm"));
  if (!CheckArchive(*run.Archive, input, run.Line.ReplaceOutputs, songName, run.Files)) return false;
  TDMIExports dmis;
  return FindSongInstruments(song, input, dmis) && AddSongToArchive(*run.Archive, dmis, song, songName);
}

// The listing of an archive's songs.
bool ListLumps(const TRun& run, const std::string& input) {
  WarnForwardOnly(run);
  TWadFile wad(input);
  ListDMMLumps(wad, input);
  return wad.Valid;
}

bool RunForward(TRun& run, const std::string& input) {
  const TRunSettings& settings = run.Line.Settings;
  if (settings.Quantization < 1 || settings.Quantization > 31)
    return Fail("Error: Invalid quantization value, should be 1 <= Q <= 31.\n");
  if (settings.MaxRows < 1 || settings.MaxRows > 1024)
    return Fail("Error: Invalid max rows value, should be 1 <= R <= 1024.\n");
  if (settings.MaxRows > 256)
    WriteMessage("Warning: Rows value > 256, non-standard, some players WILL glitch!\n");
  if (ExtensionOf(input) != "wad") return Counted(run, ConvertFile(run, input));
  if (!run.Line.Has("-f")) return Counted(run, ListLumps(run, input));
  return ConvertLumps(run, input);
}

// --- backward --------------------------------------------------------------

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
  if (report.SampleModeNewNoteActions > 0)
    WriteMessage("Warning: " + FormatInt(report.SampleModeNewNoteActions) +
                 " new-note actions (S7x) set in a module without instruments, the note cut is used.\n");
}

// A DMI is a new file, never one that replaces.
TOutputSave DMISave(const TDMIExport& dmi, const TDMIPlace& place) {
  TOutputSave save;
  save.Lead = DMIWarnings(dmi, place.Renamed, place.Name) + ":: Saving DMI \"" + place.Path + "\"...";
  save.Path = place.Path;
  if (!place.Shared) save.Write = WriteBytes(dmi.Bytes);
  save.Done = place.Shared ? " unchanged.\n" : " OK.\n";
  return save;
}

// The DMIs first, each under its place; the song's table then names them.
// A name another run took meanwhile is shared (same bytes) or given up for
// the DMI's next made-up name. written: how many it wrote.
bool SaveDMIs(TRun& run, const TDMIExports& dmis, const std::string& folder, std::vector<TDMIPlace>& places,
              TDMMSong& song, int& written) {
  std::vector<TOutputSave> saves;
  for (size_t i = 0; i < dmis.size(); ++i) saves.push_back(DMISave(dmis[i], places[i]));
  auto retake = [&](size_t i, std::string& path) {
    if (!PlaceAgain(dmis[i], folder, places[i], song)) return false;
    saves[i] = DMISave(dmis[i], places[i]);
    path = places[i].Shared ? std::string() : places[i].Path;
    return true;
  };
  if (!SaveOutputs(run, saves, retake)) return false;
  written = 0;
  for (const TOutputSave& save : saves)
    if (save.Write) ++written;
  return true;
}

bool RunBackward(TRun& run, const std::string& input) {
  auto module = std::make_unique<TXMModule>();
  WriteMessage(":: Reading module: \"" + input + "\"...\n");
  for (const char* option : {"-q", "-r", "-m", "-b"})
    if (run.Line.Has(option))
      WriteMessage(std::string("Warning: Option \"") + option +
                   "\" has no effect on a backward conversion.\n");
  TLoadOptions options;
  options.DecodedSamples = run.Line.Settings.AsPlayed ? PlayedSampleValues() : ExportedSampleValues();
  TLoadReport report;
  if (!module->LoadFromFile(input, options, report)) {
    module.reset();
    return Fail("Error: Couldn't load \"" + input + "\" (" + LoadFailureText(report.Failure) + ")!\n");
  }
  WarnAboutLoad(report);
  const std::string output = run.Output(StripExtension(input) + ".dmm");
  const std::string songName = run.Archive ? SongLumpName(output) : std::string();
  if (run.Archive) {
    if (!CheckArchive(*run.Archive, input, run.Line.ReplaceOutputs, songName, run.Files)) return false;
  } else if (!CheckOutput(output, {input}, run.Line.ReplaceOutputs, run.Files)) {
    return false;
  }

  WriteMessage(":: Converting module to DMM...\n");
  TDMMSong song;
  TPlayedInstruments played;
  if (run.Line.Settings.AsPlayed) {
    BuildPlayedDMMNotes(*module, song, &played);
  } else {
    CutToDMMLimits(*module, song);
    const int64_t playedLength = PlayedLength(*module);
    BuildDMMNotes(*module, song);
    WarnLengthAgainstPlayed(song, playedLength);
  }
  const size_t nameLength = run.Archive ? kLumpNameBytes : kAnyNameLength;
  TDMIExports dmis = run.Line.Settings.AsPlayed ? MakePlayedDMIExports(*module, played, song, nameLength)
                                                : MakeDMIExports(*module, song, nameLength);
  module.reset();
  if (run.Archive) return AddToArchive(*run.Archive, dmis, song, songName);
  // Instruments belong beside their song, where its forward conversion looks.
  const std::string folder = IsSpecialFile(output) ? DirectoryOf(input) : DirectoryOf(output);
  std::vector<TDMIPlace> places;
  if (!PlaceDMIs(dmis, folder, {input}, output, song, places)) return false;

  int instruments = 0;
  if (!SaveDMIs(run, dmis, folder, places, song, instruments)) return false;
  const std::vector<uint8_t> songBytes = DMMSongBytes(song);
  std::vector<TOutputSave> saves = {{":: Saving DMM to \"" + output + "\"...", output, WriteBytes(songBytes),
                                     " OK.\n\n", Replaces(run, output), true}};
  return SaveOutputs(run, saves, {}, instruments);
}

// --- the batch ---------------------------------------------------------------

bool IsBackward(const std::string& input) {
  const std::string ext = ExtensionOf(input);
  return ext == "mod" || ext == "xm" || ext == "s3m" || ext == "it";
}

// An -o file named as a module, song or archive must be named as what the
// conversion writes: no XM under a module's name, no DMM as an XM.
bool CheckOutputFormat(const TCommandLine& line) {
  const std::string& file = line.Settings.OutputFile;
  static const char* const kNamed[] = {"xm", "mod", "s3m", "it", "dmm", "wad"};
  const std::string ext = ExtensionOf(file);
  if (!line.Has("-o") || std::find(std::begin(kNamed), std::end(kNamed), ext) == std::end(kNamed) ||
      NamesFolder(file))
    return true;
  for (const std::string& input : line.Inputs) {
    const bool added = line.Has("-w") && !IsBackward(input) && ExtensionOf(input) != "wad";
    if (IsBackward(input) && ext != "dmm")
      return Fail("Error: A backward conversion writes a DMM, not \"" + file + "\"!\n");
    if (added && ext != "dmm")
      return Fail("Error: A song added to a WAD takes its name from a DMM, not \"" + file + "\"!\n");
    if (!IsBackward(input) && !added && ext != "xm")
      return Fail("Error: A forward conversion writes an XM, not \"" + file + "\"!\n");
  }
  return true;
}

// Known module formats without a reader here.
bool IsUnreadModule(const std::string& input) {
  static const char* const kUnread[] = {"mtm", "669", "med", "okt", "stm", "far", "ult", "mptm", "xrns"};
  const std::string ext = ExtensionOf(input);
  return std::find(std::begin(kUnread), std::end(kUnread), ext) != std::end(kUnread);
}

// How many conversions an input makes: the lumps a pattern matches, else one.
int PlannedConversions(const TCommandLine& line, const std::string& input) {
  // An archive is opened just for counting when a pattern may match several lumps. No match still
  // plans one conversion, so that the failure shows as 0 finished of 1.
  const std::string& name = line.Settings.WadLumpName;
  if (!line.Has("-f") || !HasWildcards(name) || ExtensionOf(input) != "wad" || !FileIsPresent(input))
    return 1;
  TWadFile wad(input);
  size_t matches = MatchingDMMLumps(wad, ToOemText(name)).size();
  return matches > 1 ? static_cast<int>(matches) : 1;
}

// False unless every conversion of the input finished (each one counted).
bool ConvertInput(TRun& run, const std::string& input) {
  switch (platform::KindOfPath(input)) {
    case platform::PathKind::Missing:
      if (run.DefaultArchive)
        return Fail("Error: File \"" + input + "\" not found (the archive -f reads when no WAD is given)!\n");
      return Fail("Error: File \"" + input + "\" not found!\n");
    case platform::PathKind::Folder:
      return Fail("Error: \"" + input + "\" is a folder, not a file!\n");
    case platform::PathKind::File:
      break;
  }
  if (run.Line.Has("-f") && ExtensionOf(input) != "wad")
    return Fail("Error: Option \"-f\" takes a lump from a WAD archive, \"" + input + "\" is not one!\n");
  if (IsUnreadModule(input))
    return Fail("Error: \"" + input + "\" is a module format this program does not read!\n");
  if (IsBackward(input)) return Counted(run, RunBackward(run, input));
  if (run.Archive && ExtensionOf(input) != "wad") return Counted(run, AddSongFile(run, input));
  return RunForward(run, input);
}

// The run after the arguments were read; false when it failed.
bool RunConversions(TCommandLine& line) {
  for (const std::string& a : line.Echo) WriteMessage("\"" + a + "\"\n");
  if (!line.Error.empty()) return Fail(line.Error);
  const bool defaultArchive = line.Inputs.empty() && line.Has("-f");
  if (line.Inputs.empty()) {
    if (!line.Has("-f")) return Fail(ArgumentError("Error: File \"\" not found!\n"));
    line.Inputs.push_back("kalvar.wad");
  }
  if (!CheckOutputFormat(line)) return false;
  const std::string& outputOption = line.Settings.OutputFile;
  if (line.Has("-o") && EndsInSeparator(outputOption) &&
      platform::KindOfPath(outputOption) != platform::PathKind::Folder)
    return Fail("Error: Folder \"" + outputOption + "\" does not exist!\n");

  int total = 0;
  for (const std::string& input : line.Inputs) total += PlannedConversions(line, input);
  TRun run{line, line.Has("-o") && NamesFolder(line.Settings.OutputFile), nullptr, 0, false, {}};
  run.DefaultArchive = defaultArchive;
  if (line.Has("-o") && !run.OutputIsFolder && total > 1)
    return Fail(ArgumentError("Error: Option \"-o\" names one file, but there are " + FormatInt(total) +
                              " conversions!\n"));

  for (const std::string& input : line.Inputs) run.Files.AddInput(input);
  TArchiveOutput archive;
  if (line.Has("-w")) {
    archive.File = line.WadOutput;
    run.Archive = &archive;
    run.Files.AddArchive(archive.File);
  }
  for (const std::string& input : line.Inputs) ConvertInput(run, input);
  // Nothing of the run is kept when its archive is not.
  if (archive.Songs > 0 && !SaveArchive(archive, run.Files, line.ReplaceOutputs)) run.Finished = 0;
  if (total >= 2)
    WriteMessage(":: " + FormatInt(run.Finished) + " of " + FormatInt(total) + " conversions finished.\n");
  return run.Finished == total;
}

}  // namespace

int RunTuvero(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    WriteMessage(UsageText());
    return kSuccess;
  }
  TCommandLine line = ParseCommandLine(arguments);
  if (line.Help) {
    WriteMessage(UsageText());
    return kSuccess;
  }
  if (line.Version) {
    WriteMessage(VersionText());
    return kSuccess;
  }
  return RunConversions(line) ? kSuccess : kFailure;
}
