#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_slots.h"

namespace platform {
namespace {

int Fd(FileHandle file) {
  return static_cast<int>(file);
}

FileHandle Handle(int fd) {
  return fd < 0 ? kInvalidFile : static_cast<FileHandle>(fd);
}

// The program's names follow the backslash convention.
std::string NativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

std::string LowerCaseText(const char* text) {
  std::string lower = text ? text : "";
  // Changes ASCII letters alone, 'D' (68) to 'd' (100); bytes of multi-byte characters pass
  // unchanged.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return lower;
}

// The copy of argv behind CommandLineText and ProgramPath. It is empty until SetProcessArguments
// has run.
std::vector<std::string>& Arguments() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

void SetProcessArguments(int argc, const char* const* argv) {
  Arguments().clear();
  for (int i = 0; i < argc; ++i) Arguments().emplace_back(argv[i] ? argv[i] : "");
}

std::vector<std::string> ProcessArguments() {
  const auto& args = Arguments();
  return args.empty() ? std::vector<std::string>() : std::vector<std::string>(args.begin() + 1, args.end());
}

std::string ProgramPath() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) break;
    // readlink cuts a long path silently and adds no zero byte. A result that fills the buffer may
    // be cut, so it is read again with twice the room, 4096 then 8192.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
  return Arguments().empty() ? std::string() : Arguments()[0];
}

