// The operating-system services the program relies on, and nothing more.
// One implementation file per system (posix.cpp, win32.cpp); the build picks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// --- process -------------------------------------------------------------

// Records argv so that the arguments and program path can be given out
// later. Must be called first thing in main(); Windows ignores argv and
// reads the command line the system keeps.
void SetProcessArguments(int argc, const char* const* argv);

// The arguments after the program's own name, each one as given: on POSIX
// the elements of argv (quotes are ordinary bytes); on Windows the command
// line split once by SplitCommandLine.
std::vector<std::string> ProcessArguments();

// Windows only: a command line text split by its rules. Blanks (bytes 1..32)
// part arguments; a double quote opens a stretch, blanks included, up to the
// next one; the text ends at a zero byte. The first argument, the program
// path, is left out; an argument of nothing but quotes is an empty one.
std::vector<std::string> SplitCommandLine(const std::string& text);

// Full path of the running program (not cut to any length).
std::string ProgramPath();
// The separator of folders in the names this system shows its user.
char FolderSeparator();

// Milliseconds from a monotonic clock, low 32 bits.
uint32_t TickCount();

// A closed standard output or a file-size limit must show up as a failed
// write, not end the process (SIGPIPE, SIGXFSZ).
void IgnoreWriteSignals();

// On SIGINT, SIGTERM and SIGHUP (a console control event on Windows) the
// temporary files of the outputs being saved are removed, then the process
// ends by that same signal (status 1 on Windows); what was renamed into
// place stays. A signal the process was started ignoring stays ignored.
void RemoveTemporariesOnInterrupt();

// --- console -------------------------------------------------------------

// A copy converted from the system's ANSI code page to its OEM code page,
// up to the first zero byte; the length stays that of the input.
std::string ToOemText(const std::string& text);

// One write of the bytes to standard output; failures are ignored.
void WriteStdout(const std::string& text);

// --- files ---------------------------------------------------------------

// Both separators work in every path; Windows drive prefixes pass unchanged.

enum class PathKind {
  Missing,
  Folder,
  File,  // anything else that exists: a regular file, a device, a FIFO
};

PathKind KindOfPath(const std::string& path);

// True when anything has this name: a file, a folder, a device, or a
// symbolic link, dangling or not (the link itself, not followed).
bool NameIsTaken(const std::string& path);

// True when the path (links followed) is a regular file: the one kind of
// file an output may replace. Devices and FIFOs are written in place.
bool IsRegularFile(const std::string& path);

// True when both names lead to one existing file (links followed): same
// device and inode, or same volume and file index.
bool IsSameFile(const std::string& a, const std::string& b);

// Which file a path leads to (links followed): device and inode, or volume
// and file index. Equal for two names of one file.
struct FileId {
  uint64_t Device = 0;
  uint64_t File = 0;
  bool operator<(const FileId& other) const {
    return Device != other.Device ? Device < other.Device : File < other.File;
  }
};
// False when nothing is there.
bool IdentifyFile(const std::string& path, FileId& id);

// Why a file operation failed, in the words the program reports.
enum class ErrorKind {
  None,
  NoSuchFolder,
  NotAFolder,
  IsAFolder,
  NotAllowed,
  DiskFull,
  FileTooLarge,
  NameTaken,  // a new file's name was taken meanwhile
  Other,
};

struct FileError {
  ErrorKind Kind = ErrorKind::None;
  std::string SystemText;  // the system's own text, lower case (for Other)
};

// The cause of the calling thread's last failed system call.
FileError LastFileError();
// "no such folder", ..., or the system's text for Other; empty for None.
inline std::string ReasonText(const FileError& error) {
  switch (error.Kind) {
    case ErrorKind::None:
      return std::string();
    case ErrorKind::NoSuchFolder:
      return "no such folder";
    case ErrorKind::NotAFolder:
      return "not a folder";
    case ErrorKind::IsAFolder:
      return "is a folder";
    case ErrorKind::NotAllowed:
      return "not allowed";
    case ErrorKind::DiskFull:
      return "disk full";
    case ErrorKind::FileTooLarge:
      return "file too large";
    case ErrorKind::NameTaken:
      return "exists";
    case ErrorKind::Other:
      break;
  }
  return error.SystemText;
}

// An open file; what it holds is the system's business.
enum class FileHandle : intptr_t {};
inline constexpr FileHandle kInvalidFile = static_cast<FileHandle>(-1);

