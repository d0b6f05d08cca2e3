// The operating-system services the program relies on, and nothing more.
// POSIX implementation; a Windows branch belongs behind _WIN32 in platform.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// --- process -------------------------------------------------------------

// Records argv so that the command-line text and program path can be given
// out later. Must be called first thing in main().
void SetProcessArguments(int argc, const char* const* argv);

// The command line as one 8-bit text: the program token, then for every
// argument a blank and the argument. A token that is empty or holds a byte of
// code 1..32 is wrapped in double quotes.
std::string CommandLineText();

// Full path of the running program (not cut to any length).
std::string ProgramPath();

// Milliseconds from a monotonic clock, low 32 bits.
uint32_t TickCount();

// Makes a closed standard output harmless (no SIGPIPE).
void IgnoreBrokenPipe();

// --- console -------------------------------------------------------------

// One write of the bytes to standard output; failures are ignored.
void WriteStdout(const std::string& text);

// --- files ---------------------------------------------------------------

constexpr uint32_t kAttributeDirectory = 0x10;

// Attribute query: false when the path does not exist.
bool GetFileAttributes(const std::string& path, uint32_t& attributes);

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

FileHandle OpenFileForReading(const std::string& path);
// -1 on failure, else bytes transferred.
int64_t ReadFile(FileHandle file, void* buffer, uint32_t count);
int64_t WriteFile(FileHandle file, const void* buffer, uint32_t count);
bool SetFilePointer(FileHandle file, uint64_t offset);
uint64_t GetFileSize(FileHandle file);
void CloseFile(FileHandle file);

// An output file that appears complete or not at all: regular files are
// written to a temporary file beside the target and renamed over it on
// Commit; an existing non-regular target (device, FIFO) is written in place.
struct OutputFile {
  FileHandle Handle = kInvalidFile;
  std::string Target;     // final path (symbolic links resolved)
  std::string Temporary;  // empty when written in place
};

bool BeginOutputFile(const std::string& path, OutputFile& out);
// Flushes to disk, closes and renames. False on any failure; the temporary
// file is removed then and the target is left as it was.
bool CommitOutputFile(OutputFile& out);
// Closes and removes the temporary file; the target is untouched.
void AbortOutputFile(OutputFile& out);

// Maps '\' to '/' (the program's names follow the backslash convention).
std::string NativePath(const std::string& path);

}  // namespace platform
