/*
 * Checks the reading and writing of DMM songs and the cutting of their note stream into patterns.
 * For the write tests a TDMMSong built in memory is turned into bytes by WriteDMMSong and also by
 * the test support's DMMFileBytes, so that the writer is not judged by its own reader. Other tests
 * go from literal bytes to expected fields and cover input that stops early. The SplitPatterns
 * tests work on songs in memory and compare the console text too, so the capture has to exist
 * before the call.
 */
#include "dmm/dmm_song.h"

#include <gtest/gtest.h>

#include "base/console.h"
#include "io/stream.h"
#include "tests/support/dmm_builder.h"

using namespace dmmtest;

namespace {

// A string literal passed here ends at its first zero byte, so signatures with zeros are written
// as byte lists instead.
std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Reads a song from a stream that behaves like a file of exactly these bytes.
bool ReadFrom(const std::vector<uint8_t>& bytes, TDMMSong& song, uint32_t* consumed = nullptr) {
  TFileStream stream(bytes);
  bool ok = ReadDMMSong(stream, song);
  // Taken after a failed read too, because the signature test checks how far a rejected read went.
  if (consumed != nullptr) *consumed = stream.GetPosition();
  return ok;
}

TDMMSong SampleSong() {
  // Holds the awkward cases for a round trip: an empty track, an empty name and a name that fills
  // its 15 bytes without a closing zero.
  TDMMSong song = MakeSong({PatternWords({{Note(10, 1, 100, 4), Pause(300), NoteOff(0)}}),
                            PatternWords({{}, {Note(253, 2, 127, 1)}})},
                           {0, 1, 1, 255, 0}, {"PIANO", "", "FIFTEEN_BYTES_X"});
  song.Instruments[0].Reserved = 7;
  song.Instruments[1].NameBytes[0] = 0xE9;  // any byte may occur in a name
  return song;
}

void ExpectSameImage(const TDMMSong& actual, const TDMMSong& expected) {
  EXPECT_EQ(actual.Signature, expected.Signature);
  EXPECT_EQ(actual.PatternCount, expected.PatternCount);
  EXPECT_EQ(actual.NoteCount, expected.NoteCount);
  EXPECT_EQ(actual.Notes, expected.Notes);
  EXPECT_EQ(actual.OrderLength, expected.OrderLength);
  EXPECT_EQ(actual.Order, expected.Order);
  // Ends the comparison on a mismatch, as the loop indexes both lists by the same i. An ASSERT
  // leaves just this function; the calling test goes on.
  ASSERT_EQ(actual.InstrumentCount, expected.InstrumentCount);
  ASSERT_EQ(actual.Instruments.size(), expected.Instruments.size());
  for (size_t i = 0; i < actual.Instruments.size(); ++i) {
    EXPECT_EQ(actual.Instruments[i].Reserved, expected.Instruments[i].Reserved) << i;
    EXPECT_EQ(actual.Instruments[i].NameBytes, expected.Instruments[i].NameBytes) << i;
  }
}

// Accepts only the first Room bytes: a disk that fills up mid-save.
class TFullStream : public TStream {
 public:
  explicit TFullStream(uint32_t room) : Room(room) {}
  uint32_t Write(const void* buffer, uint32_t count) override {
    // Room is what is left over the stream's whole life, not per call. With 5 left, a write of 8
    // stores 5 and returns 5, and the next one returns 0, so a caller notices by comparing counts.
    uint32_t n = std::min(count, Room);
    Room -= n;
    return TStream::Write(buffer, n) == n ? n : 0;
  }

 private:
  uint32_t Room;
};

}  // namespace

