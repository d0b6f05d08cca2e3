// Builds S3M and IT file bytes for the reader tests: a song description in,
// the file's bytes out, every pointer filled in.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/xm_builder.h"

// --- S3M -------------------------------------------------------------------

struct TS3MInstrument {
  uint8_t Type = 1;  // 1 PCM, 2 AdLib melody
  std::string Name = "ins";
  uint8_t Flags = 0;  // 1 loop, 2 stereo, 4 16-bit
  // Length and loop points go into the header as given and are not derived from Data, so a test
  // must keep them in step itself.
  uint32_t Length = 0;
  uint32_t LoopStart = 0;
  uint32_t LoopEnd = 0;
  uint8_t Volume = 64;
  uint32_t Rate = 8363;
  // When empty, no data is written and the header's sample pointer stays 0.
  std::vector<uint8_t> Data;
};

struct TS3MSong {
  std::string Name = "song";
  uint16_t SampleFormat = 1;  // 1 signed, 2 unsigned
  uint8_t Speed = 6;
  uint8_t Tempo = 125;
  uint8_t GlobalVolume = 64;
  // One setting for each of the 32 channels: 0xFF is unused, 0 the first left channel and 8 the
  // first right one, so two channels are on by default.
  std::array<uint8_t, 32> Channels = [] {
    std::array<uint8_t, 32> c{};
    c.fill(0xFF);
    c[0] = 0;
    c[1] = 8;
    return c;
  }();
  // 255 ends the order list, so the song plays pattern 0 once.
  std::vector<uint8_t> Orders = {0, 255};
  std::vector<TS3MInstrument> Instruments;
  std::vector<std::vector<uint8_t>> Patterns;  // packed rows, each ends in 0
};

// A packed S3M row entry.
inline std::vector<uint8_t> S3MCell(uint8_t channel, int note, int instrument, int volume, int command,
                                    int parameter) {
  std::vector<uint8_t> out;
  // The low five bits hold the channel and the top three tell which fields follow. Channel 0 with
  // note 0x40, instrument 1 and nothing else gives the bytes 20 40 01.
  uint8_t info = channel;
  if (note >= 0) info |= 0x20;
  if (volume >= 0) info |= 0x40;
  if (command >= 0) info |= 0x80;
  out.push_back(info);
  // Note and instrument share one flag, so an instrument without a note is not written.
  if (note >= 0) {
    out.push_back(static_cast<uint8_t>(note));
    out.push_back(static_cast<uint8_t>(instrument));
  }
  if (volume >= 0) out.push_back(static_cast<uint8_t>(volume));
  if (command >= 0) {
    out.push_back(static_cast<uint8_t>(command));
    out.push_back(static_cast<uint8_t>(parameter));
  }
  return out;
}

// S3M pointers count units of 16 bytes, so a block they point to must start on a multiple of 16:
// 30 bytes are padded to 32.
inline void PadToParagraph(TBytes& out) {
  while (out.Size() % 16) out.U8(0);
}

