/*
 * Feeds argument lists to ParseCommandLine and texts to ParseNumber and compares the results with
 * tables of expected values.
 */
#include "app/arguments.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Arguments, EachArgumentStandsAsGivenAndAnEmptyOneIsAnError) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> inputs;
    std::string error;
  };
  const std::string help = "Run tuvero -h for the options.\n";
  const std::vector<Case> cases = {
      // Quotes and blanks are bytes of the argument.
      {{"Song \"Remix\" v2.xm"}, {"Song \"Remix\" v2.xm"}, ""},
      {{"\" -y -o \"victim.txt\" \"x.xm"}, {"\" -y -o \"victim.txt\" \"x.xm"}, ""},
      {{"-o", "", "a.xm", "b.xm"}, {"a.xm", "b.xm"}, "Error: Option \"-o\" needs a value!\n" + help},
      {{"-q", "", "a.dmm"}, {"a.dmm"}, "Error: Option \"-q\" needs a value!\n" + help},
      {{"a.xm", "", "b.xm"}, {"a.xm", "b.xm"}, "Error: An empty argument is no file name!\n" + help},
      {{""}, {}, "Error: An empty argument is no file name!\n" + help},
  };
  for (const auto& c : cases) {
    TCommandLine line = ParseCommandLine(c.args);
    // The first argument labels a failure, so a case needs at least one; in the last case that
    // label is itself empty.
    EXPECT_EQ(line.Inputs, c.inputs) << c.args[0];
    EXPECT_EQ(line.Error, c.error) << c.args[0];
  }
}

TEST(ParseNumber, ReadsLeadingDigitsWithWrapAround) {
  struct Case {
    std::string text;
    int32_t value;
  };
  // Values wrap modulo 2^32: 4294967300 is 4294967296 + 4 and gives 4, and 2147483648 is one past
  // the largest int32_t and gives INT32_MIN. One sign directly before the digits counts, so "--3"
  // and " 4" give 0.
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