TEST(DMMSongFile, WrittenSongReadsBackUnchanged) {
  TDMMSong song = SampleSong();
  TStream stream;
  ASSERT_TRUE(WriteDMMSong(stream, song));
  std::vector<uint8_t> expected = DMMFileBytes(song);
  ASSERT_EQ(stream.GetSize(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(stream.Data(), stream.Data() + stream.GetSize()), expected);

  // The write leaves the position at the end, and reading starts at the position.
  stream.SetPosition(0);
  TDMMSong back;
  ASSERT_TRUE(ReadDMMSong(stream, back));
  ExpectSameImage(back, song);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

TEST(DMMSongFile, ReadStartsAtTheStreamPositionAndLeavesTrailingBytes) {
  std::vector<uint8_t> bytes = {'W', 'A', 'D', '!'};
  std::vector<uint8_t> file = DMMFileBytes(SampleSong());
  bytes.insert(bytes.end(), file.begin(), file.end());
  bytes.insert(bytes.end(), {1, 2, 3});
  TFileStream stream(bytes);
  stream.SetPosition(4);
  TDMMSong song;
  ASSERT_TRUE(ReadDMMSong(stream, song));
  ExpectSameImage(song, SampleSong());
  // The reader stops after the last instrument, so the three extra bytes stay unread.
  EXPECT_EQ(stream.GetPosition(), 4 + file.size());
}

TEST(DMMSongFile, SignatureNeedsAllFiveBytes) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Accepted;
  };
  // Missing signature bytes are not taken as zero, unlike missing bytes after the signature: the
  // four-byte file is refused though a zero would complete it.
  const std::vector<TCase> cases = {
      {"empty file", {}, false},
      {"three letters", Bytes("DMM"), false},
      {"four bytes", {'D', 'M', 'M', 0}, false},
      {"exact signature", {'D', 'M', 'M', 0, 0}, true},
      {"non-zero fifth byte", {'D', 'M', 'M', 0, 1, 0, 0, 0, 0, 0}, false},
      {"non-zero fourth byte", {'D', 'M', 'M', 1, 0, 0, 0, 0, 0, 0}, false},
      {"lower case", {'d', 'm', 'm', 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const TCase& c : cases) {
    TDMMSong song;
    uint32_t consumed = 0;
    EXPECT_EQ(ReadFrom(c.Bytes, song, &consumed), c.Accepted) << c.Name;
    if (!c.Accepted) {
      // A refused read takes five bytes or as many as there are: 3 for the three letters, 5 for a
      // ten-byte file.
      EXPECT_EQ(consumed, std::min<size_t>(c.Bytes.size(), 5)) << c.Name;
    }
  }
}

TEST(DMMSongFile, MissingBytesReadAsZero) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    TDMMSong Expected;
  };
  // After the signature, 2 is the pattern count and 3, 0 a little-endian 16-bit note count. The
  // expected song therefore has three zero words although the input holds none.
  TDMMSong headerOnly;
  headerOnly.Signature = {'D', 'M', 'M', 0, 0};
  headerOnly.PatternCount = 2;
  headerOnly.NoteCount = 3;
  headerOnly.Notes.assign(3, TDMMNote{});

  TDMMSong halfWord = headerOnly;
  halfWord.PatternCount = 1;
  halfWord.NoteCount = 2;
  halfWord.Notes = {Note(1, 2, 3, 4), TDMMNote{5, 6, 0, 0}};

  // In this input 3 is the order length and 4 the one entry present; the other two become 0.
  TDMMSong cutOrder = MakeSong({}, {4, 0, 0}, {});

  TDMMSong cutTable = MakeSong({}, {}, {"AB", ""});

  // The largest values that the one-byte and two-byte counts can hold, with no data behind them.
  TDMMSong allPatterns = headerOnly;
  allPatterns.PatternCount = 255;
  allPatterns.NoteCount = 65535;
  allPatterns.Notes.assign(65535, TDMMNote{});

  const std::vector<TCase> cases = {
      {"stops after the header", {'D', 'M', 'M', 0, 0, 2, 3, 0}, headerOnly},
      {"stops inside a word", {'D', 'M', 'M', 0, 0, 1, 2, 0, 1, 2, 3, 4, 5, 6}, halfWord},
      {"stops inside the order", {'D', 'M', 'M', 0, 0, 0, 0, 0, 3, 4}, cutOrder},
      {"stops inside the instruments", {'D', 'M', 'M', 0, 0, 0, 0, 0, 0, 2, 0, 'A', 'B'}, cutTable},
      {"full note count without data", {'D', 'M', 'M', 0, 0, 255, 0xFF, 0xFF}, allPatterns},
      {"signature only", {'D', 'M', 'M', 0, 0}, MakeSong({}, {}, {})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDMMSong song;
    ASSERT_TRUE(ReadFrom(c.Bytes, song));
    ExpectSameImage(song, c.Expected);
  }
}

TEST(DMMSongFile, InstrumentNameEndsAtFirstZeroOrAfterFifteenBytes) {
  struct TCase {
    std::vector<uint8_t> NameBytes;
    std::string Name;
  };
  const std::vector<TCase> cases = {
      {{}, ""},
      {{'A', 'B', 0, 'C'}, "AB"},
      {Bytes("ABCDEFGHIJKLMNO"), "ABCDEFGHIJKLMNO"},
      {{0x80, 0xFF, ' '}, "\x80\xFF "},
  };
  for (const TCase& c : cases) {
    // Relies on a new entry being zeroed, since the copy writes just the given bytes: the
    // three-byte name ends at the fourth.
    TDMMInstrument entry;
    std::copy(c.NameBytes.begin(), c.NameBytes.end(), entry.NameBytes.begin());
    EXPECT_EQ(entry.Name(), c.Name);
  }
}

TEST(DMMSongFile, SetNameCutsToFifteenBytesAndZeroesTheRest) {
  TDMMInstrument entry;
  // Non-zero filler shows up if SetName leaves old bytes behind. The loop starts at 5, the length
  // of SHORT.
  entry.NameBytes.fill('x');
  entry.SetName("SHORT");
  EXPECT_EQ(entry.Name(), "SHORT");
  for (size_t i = 5; i < entry.NameBytes.size(); ++i) EXPECT_EQ(entry.NameBytes[i], 0) << i;
  entry.SetName("SIXTEEN_BYTES_XY");
  EXPECT_EQ(entry.Name(), "SIXTEEN_BYTES_X");
}

TEST(DMMSongFile, ShortWriteReportsFailure) {
  const size_t size = DMMFileBytes(SampleSong()).size();
  // Nothing fits, then the signature alone, then everything but the last byte. Exactly size bytes
  // must be enough, as the next stream shows.
  for (uint32_t room : {0u, 5u, static_cast<uint32_t>(size - 1)}) {
    TFullStream stream(room);
    EXPECT_FALSE(WriteDMMSong(stream, SampleSong())) << room;
  }
  TFullStream roomy(static_cast<uint32_t>(size));
  EXPECT_TRUE(WriteDMMSong(roomy, SampleSong()));

  TFileStream readOnly(std::vector<uint8_t>{});
  EXPECT_FALSE(WriteDMMSong(readOnly, SampleSong()));
}

TEST(DMMSongFile, CountsBeyondTheArraysAreWrittenAsZeroEntries) {
  TDMMSong song = MakeSong({{Note(1, 1, 1, 1)}}, {0}, {"A"});
  // The counts are raised after MakeSong, leaving one element in each array. The file has to
  // follow its counts, or a reader would take later fields from the wrong place.
  song.NoteCount = 3;
  song.OrderLength = 2;
  song.InstrumentCount = 2;
  TStream stream;
  ASSERT_TRUE(WriteDMMSong(stream, song));
  EXPECT_EQ(std::vector<uint8_t>(stream.Data(), stream.Data() + stream.GetSize()), DMMFileBytes(song));
}

TEST(DMMSongFile, OnlyTheExactWordEndsATrack) {
  struct TCase {
    TDMMNote Word;
    bool End;
  };
  // The end word is 255, 0, 128, 0. The other cases each change one field of it, so a check that
  // skips a field fails here.
  const std::vector<TCase> cases = {
      {End(), true},
      {TDMMNote{254, 0, 128, 0}, false},
      {TDMMNote{255, 1, 128, 0}, false},
      {TDMMNote{255, 0, 129, 0}, false},
      {TDMMNote{255, 0, 128, 1}, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IsEndOfTrack(c.Word), c.End) << int(c.Word.Note) << " " << int(c.Word.Instrument) << " "
                                           << int(c.Word.Volume) << " " << int(c.Word.Delay);
}

TEST(SplitPatterns, CutsTheStreamAfterEightTrackEnds) {
  const std::string kWarning = "Warning: Unexpected end of notes, possibly broken data.\n";
  const TDMMNotes first = PatternWords({{Note(1, 1, 127, 4), Note(2, 1, 127, 4)}, {NoteOff(2)}});
  const TDMMNotes second = PatternWords({{}, {}, {Pause(9)}});
  // Volume 128 on a word other than the end word does not end a track.
  const TDMMNotes fakeEnds = PatternWords({{TDMMNote{254, 0, 128, 0}, TDMMNote{1, 1, 128, 4}}});
  // Five words can hold at most five track ends, so this pattern is still open when the stream
  // stops.
  const TDMMNotes partial(second.begin(), second.begin() + 5);

  struct TCase {
    const char* Name;
    uint8_t PatternCount;
    TDMMNotes Notes;
    std::vector<TDMMNotes> Expected;
    std::string Output;
  };
  auto join = [](std::vector<TDMMNotes> parts) {
    TDMMNotes all;
    for (const TDMMNotes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // The warning is due when words run out inside a pattern or there are none at all, and it comes
  // once even if several patterns stay empty. Two complete patterns out of three give no warning,
  // since the stream stops on a boundary. Words after the last pattern are dropped in silence.
  const std::vector<TCase> cases = {
      {"no words for three patterns", 3, {}, {{}, {}, {}}, kWarning},
      {"words for two of three patterns", 3, join({first, second}), {first, second, {}}, ""},
      {"stream ends inside a pattern", 3, join({first, partial}), {first, partial, {}}, kWarning},
      {"words after the last pattern", 1, join({first, second}), {first}, ""},
      {"volume 128 without end word", 1, fakeEnds, {fakeEnds}, ""},
      {"no patterns", 0, first, {}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDMMSong song = MakeSong({c.Notes}, {}, {});
    song.PatternCount = c.PatternCount;
    TPatternStreams streams = {{End()}};  // stale content must go
    TConsoleCapture console;
    SplitPatterns(song, streams);
    EXPECT_EQ(streams, c.Expected);
    EXPECT_EQ(console.Text, c.Output);
  }
}

TEST(SplitPatterns, ReadsNoWordBeyondTheCountOrTheArray) {
  struct TCase {
    const char* Name;
    uint16_t NoteCount;
    size_t ArraySize;
  };
  const std::vector<TCase> cases = {{"count below the array", 8, 16}, {"count above the array", 20, 8}};
  // Both cases leave min(NoteCount, array size) = 8 words. An empty pattern is eight end words, so
  // the first pattern is complete, the second stays empty and no warning is due.
  for (const TCase& c : cases) {
    TDMMSong song = MakeSong({PatternWords({}), PatternWords({})}, {}, {});
    song.NoteCount = c.NoteCount;
    song.Notes.resize(c.ArraySize);
    TPatternStreams streams;
    TConsoleCapture console;
    SplitPatterns(song, streams);
    EXPECT_EQ(streams, (TPatternStreams{PatternWords({}), {}})) << c.Name;
    EXPECT_EQ(console.Text, "") << c.Name;
  }
}