// Writes header, orders, a pointer table of zeros, instrument headers, patterns and sample data,
// in that order. Each pointer is filled in once the place of its block is known.
inline TBytes BuildS3M(const TS3MSong& song) {
  TBytes out;
  out.Text(song.Name, 28).U8(0x1A).U8(16).U16(0);
  out.U16(static_cast<uint32_t>(song.Orders.size()))
      .U16(static_cast<uint32_t>(song.Instruments.size()))
      .U16(static_cast<uint32_t>(song.Patterns.size()));
  out.U16(0).U16(0x1320).U16(song.SampleFormat).Text("SCRM", 4);
  // Completes the fixed 64 bytes of the header. The byte before the zeros says that no panning
  // table follows the pointers. With the 32 channel settings the orders start at offset 96.
  out.U8(song.GlobalVolume).U8(song.Speed).U8(song.Tempo).U8(0xB0).U8(0).U8(0).Zeros(8).U16(0);
  for (uint8_t c : song.Channels) out.U8(c);
  out.Raw(song.Orders);
  const size_t pointers = out.Size();
  out.Zeros(2 * (song.Instruments.size() + song.Patterns.size()));
  // Stores a 16-bit pointer, low byte first: offset 0x120 becomes 12 00. Offsets from 0x100000 on
  // do not fit.
  auto setPointer = [&](size_t index, size_t at) {
    out.Data[pointers + 2 * index] = static_cast<uint8_t>(at / 16);
    out.Data[pointers + 2 * index + 1] = static_cast<uint8_t>(at / 16 >> 8);
  };
  // Offsets of the instrument headers, kept because their sample pointers can be set only after
  // the patterns are written.
  std::vector<size_t> headers;
  for (size_t i = 0; i < song.Instruments.size(); ++i) {
    PadToParagraph(out);
    setPointer(i, out.Size());
    headers.push_back(out.Size());
    const TS3MInstrument& ins = song.Instruments[i];
    // The three zero bytes after the file name, at 13 to 15 in the header, are the place of the
    // sample pointer.
    out.U8(ins.Type).Text("file", 12).U8(0).U16(0).U32(ins.Length).U32(ins.LoopStart).U32(ins.LoopEnd);
    out.U8(ins.Volume).U8(0).U8(0).U8(ins.Flags).U32(ins.Rate).Zeros(12).Text(ins.Name, 28);
    out.Text(ins.Type == 1 ? "SCRS" : "SCRI", 4);
  }
  for (size_t p = 0; p < song.Patterns.size(); ++p) {
    PadToParagraph(out);
    // Patterns follow the instruments in the table, hence the shifted index.
    setPointer(song.Instruments.size() + p, out.Size());
    // The stored length counts its own two bytes.
    out.U16(static_cast<uint32_t>(song.Patterns[p].size() + 2)).Raw(song.Patterns[p]);
  }
  for (size_t i = 0; i < song.Instruments.size(); ++i) {
    if (song.Instruments[i].Data.empty()) continue;
    PadToParagraph(out);
    const size_t at = out.Size() / 16;
    // The 24-bit sample pointer has its high byte first, then low and middle: 0x012345 is stored
    // as 01 45 23.
    out.Data[headers[i] + 13] = static_cast<uint8_t>(at >> 16);
    out.Data[headers[i] + 14] = static_cast<uint8_t>(at);
    out.Data[headers[i] + 15] = static_cast<uint8_t>(at >> 8);
    out.Raw(song.Instruments[i].Data);
  }
  return out;
}

// --- IT --------------------------------------------------------------------

struct TITSample {
  std::string Name = "smp";
  uint8_t Flags = 0x01;    // 1 data, 2 16-bit, 4 stereo, 8 compressed, 0x10 loop, 0x20 sustain
  uint8_t Convert = 0x01;  // 1 signed, 4 delta (IT2.15 with compression), 0xFF ADPCM
  uint8_t Volume = 64;
  // In frames, so 16-bit data needs two bytes for each.
  uint32_t Length = 0;
  uint32_t LoopBegin = 0, LoopEnd = 0, SustainBegin = 0, SustainEnd = 0;
  uint32_t Rate = 8363;
  std::vector<uint8_t> Data;
};

struct TITSong {
  std::string Name = "song";
  uint16_t Version = 0x0214;
  // The format takes instrument headers as the old layout when this is below 0x0200, so
  // instruments from OldITInstrument need it lowered.
  uint16_t Compatible = 0x0214;
  uint32_t Reserved = 0;
  // The default is sample mode; a song with Instruments needs the 4 as well.
  uint16_t Flags = 0x08;  // 4 instrument mode, 8 linear slides
  uint8_t Speed = 6;
  uint8_t Tempo = 125;
  std::vector<uint8_t> Orders = {0, 255};
  std::vector<std::vector<uint8_t>> Instruments;  // 554-byte headers
  std::vector<TITSample> Samples;
  // Rows must agree with the rows in Data, each of which ends in a 0 byte.
  struct TPattern {
    uint16_t Rows = 64;
    std::vector<uint8_t> Data;
  };
  std::vector<TPattern> Patterns;
};

