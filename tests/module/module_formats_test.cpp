/*
 * Small byte images, mostly zero with a mark at a fixed offset, go straight to the probes or
 * through TXMModule's loading. A probe only sorts the bytes into match, no match, too short or cut
 * short; a load then fills the module or puts one failure reason in the report. The order of the
 * formats matters, because the MOD probe accepts nearly anything.
 */
#include "module/module_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module/module.h"
#include "tests/support/xm_builder.h"

namespace {

TBytes XMHeader() {
  TBytes bytes;
  AppendXMHeader(bytes, {});
  return bytes;
}

TBytes Resized(TBytes bytes, size_t size) {
  bytes.Data.resize(size);
  return bytes;
}

// A MOD of no samples and one 4-channel pattern when patternBytes is 1024.
TBytes WithModTag(const std::string& tag, size_t patternBytes = 1024) {
  TBytes bytes;
  // The tag fills the last four of the 1084 bytes before the patterns. The zero order list names
  // only pattern 0, so 1024 bytes of pattern data complete the file and 1023 leave it one byte
  // short.
  bytes.Data.assign(1084 + patternBytes, 0);
  std::copy(tag.begin(), tag.end(), bytes.Data.begin() + 1080);
  return bytes;
}

// An Ice Tracker file of one position and one track when the mark is right.
TBytes WithIceMark(const std::string& mark, uint8_t songLength = 1, uint8_t track = 0) {
  TBytes bytes;
  // The mark ends the header at 1464 to 1467 and the track's 256 bytes follow. Byte 951 gives one
  // track, so 0 is the only valid number at 952.
  bytes.Data.assign(1468 + 256, 0);
  bytes.Data[950] = songLength;
  bytes.Data[951] = 1;
  bytes.Data[952] = track;
  std::copy(mark.begin(), mark.end(), bytes.Data.begin() + 1464);
  return bytes;
}

}  // namespace

// ProbeMOD matches even an empty file, as the next test shows, so a format placed after MOD would
// hardly get its turn.
TEST(ModuleFormats, XMIsTriedFirstAndMODLast) {
  std::vector<std::string> names;
  for (const TModuleFormat& format : ModuleFormats()) names.push_back(format.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"XM", "Ice", "S3M", "IT", "MOD"}));
}

TEST(ModuleFormats, ProbesAnswerThisFormatNotThisFormatOrTooShort) {
  struct TCase {
    const char* What;
    TBytes Bytes;
    TProbeResult XM;
    TProbeResult Ice;
    TProbeResult MOD;
  };
  TXMHeaderFields wrongId;
  // Differs from the right id only in the small m at index 9, so the first nine bytes alone could
  // not tell the two apart.
  wrongId.Id = "Extended module: ";
  TBytes wrongIdBytes;
  AppendXMHeader(wrongIdBytes, wrongId);
  using enum TProbeResult;
  // For XM, nine agreeing bytes are TooShort, the whole 17-byte id without the rest of the header
  // is CutShort, and a wrong id is NoMatch at either length. For Ice, 1467 bytes lose the last
  // byte of the mark, which is plain NoMatch.
  const std::vector<TCase> cases = {
      {"empty", TBytes{}, TooShort, NoMatch, Match},
      {"one byte short of the XM header", Resized(XMHeader(), 335), CutShort, NoMatch, Match},
      {"the XM id alone", Resized(XMHeader(), 17), CutShort, NoMatch, Match},
      {"short, without the XM id", Resized(wrongIdBytes, 335), NoMatch, NoMatch, Match},
      {"short, the XM id begun", Resized(XMHeader(), 9), TooShort, NoMatch, Match},
      {"XM header", XMHeader(), Match, NoMatch, Match},
      {"wrong XM id", wrongIdBytes, NoMatch, NoMatch, Match},
      {"MOD tag", WithModTag("M.K."), NoMatch, NoMatch, Match},
      {"packer's mark", WithModTag("PP20"), NoMatch, NoMatch, NoMatch},
      {"Ice Tracker mark", WithIceMark("IT10"), NoMatch, Match, Match},
      {"Soundtracker 2.6 mark", WithIceMark(std::string("MTN\0", 4)), NoMatch, Match, Match},
      {"Ice mark with a track past the last", WithIceMark("IT10", 1, 1), NoMatch, NoMatch, Match},
      {"Ice mark with a song over 128", WithIceMark("IT10", 129), NoMatch, NoMatch, Match},
      {"Ice mark cut off", Resized(WithIceMark("IT10"), 1467), NoMatch, NoMatch, Match},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TByteReader file(c.Bytes.Data.data(), c.Bytes.Size());
    EXPECT_EQ(ProbeXM(file), c.XM);
    EXPECT_EQ(ProbeIce(file), c.Ice);
    EXPECT_EQ(ProbeMOD(file), c.MOD);
  }
}

