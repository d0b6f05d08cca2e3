// The system services answer the same on every system: path kinds, the
// same-file test and the words a failed save is reported with.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

// Only the 26 ASCII letters change, 'A' (65) to 'a' (97) and so on. Bytes of 128 and more fall
// outside the range whether char is signed or not, and the locale plays no part.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Puts the code where the system keeps the last error of the calling thread, for LastFileError to
// read. Read it back at once: any system call in between may replace it.
void SetSystemError(unsigned long code) {
#ifdef _WIN32
  SetLastError(code);
#else
  errno = static_cast<int>(code);
#endif
}

}  // namespace

TEST(Platform, KindOfPathTellsFoldersFromFiles) {
  TScratchDir dir;
  WriteFileText(dir.File("song.dmm"), "1");
  fs::create_directory(dir.File("dmi"));
  // The second case joins folder and name with a backslash, which has to work on every system and
  // not only on Windows. An empty path counts as missing.
  struct {
    std::string Path;
    platform::PathKind Kind;
    bool Regular;
  } cases[] = {
      {dir.File("song.dmm"), platform::PathKind::File, true},
      {dir.Path() + "\\song.dmm", platform::PathKind::File, true},
      {dir.File("dmi"), platform::PathKind::Folder, false},
      {dir.File("missing"), platform::PathKind::Missing, false},
      {"", platform::PathKind::Missing, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::KindOfPath(c.Path), c.Kind) << c.Path;
    EXPECT_EQ(platform::IsRegularFile(c.Path), c.Regular) << c.Path;
  }
}

