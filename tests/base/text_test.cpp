/*
 * Checks the helpers for number text, file names, console output and wildcard matching against
 * worked values. Larger sets of cases sit in tables that one loop runs through, with the input
 * printed on failure. Only the file presence test writes to disk, inside a scratch folder of its
 * own. Strings holding a zero byte are built with an explicit length, because a plain literal
 * would end at the zero.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "base/console.h"
#include "tests/support/scratch.h"

TEST(FormatInt, DecimalWithSignAndPadding) {
  EXPECT_EQ(FormatInt(0), "0");
  EXPECT_EQ(FormatInt(-7), "-7");
  EXPECT_EQ(FormatInt(INT32_MIN), "-2147483648");
  EXPECT_EQ(FormatInt(4294967296LL * 3), "12884901888");
  // INT64_MIN has no positive counterpart in 64 bits, so its digits cannot be made by simply
  // negating the value.
  EXPECT_EQ(FormatInt(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(FormatInt(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(FormatInt(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(FormatIntPadded(7, 2), "07");
  EXPECT_EQ(FormatIntPadded(123, 2), "123");
  // The zeros go in front of the finished text, sign included, up to the given width.
  EXPECT_EQ(FormatIntPadded(-5, 3), "0-5");
}

TEST(FileNames, BothSeparatorsAndTheLastDot) {
  struct Case {
    std::string name, ext, stripped, dir, file;
  };
  // The last dot counts even inside a folder name, so "old.dir\\song" gives the extension
  // "dir\\song". Extensions come back in lower case, and a drive colon does not end a directory.
  const std::vector<Case> cases = {
      {"D:\\Music\\SONG.XM", "xm", "D:\\Music\\SONG", "D:\\Music\\", "SONG.XM"},
      {"song", "", "song", "", "song"},
      {"song.", "", "song", "", "song."},
      {"a.b.wad", "wad", "a.b", "", "a.b.wad"},
      {"old.dir\\song", "dir\\song", "old", "old.dir\\", "song"},
      {"music/song.dmm", "dmm", "music/song", "music/", "song.dmm"},
      {"a\\b/c.Mod", "mod", "a\\b/c", "a\\b/", "c.Mod"},
      {"D:song.dmm", "dmm", "D:song", "", "D:song.dmm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtensionOf(c.name), c.ext) << c.name;
    EXPECT_EQ(StripExtension(c.name), c.stripped) << c.name;
    EXPECT_EQ(DirectoryOf(c.name), c.dir) << c.name;
    EXPECT_EQ(FileNameOf(c.name), c.file) << c.name;
  }
}

TEST(Text, LowerCaseTouchesOnlyAsciiLetters) {
  // The literal is split because "\xC4B" would be read as one hex escape. The byte 0xC4 must come
  // back unchanged.
  EXPECT_EQ(LowerCaseAscii("\xC4"
                           "B"),
            "\xC4"
            "b");
  // Positions count from 1, which leaves 0 for "not found": the second dot of "a.b.c" has index 3
  // and gives 4.
  EXPECT_EQ(LastCharPos('.', ""), 0u);
  EXPECT_EQ(LastCharPos('.', "a.b.c"), 4u);
  EXPECT_EQ(ToOemText(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(FileIsPresent, FilesOnlyAndBackslashesMapped) {
  TScratchDir dir;
  WriteFileText(dir.File("x"), "1");
  std::filesystem::create_directory(dir.File("dmi"));
  WriteFileText(dir.File("dmi/y"), "1");
  EXPECT_TRUE(FileIsPresent(dir.File("x")));
  // The mixed path must work on systems where a backslash is an ordinary character of a file name.
  EXPECT_TRUE(FileIsPresent(dir.Path() + "\\dmi\\y"));
  EXPECT_FALSE(FileIsPresent(dir.File("dmi")));
  EXPECT_FALSE(FileIsPresent(dir.File("missing")));
  EXPECT_FALSE(FileIsPresent(""));
  EXPECT_FALSE(ProgramDirectory().empty());
}

TEST(Console, CaptureTakesEveryByte) {
  TConsoleCapture capture;
  WriteMessage(std::string("a\0b", 3));
  WriteMessage("");
  EXPECT_EQ(capture.Text, std::string("a\0b", 3));
}

TEST(MatchesPattern, StarAndQuestionMarkWithLettersCaseBlind) {
  struct Case {
    std::string Pattern, Text;
    bool Matches;
  };
  // In "xaybab" the first b after an a is not the last character, so the matcher has to go back
  // and let the star take more. Only ASCII letters are case-blind: 0xC4 does not match 0xE4.
  const std::vector<Case> cases = {
      {"*", "", true},
      {"*", "DEMO", true},
      {"?", "", false},
      {"D?MO", "DEMO", true},
      {"d?mo", "DEMO", true},
      {"D?MO", "DMO", false},
      {"*O", "DEMO", true},
      {"*O", "DEMOS", false},
      {"S*G*", "SONG", true},
      {"S*G*", "SXXGYY", true},
      {"*a*b", "xaybab", true},
      {"*a*b", "xaybax", false},
      {"DEMO", "demo", true},
      {"DEMO", "DEMO1", false},
      {"\xC4*", "\xE4X", false},
      {"**?", "A", true},
      {"a?c", std::string("a\0c", 3), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesPattern(c.Pattern, c.Text), c.Matches) << c.Pattern << " " << c.Text;
  EXPECT_TRUE(HasWildcards("A*"));
  EXPECT_TRUE(HasWildcards("?"));
  EXPECT_FALSE(HasWildcards("DEMO"));
}
