// The DMM instruments of an as-played conversion: one per (instrument,
// sample) pair that plays, so that every key of an instrument keeps its own
// sample.
#pragma once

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
};

class TPlayedInstruments {
 public:
  // A voice of the pair starts (the survey of play).
  void Count(int32_t instrument, int32_t sample);
  // Numbers the pairs counted: each instrument keeps its slot for the first
  // of its samples that plays (sample 0 where none does); every further
  // pair follows the last slot, in order of first play, up to the 255 the
  // DMM holds.
  void Plan(const TXMModule& module);
  // The DMM instrument of a voice; 0 for a pair that was left out.
  int32_t Number(int32_t instrument, int32_t sample) const;
  // The warning of pairs left out, else empty.
  std::string Warning() const;

  std::vector<TPlayedDMI> DMIs;  // in number order

 private:
  struct TUse {
    int64_t Plays = 0;
    int64_t FirstPlay = 0;
    int32_t Number = 0;
  };
  static uint32_t Key(int32_t instrument, int32_t sample) {
    return static_cast<uint32_t>(instrument) << 8 | static_cast<uint32_t>(sample);
  }
  std::unordered_map<uint32_t, TUse> Uses;
  std::vector<uint32_t> FirstPlays;  // keys in order of first play
  int64_t Played = 0;                // DMM instruments that play, kept or not
  bool Planned = false;
};