// A packed IT row entry with a mask of its own; -1 leaves a field out.
inline std::vector<uint8_t> ITCell(uint8_t channel, int note, int instrument, int volume, int command,
                                   int parameter) {
  // One bit for each field, with command and parameter sharing the last. Unlike in S3MCell, an
  // instrument can stand without a note.
  const uint8_t mask = static_cast<uint8_t>((note >= 0 ? 1 : 0) | (instrument >= 0 ? 2 : 0) |
                                            (volume >= 0 ? 4 : 0) | (command >= 0 ? 8 : 0));
  // The channel counts from 1, and bit 7 announces the mask byte. Channel 0 with all fields starts
  // 81 0F; no cell relies on the mask of an earlier one.
  std::vector<uint8_t> out = {static_cast<uint8_t>((channel + 1) | 0x80), mask};
  // The fields must follow in the order of their mask bits.
  for (int field : {note, instrument, volume})
    if (field >= 0) out.push_back(static_cast<uint8_t>(field));
  if (command >= 0) {
    out.push_back(static_cast<uint8_t>(command));
    out.push_back(static_cast<uint8_t>(parameter));
  }
  return out;
}

// Takes three bytes in the file: the signed value, then the tick, low byte first.
struct TITEnvelopeNode {
  int8_t Value;
  uint16_t Tick;
};

// An instrument of the layout of Impulse Tracker 2.00 on; keyboard: 120
// (note, sample) pairs, identity notes of sample 1 when empty.
// 64 frames of one level, looped whole: a note of it sounds until ended.
inline TITSample LoopedITSample() {
  TITSample sample;
  // Data present and looped; LoopBegin stays 0, so the loop covers all 64 frames.
  sample.Flags = 0x11;
  sample.Length = sample.LoopEnd = 64;
  sample.Data.assign(64, 0x40);
  return sample;
}

// Builds the 554-byte header for TITSong::Instruments. A keyboard passed in must hold exactly 120
// pairs, as fewer or more would shift the envelopes that follow it.
inline std::vector<uint8_t> ITInstrument(const std::string& name, uint8_t nna, uint8_t dct, uint8_t dca,
                                         uint16_t fadeout, std::vector<std::pair<uint8_t, uint8_t>> keyboard,
                                         const std::vector<TITEnvelopeNode>& volume = {},
                                         uint8_t envFlags = 0) {
  TBytes out;
  out.Text("IMPI", 4).Text("file", 13).U8(nna).U8(dct).U8(dca).U16(fadeout).U8(0).U8(60).U8(128).U8(32);
  out.U8(0).U8(0).U16(0).U8(1).U8(0).Text(name, 26).U8(0).U8(0).U8(0).U8(0).U16(0);
  if (keyboard.empty())
    for (uint8_t k = 0; k < 120; ++k) keyboard.push_back({k, 1});
  for (const auto& [note, sample] : keyboard) out.U8(note).U8(sample);
  // The count of nodes says how many of the 25 slots below are in use; a list longer than 25 would
  // lose its end.
  out.U8(envFlags).U8(static_cast<uint32_t>(volume.size())).U8(0).U8(0).U8(0).U8(0);
  for (size_t i = 0; i < 25; ++i) {
    const TITEnvelopeNode node = i < volume.size() ? volume[i] : TITEnvelopeNode{0, 0};
    out.U8(static_cast<uint8_t>(node.Value)).U16(node.Tick);
  }
  out.U8(0);
  // Fills the other two envelopes with zeros, which leaves them off. The fields above take 386
  // bytes, so 168 are added.
  out.Zeros(554 - out.Size());
  return out.Data;
}

// The layout before Impulse Tracker 2.00: nodes are (tick, value) pairs
// ended by a tick of 255.
inline std::vector<uint8_t> OldITInstrument(const std::string& name, uint8_t nna, uint8_t dnc,
                                            uint16_t fadeout, uint8_t envFlags,
                                            const std::vector<std::pair<uint8_t, uint8_t>>& nodes) {
  // Same size and the same place for name and keyboard as the newer layout, but envelope flags and
  // fadeout sit elsewhere in the first 32 bytes.
  TBytes out;
  out.Text("IMPI", 4).Text("file", 13).U8(envFlags).U8(0).U8(0).U8(0).U8(0).U16(0).U16(fadeout);
  out.U8(nna).U8(dnc).U16(0).U8(1).U8(0).Text(name, 26).Zeros(6);
  for (uint8_t k = 0; k < 120; ++k) out.U8(k).U8(1);
  // The envelope's value for each tick, left at zero; only the nodes after it are filled in.
  out.Zeros(200);
  // Writes 25 pairs in any case. The 255 goes right after the last node; with 25 nodes there is no
  // room for it.
  for (size_t i = 0; i < 25; ++i) {
    if (i < nodes.size())
      out.U8(nodes[i].first).U8(nodes[i].second);
    else if (i == nodes.size())
      out.U8(255).U8(0);
    else
      out.U8(0).U8(0);
  }
  out.Zeros(554 - out.Size());
  return out.Data;
}

