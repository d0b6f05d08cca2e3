// The notes a song starts as it is played, on the DMM's tick grid (a DMM
// tick lasts 2.5 / 166 s): a module as libopenmpt plays it once through, a
// DMM song in one pass over its order. Comparing the two tells how well a
// converted song keeps the module's timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Note is a DMM note number (XM note - 25).
struct TTimedNote {
  int64_t Tick = 0;
  int Note = 0;
  int Instrument = 0;
  bool operator==(const TTimedNote&) const = default;
};

struct TModulePlay {
  bool Loaded = false;
  int Channels = 0;
  // Notes of the channels below the limit that start a sound: no tone-portamento notes, no
  // note delays of the row's speed or more, no notes beside K00 (whose
  // instrument does not count either), at volume 0 or without an
  // instrument. XM notes 1..24 are raised by octaves as the conversion
  // raises them.
  std::vector<TTimedNote> Notes;
  std::vector<int> XMNotes;    // of each note, as written
  int64_t Rows = 0;            // row starts in play order
  double PlayedTicks = 0;      // where play ended, exact
  double DurationSeconds = 0;  // libopenmpt's own estimate
};

// Plays the module with libopenmpt from order 0 to where it ends (no repeat),
// one tick at a time; notes of the first channelLimit channels.
TModulePlay PlayModuleWithOpenmpt(const std::vector<uint8_t>& file, int channelLimit = 8);

struct TDMMPlay {
  bool Read = false;
  std::vector<TTimedNote> Notes;  // in order of play, track by track
  int64_t Ticks = 0;              // the length of one pass up to the 255
};

TDMMPlay PlayDMMOnce(const std::vector<uint8_t>& file);

// One-to-one matches of equal note and instrument whose ticks differ by at
// most one. A side without notes counts as fully matched.
struct TNoteMatch {
  size_t Matched = 0;
  double Recall = 1;     // share of the module's notes matched
  double Precision = 1;  // share of the DMM's notes matched
};

// Without byInstrument any instrument matches: as played, the DMM numbers
// an instrument's samples apart.
TNoteMatch MatchNotes(const std::vector<TTimedNote>& module, const std::vector<TTimedNote>& dmm,
                      bool byInstrument = true);

// Notes as a listener tells them apart: by time, pitch (cents above C-0)
// and sample (its waveform, 512 points over its whole length or up to its
// loop end).
struct TSoundNote {
  int64_t Tick = 0;
  double Cents = 0;
  int Sound = 0;  // index into the play's shapes
};
struct TSoundPlay {
  std::vector<TSoundNote> Notes;
  std::vector<std::vector<double>> Shapes;
};

// The module's notes with their pitch and sample from libxmp's key map,
// relative note and finetune.
TSoundPlay ModuleSounds(const std::vector<uint8_t>& file, const TModulePlay& play);
// A DMM's notes with pitch and sample from the DMIs beside it in folder.
TSoundPlay DMMSounds(const std::vector<uint8_t>& file, const std::string& folder);
// One-to-one matches within one tick, 15 cents and a waveform correlation of
// 0.9.
TNoteMatch MatchSounds(const TSoundPlay& module, const TSoundPlay& dmm);
