// The DMM instruments of an as-played conversion: one per (instrument,
// sample) pair that plays, so that every key of an instrument keeps its own
// sample, and one per octave shift its notes need to keep their pitch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TXMModule;

// One DMM instrument and the module sample it exports.
struct TPlayedDMI {
  int32_t Instrument = 0;  // module slot 1..255
  int32_t Sample = 0;      // slot in the instrument
  int32_t Number = 0;      // DMM instrument 1..255
  // The DMI's rate is divided by 2^Shift and its notes raised by 12 x Shift;
  // a sample too long for a DMI is halved Halvings times first.
  int32_t Shift = 0;
  int32_t Halvings = 0;
};

// A note as the DMM plays it.
struct TPlayedKey {
  int32_t Instrument = 0;  // 0: left out
  int32_t Note = 0;
};

class TPlayedInstruments {
 public:
  // A voice of the pair starts at XM note 1..96 (the survey of play).
  void Count(int32_t instrument, int32_t sample, int32_t note);
  // Numbers the pairs counted: each instrument keeps its slot for the first
  // of its samples that plays (sample 0 where none does); every further
  // pair and shift follows the last slot, in order of first play, up to the
  // 255 the DMM holds.
  void Plan(const TXMModule& module);
  // The DMM instrument and note of a voice.
  TPlayedKey Key(int32_t instrument, int32_t sample, int32_t note) const;
  // The warning of pairs left out, else empty.
  std::string Warning() const;

  std::vector<TPlayedDMI> DMIs;  // in number order

 private:
  struct TUse {
    std::array<int64_t, 96> Plays{};  // per note
    int64_t FirstPlay = 0;
    std::array<int8_t, 96> Shift{};                    // per note; -1 for the nearest pitch
    std::vector<std::pair<int32_t, int32_t>> Numbers;  // shift, DMM instrument (0: left out)
    int32_t Halvings = 0;
  };
  static uint32_t PairKey(int32_t instrument, int32_t sample) {
    return static_cast<uint32_t>(instrument) << 8 | static_cast<uint32_t>(sample);
  }
  void PlanShifts(const TXMModule& module, uint32_t key, TUse& use);
  std::unordered_map<uint32_t, TUse> Uses;
  std::vector<uint32_t> FirstPlays;  // keys in order of first play
  bool Planned = false;
};
