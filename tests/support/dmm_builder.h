// Readable DMM note streams and song files for tests. The file encoder here
// is written independently of the song writer, so each checks the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dmm/dmm_song.h"
#include "io/le.h"

namespace dmmtest {

// A note: DMM note number (XM note - 25), instrument 1.., volume 1..127
// (127: none), ticks to the next event (0 = 256).
inline TDMMNote Note(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t delay) {
  return TDMMNote{note, instrument, volume, delay};
}
inline TDMMNote NoteOff(uint8_t delay) {
  return TDMMNote{0, 0, 0, delay};
}
inline TDMMNote Pause(uint16_t ticks) {
  return TDMMNote{254, static_cast<uint8_t>(ticks >> 8), 0, static_cast<uint8_t>(ticks & 0xFF)};
}
inline TDMMNote End() {
  return kEndOfTrack;
}

using TTrack = std::vector<TDMMNote>;

// The words of one pattern: each given track followed by its end word, then
// empty tracks up to eight.
inline TDMMNotes PatternWords(const std::vector<TTrack>& tracks) {
  TDMMNotes words;
  size_t count = 0;
  for (const TTrack& track : tracks) {
    words.insert(words.end(), track.begin(), track.end());
    words.push_back(End());
    ++count;
  }
  for (; count < 8; ++count) words.push_back(End());
  return words;
}

// A song image whose counts match its arrays.
inline TDMMSong MakeSong(const std::vector<TDMMNotes>& patterns, const std::vector<uint8_t>& order,
                         const std::vector<std::string>& instrumentNames) {
  TDMMSong song;
  song.Signature = {'D', 'M', 'M', 0, 0};
  song.PatternCount = static_cast<uint8_t>(patterns.size());
  for (const TDMMNotes& words : patterns) song.Notes.insert(song.Notes.end(), words.begin(), words.end());
  song.NoteCount = static_cast<uint16_t>(song.Notes.size());
  song.Order = order;
  song.OrderLength = static_cast<uint8_t>(order.size());
  for (const std::string& name : instrumentNames) {
    TDMMInstrument entry;
    entry.NameBytes.fill(0);
    PutText(entry.NameBytes.data(), name, entry.NameBytes.size());
    song.Instruments.push_back(entry);
  }
  song.InstrumentCount = static_cast<uint8_t>(song.Instruments.size());
  return song;
}

// The bytes of a DMM file holding the song (its counts decide how much).
inline std::vector<uint8_t> DMMFileBytes(const TDMMSong& song) {
  std::vector<uint8_t> bytes = {'D', 'M', 'M', 0, 0, song.PatternCount, 0, 0};
  PutU16(&bytes[6], song.NoteCount);
  for (size_t i = 0; i < song.NoteCount; ++i) {
    TDMMNote word = i < song.Notes.size() ? song.Notes[i] : TDMMNote{};
    bytes.insert(bytes.end(), {word.Note, word.Instrument, word.Volume, word.Delay});
  }
  bytes.push_back(song.OrderLength);
  for (size_t i = 0; i < song.OrderLength; ++i) bytes.push_back(i < song.Order.size() ? song.Order[i] : 0);
  bytes.push_back(song.InstrumentCount);
  for (size_t i = 0; i < song.InstrumentCount; ++i) {
    TDMMInstrument entry = i < song.Instruments.size() ? song.Instruments[i] : TDMMInstrument{};
    bytes.push_back(entry.Reserved);
    bytes.insert(bytes.end(), entry.NameBytes.begin(), entry.NameBytes.end());
  }
  return bytes;
}

}  // namespace dmmtest
