/*
 * Turns the module's patterns and order into the song's note words and order table, within the
 * DMM's limits. CutToDMMLimits sets the PatternCount that BuildDMMNotes works from and lowers the
 * module's channel count that the conversion reads, so it has to run first. BuildDMMNotes then
 * edits first rows in the module itself, converts patterns in slot order, lowers PatternCount if
 * the words ran out of room, and writes the order last.
 */
#include <algorithm>

#include "backward/backward.h"
#include "backward/pattern_to_dmm.h"
#include "base/console.h"
#include "base/text.h"
#include "module/module.h"

namespace {

// A pattern never starts with a note off: such a first cell becomes a pause.
void CleanFirstRows(TXMModule& module, int32_t patternCount) {
  for (int32_t p = 0; p < patternCount; ++p) {
    TPattern* pattern = module.Patterns[static_cast<size_t>(p)].get();
    if (pattern == nullptr) continue;
    // The pattern's own channel count is a bound too, as it can hold fewer channels than the
    // module plays.
    for (int32_t c = 0; c < module.NumChannels && c < pattern->Channels; ++c)
      if (IsSilentCell(pattern->GetNote(0, c))) pattern->SetNote(0, c, TPatternNote{});
  }
}

// Whole patterns from pattern 0 on, as long as their words fit the count
// field; returns how many were kept.
int32_t ConvertPatterns(const TXMModule& module, int32_t patternCount, TDMMNotes& notes) {
  TDMMTiming timing{module.Speed, module.Tempo};
  TDMMNotes words;
  for (int32_t p = 0; p < patternCount; ++p) {
    words.clear();
    // An empty slot is still converted, as a default pattern: skipping it would shift the numbers
    // of later patterns, which the order refers to.
    const TPattern* pattern = module.Patterns[static_cast<size_t>(p)].get();
    if (pattern != nullptr)
      ConvertPatternToDMM(*pattern, words, module.NumChannels, timing);
    else
      ConvertPatternToDMM(TPattern{}, words, module.NumChannels, timing);
    // Tested before the append, so a pattern goes in whole or not at all. As p is the first
    // pattern left out, it equals the number kept.
    if (notes.size() + words.size() > kMaxNoteWords) return p;
    notes.insert(notes.end(), words.begin(), words.end());
  }
  return patternCount;
}

void BuildOrder(const TXMModule& module, TDMMSong& song) {
  // Clamped to the table, so the copy below stays inside Orders; a length of 0 or less leaves just
  // the loop marker and the restart position.
  int32_t entries = std::clamp<int32_t>(module.SongLength, 0, static_cast<int32_t>(module.Orders.size()));
  if (entries > kMaxOrderEntries) {
    entries = kMaxOrderEntries;
    WriteMessage("Warning: Pattern order too long, only first 253 entries used.\n");
  }
  song.Order.assign(module.Orders.begin(), module.Orders.begin() + entries);
  // These two bytes are why entries stop at 253: 253 + 2 = 255, the most OrderLength holds.
  song.Order.push_back(kLoopMarker);
  song.Order.push_back(static_cast<uint8_t>(module.RestartPosition));
  song.OrderLength = static_cast<uint8_t>(song.Order.size());
}

}  // namespace

void CutToDMMLimits(TXMModule& module, TDMMSong& song) {
  int patterns = module.CountPatterns();
  if (patterns > kMaxDMMPatterns) {
    // Pattern 255 has no number left in the count byte.
    patterns = kMaxDMMPatterns;
    WriteMessage("Warning: Too many patterns in module, only first 255 will be used.\n");
  }
  song.PatternCount = static_cast<uint8_t>(patterns);
  CutToDMMTracks(module);
}

void CutToDMMTracks(TXMModule& module) {
  if (module.NumChannels > kTracksPerPattern) {
    WriteMessage("Warning: Too many channels in module, only first 8 will be used.\n");
    module.NumChannels = kTracksPerPattern;
  }
}

void BuildDMMNotes(TXMModule& module, TDMMSong& song) {
  const int32_t patternCount = song.PatternCount;
  CleanFirstRows(module, patternCount);

  song.Notes.clear();
  int32_t kept = ConvertPatterns(module, patternCount, song.Notes);
  if (kept < patternCount) {
    song.PatternCount = static_cast<uint8_t>(kept);
    WriteMessage("Warning: Song too long for DMM, only first " + FormatInt(kept) + " patterns kept.\n");
  }
  song.NoteCount = static_cast<uint16_t>(song.Notes.size());

  BuildOrder(module, song);
}
