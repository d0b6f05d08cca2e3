// The backward conversion: module patterns and order into DMM notes, module
// instruments into DMI files and the song's instrument table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dmm/dmm_song.h"

struct TDecodedSamples;
class TXMModule;
class TPattern;
struct TPatternNote;

// The DMM holds at most 255 patterns (its count is one byte) and 8 tracks:
// sets song.PatternCount and cuts the module's channels, with the warnings.
void CutToDMMLimits(TXMModule& module, TDMMSong& song);
// The channel cut alone, with its warning.
void CutToDMMTracks(TXMModule& module);

bool IsSilentCell(const TPatternNote& cell);
uint8_t DMMVolumeOf(const TPatternNote& cell);
// Fills Notes, NoteCount, OrderLength and Order of song; song.PatternCount
// must already be set. Prints the note-count and order warnings.
void BuildDMMNotes(TXMModule& module, TDMMSong& song);

// The sample values the export reads: the first frames of slot 0 that a DMI
// holds. A module loaded for the backward conversion needs no more.
TDecodedSamples ExportedSampleValues();
// As played every sample of an instrument may be exported, whole.
TDecodedSamples PlayedSampleValues();

std::string CleanName(const std::string& text);

// One DMI file of the export: made before anything is written, so that every
// output can be checked first.
struct TDMIExport {
  int32_t Number = 0;  // the instrument slot, 1..255
  std::string Name;
  std::vector<uint8_t> Bytes;  // the whole file
  bool LengthCut = false;
  bool RateCut = false;
  int32_t Halvings = 0;  // as played a long sample is halved, not cut
};
using TDMIExports = std::vector<TDMIExport>;

// No limit on a DMI name's length: a file name holds them all.
inline constexpr size_t kAnyNameLength = SIZE_MAX;

// Fills the instrument table and makes one DMI per instrument with sample
// data, in slot order. Nothing is printed or written. A name longer than
// maxLength has its base cut, so the slot number stays whole.
TDMIExports MakeDMIExports(const TXMModule& module, TDMMSong& song, size_t maxLength = kAnyNameLength);
// The same for an as-played conversion: one DMI per DMM instrument of the
// plan, each of the sample it plays.
class TPlayedInstruments;
TDMIExports MakePlayedDMIExports(const TXMModule& module, const TPlayedInstruments& played, TDMMSong& song,
                                 size_t maxLength = kAnyNameLength);
// How many made-up names a DMI has to try.
inline constexpr int32_t kMadeUpNames = 100;
// Made-up name attempt (0 .. kMadeUpNames - 1) of the DMI of slot number:
// "DMIU", two digits from the DMI's bytes, the number. The same bytes get
// the same names in every run, so a run finds and shares what an earlier
// one wrote.
std::string MadeUpDMIName(int32_t number, const std::vector<uint8_t>& bytes, int32_t attempt,
                          size_t maxLength = kAnyNameLength);
// Puts name into the table entry of slot number.
void NameInstrument(TDMMSong& song, int32_t number, const std::string& name);
// The warnings of what the 16-bit DMI fields lost, printed with the file.
std::string DMICutWarnings(const TDMIExport& dmi);
