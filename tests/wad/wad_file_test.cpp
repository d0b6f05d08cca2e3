/*
 * Checks how TWadFile reads a WAD archive from memory or disk and how ListDMMLumps prints the
 * songs found in it. Images come from BuildWad or a bare header, and single fields are then
 * overwritten with PutU32 to reach the edge cases. A wrong signature makes an archive invalid,
 * while an odd count, offset or size leaves it valid with fewer or shorter usable lumps. Printed
 * text is taken from a TConsoleCapture, which has to exist before the listing runs.
 */
#include "wad/wad_file.h"

#include <gtest/gtest.h>

#include "base/console.h"
#include "dmm/wad_listing.h"
#include "tests/support/scratch.h"
#include "tests/support/wad_builder.h"

namespace {
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Gives a 12-byte image without lumps or directory. Count and offset are stored as passed, so they
// can promise records the image does not hold.
std::vector<uint8_t> Header(const std::string& signature, uint32_t lumpCount, uint32_t directoryOffset) {
  std::vector<uint8_t> wad(kWadHeaderSize, 0);
  PutText(wad.data(), signature, 4);
  PutU32(wad.data() + 4, lumpCount);
  PutU32(wad.data() + 8, directoryOffset);
  return wad;
}

// The zero fill supplies the signature bytes that follow "DMM". A size below 3 would make the text
// run past the vector.
std::vector<uint8_t> DMMLump(size_t size) {
  std::vector<uint8_t> lump(size, 0);
  PutText(lump.data(), "DMM", 3);
  return lump;
}

std::string ListingOf(std::vector<uint8_t> image, const std::string& name = "music.wad") {
  TWadFile wad(std::move(image));
  TConsoleCapture capture;
  ListDMMLumps(wad, name);
  return capture.Text;
}

const std::string kHeading =
    "To convert XM directly from WAD file, set -f <name> parameter.\nValid DMM names found in "
    "\"music.wad\":\n";
}  // namespace

// The first four bytes decide, case included. An invalid archive must also leave its count, offset
// and records empty, so a loop over Records does nothing.
TEST(WadFile, SignatureDecidesValidity) {
  struct TCase {
    std::vector<uint8_t> Image;
    bool Valid;
  };
  const std::vector<TCase> cases = {
      {BuildWad({{"A", Bytes("x")}}, "IWAD"), true},
      {BuildWad({{"A", Bytes("x")}}, "PWAD"), true},
      {BuildWad({{"A", Bytes("x")}}, "iwad"), false},
      {BuildWad({{"A", Bytes("x")}}, "pWAD"), false},
      {BuildWad({{"A", Bytes("x")}}, "XWAD"), false},
      {BuildWad({{"A", Bytes("x")}}, "WADI"), false},
      {BuildWad({{"A", Bytes("x")}}, "IWAd"), false},
      {Bytes("IWAD"), true},  // header cut after the signature: no records
      {Bytes("IWA"), false},
      {{}, false},
  };
  for (const TCase& c : cases) {
    std::string shown(c.Image.begin(), c.Image.begin() + std::min<size_t>(4, c.Image.size()));
    TWadFile wad(c.Image);
    EXPECT_EQ(wad.Valid, c.Valid) << shown;
    if (!wad.Valid) {
      EXPECT_TRUE(wad.Records.empty()) << shown;
      EXPECT_EQ(wad.LumpCount, 0) << shown;
      EXPECT_EQ(wad.DirectoryOffset, 0u) << shown;
    }
  }
}

TEST(WadFile, DirectoryIsReadInArchiveOrder) {
  TWadFile wad(BuildWad({{"FIRST", Bytes("abc")}, {"SECOND", Bytes("defgh")}}, "PWAD"));
  ASSERT_TRUE(wad.Valid);
  EXPECT_EQ(wad.LumpCount, 2);
  EXPECT_EQ(wad.DirectoryOffset, 20u);
  ASSERT_EQ(wad.Records.size(), 2u);
  EXPECT_EQ(wad.Records[0].Name(), "FIRST");
  EXPECT_EQ(wad.Records[0].LumpOffset, 12u);
  EXPECT_EQ(wad.Records[0].LumpSize, 3u);
  EXPECT_EQ(wad.Records[1].Name(), "SECOND");
  EXPECT_EQ(wad.Records[1].LumpOffset, 15u);
  EXPECT_EQ(wad.Records[1].LumpSize, 5u);
}

