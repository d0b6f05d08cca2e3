/*
 * Formats integers, takes paths apart and matches names against wildcards, with letter case folded
 * for ASCII only. The path helpers share one convention: a position is one past the character
 * found, or 0 when there is none, so it can go straight into substr. Encoding, file kinds, error
 * reasons and the program's own path come from the platform layer.
 */
#include "base/text.h"

#include <algorithm>

#include "platform/platform.h"

std::string FormatInt(int64_t value) {
  // Negating after the cast to unsigned keeps the lowest int64_t value, whose magnitude has no
  // signed form, from overflowing.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char text[24];  // a sign and the 20 digits of the widest magnitude
  char* const end = text + sizeof text;
  char* first = end;
  // Runs at least once, so that 0 yields a digit; the digits are written backwards from the end.
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  return std::string(first, end);
}

std::string FormatIntPadded(int64_t value, int width) {
  std::string text = FormatInt(value);
  while (static_cast<int64_t>(text.size()) < width) text.insert(text.begin(), '0');
  return text;
}

std::string ToOemText(const std::string& text) {
  return platform::ToOemText(text);
}

std::string LowerCaseAscii(const std::string& text) {
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower;
}

size_t LastCharPos(char c, const std::string& s) {
  size_t pos = s.rfind(c);
  return pos == std::string::npos ? 0 : pos + 1;
}

namespace {
size_t LastSeparatorPos(const std::string& s) {
  // Either separator counts: in "a/b.txt" the result is 2, which splits it into "a/" and "b.txt".
  return std::max(LastCharPos('\\', s), LastCharPos('/', s));
}
}  // namespace

std::string StripExtension(const std::string& name) {
  size_t dot = LastCharPos('.', name);
  return dot == 0 ? name : name.substr(0, dot - 1);
}

std::string ExtensionOf(const std::string& name) {
  size_t dot = LastCharPos('.', name);
  // A name that ends in a dot gives an empty extension, as one without a dot does.
  return dot == 0 ? std::string() : LowerCaseAscii(name.substr(dot));
}

std::string DirectoryOf(const std::string& name) {
  return name.substr(0, LastSeparatorPos(name));
}

std::string FileNameOf(const std::string& name) {
  return name.substr(LastSeparatorPos(name));
}

bool FileIsPresent(const std::string& name) {
  return platform::KindOfPath(name) == platform::PathKind::File;
}

std::string FileErrorReason(const platform::FileError& error) {
  std::string reason = platform::ReasonText(error);
  // A refusal of the format itself leaves no system error behind.
  return reason.empty() ? "cannot be written" : reason;
}

namespace {
char FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
}  // namespace

bool MatchesPattern(const std::string& pattern, const std::string& text) {
  // Greedy with one backtrack point: the last '*' seen.
  size_t p = 0, t = 0;
  size_t starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first matches nothing; its place is kept for a retry.
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(text[t]))) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      // The last star takes one more character and matching resumes behind it. With "*.xm" and
      // "a.xm.xm" the first ".xm" leaves text over, so the star grows until it covers "a.xm".
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HasWildcards(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

bool IsDeviceName(const std::string& fileName) {
  std::string base = LowerCaseAscii(FileNameOf(fileName));
  // Cuts at the first dot, so "nul.tar.gz" counts as "nul". Without a dot, find gives npos and min
  // keeps the whole name.
  base.resize(std::min(base.size(), base.find('.')));
  // Windows also drops the blanks before the extension.
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "nul" || base == "con" || base == "prn" || base == "aux") return true;
  // Takes com1 to com9 and lpt1 to lpt9; "com0" and "com10" are ordinary names.
  return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

std::string ProgramDirectory() {
  return DirectoryOf(platform::ProgramPath());
}
