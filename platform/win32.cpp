#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_slots.h"

namespace platform {
namespace {

// Reverses the cast in Handle(). The callers here test for kInvalidFile first, so that value is
// not passed on to the system.
HANDLE Win(FileHandle file) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file));
}

FileHandle Handle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kInvalidFile
                                        : static_cast<FileHandle>(reinterpret_cast<intptr_t>(handle));
}

// '/' is accepted everywhere; the system's own form is '\'.
std::string NativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native)
    if (c == '/') c = '\\';
  return native;
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text itself and stores its address
// through the buffer argument, hence the cast of a char** and the LocalFree. IGNORE_INSERTS leaves
// marks such as %1 alone, as there are no arguments to fill them. "Access is denied.\r\n" comes
// out as "access is denied".
std::string SystemText(DWORD code) {
  char* buffer = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = n > 0 && buffer ? std::string(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  // The message reads as a clause inside the program's own line.
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  // A code without a message still gives a non-empty text, such as "system error 1234".
  if (text.empty()) text = "system error " + std::to_string(code);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// Groups system codes into the kinds the program reports. ERROR_SUCCESS leaves the error as
// constructed, and only Other carries the system's own wording.
FileError ErrorFromCode(DWORD code) {
  FileError error;
  switch (code) {
    case ERROR_SUCCESS:
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      error.Kind = ErrorKind::NoSuchFolder;
      break;
    case ERROR_DIRECTORY:
      error.Kind = ErrorKind::NotAFolder;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      error.Kind = ErrorKind::NotAllowed;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      error.Kind = ErrorKind::DiskFull;
      break;
    case ERROR_FILE_TOO_LARGE:
      error.Kind = ErrorKind::FileTooLarge;
      break;
    default:
      error.Kind = ErrorKind::Other;
      error.SystemText = SystemText(code);
      break;
  }
  return error;
}

// An empty path gives the same answer as a missing one, so callers need one test for both.
DWORD Attributes(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(NativePath(path).c_str());
}

// Windows says "path not found" for a file used as a folder too; the nearest
// existing ancestor tells which it was.
FileError CreateError(const std::string& target, DWORD code) {
  FileError error = ErrorFromCode(code);
  if (error.Kind != ErrorKind::NoSuchFolder) return error;
  // Cuts one component per round, so the loop ends. For "C:\a.txt\sub\x" it tries "C:\a.txt\sub",
  // which is missing, then "C:\a.txt", which exists without the directory bit, so the kind becomes
  // NotAFolder. If the first ancestor found is a folder, NoSuchFolder stands. The target must
  // already use '\'.
  std::string dir = target;
  for (;;) {
    size_t slash = dir.find_last_of('\\');
    if (slash == std::string::npos || slash == 0) return error;
    dir.resize(slash);
    DWORD attributes = Attributes(dir);
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) error.Kind = ErrorKind::NotAFolder;
    return error;
  }
}

}  // namespace

// Nothing to keep: CommandLineText asks the system for the whole line.
void SetProcessArguments(int, const char* const*) {}

std::vector<std::string> SplitCommandLine(const std::string& text) {
  // The text ends at its first zero byte, as the process command line does.
  const size_t end = std::min(text.size(), text.find('\0'));
  auto at = [&](size_t i) { return i < end ? static_cast<unsigned char>(text[i]) : 0; };
  std::vector<std::string> args;
  size_t i = 0;
  for (bool program = true;; program = false) {
    while (at(i) >= 1 && at(i) <= 32) ++i;
    if (at(i) == 0) break;
    std::string argument;
    while (at(i) > 32) {
      if (at(i) != '"') {
        argument.push_back(static_cast<char>(at(i++)));
        continue;
      }
      for (++i; at(i) != 0 && at(i) != '"'; ++i) argument.push_back(static_cast<char>(at(i)));
      if (at(i) == '"') ++i;
    }
    if (!program) args.push_back(std::move(argument));
  }
  return args;
}

std::vector<std::string> ProcessArguments() {
  const char* text = GetCommandLineA();
  return SplitCommandLine(text ? std::string(text) : std::string());
}

