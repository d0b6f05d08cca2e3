// Makes the bundled demo: a small song as a loose DMM with its DMI files,
// and a WAD holding the same song and instruments as lumps.
//   make_examples <output folder>
//   make_examples --long <file>   a 65535-word song for timing the recording
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "dmm/dmm_song.h"
#include "io/le.h"
#include "io/stream.h"

namespace {

using TBytes = std::vector<uint8_t>;

struct TDemoInstrument {
  std::string Name;
  uint16_t Rate;
  TBytes Data;
  uint16_t LoopStart;
  uint16_t LoopLength;
};

TBytes Wave(int frames, int period, int shape) {
  TBytes data(static_cast<size_t>(frames));
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    double phase = static_cast<double>(i % period) / period;
    double v = 0;
    if (shape == 0) v = phase < 0.5 ? 0.6 : -0.6;                      // square
    if (shape == 1) v = 0.7 * std::sin(phase * 2 * std::numbers::pi);  // sine
    if (shape == 2) {                                                  // decaying noise
      noise = noise * 1103515245u + 12345u;
      v = (static_cast<int>((noise >> 16) & 0xFF) - 128) / 128.0 * std::exp(-i / 300.0);
    }
    if (shape == 3) v = 0.5 * (2 * phase - 1);  // saw
    data[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(v * 127)));
  }
  return data;
}

TBytes DmiBytes(const TDemoInstrument& ins) {
  TBytes bytes(8 + ins.Data.size());
  PutU16(&bytes[0], static_cast<uint32_t>(ins.Data.size()));
  PutU16(&bytes[2], ins.Rate);
  PutU16(&bytes[4], ins.LoopStart);
  PutU16(&bytes[6], ins.LoopLength);
  std::copy(ins.Data.begin(), ins.Data.end(), bytes.begin() + 8);
  return bytes;
}

TDMMNote NoteWord(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t delay) {
  return TDMMNote{note, instrument, volume, delay};
}
TDMMNote Pause(uint16_t ticks) {
  return TDMMNote{254, static_cast<uint8_t>(ticks >> 8), 0, static_cast<uint8_t>(ticks & 0xFF)};
}
const TDMMNote kEnd = kEndOfTrack;

// One pattern: 16 steps of 12 ticks on four tracks.
void AddPattern(TDMMNotes& notes, const std::vector<int>& bass, const std::vector<int>& lead, bool fill) {
  constexpr uint8_t kStep = 12;
  for (size_t i = 0; i < bass.size(); ++i) {
    notes.push_back(NoteWord(static_cast<uint8_t>(bass[i]), 1, 110, kStep));
    notes.push_back(NoteWord(0, 0, 0, kStep));  // note off
  }
  notes.push_back(kEnd);
  for (int n : lead) {
    if (n < 0)
      notes.push_back(Pause(kStep));
    else
      notes.push_back(NoteWord(static_cast<uint8_t>(n), 2, 96, kStep));
  }
  notes.push_back(kEnd);
  for (int beat = 0; beat < 4; ++beat) {
    notes.push_back(NoteWord(12, 3, fill && beat == 3 ? 127 : 90, 2 * kStep));
    notes.push_back(NoteWord(fill ? 19 : 12, 3, 50, 2 * kStep));
  }
  notes.push_back(kEnd);
  notes.push_back(NoteWord(24, 4, 60, 8 * kStep));
  notes.push_back(NoteWord(27, 4, 60, 8 * kStep));
  notes.push_back(kEnd);
  for (int t = 4; t < 8; ++t) notes.push_back(kEnd);
}

bool Save(const std::string& path, const TBytes& bytes) {
  TFileStream out(path, TFileStream::TMode::CreateForWriting);
  out.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return out.Commit();
}