FileHandle OpenFileForReading(const std::string& path);

// A hint before a range of fresh memory is written: where the system
// allows it (Linux), all its pages are made in one step, which costs less
// than a fault per page. Nothing else changes; it may do nothing.
void PrepareForWriting(void* memory, size_t bytes);

// Memory a whole file is read into. On Linux a large one gets all its pages
// in one step, which costs less than a fault per page during the read;
// elsewhere it is plain heap memory. Data() is null when there is no memory.
class FileBuffer {
 public:
  explicit FileBuffer(size_t size);
  ~FileBuffer();
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;
  uint8_t* Data() const { return Bytes; }

 private:
  uint8_t* Bytes = nullptr;
  size_t Size = 0;
  bool Mapped = false;
};

// -1 on failure, else bytes transferred.
int64_t ReadFile(FileHandle file, void* buffer, uint32_t count);
int64_t WriteFile(FileHandle file, const void* buffer, uint32_t count);
bool SetFilePointer(FileHandle file, uint64_t offset);
uint64_t GetFileSize(FileHandle file);
void CloseFile(FileHandle file);

// An output file that appears complete or not at all: regular files are
// written to a temporary file beside the target and renamed over it on
// Commit; an existing non-regular target (device, FIFO) is written in place.
// Only a file that replaces one is flushed to disk before its rename: that
// protects the bytes the user had. A new file protects nothing by a flush
// (its source is still there); after a power loss it may be missing or empty.
struct OutputFile {
  FileHandle Handle = kInvalidFile;
  std::string Target;      // final path (symbolic links resolved)
  std::string Temporary;   // empty when written in place
  FileError Error;         // why Begin, Flush or Commit failed
  bool Replaces = false;   // a file was at Target when begun: flushed before the rename
  bool Flushed = false;    // Flush done: Commit only closes and renames
  bool MayReplace = true;  // false: the file takes its name only if it is still free
  int Tracked = -1;        // its place among the temporary files an interrupt removes
};

// mayReplace false: a new file, that takes its name at Commit only if
// nothing has it then (an atomic rename that never replaces: renameat2's
// RENAME_NOREPLACE or a hard link on POSIX, MoveFileEx without replacing on
// Windows; where the file system offers neither, the name is checked and
// then renamed).
bool BeginOutputFile(const std::string& path, OutputFile& out, bool mayReplace = true);
// Starts writing the data of a file that replaces one to disk without
// waiting (a hint; it may do nothing). Started for every file of a group
// before the first flush, the disk takes the group in one go.
void StartOutputFlush(OutputFile& out);
// Flushes a file that replaces one to disk now, so that a later Commit need
// not; nothing for a new file. False on failure (Error tells why); the file
// must then be aborted, not committed.
bool FlushOutputFile(OutputFile& out);
// Flushes a file that replaces one (unless flushed already), closes and
// renames. False on any failure; the temporary file is removed then and the
// target is left as it was. Files flushed first and renamed after all of
// them cost the disk one wait, where a rename between two flushes costs one
// more.
bool CommitOutputFile(OutputFile& out);
// After Commit of a new file failed with NameTaken (the temporary file is
// kept then): the same file committed under another name beside it.
bool CommitOutputFileAs(OutputFile& out, const std::string& path);
// Closes and removes the temporary file; the target is untouched.
void AbortOutputFile(OutputFile& out);

// An exclusive hold on an existing file that a run updates, from its first
// look at it to the rename of its new version: another run that wants it
// waits, then finds the version the first one wrote. Released by Release
// or the destructor.
class UpdateLock {
 public:
  UpdateLock() = default;
  ~UpdateLock() { Release(); }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;
  // Waits until it is held. On POSIX a lock on the file itself, then a
  // check that the path still names the locked file (else the new one is
  // locked); on Windows, where a file held open cannot be renamed over, a
  // side file path + ".lock" held without sharing and removed afterwards.
  // False when it cannot be had (the file went away, the folder is not
  // writable on Windows).
  bool Acquire(const std::string& path);
  void Release();
  bool Held() const { return Handle != -1; }

 private:
  intptr_t Handle = -1;
};

// The output files this process has flushed to disk so far: what tests and
// the benchmark read to see which saves flush.
uint64_t OutputFlushCount();

}  // namespace platform