TEST(ModuleFormats, FailedLoadLeavesTheModuleCleared) {
  // Too short for the XM probe, not a MOD of its size, and a packed file.
  for (const TBytes& bytes : {Resized(XMHeader(), 335), WithModTag("M.K.", 1023), WithModTag("PP20")}) {
    TXMModule module;
    module.Name = "before";
    // A new module has speed 0, so the 6 read below can only come from the clearing.
    module.Speed = 1;
    EXPECT_FALSE(module.LoadFromMemory(bytes.Data.data(), bytes.Size()));
    EXPECT_TRUE(module.Name.empty());
    EXPECT_EQ(module.Speed, 6);
  }
}

TEST(ModuleFormats, FailedLoadSaysWhy) {
  struct TCase {
    const char* What;
    TBytes Bytes;
    TLoadFailure Failure;
  };
  // A file that names its format but ends early is CutShort. Without a tag the size has to fit: 15
  // empty samples and one pattern take 600 + 1024 = 1624 bytes, not 2000.
  const std::vector<TCase> cases = {
      {"XM id, cut inside the file header", Resized(XMHeader(), 200), TLoadFailure::CutShort},
      {"a short text", TBytes{{'h', 'i', '\n'}}, TLoadFailure::NotAModule},
      {"MOD tag, cut inside the patterns", WithModTag("M.K.", 1023), TLoadFailure::CutShort},
      {"no tag, not of its size", Resized(WithModTag(""), 2000), TLoadFailure::NotAModule},
      {"packed", WithModTag("PP20"), TLoadFailure::NotAModule},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXMModule module;
    TLoadReport report;
    // Set beforehand to show that a load resets it. It ends up false even where Failure is
    // CutShort, so this flag does not tell why a load failed.
    report.CutShort = true;
    EXPECT_FALSE(module.LoadFromMemory(c.Bytes.Data.data(), c.Bytes.Size(), report));
    EXPECT_EQ(report.Failure, c.Failure);
    EXPECT_FALSE(report.CutShort);
    EXPECT_EQ(report.BytesAfterEnd, 0u);
  }
}

// Unlike a load that fails on the bytes, one that cannot open its file leaves the module as it
// was.
TEST(ModuleFormats, FileThatCannotBeOpenedCannotBeRead) {
  TXMModule module;
  module.Name = "before";
  TLoadReport report;
  EXPECT_FALSE(module.LoadFromFile("/nonexistent/folder/song.xm", report));
  EXPECT_EQ(report.Failure, TLoadFailure::CannotBeRead);
  EXPECT_EQ(module.Name, "before");
}