// Storing cuts a name to 8 bytes, but the name asked for is not cut: NINECHARS is stored as
// NINECHAR, so asking for all nine characters finds nothing.
TEST(WadFile, FindLumpMatchesWholeNamesExactly) {
  TWadFile wad(BuildWad({{"D_SONG", Bytes("1")},
                         {"D_SONG", Bytes("2")},
                         {"EIGHTCHR", Bytes("3")},
                         {"lower", Bytes("4")},
                         {"NINECHARS", Bytes("5")},
                         {std::string("AB\0junk", 7), Bytes("6")}}));
  struct TCase {
    std::string Name;
    int32_t Index;
  };
  const std::vector<TCase> cases = {
      {"D_SONG", 0},      // the first of two duplicates
      {"EIGHTCHR", 2},    // 8 characters, no terminating zero
      {"EIGHTCH", -1},    // a prefix is not the name
      {"EIGHTCHRS", -1},  // longer than any lump name
      {"NINECHAR", 4},    // stored cut to 8 characters
      {"NINECHARS", -1},
      {"d_song", -1},  // case-sensitive
      {"LOWER", -1},
      {"lower", 3},
      {"AB", 5},  // the name ends at its first zero byte
      {std::string("AB\0junk", 7), -1},
      {"", -1},
      {"MISSING", -1},
  };
  for (const TCase& c : cases) EXPECT_EQ(wad.FindLump(c.Name), c.Index) << c.Name;
}

// FindLump passes over a matching record whose offset lies beyond the end, so the second DUP wins
// here. An offset equal to the image size still counts as inside, with no bytes available whatever
// size the record claims.
TEST(WadFile, RecordsStartingPastTheEndAreAbsent) {
  std::vector<uint8_t> image = BuildWad({{"DUP", Bytes("first")}, {"DUP", Bytes("second")}, {"EDGE", {}}});
  const uint32_t size = static_cast<uint32_t>(image.size());
  PutU32(image.data() + WadRecordAt(image, 0), size + 1);
  PutU32(image.data() + WadRecordAt(image, 2), size);  // exactly at the end is inside
  PutU32(image.data() + WadRecordAt(image, 2) + 4, 1000);
  TWadFile wad(image);
  EXPECT_EQ(wad.FindLump("DUP"), 1);
  EXPECT_EQ(wad.FindLump("EDGE"), 2);
  EXPECT_EQ(wad.AvailableSize(0), 0u);
  EXPECT_EQ(wad.AvailableSize(2), 0u);
}

TEST(WadFile, AvailableSizeIsCutAtTheArchiveEnd) {
  std::vector<uint8_t> image = BuildWad({{"A", Bytes("0123456789")}, {"B", Bytes("xyz")}});
  // In 32 bits, offset plus size would wrap: 22 + 0xFFFFFFFF gives 21. The right answer is what
  // lies behind the offset, 57 - 22 = 35 bytes, which takes in "xyz" and the 32 bytes of the
  // directory.
  PutU32(image.data() + WadRecordAt(image, 1) + 4, 0xFFFFFFFFu);
  TWadFile wad(image);
  EXPECT_EQ(wad.AvailableSize(0), 10u);  // the recorded size when the archive holds it
  EXPECT_EQ(wad.AvailableSize(1), static_cast<uint32_t>(image.size()) - wad.Records[1].LumpOffset);
  // The -1 of a failed FindLump can thus be passed on without a check of its own.
  EXPECT_EQ(wad.AvailableSize(-1), 0u);
  EXPECT_EQ(wad.AvailableSize(2), 0u);
}

TEST(WadFile, SeekToLumpPositionsAtTheLumpOrStaysPut) {
  TWadFile wad(BuildWad({{"A", Bytes("aaaa")}, {"B", Bytes("bbbb")}}));
  ASSERT_TRUE(wad.SeekToLump("B"));
  EXPECT_EQ(wad.GetPosition(), wad.Records[1].LumpOffset);
  char got[4] = {};
  ASSERT_EQ(wad.Read(got, 4), 4u);
  EXPECT_EQ(std::string(got, 4), "bbbb");

  // 13 is neither the start of a lump nor where the read above stopped, so a failed seek that
  // moved the position would show.
  wad.SetPosition(13);
  EXPECT_FALSE(wad.SeekToLump("C"));
  EXPECT_EQ(wad.GetPosition(), 13u);
}

// The signature alone decides Valid, so the cases differ in how many records survive. A record is
// kept if it starts inside the image, however many the count claims; a negative count gives none.
TEST(WadFile, HostileDirectoryValuesKeepOnlyRecordsInTheFile) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Image;
    size_t Records;
  };
  std::vector<uint8_t> threeLumps = BuildWad({{"A", Bytes("a")}, {"B", Bytes("b")}, {"C", Bytes("c")}});
  std::vector<uint8_t> hugeCount = threeLumps;
  PutU32(hugeCount.data() + 4, 0x7FFFFFFFu);
  std::vector<uint8_t> negativeCount = threeLumps;
  PutU32(negativeCount.data() + 4, 0xFFFFFFFEu);
  std::vector<uint8_t> directoryPastEnd = threeLumps;
  PutU32(directoryPastEnd.data() + 8, static_cast<uint32_t>(threeLumps.size()) + 100);
  std::vector<uint8_t> directoryAtEnd = threeLumps;
  PutU32(directoryAtEnd.data() + 8, static_cast<uint32_t>(threeLumps.size()));
  // With directory offset 0 the bare header is itself read as the directory. The first record
  // starts at 0 and is kept; a second would start at 16, beyond the 12 bytes.
  const std::vector<TCase> cases = {
      {"2^31 records claimed by a bare header", Header("IWAD", 0x80000000u, 12), 0},
      {"2^31-1 records claimed by a bare header", Header("IWAD", 0x7FFFFFFFu, 0), 1},
      {"huge count over a real directory", hugeCount, 3},
      {"negative count", negativeCount, 0},
      {"directory past the end", directoryPastEnd, 0},
      {"directory exactly at the end", directoryAtEnd, 0},
  };
  for (const TCase& c : cases) {
    TWadFile wad(c.Image);
    EXPECT_TRUE(wad.Valid) << c.What;
    EXPECT_EQ(wad.Records.size(), c.Records) << c.What;
    EXPECT_EQ(wad.FindLump("MISSING"), -1) << c.What;
  }
}