char FolderSeparator() {
  return '/';
}

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 5 s and 250000000 ns give 5250. The low 32 bits wrap after about 49.7 days, so compare two
  // ticks by unsigned subtraction.
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void IgnoreWriteSignals() {
  // Once ignored, these conditions come back from write as EPIPE and EFBIG; ErrorFromCode reports
  // the latter as a file too large.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Console and file system share one encoding here.
std::string ToOemText(const std::string& text) {
  return text;
}

void WriteStdout(const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

PathKind KindOfPath(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to nothing counts as Missing, as does a path that cannot be
  // examined.
  if (path.empty() || stat(NativePath(path).c_str(), &st) != 0) return PathKind::Missing;
  return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
}

bool NameIsTaken(const std::string& path) {
  struct stat st {};
  return !path.empty() && lstat(NativePath(path).c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (a.empty() || b.empty() || stat(NativePath(a).c_str(), &sa) != 0 ||
      stat(NativePath(b).c_str(), &sb) != 0)
    return false;
  // Inode numbers are unique only within one device, so both must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IdentifyFile(const std::string& path, FileId& id) {
  struct stat st {};
  if (path.empty() || stat(NativePath(path).c_str(), &st) != 0) return false;
  id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

namespace {

FileError ErrorFromCode(int code) {
  FileError error;
  switch (code) {
    case 0:
      break;
    case ENOENT:
      error.Kind = ErrorKind::NoSuchFolder;
      break;
    case ENOTDIR:
      error.Kind = ErrorKind::NotAFolder;
      break;
    case EISDIR:
      error.Kind = ErrorKind::IsAFolder;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      error.Kind = ErrorKind::NotAllowed;
      break;
    case ENOSPC:
    case EDQUOT:
      error.Kind = ErrorKind::DiskFull;
      break;
    case EFBIG:
      error.Kind = ErrorKind::FileTooLarge;
      break;
    default:
      error.Kind = ErrorKind::Other;
      error.SystemText = LowerCaseText(std::strerror(code));
      break;
  }
  return error;
}

}  // namespace

FileError LastFileError() {
  // Must be called right after the failing call, before another system call can overwrite errno.
  return ErrorFromCode(errno);
}

FileHandle OpenFileForReading(const std::string& path) {
  // Non-blocking open: a FIFO in a song's folder must not hang the run.
  int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kInvalidFile;
  struct stat st {};
  // Checks the opened descriptor and not the path, so the file tested is the file read even if the
  // name changes meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kInvalidFile;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return Handle(fd);
}

// Repeats until count bytes arrive or the file ends, since one read may give less. An error after
// some bytes returns those bytes; -1 means that none came.
int64_t ReadFile(FileHandle file, void* buffer, uint32_t count) {
  if (file == kInvalidFile) return -1;
  auto* p = static_cast<char*>(buffer);
  uint64_t done = 0;
  while (done < count) {
    ssize_t n = read(Fd(file), p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Partial writes are continued. If an error stops the loop midway the smaller count is returned,
// so callers must compare it with count and not test for -1 alone.
int64_t WriteFile(FileHandle file, const void* buffer, uint32_t count) {
  if (file == kInvalidFile) return -1;
  const auto* p = static_cast<const char*>(buffer);
  uint64_t done = 0;
  while (done < count) {
    ssize_t n = write(Fd(file), p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? static_cast<int64_t>(done) : -1;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool SetFilePointer(FileHandle file, uint64_t offset) {
  if (file == kInvalidFile || offset > static_cast<uint64_t>(LLONG_MAX)) return false;
  return lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

uint64_t GetFileSize(FileHandle file) {
  struct stat st {};
  if (file == kInvalidFile || fstat(Fd(file), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) close(Fd(file));
}

namespace {

// Follows symbolic links to the file they name, which need not exist yet:
// the link itself is never replaced. False for a loop or an unreadable link.
bool ResolveLinks(const std::string& path, std::string& resolved) {
  constexpr int kMaxHops = 40;
  resolved = path;
  for (int hop = 0; hop < kMaxHops; ++hop) {
    struct stat st {};
    // lstat looks at the link itself. A name that does not exist ends the search successfully,
    // because the output may still have to be created there.
    if (lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = readlink(resolved.c_str(), buf.data(), buf.size());
    // A full buffer means the link text may have been cut, and following a cut name could reach a
    // different file.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return false;
    std::string target(buf.data(), static_cast<size_t>(n));
    size_t slash = resolved.rfind('/');
    // A relative link counts from the folder holding the link: /a/b pointing to c becomes /a/c.
    if (target[0] != '/' && slash != std::string::npos) target = resolved.substr(0, slash + 1) + target;
    resolved = target;
  }
  return false;
}

// A new name beside the target, made with the mode a new file gets (the
// system applies the mask), so nothing has to be read or set afterwards.
TTemporarySlots temporaries;

// Interrupts wait while a temporary file is made or placed and its slot set,
// so that the handler sees each file that exists and no other.
class THeldInterrupts {
 public:
  THeldInterrupts() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
    sigprocmask(SIG_BLOCK, &interrupts, &Before);
  }
  ~THeldInterrupts() { sigprocmask(SIG_SETMASK, &Before, nullptr); }
  THeldInterrupts(const THeldInterrupts&) = delete;
  THeldInterrupts& operator=(const THeldInterrupts&) = delete;

 private:
  sigset_t Before;
};

void RemoveTemporary(OutputFile& out) {
  unlink(out.Temporary.c_str());
  temporaries.Drop(out);
}

void RemoveTemporariesAndEnd(int signal) {
  temporaries.ForEach(false, [](const char* name) { unlink(name); });
  // The handler was reset on entry: this ends the process by the signal.
  raise(signal);
}

// A new name beside the target, made with the mode a new file gets (the
// system applies the mask), so nothing has to be read or set afterwards.
int CreateTemporary(const std::string& prefix, std::string& name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded once per process. The process id is mixed in so that two runs started at the same
  // moment try different names.
  static uint64_t state = [] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
           (static_cast<uint64_t>(getpid()) << 40);
  }();
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // splitmix64: names that differ in every letter from one call to the next.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    name = prefix;
    // Takes six base-62 digits, lowest first: a z of 63 would give BBAAAA. That allows about 56.8
    // billion names.
    for (int i = 0; i < 6; ++i, z /= 62) name.push_back(kLetters[z % 62]);
    // O_EXCL refuses a name that already exists, links included, so another file is never opened
    // or emptied. Only that refusal leads to a new try; other errors return at once with errno
    // intact.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool Fail(OutputFile& out, FileError error) {
  // The caller captured the error before this call, so closing and unlinking may change errno
  // without losing the cause. Error is set last, on a struct already released.
  AbortOutputFile(out);
  out.Error = std::move(error);
  return false;
}

uint64_t flushCount = 0;

bool FlushToDisk(int fd) {
  ++flushCount;
  return fsync(fd) == 0;
}

}  // namespace

void RemoveTemporariesOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  // Reset on entry and not held back, so that the handler's raise ends the
  // process as the signal would have.
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int interrupt : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (sigaction(interrupt, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(interrupt, &action, nullptr);
  }
}

bool BeginOutputFile(const std::string& path, OutputFile& out, bool mayReplace) {
  out = OutputFile{};
  out.MayReplace = mayReplace;
  if (path.empty()) return Fail(out, ErrorFromCode(ENOENT));
  if (!ResolveLinks(NativePath(path), out.Target)) return Fail(out, ErrorFromCode(ELOOP));
  struct stat st {};
  bool exists = stat(out.Target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Fail(out, ErrorFromCode(EISDIR));
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or FIFO: never swap it for a regular file. A FIFO nobody
    // reads fails at once instead of blocking the run.
    int fd = open(out.Target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(out, LastFileError());
    out.Handle = Handle(fd);
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
  }
  size_t slash = out.Target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : out.Target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? out.Target : out.Target.substr(slash + 1);
  // Short enough beside a target whose name is as long as names may be.
  constexpr size_t kMaxTemporaryBase = 200;
  int fd;
  {
    THeldInterrupts held;
    fd = CreateTemporary(dir + "." + base.substr(0, kMaxTemporaryBase) + ".tmp-", out.Temporary);
    if (fd >= 0) temporaries.Track(out);
  }
  if (fd < 0) {
    out.Temporary.clear();
    return Fail(out, LastFileError());
  }
  out.Handle = Handle(fd);
  out.Replaces = exists;
  // A replaced file keeps its mode.
  if (exists && fchmod(fd, st.st_mode & 07777) != 0) return Fail(out, LastFileError());
  return true;
}

void StartOutputFlush(OutputFile& out) {
#ifdef __linux__
  if (out.Handle != kInvalidFile && !out.Temporary.empty() && out.Replaces)
    sync_file_range(Fd(out.Handle), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)out;
#endif
}

namespace {

constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14 on; older ones refuse it

}  // namespace

void PrepareForWriting(void* memory, size_t bytes) {
#ifdef __linux__
  // Below this a few faults cost less than the call.
  constexpr size_t kWorthACall = 64 * 1024;
  if (bytes < kWorthACall) return;
  constexpr uintptr_t kPage = 4096;
  // Rounds inward to whole pages, so memory outside the range is left alone: 0x20000 bytes at
  // 0x1100 give 0x2000 to 0x21000. The result of madvise is ignored because a refusal costs only
  // time.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(memory) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kPage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, kPopulateWrite);
#else
  (void)memory;
  (void)bytes;
#endif
}

FileBuffer::FileBuffer(size_t size) : Size(size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // From here on huge pages pay: one fault and one clearing per 2 MiB
  // instead of 512, for at most one partly used huge page more.
  constexpr size_t kHugePage = 2 * 1024 * 1024;
  constexpr size_t kHugeFrom = 1024 * 1024;
  // The upper limit keeps the rounding and the extra huge page below from overflowing size_t.
  if (size >= kHugeFrom && size <= SIZE_MAX - 2 * kHugePage) {
    const size_t span = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = mmap(nullptr, span + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      // Aligned to a huge page, the rest handed back.
      const uintptr_t start = reinterpret_cast<uintptr_t>(p);
      // One spare huge page guarantees an aligned start. For a 3 MiB file span is 4 MiB and 6 MiB
      // are mapped; if they begin at the 3 MiB mark, the aligned part runs from 4 to 8, and 1 MiB
      // goes back at each end.
      const uintptr_t aligned = (start + kHugePage - 1) & ~static_cast<uintptr_t>(kHugePage - 1);
      if (aligned > start) munmap(p, aligned - start);
      const uintptr_t tail = aligned + span;
      const uintptr_t end = start + span + kHugePage;
      if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
      Bytes = reinterpret_cast<uint8_t*>(aligned);
      // The destructor unmaps Size bytes, so it must hold the rounded span and not the requested
      // size.
      Size = span;
      Mapped = true;
      // Where huge pages are off, the small pages the file needs are made
      // in one step instead.
      const bool huge = madvise(Bytes, span, MADV_HUGEPAGE) == 0;
      // Without huge pages, filling the whole span would make pages the file never uses, so just
      // the size rounded up to 4096 is filled.
      madvise(Bytes, huge ? span : (size + 4095) / 4096 * 4096, kPopulateWrite);
      return;
    }
  }
#endif
#ifdef MAP_POPULATE
  // Below this the heap has the pages already more often than not.
  constexpr size_t kMappedFrom = 256 * 1024;
  // Also reached by larger sizes when the aligned mapping above failed. Size still holds the
  // requested size here, which matches this mapping.
  if (size >= kMappedFrom) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p != MAP_FAILED) {
      Bytes = static_cast<uint8_t*>(p);
      Mapped = true;
      return;
    }
  }
#endif
  // Failure gives null and no exception, which is what Data() promises. One byte is requested for
  // size 0, so an empty file is not taken for a lack of memory.
  Bytes = new (std::nothrow) uint8_t[size > 0 ? size : 1];
}

FileBuffer::~FileBuffer() {
  if (Mapped)
    munmap(Bytes, Size);
  else
    delete[] Bytes;
}

bool FlushOutputFile(OutputFile& out) {
  if (out.Handle == kInvalidFile) return false;
  if (out.Temporary.empty() || out.Flushed || !out.Replaces) return true;
  if (!FlushToDisk(Fd(out.Handle))) {
    out.Error = LastFileError();
    return false;
  }
  out.Flushed = true;
  return true;
}

namespace {

// Renames over nothing: EEXIST when the name is taken.
int RenameToFreeName(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
#endif
  if (link(from, to) == 0) {
    unlink(from);
    return 0;
  }
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  // Neither (some FAT mounts): a check, then the rename.
  struct stat st {};
  if (lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from, to);
}

// The closed temporary file into place; it stays for another name when a
// new file finds its name taken.
bool PlaceTemporary(OutputFile& out) {
  THeldInterrupts held;
  const int moved = out.MayReplace ? rename(out.Temporary.c_str(), out.Target.c_str())
                                   : RenameToFreeName(out.Temporary.c_str(), out.Target.c_str());
  if (moved == 0) {
    temporaries.Drop(out);
    return true;
  }
  if (!out.MayReplace && errno == EEXIST) {
    out.Error = FileError{ErrorKind::NameTaken, {}};
    return false;
  }
  out.Error = LastFileError();
  RemoveTemporary(out);
  return false;
}

}  // namespace

bool CommitOutputFile(OutputFile& out) {
  if (out.Handle == kInvalidFile) return false;
  int fd = Fd(out.Handle);
  out.Handle = kInvalidFile;
  if (out.Temporary.empty()) {
    if (close(fd) == 0) return true;
    out.Error = LastFileError();
    return false;
  }
  bool ok = out.Flushed || !out.Replaces || FlushToDisk(fd);
  if (!ok) out.Error = LastFileError();
  if (close(fd) != 0 && ok) {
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
  if (out.Handle != kInvalidFile) close(Fd(out.Handle));
  out.Handle = kInvalidFile;
  if (!out.Temporary.empty()) RemoveTemporary(out);
  out.Temporary.clear();
}

bool UpdateLock::Acquire(const std::string& path) {
  Release();
  const std::string native = NativePath(path);
  for (;;) {
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held {};
    struct stat named {};
    if (locked == 0 && fstat(fd, &held) == 0 && stat(native.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      Handle = fd;
      return true;
    }
    close(fd);
    // Renamed over while we waited: the new file is the one to lock.
    if (locked != 0 || stat(native.c_str(), &named) != 0) return false;
  }
}

void UpdateLock::Release() {
  if (Handle != -1) close(static_cast<int>(Handle));
  Handle = -1;
}

uint64_t OutputFlushCount() {
  return flushCount;
}

}  // namespace platform