// Works like BuildS3M, with a table of zeros patched as blocks are placed, but the pointers are
// plain 32-bit file offsets, so nothing needs padding.
inline TBytes BuildIT(const TITSong& song) {
  TBytes out;
  out.Text("IMPM", 4).Text(song.Name, 26).U8(4).U8(16);
  out.U16(static_cast<uint32_t>(song.Orders.size()))
      .U16(static_cast<uint32_t>(song.Instruments.size()))
      .U16(static_cast<uint32_t>(song.Samples.size()))
      .U16(static_cast<uint32_t>(song.Patterns.size()));
  out.U16(song.Version).U16(song.Compatible).U16(song.Flags).U16(0);
  out.U8(128).U8(48).U8(song.Speed).U8(song.Tempo).U8(128).U8(0).U16(0).U32(0).U32(song.Reserved);
  // Panning of the 64 channels, 32 being the centre, then their volumes, 64 being full.
  for (int c = 0; c < 64; ++c) out.U8(32);
  for (int c = 0; c < 64; ++c) out.U8(64);
  out.Raw(song.Orders);
  const size_t table = out.Size();
  out.Zeros(4 * (song.Instruments.size() + song.Samples.size() + song.Patterns.size()));
  auto setOffset = [&](size_t index, size_t at) {
    // Low byte first: 0x1234 is stored as 34 12 00 00.
    for (int b = 0; b < 4; ++b) out.Data[table + 4 * index + b] = static_cast<uint8_t>(at >> (8 * b));
  };
  // Runs on through the three loops below, so they must keep the order of the table: instruments,
  // samples, patterns.
  size_t index = 0;
  for (const auto& instrument : song.Instruments) {
    setOffset(index++, out.Size());
    out.Raw(instrument);
  }
  std::vector<size_t> headers;
  for (const TITSample& s : song.Samples) {
    setOffset(index++, out.Size());
    headers.push_back(out.Size());
    out.Text("IMPS", 4)
        .Text("file", 13)
        .U8(64)
        .U8(s.Flags)
        .U8(s.Volume)
        .Text(s.Name, 26)
        .U8(s.Convert)
        .U8(32);
    // Ends at byte 72 of the sample header. The first zero after it is the data offset, patched
    // once the data is placed.
    out.U32(s.Length).U32(s.LoopBegin).U32(s.LoopEnd).U32(s.Rate).U32(s.SustainBegin).U32(s.SustainEnd);
    out.U32(0).U32(0);
  }
  for (const auto& pattern : song.Patterns) {
    setOffset(index++, out.Size());
    // The length leaves out these 8 header bytes, while an S3M pattern counts its own length
    // field.
    out.U16(static_cast<uint32_t>(pattern.Data.size())).U16(pattern.Rows).U32(0).Raw(pattern.Data);
  }
  for (size_t s = 0; s < song.Samples.size(); ++s) {
    const size_t at = out.Size();
    for (int b = 0; b < 4; ++b) out.Data[headers[s] + 72 + b] = static_cast<uint8_t>(at >> (8 * b));
    out.Raw(song.Samples[s].Data);
  }
  return out;
}

// --- One channel --------------------------------------------------------------

// A cell of channel 0 of a one-channel S3M or IT song; -1 leaves a field out.
struct TScreamCell {
  // Markers of this builder, not file values; OneChannelScreamSong turns them into the note bytes
  // of each format.
  static constexpr int kMiddleC = 1;  // with sample 1
  static constexpr int kCut = 2;
  static constexpr int kOff = 3;  // IT only
  int Row;
  int Note;  // 0, kMiddleC, kCut or kOff
  int Volume;
  int Command;  // 1 = A ... 26 = Z
  int Parameter;
};

