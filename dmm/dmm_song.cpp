#include "dmm/dmm_song.h"

#include <algorithm>

#include "base/console.h"
#include "io/byte_reader.h"
#include "io/field_layout.h"
#include "io/stream.h"

namespace {

constexpr const std::array<uint8_t, 5>& kSignature = kDMMSignature;

// The fixed parts of the file: its header, then NoteCount words, then the
// order (a count byte and its entries), then the instrument table (a count
// byte and its entries).
namespace dmm_header {
constexpr TField kSignature{0, 5};
constexpr TField kPatternCount{5, 1};
constexpr TField kNoteCount{6, 2};
}  // namespace dmm_header
namespace dmm_word {
constexpr TField kNote{0, 1};
constexpr TField kInstrument{1, 1};
constexpr TField kVolume{2, 1};
constexpr TField kDelay{3, 1};
}  // namespace dmm_word
namespace dmm_instrument {
constexpr TField kReserved{0, 1};
constexpr TField kName{1, 15};
}  // namespace dmm_instrument

constexpr size_t kHeaderSize = dmm_header::kNoteCount.End();
constexpr size_t kWordSize = dmm_word::kDelay.End();
constexpr size_t kInstrumentSize = dmm_instrument::kName.End();
constexpr size_t kNameSize = dmm_instrument::kName.Width;
static_assert(kHeaderSize == 8 && kWordSize == 4 && kInstrumentSize == 16 &&
              kSignature.size() == dmm_header::kSignature.Width);

// Appends the stream's next count bytes to image; whatever the stream cannot
// deliver stays zero, as short data is no error. Tells how many really came.
size_t ReadOn(TStream& stream, std::vector<uint8_t>& image, size_t count) {
  // Kept as an offset because the resize may move the bytes; the pointer is formed only after it.
  size_t start = image.size();
  image.resize(start + count, 0);
  return stream.ReadAll(image.data() + start, static_cast<uint32_t>(count));
}

// Fields of the entry that starts at base.
uint8_t GetByte(const TByteReader& fields, size_t base, TField field) {
  return fields.U8(base + field.Offset);
}

TDMMNote DecodeWord(const TByteReader& fields, size_t base) {
  using namespace dmm_word;
  return TDMMNote{GetByte(fields, base, kNote), GetByte(fields, base, kInstrument),
                  GetByte(fields, base, kVolume), GetByte(fields, base, kDelay)};
}

TDMMInstrument DecodeInstrument(const TByteReader& fields, size_t base) {
  using namespace dmm_instrument;
  TDMMInstrument entry;
  entry.Reserved = GetByte(fields, base, kReserved);
  for (size_t i = 0; i < kNameSize; ++i) entry.NameBytes[i] = fields.U8(base + kName.Offset + i);
  return entry;
}

TDMMNotes DecodeWords(const TByteReader& fields, size_t count) {
  TDMMNotes words(count);
  for (size_t i = 0; i < count; ++i) words[i] = DecodeWord(fields, i * kWordSize);
  return words;
}

void EncodeWord(uint8_t* p, const TDMMNote& word) {
  using namespace dmm_word;
  PutField(p, kNote, word.Note);
  PutField(p, kInstrument, word.Instrument);
  PutField(p, kVolume, word.Volume);
  PutField(p, kDelay, word.Delay);
}

void EncodeInstrument(uint8_t* p, const TDMMInstrument& entry) {
  using namespace dmm_instrument;
  PutField(p, kReserved, entry.Reserved);
  std::copy(entry.NameBytes.begin(), entry.NameBytes.end(), p + kName.Offset);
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
  std::copy(kSignature.begin(), kSignature.end(), p + dmm_header::kSignature.Offset);
  PutField(p, dmm_header::kPatternCount, song.PatternCount);
  PutField(p, dmm_header::kNoteCount, song.NoteCount);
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
  TByteReader fields(NameBytes.data(), NameBytes.size());
  return fields.Text(0, kNameSize);
}

void TDMMInstrument::SetName(const std::string& name) {
  // Cleared first, so that a shorter name keeps nothing of a longer one before it.
  NameBytes.fill(0);
  PutText(NameBytes.data(), name, kNameSize);
}

bool IsEndOfTrack(const TDMMNote& word) {
  return word == kEndOfTrack;
}

int32_t EventTicks(const TDMMNote& event) {
  return event.Delay == 0 ? kEventTicks : event.Delay;
}

int32_t PauseTicks(const TDMMNote& pause) {
  return pause.Instrument * 256 + pause.Delay;
}

int32_t WordTicks(const TDMMNote& word) {
  return word.Note == kPauseNote ? PauseTicks(word) : EventTicks(word);
}

TDMMNote PauseWord(int32_t ticks) {
  return TDMMNote{kPauseNote, static_cast<uint8_t>(ticks / 256), 0, static_cast<uint8_t>(ticks % 256)};
}

bool ReadDMMSong(TStream& stream, TDMMSong& song) {
  // The song's bytes are taken from the stream block by block, each count
  // known from the bytes before it, so the stream ends just past the song.
  std::vector<uint8_t> image;
  size_t got = ReadOn(stream, image, kSignature.size());
  for (size_t i = 0; i < kSignature.size(); ++i) song.Signature[i] = image[i];
  // A file too short to hold the signature is no song, zeros or not.
  if (got < kSignature.size() || song.Signature != kSignature) return false;
  ReadOn(stream, image, kHeaderSize - kSignature.size());
  ReadOn(stream, image,
         kWordSize * GetField(TByteReader(image.data(), image.size()), dmm_header::kNoteCount) + 1);
  ReadOn(stream, image, size_t{image.back()} + 1);
  ReadOn(stream, image, kInstrumentSize * image.back());

  TByteReader file(image.data(), image.size());
  song.PatternCount = static_cast<uint8_t>(GetField(file, dmm_header::kPatternCount));
  song.NoteCount = static_cast<uint16_t>(GetField(file, dmm_header::kNoteCount));
  file.Seek(kHeaderSize);
  song.Notes = DecodeWords(file.ReadChunk(kWordSize * song.NoteCount), song.NoteCount);

  song.OrderLength = file.ReadByte();
  TByteReader order = file.ReadChunk(song.OrderLength);
  song.Order.assign(song.OrderLength, 0);
  for (size_t i = 0; i < song.OrderLength; ++i) song.Order[i] = order.U8(i);

  song.InstrumentCount = file.ReadByte();
  TByteReader entries = file.ReadChunk(kInstrumentSize * song.InstrumentCount);
  song.Instruments.assign(song.InstrumentCount, TDMMInstrument{});
  for (size_t i = 0; i < song.InstrumentCount; ++i)
    song.Instruments[i] = DecodeInstrument(entries, i * kInstrumentSize);
  return true;
}

std::vector<uint8_t> DMMSongBytes(const TDMMSong& song) {
  return EncodeSong(song);
}

bool WriteDMMSong(TStream& stream, const TDMMSong& song) {
  std::vector<uint8_t> bytes = EncodeSong(song);
  // A stream that takes fewer bytes than the image has gives false.
  return stream.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
}

// Patterns have no stored length: each takes words until it has seen kTracksPerPattern end marks.
// The position k runs on from one pattern to the next, so the words must be in pattern order.
void SplitPatterns(const TDMMSong& song, TPatternStreams& streams) {
  streams.assign(song.PatternCount, TDMMNotes{});
  // The smaller of the stated and the held count bounds the walk, so k never passes the array.
  const size_t count = std::min<size_t>(song.NoteCount, song.Notes.size());
  size_t k = 0;
  for (size_t p = 0; p < streams.size(); ++p) {
    int ends = 0;
    while (ends < kTracksPerPattern) {
      if (k == count) {
        WriteMessage("Warning: Unexpected end of notes, possibly broken data.\n");
        break;
      }
      // Added before the test, so the end marks stay in the pattern's stream.
      streams[p].push_back(song.Notes[k]);
      if (IsEndOfTrack(song.Notes[k])) ++ends;
      ++k;
    }
    // With the words used up, the patterns still to come stay empty, and the warning is given once
    // at most.
    if (k == count) break;
  }
}
