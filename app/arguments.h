// Reading the arguments and numbers, and the options: one table row per
// option.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/settings.h"

int32_t ParseNumber(const std::string& text);

// What the arguments ask for. Options apply to every input wherever they
// stand; a repeated option's last value wins.
struct TCommandLine {
  TRunSettings Settings;            // InputFile stays empty: see Inputs
  std::vector<std::string> Inputs;  // in argument order
  std::vector<std::string> Echo;    // every argument but the options' values
  std::string Error;                // the first problem in argument order
  std::set<std::string> Given;      // the options given, by name
  bool Help = false;
  bool Version = false;
  bool ReplaceOutputs = false;  // -y
  std::string WadOutput;        // -w: the archive every backward conversion goes into

  bool Has(const std::string& option) const { return Given.count(option) != 0; }
};

// Never prints: the run decides what to show.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);
// Built from the option table, in its order.
std::string UsageText();
// An error in the arguments, with the pointer to the usage text.
std::string ArgumentError(const std::string& message);
std::string VersionText();
