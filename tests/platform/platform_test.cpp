// The system services answer the same on every system: path kinds, the
// same-file test and the words a failed save is reported with.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}
#endif

}  // namespace

TEST(Platform, KindOfPathTellsFoldersFromFiles) {
  TScratchDir dir;
  WriteFileText(dir.File("song.dmm"), "1");
  fs::create_directory(dir.File("dmi"));
  struct {
    std::string Path;
    platform::PathKind Kind;
  } cases[] = {
      {dir.File("song.dmm"), platform::PathKind::File},
      {dir.Path() + "\\song.dmm", platform::PathKind::File},
      {dir.File("dmi"), platform::PathKind::Folder},
      {dir.File("missing"), platform::PathKind::Missing},
      {"", platform::PathKind::Missing},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::KindOfPath(c.Path), c.Kind) << c.Path;
}

TEST(Platform, IsSameFileFollowsEverySpellingToOneFile) {
  TScratchDir dir;
  WriteFileText(dir.File("a.xm"), "same");
  WriteFileText(dir.File("b.xm"), "same");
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
  EXPECT_FALSE(platform::IsSameFile(dir.File("missing.xm"), dir.File("missing.xm")));
}

TEST(Platform, IsSameFileSeesThroughLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic and hard links are not made by Wine's file system";
#else
  TScratchDir dir;
  WriteFileText(dir.File("a.xm"), "1");
  fs::create_symlink(dir.File("a.xm"), dir.File("link.xm"));
  fs::create_hard_link(dir.File("a.xm"), dir.File("hard.xm"));
  EXPECT_TRUE(platform::IsSameFile(dir.File("link.xm"), dir.File("a.xm")));
  EXPECT_TRUE(platform::IsSameFile(dir.File("hard.xm"), dir.File("link.xm")));
#endif
}

TEST(Platform, FailedSaveNamesItsCause) {
  TScratchDir dir;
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
    platform::OutputFile out;
    EXPECT_FALSE(platform::BeginOutputFile(c.Target, out)) << c.Target;
    EXPECT_EQ(platform::ReasonText(out.Error), c.Reason) << c.Target;
    EXPECT_EQ(out.Handle, platform::kInvalidFile) << c.Target;
  }
}

TEST(Platform, SystemErrorsMapToTheReasonWords) {
#ifdef _WIN32
  GTEST_SKIP() << "errno codes are the POSIX form; the Windows codes are met by the save tests";
#else
  struct {
    int Code;
    std::string Reason;
  } cases[] = {
      {ENOENT, "no such folder"}, {ENOTDIR, "not a folder"},
      {EISDIR, "is a folder"},    {EACCES, "not allowed"},
      {EPERM, "not allowed"},     {EROFS, "not allowed"},
      {ENOSPC, "disk full"},      {EDQUOT, "disk full"},
      {EFBIG, "file too large"},  {EIO, Lower(std::strerror(EIO))},
  };
  for (const auto& c : cases) {
    errno = c.Code;
    platform::FileError error = platform::LastFileError();
    EXPECT_EQ(platform::ReasonText(error), c.Reason) << c.Code;
  }
  EXPECT_EQ(Lower(std::strerror(EIO)), "input/output error");
  errno = 0;
  EXPECT_EQ(platform::LastFileError().Kind, platform::ErrorKind::None);
#endif
}

TEST(Platform, FullDeviceWriteIsDiskFull) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no full-disk device";
#else
  platform::OutputFile out;
  ASSERT_TRUE(platform::BeginOutputFile("/dev/full", out));
  char byte = 0;
  EXPECT_EQ(platform::WriteFile(out.Handle, &byte, 1), -1);
  EXPECT_EQ(platform::LastFileError().Kind, platform::ErrorKind::DiskFull);
  platform::AbortOutputFile(out);
#endif
}