TEST(Platform, IsSameFileFollowsEverySpellingToOneFile) {
  TScratchDir dir;
  WriteFileText(dir.File("a.xm"), "same");
  WriteFileText(dir.File("b.xm"), "same");
  // The folder must exist for "sub/../a.xm" to lead anywhere: POSIX systems look up "sub" before
  // they go back up from it.
  fs::create_directory(dir.File("sub"));
  struct {
    std::string Other;
    bool Same;
  } cases[] = {
      {dir.File("a.xm"), true},        {dir.Path() + "\\a.xm", true},
      {dir.File("sub/../a.xm"), true}, {dir.File("b.xm"), false},  // equal bytes, another file
      {dir.File("missing.xm"), false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::IsSameFile(dir.File("a.xm"), c.Other), c.Same) << c.Other;
  // Two equal spellings are not enough: a file that does not exist is not the same file as itself.
  EXPECT_FALSE(platform::IsSameFile(dir.File("missing.xm"), dir.File("missing.xm")));
}

TEST(Platform, IsSameFileSeesThroughLinks) {
  TScratchDir dir;
  WriteFileText(dir.File("a.xm"), "1");
  // A hard link is a second name of equal rank for one file, so comparing the paths, even fully
  // resolved ones, cannot find the match. Only the identity of the file can.
  fs::create_hard_link(dir.File("a.xm"), dir.File("hard.xm"));
  EXPECT_TRUE(platform::IsSameFile(dir.File("hard.xm"), dir.File("a.xm")));
#ifndef _WIN32
  // Making a symbolic link on Windows takes a privilege.
  fs::create_symlink(dir.File("a.xm"), dir.File("link.xm"));
  EXPECT_TRUE(platform::IsSameFile(dir.File("link.xm"), dir.File("a.xm")));
  // Needs both steps at once: the symbolic link followed to a.xm, then a.xm and hard.xm known as
  // one file.
  EXPECT_TRUE(platform::IsSameFile(dir.File("hard.xm"), dir.File("link.xm")));
#endif
}

TEST(Platform, FailedSaveNamesItsCause) {
  TScratchDir dir;
  // A regular file that one case below uses as if it were a folder, which is another failure than
  // a folder that is missing.
  WriteFileText(dir.File("plain"), "keep");
  fs::create_directory(dir.File("folder"));
  struct {
    std::string Target;
    std::string Reason;
  } cases[] = {
      {dir.File("missing/out.xm"), "no such folder"},
      {dir.File("plain/out.xm"), "not a folder"},
      {dir.File("folder"), "is a folder"},
      {dir.Path() + "\\folder", "is a folder"},
      {"", "no such folder"},
  };
  for (const auto& c : cases) {
    // A new object for each case, so that an error or handle left by one case cannot satisfy the
    // checks of the next.
    platform::OutputFile out;
    EXPECT_FALSE(platform::BeginOutputFile(c.Target, out)) << c.Target;
    EXPECT_EQ(platform::ReasonText(out.Error), c.Reason) << c.Target;
    // A failed begin leaves no handle behind.
    EXPECT_EQ(out.Handle, platform::kInvalidFile) << c.Target;
  }
}

TEST(Platform, SystemErrorsMapToTheReasonWords) {
  // Several codes share one reason, as a full disk and a used-up quota do. EIO has no words of its
  // own in the table, so the system's text in lower case is expected for it.
  struct {
    unsigned long Code;
    std::string Reason;
  } cases[] = {
#ifdef _WIN32
      {ERROR_FILE_NOT_FOUND, "no such folder"}, {ERROR_PATH_NOT_FOUND, "no such folder"},
      {ERROR_INVALID_DRIVE, "no such folder"},  {ERROR_DIRECTORY, "not a folder"},
      {ERROR_ACCESS_DENIED, "not allowed"},     {ERROR_WRITE_PROTECT, "not allowed"},
      {ERROR_DISK_FULL, "disk full"},           {ERROR_HANDLE_DISK_FULL, "disk full"},
      {ERROR_FILE_TOO_LARGE, "file too large"},
#else
      {ENOENT, "no such folder"}, {ENOTDIR, "not a folder"},
      {EISDIR, "is a folder"},    {EACCES, "not allowed"},
      {EPERM, "not allowed"},     {EROFS, "not allowed"},
      {ENOSPC, "disk full"},      {EDQUOT, "disk full"},
      {EFBIG, "file too large"},  {EIO, Lower(std::strerror(EIO))},
#endif
  };
  for (const auto& c : cases) {
    // Set directly before the read, with nothing in between that could change the error.
    SetSystemError(c.Code);
    platform::FileError error = platform::LastFileError();
    EXPECT_EQ(platform::ReasonText(error), c.Reason) << c.Code;
  }
  // Code 0 is "no error" on both kinds of system and must not come out as Other.
  SetSystemError(0);
  EXPECT_EQ(platform::LastFileError().Kind, platform::ErrorKind::None);
}

TEST(Platform, OtherSystemErrorsReadAsTheSystemsOwnWords) {
#ifdef _WIN32
  SetSystemError(ERROR_SHARING_VIOLATION);
#else
  SetSystemError(EIO);
  EXPECT_EQ(Lower(std::strerror(EIO)), "input/output error");
#endif
  platform::FileError error = platform::LastFileError();
  EXPECT_EQ(error.Kind, platform::ErrorKind::Other);
  std::string text = platform::ReasonText(error);
  // Stops the test here when it fails, because back() on an empty string below is undefined.
  ASSERT_FALSE(text.empty());
  // System messages tend to start with a capital, and on Windows to end in a period and a line
  // break. The three checks make sure the text can stand inside a line as the fixed reasons do.
  EXPECT_EQ(text, Lower(text));
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.') << text;
}

TEST(Platform, NullDeviceIsWrittenInPlace) {
#ifdef _WIN32
  // Windows takes device names in any case, so both spellings must be recognized.
  const std::vector<std::string> names = {"NUL", "nul"};
#else
  const std::vector<std::string> names = {"/dev/null"};
#endif
  for (const std::string& name : names) {
    platform::OutputFile out;
    // Must hold before going on, since the write below needs an open handle.
    ASSERT_TRUE(platform::BeginOutputFile(name, out)) << name;
    // No temporary file: a save that ends by renaming one over its target would try to replace the
    // device itself.
    EXPECT_TRUE(out.Temporary.empty()) << name;
    EXPECT_EQ(platform::WriteFile(out.Handle, "xm", 2), 2) << name;
    EXPECT_TRUE(platform::CommitOutputFile(out)) << name;
    EXPECT_EQ(platform::KindOfPath(name), platform::PathKind::File) << name;
    // Together with the line above: a device is a File to KindOfPath but not a regular file, a
    // pair that no case of the path kinds test has.
    EXPECT_FALSE(platform::IsRegularFile(name)) << name;
  }
}

TEST(Platform, FullDeviceWriteIsDiskFull) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no full-disk device";
#else
  platform::OutputFile out;
  ASSERT_TRUE(platform::BeginOutputFile("/dev/full", out));
  char byte = 0;
  // /dev/full can be opened like a file, but a write to it fails with ENOSPC. So the failure shows
  // at the write and not at the begin.
  EXPECT_EQ(platform::WriteFile(out.Handle, &byte, 1), -1);
  // Asked before the abort, whose own system calls could replace the error.
  EXPECT_EQ(platform::LastFileError().Kind, platform::ErrorKind::DiskFull);
  platform::AbortOutputFile(out);
#endif
}

#ifdef _WIN32
TEST(Platform, WindowsCommandLineSplitsOnceByItsQuoteRules) {
  // The text starts with the program path, which is not among the args. Quotes may open in
  // mid-word: a"b c"d keeps the blank and loses the quotes, giving "ab cd". Four quotes in a row
  // give one empty argument, not a quote character.
  struct Case {
    std::string text;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"prog", {}},
      {"prog a b", {"a", "b"}},
      {"prog   a\t\tb  ", {"a", "b"}},
      {"prog a\"b c\"d", {"ab cd"}},
      {"prog \"\" a", {"", "a"}},  // an empty quoted argument stays, to be refused
      {"prog \"\"\"\" a", {"", "a"}},
      {"prog \"a b", {"a b"}},                       // an unclosed quote runs to the end
      {"\"my prog\" x", {"x"}},                      // a blank in the program path
      {"prog \xE4\xF6 \x80", {"\xE4\xF6", "\x80"}},  // bytes >= 128 belong to the argument
      {"prog a\"\"b", {"ab"}},
      {std::string("prog a\0b", 8), {"a"}},  // the text ends at a zero byte
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.text), c.args) << c.text;
}
#endif