TBytes WadBytes(const std::vector<std::pair<std::string, TBytes>>& lumps) {
  TBytes wad(12);
  std::vector<std::pair<uint32_t, uint32_t>> places;
  for (const auto& lump : lumps) {
    places.emplace_back(static_cast<uint32_t>(wad.size()), static_cast<uint32_t>(lump.second.size()));
    wad.insert(wad.end(), lump.second.begin(), lump.second.end());
  }
  uint32_t directory = static_cast<uint32_t>(wad.size());
  for (size_t i = 0; i < lumps.size(); ++i) {
    uint8_t record[16] = {};
    PutU32(record, places[i].first);
    PutU32(record + 4, places[i].second);
    PutText(record + 8, lumps[i].first, 8);
    wad.insert(wad.end(), record, record + 16);
  }
  PutText(&wad[0], "IWAD", 4);
  PutU32(&wad[4], static_cast<uint32_t>(lumps.size()));
  PutU32(&wad[8], directory);
  return wad;
}

// 8 patterns of 8 tracks, notes with delays of 1 to 8 ticks: 65535 words.
TDMMSong LongSong() {
  TDMMSong song;
  song.PatternCount = 8;
  constexpr size_t kWords = 65535;
  constexpr size_t kTracks = 64;
  size_t events = kWords - kTracks;
  for (size_t track = 0; track < kTracks; ++track) {
    size_t count = events / kTracks + (track < events % kTracks ? 1 : 0);
    for (size_t i = 0; i < count; ++i)
      song.Notes.push_back(
          NoteWord(static_cast<uint8_t>(i % 60), 1, 100, static_cast<uint8_t>(1 + (i + track) % 8)));
    song.Notes.push_back(kEnd);
  }
  song.NoteCount = static_cast<uint16_t>(song.Notes.size());
  for (uint8_t p = 0; p < 8; ++p) song.Order.push_back(p);
  song.OrderLength = 8;
  return song;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--long") {
    TStream dmm;
    WriteDMMSong(dmm, LongSong());
    return Save(argv[2], TBytes(dmm.Data(), dmm.Data() + dmm.GetSize())) ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_examples <output folder> | --long <file>\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const std::vector<TDemoInstrument> instruments = {
      {"BASS", 8363, Wave(1600, 64, 0), 0, 1600},
      {"LEAD", 11025, Wave(2200, 50, 1), 200, 2000},
      {"DRUM", 22050, Wave(2400, 2400, 2), 0, 0},
      {"PAD", 8363, Wave(3000, 100, 3), 1000, 2000},
  };

  TDMMSong song;
  song.PatternCount = 3;
  AddPattern(song.Notes, {0, 0, 7, 5, 0, 0, 10, 7},
             {24, -1, 31, 28, 29, -1, 28, 26, 24, -1, 19, 21, 24, -1, -1, -1}, false);
  AddPattern(song.Notes, {5, 5, 12, 10, 3, 3, 10, 7},
             {29, 31, 33, -1, 31, 29, 28, -1, 26, 28, 29, -1, 31, -1, 28, -1}, false);
  AddPattern(song.Notes, {0, 7, 0, 7, 5, 10, 7, 0},
             {36, 34, 31, 29, 28, 26, 24, 26, 28, -1, 24, -1, 24, -1, -1, -1}, true);
  song.NoteCount = static_cast<uint16_t>(song.Notes.size());
  song.Order = {0, 1, 0, 2, 255, 0};
  song.OrderLength = static_cast<uint8_t>(song.Order.size());
  song.InstrumentCount = static_cast<uint8_t>(instruments.size());
  song.Instruments.resize(instruments.size());
  for (size_t i = 0; i < instruments.size(); ++i) song.Instruments[i].SetName(instruments[i].Name);

  TStream dmm;
  WriteDMMSong(dmm, song);
  TBytes dmmBytes(dmm.Data(), dmm.Data() + dmm.GetSize());

  bool ok = Save(dir + "demo.dmm", dmmBytes);
  std::vector<std::pair<std::string, TBytes>> lumps = {{"DEMO", dmmBytes}};
  for (const auto& ins : instruments) {
    ok = Save(dir + ins.Name, DmiBytes(ins)) && ok;
    lumps.emplace_back(ins.Name, DmiBytes(ins));
  }
  ok = Save(dir + "demo.wad", WadBytes(lumps)) && ok;
  if (!ok) std::fprintf(stderr, "make_examples: could not write into %s\n", argv[1]);
  return ok ? 0 : 1;
}
