// Taking arguments off the command-line text, and reading numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Takes one argument off text starting at position; returns the argument and
// sets next to the position after the last byte looked at.
std::string SplitArgument(const std::string& text, size_t position, size_t& next);
// 0: the running program's path; n >= 1: the n-th argument, or empty.
std::string GetArgument(const std::string& commandLine, int index);
int ArgumentCount(const std::string& commandLine);
int32_t ParseNumber(const std::string& text);