// One channel at speed 6, tempo 166: a tick of the module is a DMM tick.
// The sample opens with 4 loud frames; the rest loops, or, short, ends
// after 8 ticks.
inline std::vector<uint8_t> OneChannelScreamSong(bool impulse, const std::vector<TScreamCell>& cells,
                                                 bool shortSample) {
  // 1000 frames at 8363 Hz last 0.1196 s, or 7.94 ticks of 2.5 / 166 s.
  const uint32_t length = shortSample ? 1000 : 64;
  std::vector<uint8_t> data(length, 0x08);
  // The step from 8 to 127 is what SampleStartTicksWithOpenmpt looks for, a peak more than four
  // times the rest.
  std::fill_n(data.begin(), 4, 0x7F);
  // S3M patterns have a fixed 64 rows; an IT pattern states its own number.
  const int rows = impulse ? 8 : 64;
  std::vector<uint8_t> pattern;
  for (int r = 0; r < rows; ++r) {
    // Cells may come in any order, as each row picks its own; a cell on a row past the last is
    // left out.
    for (const TScreamCell& c : cells) {
      if (c.Row != r) continue;
      // Middle C is a plain note number in IT, 60, but octave and note in the two halves of a byte
      // in S3M, 0x40.
      const int note = c.Note == TScreamCell::kMiddleC ? (impulse ? 60 : 0x40)
                       : c.Note == TScreamCell::kCut   ? 254
                       : c.Note == TScreamCell::kOff   ? 255
                                                       : -1;
      // Sample 1 goes only with a note. For a cut, S3M needs some instrument byte and gets 0,
      // while IT leaves the field out.
      const int instrument = c.Note == TScreamCell::kMiddleC ? 1 : impulse ? -1 : 0;
      const std::vector<uint8_t> cell = impulse
                                            ? ITCell(0, note, instrument, c.Volume, c.Command, c.Parameter)
                                            : S3MCell(0, note, instrument, c.Volume, c.Command, c.Parameter);
      pattern.insert(pattern.end(), cell.begin(), cell.end());
    }
    // Ends the row, also one without cells.
    pattern.push_back(0);
  }
  if (impulse) {
    TITSong song;
    song.Tempo = 166;
    TITSample sample;
    sample.Flags = shortSample ? 0x01 : 0x11;
    sample.Length = sample.LoopEnd = length;
    // The loop starts after the loud frames, so they sound only when the sample starts anew. A
    // short sample has no loop flag, and the loop points are then unused.
    sample.LoopBegin = 4;
    sample.Data = data;
    song.Samples.push_back(sample);
    song.Patterns.push_back({static_cast<uint16_t>(rows), pattern});
    return BuildIT(song).Data;
  }
  TS3MSong song;
  song.Tempo = 166;
  TS3MInstrument instrument;
  instrument.Flags = shortSample ? 0 : 1;
  instrument.Length = instrument.LoopEnd = length;
  instrument.LoopStart = 4;
  instrument.Data = data;
  song.Instruments.push_back(instrument);
  song.Patterns.push_back(pattern);
  return BuildS3M(song).Data;
}

// Bits written low first, as Impulse Tracker's compressed blocks hold them.
class TBitWriter {
 public:
  // Put(5, 3) and then Put(1, 2) fill one byte with 0x0D. The width may be at most 32, the size of
  // value.
  void Put(uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      // A byte is added only when a bit is about to go into it, so a full last byte is not
      // followed by an empty one.
      if (Bit == 0) Bytes.push_back(0);
      Bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << Bit);
      Bit = (Bit + 1) % 8;
    }
  }
  // The block: its byte count, then the bits.
  std::vector<uint8_t> Block() const {
    // The count is 16 bits, low byte first, and leaves itself out: the single byte 0D gives 01 00
    // 0D. A block can hold at most 65535 bytes.
    std::vector<uint8_t> out = {static_cast<uint8_t>(Bytes.size()), static_cast<uint8_t>(Bytes.size() >> 8)};
    out.insert(out.end(), Bytes.begin(), Bytes.end());
    return out;
  }

 private:
  std::vector<uint8_t> Bytes;
  // Place of the next bit in the last byte, 0..7; 0 means that a new byte must be started.
  int Bit = 0;
};
