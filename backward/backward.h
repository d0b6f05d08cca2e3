// The backward conversion: module patterns and order into DMM notes, module
// instruments into DMI files and the song's instrument table.
#pragma once

#include <cstdint>
#include <string>

#include "dmm/dmm_song.h"

struct TRandomSource;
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

std::string CleanName(const std::string& text);
// Fills the instrument table and writes one DMI per instrument with sample
// data into the current directory. False after a DMI could not be written
// (the error is printed).
bool ExportInstruments(const TXMModule& module, TDMMSong& song, TRandomSource& random);
