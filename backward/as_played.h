// The backward conversion as played: the DMM plays the module's notes when
// a player plays them, in its order of play, with its loops and delays.
#pragma once

#include <cstdint>

#include "dmm/dmm_song.h"

class TXMModule;

// Fills PatternCount, Notes, NoteCount, OrderLength and Order of song from
// the module's channels below NumChannels (at most 8). Prints a warning
// when play did not end within the bound on rows or the DMM's limits.
void BuildPlayedDMMNotes(const TXMModule& module, TDMMSong& song);

// DMM ticks of one pass over the as-played conversion's order.
int64_t PlayedLength(const TXMModule& module);

// DMM ticks of one pass over the song's order, up to its loop marker.
int64_t DMMSongLength(const TDMMSong& song);

// Warns when the song plays 1% or more longer or shorter than the module
// played (playedLength ticks).
void WarnLengthAgainstPlayed(const TDMMSong& song, int64_t playedLength);