std::string ProgramPath() {
  std::vector<char> buf(MAX_PATH + 1);
  for (;;) {
    // A result equal to the buffer size means the path was cut, so the buffer doubles, from 261 to
    // 522 and on, until the path fits with its final zero.
    DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

char FolderSeparator() {
  return '\\';
}

// The count wraps to zero after about 49.7 days, so compare two readings by unsigned subtraction.
uint32_t TickCount() {
  return GetTickCount();
}

// Windows has no signal for a closed pipe or a size limit: writes just fail.
void IgnoreWriteSignals() {}

namespace {

// The handler of a console event runs on a thread of its own: it takes each
// name from its slot, so that no other thread frees it meanwhile.
TTemporarySlots temporaries;

BOOL WINAPI RemoveTemporariesAndEnd(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
      event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
    return FALSE;
  // The files are open with delete sharing: they go when their handles do.
  temporaries.ForEach(true, [](const char* name) { DeleteFileA(name); });
  ExitProcess(1);
}

}  // namespace

void RemoveTemporariesOnInterrupt() {
  SetConsoleCtrlHandler(RemoveTemporariesAndEnd, TRUE);
}

std::string ToOemText(const std::string& text) {
  std::string oem = text;
  // Only the bytes before the first zero are converted, in place; whatever follows stays as it was
  // and the size does not change.
  DWORD length = static_cast<DWORD>(strnlen(oem.c_str(), oem.size()));
  if (length > 0) CharToOemBuffA(oem.data(), oem.data(), length);
  return oem;
}

void WriteStdout(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A process without a console or redirection may have no output handle; the text is then
  // dropped.
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // WriteFile counts in 32 bits, so longer texts go out in pieces of at most 1 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(out, p, chunk, &n, nullptr) || n == 0) return;
    p += n;
    left -= n;
  }
}

PathKind KindOfPath(const std::string& path) {
  DWORD attributes = Attributes(path);
  // Missing also stands for an empty path and for one whose attributes cannot be read.
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

// The attributes are the link's own: a dangling link has them too.
bool NameIsTaken(const std::string& path) {
  return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsRegularFile(const std::string& path) {
  DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return false;
  // NUL and the other device names carry plain attributes: the handle tells.
  HANDLE h =
      CreateFileA(NativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;  // a file, held open by someone without sharing
  bool disk = GetFileType(h) == FILE_TYPE_DISK;
  CloseHandle(h);
  return disk;
}

namespace {

bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  if (path.empty()) return false;
  // Backup semantics are what allow a folder to be opened, and full sharing keeps this short look
  // from blocking other users. The info is meaningful only when true is returned.
  HANDLE h = CreateFileA(NativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

// Compares the volume serial number and both halves of the file index, so two spellings or hard
// links of one file count as the same. If either path cannot be opened the answer is false.
bool IsSameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{};
  BY_HANDLE_FILE_INFORMATION ib{};
  if (!FileIdentity(a, ia) || !FileIdentity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool IdentifyFile(const std::string& path, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!FileIdentity(path, info)) return false;
  id = FileId{info.dwVolumeSerialNumber,
              (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

// Call this straight after the failing call, since another system call may overwrite the thread's
// last error.
FileError LastFileError() {
  return ErrorFromCode(GetLastError());
}

FileHandle OpenFileForReading(const std::string& path) {
  // Share mode 0 keeps others from opening the file for reading or writing while it is read, and
  // makes this open fail if someone already has it open that way.
  HANDLE h = CreateFileA(NativePath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidFile;
  // Only files on a disk: a device or pipe is no song.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return kInvalidFile;
  }
  return Handle(h);
}

// Loops until count bytes are in or the file ends. If 100 are asked for and 60 remain, the result
// is 60. An error after some bytes returns those bytes; -1 means that nothing was read. The ::
// picks the system call instead of this function.
int64_t ReadFile(FileHandle file, void* buffer, uint32_t count) {
  if (file == kInvalidFile) return -1;
  auto* p = static_cast<char*>(buffer);
  uint64_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!::ReadFile(Win(file), p + done, static_cast<DWORD>(count - done), &n, nullptr))
      return done > 0 ? static_cast<int64_t>(done) : -1;
    if (n == 0) break;
    done += n;
  }
  return static_cast<int64_t>(done);
}

int64_t WriteFile(FileHandle file, const void* buffer, uint32_t count) {
  if (file == kInvalidFile) return -1;
  const auto* p = static_cast<const char*>(buffer);
  uint64_t done = 0;
  while (done < count) {
    DWORD n = 0;
    // A write that succeeds with zero bytes counts as a failure, or the loop would never end. The
    // result follows the same rule as in ReadFile.
    if (!::WriteFile(Win(file), p + done, static_cast<DWORD>(count - done), &n, nullptr) || n == 0)
      return done > 0 ? static_cast<int64_t>(done) : -1;
    done += n;
  }
  return static_cast<int64_t>(done);
}

bool SetFilePointer(FileHandle file, uint64_t offset) {
  // The system takes a signed 64-bit offset, so a larger value would turn negative.
  if (file == kInvalidFile || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(Win(file), to, nullptr, FILE_BEGIN) != 0;
}

// Zero means either an empty file or a size that could not be read.
uint64_t GetFileSize(FileHandle file) {
  LARGE_INTEGER size{};
  if (file == kInvalidFile || !GetFileSizeEx(Win(file), &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) CloseHandle(Win(file));
}

namespace {

void RemoveTemporary(OutputFile& out) {
  DeleteFileA(out.Temporary.c_str());
  temporaries.Drop(out);
}

// The error arrives already built, so the system calls made while aborting cannot change what is
// reported.
bool Fail(OutputFile& out, FileError error) {
  AbortOutputFile(out);
  out.Error = std::move(error);
  return false;
}

uint64_t flushCount = 0;

bool FlushToDisk(HANDLE h) {
  ++flushCount;
  return FlushFileBuffers(h) != 0;
}

// A name nobody else picks at the same moment: the process id keeps two
// runs apart, the counter and the clock two saves of one run.
std::string TemporarySuffix(unsigned attempt) {
  static unsigned counter = 0;
  // The process id fills the upper 32 bits, while the clock and counter products wrap within the
  // lower ones. Six base-36 digits are then taken, lowest first, so a value of 37 gives "110000".
  // A clash is still possible, which is why BeginOutputFile retries.
  uint64_t value = (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^ (GetTickCount() * 2654435761u) ^
                   (++counter * 40503u) ^ attempt;
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix.push_back(kDigits[value % 36]);
    value /= 36;
  }
  return suffix;
}

}  // namespace

bool BeginOutputFile(const std::string& path, OutputFile& out, bool mayReplace) {
  out = OutputFile{};
  out.MayReplace = mayReplace;
  if (path.empty()) return Fail(out, ErrorFromCode(ERROR_PATH_NOT_FOUND));
  out.Target = NativePath(path);
  DWORD attributes = Attributes(out.Target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Fail(out, FileError{ErrorKind::IsAFolder, {}});
  // NUL, CON and other devices: never swap them for a file.
  HANDLE existing = CreateFileA(out.Target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      out.Handle = Handle(existing);
      return true;
    }
    CloseHandle(existing);
  }
  // Held open by another program, a file is there all the same.
  out.Replaces = attributes != INVALID_FILE_ATTRIBUTES;
  size_t slash = out.Target.find_last_of('\\');
  std::string dir = slash == std::string::npos ? std::string() : out.Target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? out.Target : out.Target.substr(slash + 1);
  if (dir.empty() && base.size() >= 2 && base[1] == ':') {
    // "C:song.xm": the temporary file goes to the same drive's folder.
    dir = base.substr(0, 2);
    base = base.substr(2);
  }
  // Short enough beside a target whose name is as long as names may be.
  constexpr size_t kMaxTemporaryBase = 200;
  constexpr unsigned kAttempts = 100;
  for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = dir + "." + base.substr(0, kMaxTemporaryBase) + ".tmp-" + TemporarySuffix(attempt);
    // Delete sharing lets an interrupt remove it while it is open.
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      out.Temporary = name;
      out.Handle = Handle(h);
      temporaries.Track(out);
      return true;
    }
    DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return Fail(out, CreateError(name, code));
  }
  return Fail(out, ErrorFromCode(ERROR_FILE_EXISTS));
}

void StartOutputFlush(OutputFile&) {
  // No call starts the writeback alone here; the flush does it all.
}

void PrepareForWriting(void*, size_t) {}

FileBuffer::FileBuffer(size_t size) : Size(size) {
  // A failed allocation leaves Bytes null instead of throwing, so callers must test it. A size of
  // 0 still gets one byte, which keeps null for failure alone.
  Bytes = new (std::nothrow) uint8_t[size > 0 ? size : 1];
}

FileBuffer::~FileBuffer() {
  delete[] Bytes;
}

bool FlushOutputFile(OutputFile& out) {
  if (out.Handle == kInvalidFile) return false;
  if (out.Temporary.empty() || out.Flushed || !out.Replaces) return true;
  if (!FlushToDisk(Win(out.Handle))) {
    out.Error = LastFileError();
    return false;
  }
  out.Flushed = true;
  return true;
}

namespace {

// The closed temporary file into place: a new file without replacing, and
// only a replacement waits for the move to reach the disk. The file stays
// for another name when a new file finds its name taken.
bool PlaceTemporary(OutputFile& out) {
  DWORD how = 0;
  if (out.MayReplace)
    how = out.Replaces ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH : MOVEFILE_REPLACE_EXISTING;
  // A replaced file that another process looks at for a moment (its
  // checks, an indexer) denies the move: it is tried again for a while.
  constexpr int kBusyTries = 50;
  DWORD code = ERROR_SUCCESS;
  for (int tries = 0; tries < kBusyTries; ++tries) {
    if (MoveFileExA(out.Temporary.c_str(), out.Target.c_str(), how)) {
      temporaries.Drop(out);
      return true;
    }
    code = GetLastError();
    if (!out.Replaces || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) break;
    Sleep(20);
  }
  if (!out.MayReplace && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
    out.Error = FileError{ErrorKind::NameTaken, {}};
    return false;
  }
  out.Error = ErrorFromCode(code);
  RemoveTemporary(out);
  return false;
}

}  // namespace

bool CommitOutputFile(OutputFile& out) {
  if (out.Handle == kInvalidFile) return false;
  HANDLE h = Win(out.Handle);
  out.Handle = kInvalidFile;
  if (out.Temporary.empty()) {
    if (CloseHandle(h)) return true;
    out.Error = LastFileError();
    return false;
  }
  bool ok = out.Flushed || !out.Replaces || FlushToDisk(h);
  if (!ok) out.Error = LastFileError();
  if (!CloseHandle(h) && ok) {
    out.Error = LastFileError();
    ok = false;
  }
  if (ok) return PlaceTemporary(out);
  RemoveTemporary(out);
  return false;
}

bool CommitOutputFileAs(OutputFile& out, const std::string& path) {
  if (out.Handle != kInvalidFile || out.Temporary.empty()) return false;
  out.Target = NativePath(path);
  return PlaceTemporary(out);
}

void AbortOutputFile(OutputFile& out) {
  if (out.Handle != kInvalidFile) CloseHandle(Win(out.Handle));
  out.Handle = kInvalidFile;
  if (!out.Temporary.empty()) RemoveTemporary(out);
  out.Temporary.clear();
}

bool UpdateLock::Acquire(const std::string& path) {
  Release();
  const std::string side = NativePath(path) + ".lock";
  for (int denied = 0;;) {
    HANDLE h = CreateFileA(side.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      Handle = reinterpret_cast<intptr_t>(h);
      return true;
    }
    const DWORD code = GetLastError();
    // Held by another run: wait for our turn. Being removed by it, the file
    // denies access for a moment; for longer, the folder is not writable.
    constexpr int kDeniedTries = 250;
    if (code == ERROR_ACCESS_DENIED && ++denied == kDeniedTries) return false;
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) return false;
    Sleep(20);
  }
}

void UpdateLock::Release() {
  if (Handle != -1) CloseHandle(reinterpret_cast<HANDLE>(Handle));
  Handle = -1;
}

uint64_t OutputFlushCount() {
  return flushCount;
}

}  // namespace platform
