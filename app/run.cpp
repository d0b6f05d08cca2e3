#include "app/run.h"

#include <memory>

#include "app/arguments.h"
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
#include "wad/wad_file.h"
#include "xm/module.h"

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

void PrintUsage() {
  WriteMessage(std::string("\n") + kVersionText + kAuthorsCredit +
               "\n\nUsage: tuvero [-q <number>] [-r <number>] [-o <file>] [-f <name>] [-m] [-b]\n"
               "              <song.dmm>|<file.wad>\n"
               "Backward conversion: tuvero [-o <file>] [-p] <song.xm>|<song.mod>\n\n"
               "Parameters:\n"
               "  -q   Set quantization. Default value: 4.\n"
               "  -r   Set max number of rows per pattern. Default value: 256.\n"
               "  -o   Set output file. Default value: name of input file + extension.\n"
               "  -f   Specify DMM file to be converted from WAD. Default WAD: kalvar.wad\n"
               "  -m   Leave converted song in mono.\n"
               "  -b   Emulate SoundBlaster bug at 44 KHz (finetune+64).\n"
               "  -p   Convert a module as it is played (order of play, loops, delays).\n\n"
               "Note: Used DMI files (instruments) must be in same directory as DMM file\n"
               "      or in DMI subfolder (dmi\\*) and be without extension.\n");
}

int Fail(const std::string& message) {
  WriteMessage(message);
  return kFailure;
}

void ApplyArguments(const std::string& commandLine, TRunSettings& settings) {
  int count = ArgumentCount(commandLine);
  for (int i = 1; i <= count; ++i) {
    std::string a = GetArgument(commandLine, i);
    WriteMessage("\"" + a + "\"\n");
    if (a == "-q") {
      settings.Quantization = ParseNumber(GetArgument(commandLine, ++i));
    } else if (a == "-r") {
      settings.MaxRows = ParseNumber(GetArgument(commandLine, ++i));
    } else if (a == "-o") {
      settings.OutputFile = GetArgument(commandLine, ++i);
    } else if (a == "-f") {
      settings.WadLumpName = GetArgument(commandLine, ++i);
      settings.InputFile = "kalvar.wad";
    } else if (a == "-m") {
      settings.MonoOutput = true;
    } else if (a == "-b") {
      settings.SoundBlasterBug = true;
    } else if (a == "-p") {
      settings.AsPlayed = true;
    } else {
      settings.InputFile = a;
    }
  }
}

void WarnAsPlayedUnused(const TRunSettings& settings) {
  if (settings.AsPlayed) WriteMessage("Warning: Option \"-p\" has no effect on a forward conversion.\n");
}

int RunForward(TDMMSong& song, const std::string& ext, TRunSettings& settings) {
  if (settings.Quantization < 1 || settings.Quantization > 31)
    return Fail("Error: Invalid quantization value, should be 1 <= Q <= 31.\n");
  if (settings.MaxRows < 1 || settings.MaxRows > 1024)
    return Fail("Error: Invalid max rows value, should be 1 <= R <= 1024.\n");
  if (settings.MaxRows > 256)
    WriteMessage("Warning: Rows value > 256, non-standard, some players WILL glitch!\n");
  if (ext == "wad") settings.FromWad = true;

  std::unique_ptr<TWadFile> archive;
  if (settings.FromWad) {
    if (settings.WadLumpName.empty()) {
      TWadFile wad(settings.InputFile);
      WarnAsPlayedUnused(settings);
      ListDMMLumps(wad, settings.InputFile);
      return wad.Valid ? kSuccess : kFailure;
    }
    if (settings.OutputFile.empty()) settings.OutputFile = settings.WadLumpName + ".xm";
    archive = std::make_unique<TWadFile>(settings.InputFile);
    if (!archive->Valid) {
      archive.reset();
      return Fail("Error: Invalid WAD file: \"" + settings.InputFile + "\".\n");
    }
    if (!archive->SeekToLump(ToOemText(settings.WadLumpName))) {
      archive.reset();
      return Fail("Error: File \"" + settings.WadLumpName + "\" not found in WAD!\n");
    }
    WarnAsPlayedUnused(settings);
    WriteMessage(":: Reading DMM from WAD: \"" + settings.WadLumpName + "\"...\n");
    if (!ReadDMMSong(*archive, song)) {
      archive.reset();
      return Fail("Error: Unknown DMM format!\n");
    }
  } else {
    if (settings.OutputFile.empty()) settings.OutputFile = StripExtension(settings.InputFile) + ".xm";
    WarnAsPlayedUnused(settings);
    WriteMessage(":: Reading DMM: \"" + settings.InputFile + "\"...\n");
    TFileStream stream(settings.InputFile, TFileStream::TMode::OpenForReading);
    if (!ReadDMMSong(stream, song)) return Fail("Error: Unknown DMM format!\n");
  }
  return ConvertSong(song, std::move(archive), settings) ? kSuccess : kFailure;
}

int RunBackward(TDMMSong& song, TRunSettings& settings, TRandomSource& random) {
  auto module = std::make_unique<TXMModule>();
  WriteMessage(":: Reading module: \"" + settings.InputFile + "\"...\n");
  if (!module->LoadFromFile(settings.InputFile)) {
    module.reset();
    return Fail("Error: Couldn't load \"" + settings.InputFile + "\"!\n");
  }
  if (settings.OutputFile.empty()) settings.OutputFile = StripExtension(settings.InputFile) + ".dmm";
  WriteMessage(":: Converting module to DMM...\n");
  if (settings.AsPlayed) {
    CutToDMMTracks(*module);
    BuildPlayedDMMNotes(*module, song);
  } else {
    CutToDMMLimits(*module, song);
    const int64_t playedLength = PlayedLength(*module);
    BuildDMMNotes(*module, song);
    WarnLengthAgainstPlayed(song, playedLength);
  }
  if (!ExportInstruments(*module, song, random)) return kFailure;
  module.reset();

  WriteMessage(":: Saving DMM to \"" + settings.OutputFile + "\"...");
  TFileStream out(settings.OutputFile, TFileStream::TMode::CreateForWriting);
  if (!WriteDMMSong(out, song) || !out.Commit())
    return Fail("\nError: Couldn't save \"" + settings.OutputFile + "\"!\n");
  WriteMessage(" OK.\n\n");
  return kSuccess;
}

}  // namespace

int RunTuvero(const std::string& commandLine) {
  TRunSettings settings;
  TRandomSource random;
  random.SeedRandom();
  if (ArgumentCount(commandLine) == 0) {
    PrintUsage();
    return kSuccess;
  }
  ApplyArguments(commandLine, settings);
  if (!FileIsPresent(settings.InputFile))
    return Fail("Error: File \"" + settings.InputFile + "\" not found!\n");

  TDMMSong song;
  std::string ext = ExtensionOf(settings.InputFile);
  if (ext == "mod" || ext == "xm") return RunBackward(song, settings, random);
  return RunForward(song, ext, settings);
}
