/*
 * Checks how a raw command line is split into arguments and how a number is read from text. Most
 * rules are rows in a table, each compared with its literal result, and SplitAll joins
 * ArgumentCount and GetArgument so that both must agree.
 */
#include "app/arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> SplitAll(const std::string& text) {
  std::vector<std::string> args;
  // Index 0 is the program and is not counted, so the last argument has the index ArgumentCount
  // returns.
  for (int i = 1; i <= ArgumentCount(text); ++i) args.push_back(GetArgument(text, i));
  return args;
}

}  // namespace

TEST(Arguments, SplittingFollowsTheQuoteRules) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"prog", {}},
      {"prog a b", {"a", "b"}},
      {"prog   a\t\tb  ", {"a", "b"}},
      {"prog a\"b c\"d", {"ab cd"}},
      {"prog \"\" a", {"a"}},  // an empty quoted argument is dropped
      {"prog \"\"\"\" a", {"a"}},
      {"prog \"a b", {"a b"}},                       // unclosed quote runs to the end
      {"\"my prog\" x", {"x"}},                      // a blank in the program path
      {"prog \xE4\xF6 \x80", {"\xE4\xF6", "\x80"}},  // bytes >= 128 belong to the argument
      {"prog a\"\"b", {"ab"}},
      {std::string("prog a\0b", 8), {"a"}},  // the text ends at a zero byte
  };
  for (const auto& c : cases) EXPECT_EQ(SplitAll(c.text), c.args) << c.text;
}

TEST(Arguments, MissingArgumentIsEmpty) {
  EXPECT_EQ(GetArgument("prog a", 2), "");
  EXPECT_EQ(ArgumentCount("prog"), 0);
}

TEST(Arguments, SplitReportsPositionAfterLastByteLookedAt) {
  size_t next = 0;
  // In "  ab cd" the b is at index 3, so the next search starts at 4; the second ends at 7, the
  // length of the text.
  EXPECT_EQ(SplitArgument("  ab cd", 0, next), "ab");
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(SplitArgument("  ab cd", next, next), "cd");
  EXPECT_EQ(next, 7u);
}

TEST(Arguments, ProgramPathIsArgumentZero) {
  EXPECT_FALSE(GetArgument("whatever", 0).empty());
}

TEST(ParseNumber, ReadsLeadingDigitsWithWrapAround) {
  struct Case {
    std::string text;
    int32_t value;
  };
  // Digits wrap modulo 2^32: 4294967300 is 2^32 + 4 and gives 4, while 2147483648 becomes
  // INT32_MIN. A leading blank already stops the reading.
  const std::vector<Case> cases = {
      {"", 0},           {"4", 4},
      {"-7", -7},        {"+12", 12},
      {" 4", 0},         {"4x", 4},
      {"x", 0},          {"-", 0},
      {"4294967300", 4}, {"2147483648", INT32_MIN},
      {"--3", 0},        {"007", 7},
      {"31", 31},        {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
}