TEST(WadFile, RecordCutByTheEndKeepsZeros) {
  std::vector<uint8_t> image = BuildWad({{"A", Bytes("a")}, {"B", Bytes("b")}});
  // The image shrinks from 46 to 36 bytes and the second record starts at 30, so 6 of its bytes
  // remain. Its size still reads as 1 because the low bytes come first and the missing ones count
  // as zero. No byte of the name is left, so B cannot be found.
  image.resize(image.size() - 10);  // the second record keeps its offset and 2 size bytes
  TWadFile wad(image);
  ASSERT_EQ(wad.Records.size(), 2u);
  EXPECT_EQ(wad.Records[1].LumpOffset, 13u);
  EXPECT_EQ(wad.Records[1].LumpSize, 1u);
  EXPECT_EQ(wad.Records[1].Name(), "");
  EXPECT_EQ(wad.FindLump("B"), -1);
}

TEST(WadFile, ArchiveOnDiskReadsLikeTheImage) {
  TScratchDir dir;
  std::vector<uint8_t> image = BuildWad({{"A", Bytes("aaaa")}, {"SONG", DMMLump(80)}});
  WriteFileBytes(dir.File("music.wad"), image);
  {
    // Closed before the listing opens it again: the file is not shared.
    TWadFile wad(dir.File("music.wad"));
    ASSERT_TRUE(wad.Valid);
    ASSERT_EQ(wad.Records.size(), 2u);
    EXPECT_EQ(wad.FindLump("SONG"), 1);
  }
  TConsoleCapture capture;
  ListDMMLumps(dir.File("music.wad"));
  EXPECT_EQ(capture.Text,
            "To convert XM directly from WAD file, set -f <name> parameter.\nValid DMM names found in \"" +
                dir.File("music.wad") + "\":\nSONG\n");
}

TEST(WadListing, ListsLumpsOfAtLeast80BytesWithTheDMMSignature) {
  std::vector<uint8_t> notDMM = DMMLump(200);
  notDMM[4] = 1;  // the fifth signature byte must be zero too
  // SONG79 and SONG80 stand on both sides of the size limit, while OTHER is long enough and fails
  // by its signature alone. TAIL and FARAWAY get their offsets and sizes below.
  std::vector<uint8_t> image = BuildWad({{"SONG79", DMMLump(79)},
                                         {"SONG80", DMMLump(80)},
                                         {"OTHER", notDMM},
                                         {"EIGHTCHR", DMMLump(4000)},
                                         {"TAIL", {}},
                                         {"FARAWAY", {}}});
  // TAIL claims 80 bytes but only "DMM\0" remains before the end.
  const std::vector<uint8_t> tail = {'D', 'M', 'M', 0};
  image.insert(image.end(), tail.begin(), tail.end());
  // Done after the bytes are appended, so that size - 4 is where they start. Appending behind the
  // directory moves no lump and leaves the header's directory offset right.
  PutU32(image.data() + WadRecordAt(image, 4), static_cast<uint32_t>(image.size()) - 4);
  PutU32(image.data() + WadRecordAt(image, 4) + 4, 80);
  PutU32(image.data() + WadRecordAt(image, 5), static_cast<uint32_t>(image.size()) + 1);
  PutU32(image.data() + WadRecordAt(image, 5) + 4, 80);
  EXPECT_EQ(ListingOf(image), kHeading + "SONG80\nEIGHTCHR\n");
}

// The 100 bytes of MAP01 pass the size limit but not the signature. The bare header claims a
// negative count yet stays valid, so it gives the heading and no error.
TEST(WadListing, ArchiveWithoutDMMLumpsPrintsOnlyTheHeading) {
  EXPECT_EQ(ListingOf(BuildWad({{"MAP01", std::vector<uint8_t>(100, 7)}})), kHeading);
  EXPECT_EQ(ListingOf(Header("PWAD", 0x80000000u, 12)), kHeading);
}

// A missing file gives the same message as a wrong signature, and no heading is printed.
TEST(WadListing, InvalidArchiveIsReported) {
  EXPECT_EQ(ListingOf(Bytes("not a wad at all")), "Error: Invalid WAD file: \"music.wad\".\n");
  TScratchDir dir;
  TConsoleCapture capture;
  ListDMMLumps(dir.File("absent.wad"));
  EXPECT_EQ(capture.Text, "Error: Invalid WAD file: \"" + dir.File("absent.wad") + "\".\n");
}
