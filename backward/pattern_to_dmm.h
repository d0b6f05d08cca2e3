// One module pattern as one DMM pattern: each channel's cells become a timed
// track of notes, note offs and pauses.
#pragma once

#include <cstdint>

#include "dmm/dmm_song.h"

class TPattern;

// Speed and tempo in force; carried from pattern to pattern in slot order.
struct TDMMTiming {
  int32_t Speed = 6;
  int32_t Tempo = 125;
};

TDMMNote NoteOffWord(uint8_t delay);
// The DMM note of XM note 1..96; notes below the lowest DMM note are raised
// by octaves.
uint8_t DMMNoteOf(int32_t xmNote);
// A volume 0..64 on the 1..127 scale of note words.
uint8_t DMMVolumeOfLevel(int32_t level);

// DMM ticks of one row: the nearest integer of speed * 166 / tempo, halves
// to even.
int32_t RowTicksOf(int32_t speed, int32_t tempo);

// Appends eight tracks, each ended by its end-of-track word, to notes.
void ConvertPatternToDMM(const TPattern& pattern, TDMMNotes& notes, int32_t numChannels, TDMMTiming& timing);
