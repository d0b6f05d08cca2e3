#include "dmm/dmm_song.h"

#include <algorithm>

#include "base/console.h"
#include "io/le.h"
#include "io/stream.h"

namespace {

constexpr const std::array<uint8_t, 5>& kSignature = kDMMSignature;
constexpr size_t kHeaderSize = 8;
constexpr size_t kWordSize = 4;
constexpr size_t kInstrumentSize = 16;
constexpr size_t kNameSize = 15;

// Reads as many bytes as the block holds; tells how many really came.
size_t ReadInto(TStream& stream, std::vector<uint8_t>& block) {
  size_t done = 0;
  while (done < block.size()) {
    uint32_t n = stream.Read(block.data() + done, static_cast<uint32_t>(block.size() - done));
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Short data is no error: whatever the stream cannot deliver stays zero.
std::vector<uint8_t> ReadBlock(TStream& stream, size_t count) {
  std::vector<uint8_t> block(count, 0);
  ReadInto(stream, block);
  return block;
}

TDMMNote DecodeWord(const TFieldReader& fields, size_t offset) {
  return TDMMNote{fields.U8(offset), fields.U8(offset + 1), fields.U8(offset + 2), fields.U8(offset + 3)};
}

TDMMInstrument DecodeInstrument(const TFieldReader& fields, size_t offset) {
  TDMMInstrument entry;
  entry.Reserved = fields.U8(offset);
  for (size_t i = 0; i < kNameSize; ++i) entry.NameBytes[i] = fields.U8(offset + 1 + i);
  return entry;
}

TDMMNotes DecodeWords(const std::vector<uint8_t>& bytes, size_t count) {
  TFieldReader fields(bytes.data(), bytes.size());
  TDMMNotes words(count);
  for (size_t i = 0; i < count; ++i) words[i] = DecodeWord(fields, i * kWordSize);
  return words;
}

void EncodeWord(uint8_t* p, const TDMMNote& word) {
  PutU32(p, static_cast<uint32_t>(word.Note) | (static_cast<uint32_t>(word.Instrument) << 8) |
                (static_cast<uint32_t>(word.Volume) << 16) | (static_cast<uint32_t>(word.Delay) << 24));
}

void EncodeInstrument(uint8_t* p, const TDMMInstrument& entry) {
  PutU8(p, entry.Reserved);
  for (size_t i = 0; i < kNameSize; ++i) PutU8(p + 1 + i, entry.NameBytes[i]);
}

// The file image of a song. Counts larger than their arrays are written with
// zero entries, so the counts and the data always agree.
std::vector<uint8_t> EncodeSong(const TDMMSong& song) {
  size_t notes = song.NoteCount;
  size_t order = song.OrderLength;
  size_t instruments = song.InstrumentCount;
  std::vector<uint8_t> bytes(kHeaderSize + kWordSize * notes + 1 + order + 1 + kInstrumentSize * instruments,
                             0);
  uint8_t* p = bytes.data();
  std::copy(kSignature.begin(), kSignature.end(), p);
  PutU8(p + 5, song.PatternCount);
  PutU16(p + 6, song.NoteCount);
  p += kHeaderSize;
  for (size_t i = 0; i < notes && i < song.Notes.size(); ++i) EncodeWord(p + i * kWordSize, song.Notes[i]);
  p += kWordSize * notes;
  PutU8(p++, song.OrderLength);
  for (size_t i = 0; i < order && i < song.Order.size(); ++i) PutU8(p + i, song.Order[i]);
  p += order;
  PutU8(p++, song.InstrumentCount);
  for (size_t i = 0; i < instruments && i < song.Instruments.size(); ++i)
    EncodeInstrument(p + i * kInstrumentSize, song.Instruments[i]);
  return bytes;
}

}  // namespace

std::string TDMMInstrument::Name() const {
  TFieldReader fields(NameBytes.data(), NameBytes.size());
  return fields.Text(0, kNameSize);
}

void TDMMInstrument::SetName(const std::string& name) {
  NameBytes.fill(0);
  PutText(NameBytes.data(), name, kNameSize);
}

bool IsEndOfTrack(const TDMMNote& word) {
  return word == kEndOfTrack;
}

bool ReadDMMSong(TStream& stream, TDMMSong& song) {
  // A file too short to hold the signature is no song, zeros or not.
  std::vector<uint8_t> signature(kSignature.size(), 0);
  size_t got = ReadInto(stream, signature);
  std::copy(signature.begin(), signature.end(), song.Signature.begin());
  if (got < kSignature.size() || song.Signature != kSignature) return false;

  std::vector<uint8_t> counts = ReadBlock(stream, 3);
  TFieldReader header(counts.data(), counts.size());
  song.PatternCount = header.U8(0);
  song.NoteCount = header.U16(1);
  song.Notes = DecodeWords(ReadBlock(stream, kWordSize * song.NoteCount), song.NoteCount);

  song.OrderLength = ReadBlock(stream, 1)[0];
  song.Order = ReadBlock(stream, song.OrderLength);

  song.InstrumentCount = ReadBlock(stream, 1)[0];
  std::vector<uint8_t> table = ReadBlock(stream, kInstrumentSize * song.InstrumentCount);
  TFieldReader entries(table.data(), table.size());
  song.Instruments.assign(song.InstrumentCount, TDMMInstrument{});
  for (size_t i = 0; i < song.InstrumentCount; ++i)
    song.Instruments[i] = DecodeInstrument(entries, i * kInstrumentSize);
  return true;
}

bool WriteDMMSong(TStream& stream, const TDMMSong& song) {
  std::vector<uint8_t> bytes = EncodeSong(song);
  return stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
}

void SplitPatterns(const TDMMSong& song, TPatternStreams& streams) {
  streams.assign(song.PatternCount, TDMMNotes{});
  const size_t count = std::min<size_t>(song.NoteCount, song.Notes.size());
  size_t k = 0;
  for (size_t p = 0; p < streams.size(); ++p) {
    int ends = 0;
    while (ends < kTracksPerPattern) {
      if (k == count) {
        WriteMessage("Warning: Unexpected end of notes, possibly broken data.\n");
        break;
      }
      streams[p].push_back(song.Notes[k]);
      if (IsEndOfTrack(song.Notes[k])) ++ends;
      ++k;
    }
    if (k == count) break;
  }
}
