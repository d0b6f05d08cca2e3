// Saving never reports a failure as success, never leaves a partial file
// behind, and never replaces what it should write through.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/stream.h"
#include "tests/support/scratch.h"
#include "module/module.h"

namespace {

namespace fs = std::filesystem;

// A module of a few kilobytes: enough to run into a small file-size limit.
void BuildModule(TXMModule& module) {
  module.Clear();
  module.NumChannels = 2;
  module.Patterns[0]->Resize(64, 2);
  module.Patterns[0]->SetNote(0, 0, MakeCell(49, 1, 0x40, 0, 0));
  auto& instrument = module.InstrumentSlot(1);
  instrument = std::make_unique<TInstrument>();
  auto& sample = instrument->Samples[0];
  sample = std::make_unique<TSample>();
  // The sample makes up most of the file's size, so a test that needs a small file drops
  // instrument 1.
  sample->Length = 4000;
  sample->SetDataLength(4000);
  module.Comment = "comment";
}

// Saves the same module to memory, as the reference for what a file must hold. EXPECT is used
// because ASSERT cannot return from a function with a result.
std::vector<uint8_t> ModuleBytes(const TXMModule& module) {
  TStream stream;
  EXPECT_TRUE(module.SaveToStream(stream));
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.GetSize());
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
  // lstat does not follow links, so a symbolic link is reported as itself. The result holds both
  // the file type and the permission bits, and callers mask out what they need.
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Saves in a child process whose files may not grow beyond limit bytes;
// returns what SaveToFile answered there.
bool SaveWithFileSizeLimit(const TXMModule& module, const std::string& path, rlim_t limit) {
  // The limit applies to a whole process, and a lowered hard limit cannot be raised again without
  // privilege, so only a child may take it on.
  pid_t pid = fork();
  if (pid == 0) {
    // By default this signal kills the process at the limit. Ignored, it lets the write fail with
    // an error that SaveToFile can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    // _exit skips destructors and exit handlers, so the child does not remove the scratch folder
    // or run the test framework's cleanup that belongs to the parent.
    _exit(module.SaveToFile(path) ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code to read, so this tells a crash from a reported
  // failure.
  EXPECT_TRUE(WIFEXITED(status));
  return WEXITSTATUS(status) == 1;
}

// The umask belongs to the whole process, so it is put back when the scope ends, also when an
// ASSERT leaves the test early.
class TUmask {
 public:
  explicit TUmask(mode_t mask) : Previous(umask(mask)) {}
  ~TUmask() { umask(Previous); }

 private:
  mode_t Previous;
};
#endif

}  // namespace

TEST(SaveFaults, UnreachableTargetsFailAndLeaveNothing) {
  TScratchDir dir;
  WriteFileText(dir.File("plain"), "keep");
  fs::create_directory(dir.File("folder"));
  TXMModule module;
  BuildModule(module);
  // In order: a folder that does not exist, a plain file used as a folder, an existing folder as
  // the target, and an empty path.
  const std::vector<std::string> targets = {"missing/out.xm", "plain/out.xm", "folder", ""};
  for (const std::string& target : targets) {
    // The empty path is passed as it is, since joining it to the scratch folder would make it a
    // different case.
    EXPECT_FALSE(module.SaveToFile(target.empty() ? target : dir.File(target))) << target;
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"folder", "plain"})) << target;
  }
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
  EXPECT_EQ(ReadFileBytes(dir.File("plain")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST(SaveFaults, FullDeviceFailsTheSaveAndStaysADevice) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device nodes to make";
#else
  TScratchDir dir;
  std::string full = dir.File("full");
  // On Linux, device 1, 7 is the full device, which opens normally but fails each write for lack
  // of space.
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  TXMModule module;
  BuildModule(module);
  EXPECT_FALSE(module.SaveToFile(full));
  EXPECT_TRUE(S_ISCHR(ModeOf(full)));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"full"}));
#endif
}

TEST(SaveFaults, DeviceAndFifoTargetsAreWrittenInPlace) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device nodes or FIFOs to make";
#else
  TScratchDir dir;
  TXMModule module;
  BuildModule(module);
  std::string null = dir.File("null");
  ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  EXPECT_TRUE(module.SaveToFile(null));
  // Had the save renamed a temporary file over the target, a regular file would now stand in place
  // of the device.
  EXPECT_TRUE(S_ISCHR(ModeOf(null)));

  // Nothing reads the pipe until the save has returned, so a file larger than the pipe's buffer
  // would block the test for good.
  module.InstrumentSlot(1).reset();  // small enough for the pipe's buffer
  std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO for writing waits for a reader, so the reader comes first; O_NONBLOCK keeps
  // this open from waiting for a writer in turn.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(module.SaveToFile(fifo));
  std::vector<uint8_t> expected = ModuleBytes(module);
  // The 16 spare bytes let surplus output show up as a longer result.
  std::vector<uint8_t> got(expected.size() + 16);
  ssize_t n = read(reader, got.data(), got.size());
  close(reader);
  // A failed read gives -1, which would turn into a huge size in the resize below.
  ASSERT_GE(n, 0);
  got.resize(static_cast<size_t>(n));
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"fifo", "null"}));
#endif
}

