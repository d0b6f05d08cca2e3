// Text and file-name services shared by every layer. Names follow the
// backslash convention of the formats' home platform; '/' separates too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

std::string FormatInt(int64_t value);
std::string FormatIntPadded(int64_t value, int width);
std::string ToOemText(const std::string& text);
std::string LowerCaseAscii(const std::string& text);
// 1-based position of the last c in s; 0 when absent.
size_t LastCharPos(char c, const std::string& s);
std::string StripExtension(const std::string& name);
std::string ExtensionOf(const std::string& name);
std::string DirectoryOf(const std::string& name);
std::string FileNameOf(const std::string& name);
bool FileIsPresent(const std::string& name);
// A file name that Windows takes for a device (NUL, CON, PRN, AUX, COM1-9,
// LPT1-9, in any case, with any extension): no file name on any system, so
// that a WAD converts alike everywhere.
bool IsDeviceName(const std::string& fileName);
// The words a failed save is reported with.
std::string FileErrorReason(const platform::FileError& error);
// '*' matches any run of bytes, '?' one byte; ASCII letters match case-blind.
bool MatchesPattern(const std::string& pattern, const std::string& text);
bool HasWildcards(const std::string& pattern);
std::string ProgramDirectory();