// The rows added after the first MOD reader leave to it the files it read.
TEST(ModuleFormats, FilesTheFirstModRulesReadLoadAsBefore) {
  struct TCase {
    const char* What;
    TBytes Bytes;
    int Channels;
    bool ThirtyOneSamples;
    TTrackerFamily Family;
  };
  auto at = [](TBytes bytes, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.Data.begin() + static_cast<long>(offset));
    return bytes;
  };
  // An exact-size module of 15 samples and one pattern: 600 + 1024 bytes.
  TBytes fifteen;
  fifteen.Data.assign(600 + 1024, 0);
  // The marks at 1464 and 1080 lie in pattern data here. At 16 bytes a row, 1464 - 1084 = 380
  // falls in row 23 and 1080 - 600 = 480 starts row 30. In the S3M case byte 42 is the high byte
  // of sample 1's length, and 0x0100 words are the 512 bytes added.
  const std::vector<TCase> cases = {
      {"M.K. with MTN\\0 in its pattern at 1464", at(WithModTag("M.K."), 1464, std::string("MTN\0", 4)), 4,
       true, TTrackerFamily::ProTracker},
      {"M.K. with IT10 in its pattern at 1464", at(WithModTag("M.K."), 1464, "IT10"), 4, true,
       TTrackerFamily::ProTracker},
      {"15 samples, CD61 in the pattern at 1080", at(fifteen, 1080, "CD61"), 4, false,
       TTrackerFamily::Soundtracker},
      {"15 samples, FA04 in the pattern at 1080", at(fifteen, 1080, "FA04"), 4, false,
       TTrackerFamily::Soundtracker},
      {"15 samples, FA08 in the pattern at 1080", at(fifteen, 1080, "FA08"), 4, false,
       TTrackerFamily::Soundtracker},
      // The mark's bytes give sample 1 a length of 512 bytes, which follow.
      {"M.K. with an S3M mark",
       at(at(at(WithModTag("M.K.", 1024 + 512), 44, "SCRM"), 29, "\x10"), 42, "\x01"), 4, true,
       TTrackerFamily::ProTracker},
      {"M.K. with an IT mark", at(WithModTag("M.K."), 0, "IMPM"), 4, true, TTrackerFamily::ProTracker},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXMModule module;
    TLoadReport report;
    ASSERT_TRUE(module.LoadFromMemory(c.Bytes.Data.data(), c.Bytes.Size(), report));
    EXPECT_EQ(module.Tracker, c.Family);
    EXPECT_EQ(module.NumChannels, c.Channels);
    // Slot 31 is filled from its header even when the sample has no data, so it tells the two
    // layouts apart.
    EXPECT_EQ(module.Instrument(31) != nullptr, c.ThirtyOneSamples);
    EXPECT_FALSE(report.CutShort);
  }
}

TEST(ModuleFormats, ScreamTrackerAndImpulseTrackerMarksFindTheirRows) {
  struct TCase {
    const char* What;
    TBytes Bytes;
    TProbeResult S3M;
    TProbeResult IT;
  };
  TBytes s3m;
  s3m.Data.assign(96 + 2, 0);
  std::copy_n("SCRM", 4, s3m.Data.begin() + 44);
  s3m.Data[29] = 0x10;
  s3m.Data[42] = 1;
  s3m.Data[32] = 2;  // two orders
  TBytes it;
  it.Data.assign(192 + 1, 0);
  std::copy_n("IMPM", 4, it.Data.begin());
  it.Data[32] = 1;  // one order
  using enum TProbeResult;
  // The orders follow a header of 96 bytes for S3M and 192 for IT, so 97 bytes lose the second S3M
  // order and 192 the only IT one. The S3M mark counts only with 0x10 at byte 29.
  const std::vector<TCase> cases = {
      {"S3M header and orders", s3m, Match, NoMatch},
      {"S3M cut in its orders", Resized(s3m, 97), CutShort, NoMatch},
      {"S3M mark of another type",
       [&] {
         TBytes b = s3m;
         b.Data[29] = 0x11;
         return b;
       }(),
       NoMatch, NoMatch},
      {"IT header and orders", it, NoMatch, Match},
      {"IT cut in its orders", Resized(it, 192), NoMatch, CutShort},
      {"IT cut in its header", Resized(it, 100), NoMatch, CutShort},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TByteReader file(c.Bytes.Data.data(), c.Bytes.Size());
    EXPECT_EQ(ProbeS3M(file), c.S3M);
    EXPECT_EQ(ProbeIT(file), c.IT);
  }
}
