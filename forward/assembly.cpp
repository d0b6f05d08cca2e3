/*
 * Turns a song already read into a finished XM module, reporting its steps on the console.
 * Instruments load first, so the caller's guard can stop the run before any pattern is recorded.
 * Recording then packs the DMM patterns one after another into the XM pattern slots and notes
 * which slots each one took; the order list is built from those spans. The recording counters
 * carry the channel count to the last step, which empties unused patterns and drops unused
 * channels. The steps share the module and change it in place.
 */
#include "forward/assembly.h"

#include <array>
#include <string>
#include <utility>

#include "base/console.h"
#include "base/settings.h"
#include "base/text.h"
#include "base/version.h"
#include "dmi/dmi.h"
#include "dmi/dmi_source.h"
#include "dmm/dmm_song.h"
#include "forward/recording.h"
#include "module/cell_codes.h"
#include "module/module.h"
#include "platform/platform.h"
#include "wad/wad_file.h"

namespace {

constexpr int32_t kXMPatterns = TXMModule::kPatternSlots;

// The run of XM patterns that one DMM pattern was recorded into, indexed by DMM pattern number.
// Count stays 0 for a pattern that was not recorded, and the order list then gets no entry for it.
struct TPatternSpan {
  uint32_t First = 0;
  uint32_t Count = 0;
};
using TPatternSpans = std::array<TPatternSpan, 256>;

void SetUpModule(TXMModule& module, const TRunSettings& settings) {
  module.Name = settings.FromWad ? settings.WadLumpName : StripExtension(FileNameOf(settings.InputFile));
  module.LinearSlides = true;
  module.Tempo = kDMMTickTempo;
  // One row lasts Quantization ticks, the same figure the recorder divides ticks by, so rows keep
  // the song's time.
  module.Speed = static_cast<uint8_t>(settings.Quantization);
  module.Comment = std::string("Converted with ") + kVersionText + kAuthorsCredit;
}

// Said once, after the first instrument not found.
std::string SearchedPlaces(const std::string& archive, const std::string& songFolder) {
  std::string places;
  if (!archive.empty()) places = "\"" + archive + "\"";
  for (const std::string& folder : DMIFolders(songFolder)) {
    if (!places.empty()) places += ", ";
    // An empty folder name stands for the current directory and is shown as a dot, so that the
    // message has no empty quotes.
    places += "\"" + (folder.empty() ? std::string(".") + platform::FolderSeparator() : folder) + "\"";
  }
  return ":: Instruments are looked for in: " + places + ".\n";
}

// Returns the loose DMI files read.
std::vector<std::string> LoadInstruments(TXMModule& module, const TDMMSong& song, TWadFile* archive,
                                         const TRunSettings& settings) {
  WriteMessage(":: Reading instruments...\n");
  const std::string songFolder = DirectoryOf(settings.InputFile);
  std::vector<std::string> loadedFiles;
  bool named = false;
  bool found = false;
  bool missing = false;
  for (int32_t i = 0; i < song.InstrumentCount; ++i) {
    // Module slots count from 1, the song's list from 0. Each counted instrument gets a
    // TInstrument even when loading fails, so the numbers in the notes stay lined up with the
    // slots.
    auto& slot = module.InstrumentSlot(i + 1);
    slot = std::make_unique<TInstrument>();
    // InstrumentCount may exceed the names read; the rest get an empty name, which counts neither
    // as named nor as found below.
    std::string name = i < static_cast<int32_t>(song.Instruments.size()) ? song.Instruments[i].Name() : "";
    std::string file;
    if (!LoadDMIInstrument(*slot, name, i, song.InstrumentCount, archive, songFolder, settings, &file)) {
      WriteMessage("Warning: Couldn't find instrument \"" + name + "\".\n");
      if (!missing) WriteMessage(SearchedPlaces(archive ? settings.InputFile : std::string(), songFolder));
      missing = true;
    } else if (!name.empty()) {
      found = true;
    }
    if (!name.empty()) named = true;
    if (!file.empty()) loadedFiles.push_back(file);
  }
  if (named && !found) WriteMessage("Warning: No instrument was found, the module will be silent!\n");
  if (!settings.MonoOutput && song.InstrumentCount > kMaxStereoInstruments)
    WriteMessage("Warning: Found more than 11 instruments, stereo is not available.\n");
  return loadedFiles;
}

// Records every DMM pattern; returns the number of XM patterns filled.
int32_t RecordPatterns(TXMModule& module, const TDMMSong& song, const TRunSettings& settings,
                       TRecordingCounters& counters, TPatternSpans& spans, TMisalignedNotes& misaligned) {
  TPatternStreams streams;
  SplitPatterns(song, streams);
  // Every slot gets full size before recording, since the recorder writes cells at MaxRows rows
  // per pattern and only cuts the last XM pattern that a DMM pattern uses.
  for (auto& pattern : module.Patterns) pattern->Resize(settings.MaxRows, kTracksPerPattern);

  int32_t used = 0;
  bool cut = false;
  for (int32_t j = 0; j < song.PatternCount; ++j) {
    if (used >= kXMPatterns) {
      cut = true;  // no XM pattern left to start in: not recorded, no line
      break;
    }
    WriteMessage("DMM pattern " + FormatInt(j) + "...");
    static const TDMMNotes kNoWords;
    const TDMMNotes& words = j < static_cast<int32_t>(streams.size()) ? streams[j] : kNoWords;
    int32_t n = RecordPattern(module, words, j, used, settings, counters, misaligned);
    // RecordPattern counts patterns past the last slot too, though it writes nothing there. With
    // used = 250 and n = 10, n becomes 6 and the report reads 250..255.
    if (used + n > kXMPatterns) {
      n = kXMPatterns - used;
      cut = true;
    }
    if (n == 1)
      WriteMessage(" -> XM pattern " + FormatInt(used) + "\n");
    else
      WriteMessage(" -> XM patterns " + FormatInt(used) + ".." + FormatInt(used + n - 1) + "\n");
    spans[static_cast<size_t>(j)] = TPatternSpan{static_cast<uint32_t>(used), static_cast<uint32_t>(n)};
    used += n;
  }
  if (cut)
    WriteMessage("Warning: Song needs more than 256 XM patterns, the rest is cut. Set larger max rows.\n");
  return used;
}

// libopenmpt reads instrument 255 in a pattern cell as none (FastTracker 2
// keeps only 128 instruments; libxmp plays all 255): its notes move to a
// number both players read, that of an instrument no note plays, else of the
// least played, whose notes become key offs at their ticks.
void RenumberInstrument255(TXMModule& module, const TDMMSong& song, int32_t used) {
  constexpr int kUnread = TXMModule::kInstrumentSlots;
  if (song.InstrumentCount < kUnread) return;
  // Cells without an instrument land in plays[0], which neither search below looks at, as both
  // loops run over 1 to 254.
  std::array<int64_t, kUnread + 1> plays{};
  for (int32_t p = 0; p < used; ++p)
    for (const TStoredCell& cell : module.Patterns[static_cast<size_t>(p)]->HeldCells())
      ++plays[cell.Instrument];
  if (plays[kUnread] == 0) return;

  auto named = [&](int number) {
    size_t index = static_cast<size_t>(number - 1);
    return FormatInt(number) + " \"" +
           (index < song.Instruments.size() ? song.Instruments[index].Name() : "") + "\"";
  };
  int target = 0;
  for (int number = 1; number < kUnread && target == 0; ++number)
    if (plays[static_cast<size_t>(number)] == 0) target = number;
  int leftOut = 0;
  if (target != 0) {
    WriteMessage("Warning: XM players read no instrument 255 in a pattern: instrument " + named(kUnread) +
                 " swapped with " + named(target) + ", which no note plays.\n");
  } else {
    target = kUnread;  // ties keep the higher number
    // With 3 plays each for 255 and 200 and more for the others, 255 stays the target: its own
    // notes become key offs and no slot is swapped.
    for (int number = kUnread - 1; number >= 1; --number)
      if (plays[static_cast<size_t>(number)] < plays[static_cast<size_t>(target)]) target = number;
    leftOut = target;
    WriteMessage(
        "Warning: XM players read no instrument 255 in a pattern, and all 255 are played: the " +
        FormatInt(plays[static_cast<size_t>(target)]) + " notes of the least played, " + named(target) +
        ", became key offs" +
        (target != kUnread ? "; instrument " + named(kUnread) + " takes its number" : std::string()) + ".\n");
  }

  for (int32_t p = 0; p < used; ++p) {
    TPattern& pattern = *module.Patterns[static_cast<size_t>(p)];
    const size_t held = pattern.HeldCells().size();
    for (size_t i = 0; i < held; ++i) {
      const int32_t row = static_cast<int32_t>(i / pattern.Channels);
      const int32_t channel = static_cast<int32_t>(i % pattern.Channels);
      TStoredCell* cell = pattern.WritableCell(row, channel);
      if (cell == nullptr) continue;
      // This test must come before the one for 255: when 255 itself is left out, its cells match
      // both and have to become key offs. Each cell is visited once, so a 255 cell renumbered to
      // the target is not silenced later.
      if (leftOut != 0 && cell->Instrument == leftOut) {
        // The effect stays: a note delay keys off at the note's tick.
        cell->Note = kKeyOffNote;
        cell->Instrument = 0;
        cell->Volume = 0;
      } else if (cell->Instrument == kUnread) {
        cell->Instrument = static_cast<uint8_t>(target);
      }
    }
  }
  // The instrument data follows its notes: cells that said 255 now say target, so the two slots
  // trade places.
  if (target != kUnread) std::swap(module.InstrumentSlot(target), module.InstrumentSlot(kUnread));
}

void ReportMisaligned(const TMisalignedNotes& misaligned) {
  for (const auto& m : misaligned)
    WriteMessage("Misaligned note at pattern " + FormatInt(m.Pattern) + ", channel " + FormatInt(m.Channel) +
                 ", row " + FormatInt(m.Row) + " (Delay = " + FormatInt(m.OldDelay) + " -> " +
                 FormatInt(m.NewDelay) + ")" + "\n");
  if (!misaligned.empty())
    WriteMessage("Warning: Quantization may be wrong or too large, misaligned " +
                 FormatInt(static_cast<int64_t>(misaligned.size())) + " notes.\n");
}

void BuildOrder(TXMModule& module, TDMMSong& song, const TPatternSpans& spans) {
  module.SongLength = 0;
  if (song.OrderLength == 0) {
    WriteMessage("Warning: Pattern order missing, rebuilding as sequential.\n");
    song.OrderLength = song.PatternCount;
    song.Order.resize(song.PatternCount);
    for (int32_t i = 0; i < song.PatternCount; ++i)
      song.Order[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  }
  // A list shorter than its stated length is filled with entries for pattern 0, which keeps the
  // loops below within bounds.
  if (song.Order.size() < song.OrderLength) song.Order.resize(song.OrderLength, 0);

  bool tooLong = false;
  for (int32_t k = 0; k < song.OrderLength; ++k) {
    uint8_t t = song.Order[static_cast<size_t>(k)];
    if (t == kLoopMarker) {
      // A marker in the last entry has no byte after it to name a pattern, so RestartPosition is
      // left as it was.
      if (k == song.OrderLength - 1) {
        WriteMessage("Warning: Unexpected end of pattern order, possibly broken data.\n");
      } else {
        uint8_t s = song.Order[static_cast<size_t>(k + 1)];
        module.RestartPosition = static_cast<int32_t>(spans[s].First);
        WriteMessage("Restart position: " + FormatInt(s) + " -> " + FormatInt(module.RestartPosition) + "\n");
      }
      break;
    }
    const TPatternSpan& span = spans[t];
    // A DMM pattern spread over several XM patterns is played as all of them in turn: First = 3,
    // Count = 2 adds 3 and 4.
    for (uint32_t i = 0; i < span.Count; ++i) {
      if (module.SongLength >= 256) {
        tooLong = true;
        // Leaves only the inner loop; the outer one goes on, adding nothing more, so a loop marker
        // further on is still handled.
        break;
      }
      module.Orders[static_cast<size_t>(module.SongLength++)] = static_cast<uint8_t>(span.First + i);
    }
  }
  if (tooLong) WriteMessage("Warning: Pattern order too long, cut to 256 entries.\n");
  WriteMessage("Track length: " + FormatInt(module.SongLength) + "\n");

  std::string listing = "DMM Patterns: ";
  for (int32_t k = 0; k < song.OrderLength; ++k) {
    uint8_t t = song.Order[static_cast<size_t>(k)];
    if (t == kLoopMarker) {
      listing += "(loop)";
      break;
    }
    listing += FormatInt(t) + " ";
  }
  listing += "\n XM Patterns: ";
  for (int32_t k = 0; k < module.SongLength; ++k)
    listing += FormatInt(module.Orders[static_cast<size_t>(k)]) + " ";
  WriteMessage(listing + "\n");
}

void Optimize(TXMModule& module, int32_t used, const TRecordingCounters& counters) {
  WriteMessage(":: Optimizing...\n");
  for (int32_t p = used; p < kXMPatterns; ++p) module.Patterns[static_cast<size_t>(p)]->Resize(0, 0);
  // UsedChannels starts at 2 and only grows, so a song with one track still keeps two channels.
  if (counters.UsedChannels < kTracksPerPattern) {
    for (int32_t p = 0; p < used; ++p) {
      TPattern& pattern = *module.Patterns[static_cast<size_t>(p)];
      if (pattern.Rows > 0) pattern.Resize(pattern.Rows, static_cast<uint8_t>(counters.UsedChannels));
    }
    WriteMessage("Only " + FormatInt(counters.UsedChannels) +
                 " of 8 channels used. Removed unused channels.\n");
  }
  module.NumChannels = counters.UsedChannels;
}

}  // namespace

std::unique_ptr<TXMModule> AssembleModule(TDMMSong& song, TWadFile* archive, const TRunSettings& settings,
                                          const TInstrumentsLoaded& guard) {
  auto module = std::make_unique<TXMModule>();
  SetUpModule(*module, settings);
  std::vector<std::string> loadedFiles = LoadInstruments(*module, song, archive, settings);
  // The guard runs before the recording; when it refuses, the module is freed here and the caller
  // gets null.
  if (guard && !guard(loadedFiles)) return nullptr;

  WriteMessage(":: Recording notes with quantization = " + FormatInt(settings.Quantization) + "...\n");
  TRecordingCounters counters;
  TPatternSpans spans{};
  TMisalignedNotes misaligned;
  int32_t used = RecordPatterns(*module, song, settings, counters, spans, misaligned);
  RenumberInstrument255(*module, song, used);

  ReportMisaligned(misaligned);
  WriteMessage("Minimum note delay was " + FormatInt(counters.MinDelay) + ".\n");
  // May fill in song.Order and OrderLength, so the caller's song is changed when its order was
  // missing or short.
  BuildOrder(*module, song, spans);
  Optimize(*module, used, counters);
  return module;
}
