#include "app/arguments.h"

#include "platform/platform.h"

namespace {
// The text ends at its first zero byte, as the process command line does.
unsigned char At(const std::string& text, size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}
}  // namespace

std::string SplitArgument(const std::string& text, size_t position, size_t& next) {
  size_t i = position;
  for (;;) {
    while (At(text, i) >= 1 && At(text, i) <= 32) ++i;
    if (At(text, i) == '"' && At(text, i + 1) == '"') {
      i += 2;
      continue;
    }
    break;
  }
  std::string argument;
  while (At(text, i) > 32) {
    if (At(text, i) == '"') {
      ++i;
      while (At(text, i) != 0 && At(text, i) != '"') argument.push_back(static_cast<char>(At(text, i++)));
      if (At(text, i) == '"') ++i;
    } else {
      argument.push_back(static_cast<char>(At(text, i++)));
    }
  }
  next = i;
  return argument;
}

std::string GetArgument(const std::string& commandLine, int index) {
  if (index == 0) return platform::ProgramPath();
  size_t position = 0;
  SplitArgument(commandLine, position, position);
  std::string argument;
  for (int i = 0; i < index; ++i) {
    argument = SplitArgument(commandLine, position, position);
    if (argument.empty()) return std::string();
  }
  return argument;
}

int ArgumentCount(const std::string& commandLine) {
  size_t position = 0;
  SplitArgument(commandLine, position, position);
  int count = 0;
  while (!SplitArgument(commandLine, position, position).empty()) ++count;
  return count;
}

int32_t ParseNumber(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9')
    value = value * 10u + static_cast<uint32_t>(text[i++] - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}
