// The backward conversion as played: the DMM plays the module's notes when
// a player plays them, in its order of play, with its loops and delays.
#pragma once

#include <cstdint>

#include "dmm/dmm_song.h"

class TPlayedInstruments;
class TXMModule;

// Fills PatternCount, Notes, NoteCount, OrderLength and Order of song from
// the module's channels below NumChannels, and instruments (when given)
// with the DMM instruments the notes play. Prints the warnings of play
// that did not end within the bound on rows or the DMM's limits and of
// notes and instruments that did not fit.
void BuildPlayedDMMNotes(const TXMModule& module, TDMMSong& song, TPlayedInstruments* instruments = nullptr);

// DMM ticks of one pass over the as-played conversion's order.
int64_t PlayedLength(const TXMModule& module);

// DMM ticks of one pass over the song's order, up to its loop marker.
int64_t DMMSongLength(const TDMMSong& song);

// Warns when the song plays 1% or more longer or shorter than the module
// played (playedLength ticks).
void WarnLengthAgainstPlayed(const TDMMSong& song, int64_t playedLength);
