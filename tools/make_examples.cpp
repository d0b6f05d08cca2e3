// Makes the bundled demo: a small song as a loose DMM with its DMI files,
// and a WAD holding the same song and instruments as lumps.
//   make_examples <output folder>
//   make_examples --long <file>          a 65535-word song for timing the recording
//   make_examples --sample-heavy <file>  a 1.5 MB XM of long 8- and 16-bit samples
//   make_examples --hostile <file>       a 3 KB XM claiming 256 x 256 rows x 255 channels
//   make_examples --dense <file>         a 133 KB XM whose 256 patterns all read one run of cells
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "dmi/dmi_header.h"
#include "dmm/dmm_song.h"
#include "io/le.h"
#include "io/stream.h"
#include "wad/wad_layout.h"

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
  TBytes bytes(kDMIHeaderSize + ins.Data.size());
  EncodeDMIHeader({static_cast<uint16_t>(ins.Data.size()), ins.Rate, ins.LoopStart, ins.LoopLength},
                  bytes.data());
  std::copy(ins.Data.begin(), ins.Data.end(), bytes.begin() + kDMIHeaderSize);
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
  TBytes wad(kWadHeaderSize);
  std::vector<std::pair<uint32_t, uint32_t>> places;
  for (const auto& lump : lumps) {
    places.emplace_back(static_cast<uint32_t>(wad.size()), static_cast<uint32_t>(lump.second.size()));
    wad.insert(wad.end(), lump.second.begin(), lump.second.end());
  }
  uint32_t directory = static_cast<uint32_t>(wad.size());
  for (size_t i = 0; i < lumps.size(); ++i) {
    uint8_t record[kWadRecordSize] = {};
    PutField(record, wad_record::kLumpOffset, places[i].first);
    PutField(record, wad_record::kLumpSize, places[i].second);
    PutTextField(record, wad_record::kLumpName, lumps[i].first);
    wad.insert(wad.end(), record, record + kWadRecordSize);
  }
  PutTextField(wad.data(), wad_header::kSignature, "IWAD");
  PutField(wad.data(), wad_header::kLumpCount, static_cast<uint32_t>(lumps.size()));
  PutField(wad.data(), wad_header::kDirectoryOffset, directory);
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