TEST(SaveFaults, FailedSaveLeavesTheExistingTargetUnchanged) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows cannot fork or limit file sizes";
#else
  TScratchDir dir;
  std::string target = dir.File("song.xm");
  const std::string previous = "the previous song";
  WriteFileText(target, previous);
  chmod(target.c_str(), 0640);
  TXMModule module;
  BuildModule(module);
  // The file must be larger than the highest limit below, or that save would succeed.
  ASSERT_GT(ModuleBytes(module).size(), 1000u);
  // Limit 0 fails at the first byte, 100 and 1000 after part of the file is written.
  for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{1000}}) {
    EXPECT_FALSE(SaveWithFileSizeLimit(module, target, limit)) << limit;
    EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>(previous.begin(), previous.end()));
    EXPECT_EQ(ModeOf(target) & 07777, 0640u);
    EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"song.xm"})) << "no temporary file is left";
  }
  // With room for 1048576 bytes the same child save succeeds, which shows that the limit caused
  // the failures above.
  EXPECT_TRUE(SaveWithFileSizeLimit(module, target, 1 << 20));
  EXPECT_EQ(ReadFileBytes(target), ModuleBytes(module));
#endif
}

TEST(SaveFaults, TargetHeldOpenFailsTheSaveAndStaysAsItWas) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX renames over a file that is open";
#else
  TScratchDir dir;
  std::string target = dir.File("song.xm");
  const std::string previous = "the previous song";
  WriteFileText(target, previous);
  TXMModule module;
  BuildModule(module);
  {
    // The inner scope closes this handle before the file is read back and saved again; the later
    // success shows that only the open handle stood in the way.
    std::ifstream held(target, std::ios::binary);  // opened without delete sharing
    ASSERT_TRUE(held.is_open());
    EXPECT_FALSE(module.SaveToFile(target));
  }
  EXPECT_EQ(ReadFileBytes(target), std::vector<uint8_t>(previous.begin(), previous.end()));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"song.xm"})) << "no temporary file is left";
  EXPECT_TRUE(module.SaveToFile(target));
  EXPECT_EQ(ReadFileBytes(target), ModuleBytes(module));
#endif
}

TEST(SaveFaults, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no umask or mode bits";
#else
  TScratchDir dir;
  TXMModule module;
  BuildModule(module);
  {
    TUmask mask(022);
    ASSERT_TRUE(module.SaveToFile(dir.File("a.xm")));
  }
  {
    TUmask mask(077);
    ASSERT_TRUE(module.SaveToFile(dir.File("b.xm")));
  }
  // A new file starts from 0666 less the umask: 022 leaves 0644 and 077 leaves 0600.
  EXPECT_EQ(ModeOf(dir.File("a.xm")) & 07777, 0644u);
  EXPECT_EQ(ModeOf(dir.File("b.xm")) & 07777, 0600u);
  // Neither umask above would give 0604, so finding it after the save means the mode was carried
  // over.
  chmod(dir.File("a.xm").c_str(), 0604);
  ASSERT_TRUE(module.SaveToFile(dir.File("a.xm")));
  EXPECT_EQ(ModeOf(dir.File("a.xm")) & 07777, 0604u);
  EXPECT_EQ(ReadFileBytes(dir.File("a.xm")), ModuleBytes(module));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.xm", "b.xm"}));
#endif
}

TEST(SaveFaults, SymbolicLinkStaysAndItsTargetIsWritten) {
#ifdef _WIN32
  GTEST_SKIP()
      << "making a symbolic link on Windows takes a privilege, and the Windows form does not follow links";
#else
  TScratchDir dir;
  fs::create_directory(dir.File("real"));
  WriteFileText(dir.File("real/song.xm"), "old");
  // A relative link target counts from the folder of the link. The chain goes through a second
  // link, and the dangling one names a file the save must create.
  fs::create_symlink("real/song.xm", dir.File("link.xm"));
  fs::create_symlink("link.xm", dir.File("chain.xm"));
  fs::create_symlink("real/new.xm", dir.File("dangling.xm"));
  TXMModule module;
  BuildModule(module);
  std::vector<uint8_t> bytes = ModuleBytes(module);
  for (const char* name : {"link.xm", "chain.xm", "dangling.xm"}) {
    ASSERT_TRUE(module.SaveToFile(dir.File(name))) << name;
    EXPECT_TRUE(S_ISLNK(ModeOf(dir.File(name)))) << name;
  }
  EXPECT_EQ(ReadFileBytes(dir.File("real/song.xm")), bytes);
  EXPECT_EQ(ReadFileBytes(dir.File("real/new.xm")), bytes);
  // Both folders are listed, as a temporary file could be left beside the link or beside the real
  // file.
  EXPECT_EQ(Entries(dir.File("real")), (std::set<std::string>{"new.xm", "song.xm"}));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"chain.xm", "dangling.xm", "link.xm", "real"}));
#endif
}

TEST(SaveFaults, LinkLoopFailsWithoutReplacingTheLinks) {
#ifdef _WIN32
  GTEST_SKIP()
      << "making a symbolic link on Windows takes a privilege, and the Windows form does not follow links";
#else
  TScratchDir dir;
  // A link may be made before its target exists, which allows two links that point at each other;
  // following them never reaches a file.
  fs::create_symlink("b.xm", dir.File("a.xm"));
  fs::create_symlink("a.xm", dir.File("b.xm"));
  TXMModule module;
  BuildModule(module);
  EXPECT_FALSE(module.SaveToFile(dir.File("a.xm")));
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("a.xm"))));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"a.xm", "b.xm"}));
#endif
}

TEST(SaveFaults, LongestFileNameStillSaves) {
  // The temporary file beside the target must not need a longer name.
  TScratchDir dir;
  // The name is 250 + 3 = 253 characters long, close to the usual limit of 255, so a temporary
  // name formed by adding a longer suffix would not fit.
  std::string name(250, 'n');
  name += ".xm";
  TXMModule module;
  BuildModule(module);
  EXPECT_TRUE(module.SaveToFile(dir.File(name)));
  EXPECT_EQ(ReadFileBytes(dir.File(name)), ModuleBytes(module));
  EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{name}));
}