// XM bytes written field by field, independent of the module model, so the
// benchmark inputs stay the same whatever the model becomes.
struct TXmOut {
  TBytes Bytes;
  void U8(uint32_t v) { Bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Text(const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
  void Zeros(size_t count) { Bytes.resize(Bytes.size() + count, 0); }
};

void XmHeader(TXmOut& out, const std::string& name, uint16_t channels, uint16_t patterns,
              uint16_t instruments, const std::vector<uint8_t>& order) {
  out.Text("Extended Module: ", 17);
  out.Text(name, 20);
  out.U8(0x1A);
  out.Text("FastTracker v2.00", 20);
  out.U16(0x0104);
  out.U32(276);
  out.U16(static_cast<uint32_t>(order.size()));
  out.U16(0);  // restart
  out.U16(channels);
  out.U16(patterns);
  out.U16(instruments);
  out.U16(1);  // linear slides
  out.U16(6);
  out.U16(125);
  for (size_t i = 0; i < 256; ++i) out.U8(i < order.size() ? order[i] : 0);
}

// A decaying tone with a few partials and some noise, on the 16-bit scale.
std::vector<int> Tone(size_t frames, double period, uint32_t seed) {
  std::vector<int> values(frames);
  uint32_t noise = seed;
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / period * 2 * std::numbers::pi;
    noise = noise * 1103515245u + 12345u;
    double v = 0.5 * std::sin(t) + 0.2 * std::sin(2 * t + 0.3) + 0.1 * std::sin(5 * t);
    v = v * (0.4 + 0.6 * std::exp(-static_cast<double>(i) / (frames / 3.0)));
    v += (static_cast<int>((noise >> 16) & 0xFF) - 128) / 128.0 * 0.03;
    values[i] = static_cast<int>(std::lround(v * 32767));
  }
  return values;
}

// Six instruments, one long sample each (three 8-bit, three 16-bit, 100 k to
// 300 k frames, 1.5 MB of sample data), and four short patterns playing them.
TBytes SampleHeavyXm() {
  struct TSampleShape {
    size_t Frames;
    bool Wide;
    uint8_t Loop;  // 0 none, 1 forward, 2 ping-pong
  };
  const std::vector<TSampleShape> shapes = {
      {120000, false, 1}, {200000, false, 0}, {300000, false, 2},
      {100000, true, 1},  {150000, true, 0},  {200000, true, 2},
  };
  constexpr uint16_t kChannels = 8;
  constexpr uint16_t kRows = 32;
  constexpr uint16_t kPatterns = 4;
  TXmOut out;
  XmHeader(out, "sample heavy", kChannels, kPatterns, static_cast<uint16_t>(shapes.size()),
           {0, 1, 2, 3, 0, 1, 2, 3});
  for (uint16_t p = 0; p < kPatterns; ++p) {
    TXmOut packed;
    for (uint16_t row = 0; row < kRows; ++row)
      for (uint16_t channel = 0; channel < kChannels; ++channel) {
        bool hit = channel < shapes.size() && (row + channel * 2 + p) % 8 == 0;
        if (!hit) {
          packed.U8(0x80);
          continue;
        }
        packed.U8(0x80 | 0x01 | 0x02 | 0x04);
        packed.U8(37u + (row / 2 + channel * 5 + p * 3) % 36);  // note
        packed.U8(channel + 1u);                                // instrument
        packed.U8(0x10 + 40u + (row % 4) * 8);                  // volume column
      }
    out.U32(9);
    out.U8(0);
    out.U16(kRows);
    out.U16(static_cast<uint32_t>(packed.Bytes.size()));
    out.Bytes.insert(out.Bytes.end(), packed.Bytes.begin(), packed.Bytes.end());
  }
  for (size_t i = 0; i < shapes.size(); ++i) {
    const TSampleShape& shape = shapes[i];
    std::vector<int> values = Tone(shape.Frames, 40.0 + 13.0 * static_cast<double>(i), 777u + i);
    uint32_t width = shape.Wide ? 2 : 1;
    uint32_t frames = static_cast<uint32_t>(shape.Frames);
    out.U32(243);
    out.Text("instrument " + std::to_string(i + 1), 22);
    out.U8(0);
    out.U16(1);           // samples
    out.U32(40);          // sample header size
    out.Zeros(243 - 33);  // keymap to sample 0, no envelopes, no vibrato
    out.U32(frames * width);
    out.U32(shape.Loop ? frames / 4 * width : 0);
    out.U32(shape.Loop ? frames / 2 * width : 0);
    out.U8(64);
    out.U8(0);  // finetune
    out.U8(shape.Loop | (shape.Wide ? 0x10 : 0));
    out.U8(128);
    out.U8(0);  // relative note
    out.U8(0);
    out.Text("sample " + std::to_string(i + 1), 22);
    int previous = 0;
    for (int v : values) {
      int stored = shape.Wide ? v : v / 256;
      if (shape.Wide)
        out.U16(static_cast<uint16_t>(stored - previous));
      else
        out.U8(static_cast<uint8_t>(stored - previous));
      previous = stored;
    }
  }
  return out.Bytes;
}

// A pattern of 256 rows whose packed data is one empty cell.
void OneBytePattern(TXmOut& out) {
  out.U32(9);
  out.U8(0);
  out.U16(256);
  out.U16(1);
  out.U8(0x80);
}

// Headers that claim the most a file may declare (every pattern 256 rows of
// 255 channels) over one byte of data each: memory must follow the file.
TBytes HostileXm() {
  constexpr uint16_t kPatterns = 256;
  TXmOut out;
  XmHeader(out, "hostile", 255, kPatterns, 0, {0});
  for (uint16_t p = 0; p < kPatterns; ++p) OneBytePattern(out);
  return out.Bytes;
}

// Every pattern claims 256 rows of 255 channels in one packed byte, and its
// cells run on through the headers after it into one run of 65280 note
// cells: each pattern reads nearly all of them, 256 x 65280 cells from 133 KB.
TBytes DenseXm() {
  constexpr uint16_t kPatterns = 256;
  constexpr uint32_t kCells = 256 * 255;
  std::vector<uint8_t> order(kPatterns);
  for (uint16_t p = 0; p < kPatterns; ++p) order[p] = static_cast<uint8_t>(p);
  TXmOut out;
  XmHeader(out, "dense", 255, kPatterns, 0, order);
  for (uint16_t p = 0; p < kPatterns; ++p) OneBytePattern(out);
  for (uint32_t i = 0; i < kCells; ++i) {
    out.U8(0x81);
    out.U8(1 + i % 96);
  }
  return out.Bytes;
}

}  // namespace

// An archive of 16000 small songs (S00000, S00001, ...) sharing one
// instrument lump, for the benchmark's -f "*".
TBytes ManyLumpsWad() {
  constexpr int kSongs = 16000;
  const TDemoInstrument bass{"BASS", 8363, Wave(1600, 64, 0), 0, 1600};
  std::vector<std::pair<std::string, TBytes>> lumps = {{bass.Name, DmiBytes(bass)}};
  for (int k = 0; k < kSongs; ++k) {
    TDMMSong song;
    song.PatternCount = 1;
    for (int i = 0; i < 12; ++i)
      song.Notes.push_back(NoteWord(static_cast<uint8_t>((k + i * 5) % 48), 1, 100, 6));
    for (int t = 0; t < 8; ++t) song.Notes.push_back(kEnd);
    song.NoteCount = static_cast<uint16_t>(song.Notes.size());
    song.Order = {0};
    song.OrderLength = 1;
    song.InstrumentCount = 1;
    song.Instruments.resize(1);
    song.Instruments[0].SetName(bass.Name);
    char name[16];
    std::snprintf(name, sizeof name, "S%05d", k);
    lumps.emplace_back(name, DMMSongBytes(song));
  }
  return WadBytes(lumps);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--long") {
    TStream dmm;
    WriteDMMSong(dmm, LongSong());
    return Save(argv[2], TBytes(dmm.Data(), dmm.Data() + dmm.GetSize())) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--sample-heavy") return Save(argv[2], SampleHeavyXm()) ? 0 : 1;
  if (argc == 3 && std::string(argv[1]) == "--hostile") return Save(argv[2], HostileXm()) ? 0 : 1;
  if (argc == 3 && std::string(argv[1]) == "--dense") return Save(argv[2], DenseXm()) ? 0 : 1;
  if (argc == 3 && std::string(argv[1]) == "--many-lumps") return Save(argv[2], ManyLumpsWad()) ? 0 : 1;
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: make_examples <output folder> | --long <file> | --sample-heavy <file> | "
                 "--hostile <file> | --dense <file> | --many-lumps <file>\n");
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
