// An interrupted run removes its temporary files and ends by the signal it
// got, so a calling shell sees the interruption; the archive it was
// updating stays as it was.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "io/stream.h"
#include "module/module.h"
#include "tests/support/module_builder.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Runs the program on an update of a 100 MiB archive in a forked child and waits until a temporary
// file shows up in the scratch folder. Then it sends the child a signal, once each for SIGINT,
// SIGTERM and SIGHUP. The child must die by that very signal, leave no temporary file and keep the
// archive's bytes. The size matters, as the copy has to last long enough for the polling parent to
// catch it under way.
constexpr uint32_t kFillerBytes = 100u * 1024 * 1024;

// A PWAD of one 100 MiB lump of zeros, made sparse: quick to make, and its
// update copies every byte.
void WriteBigArchive(const std::string& path) {
  auto le32 = [](std::ofstream& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::ofstream out(path, std::ios::binary);
  out.write("PWAD", 4);
  le32(out, 1);
  le32(out, 12 + kFillerBytes);
  // Writing after a seek past the end leaves a gap that reads as zeros. The directory entry
  // follows it: data offset 12, size, 8-byte name.
  out.seekp(12 + kFillerBytes);
  le32(out, 12);
  le32(out, kFillerBytes);
  out.write("FILLER\0\0", 8);
}

void WriteSong(const std::string& path) {
  TXMModule module;
  SetOneNoteSong(module);
  TSample& sample = AddSample(AddInstrument(module, 1), 0, 64);
  sample.Name = "Bass";
  ASSERT_TRUE(module.SaveToFile(path));
}

uint64_t Checksum(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  uint64_t hash = 14695981039346656037ull;
  // A short last block makes read() fail, yet gcount() still gives its length, so it is hashed
  // too; the next read gets nothing and ends the loop.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      hash = (hash ^ static_cast<uint8_t>(block[static_cast<size_t>(i)])) * 1099511628211ull;
  }
  return hash;
}

bool HoldsTemporary(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
  return false;
}

#endif

TEST(Interrupt, EachSignalRemovesTheTemporaryArchiveAndEndsTheRunByIt) {
#ifdef _WIN32
  GTEST_SKIP() << "a console control event cannot be sent to one child under Wine";
#else
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TScratchDir dir;
    WriteBigArchive(dir.File("big.wad"));
    WriteSong(dir.File("song.xm"));
    const uint64_t before = Checksum(dir.File("big.wad"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves by _exit so that it never goes on into the test code; a normal exit with
      // 126 or 127 also fails the WIFSIGNALED check.
      if (chdir(dir.Path().c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(TUVERO_EXE, TUVERO_EXE, "-y", "-w", "big.wad", "song.xm", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The update is under way once its temporary archive is there.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HoldsTemporary(dir.Path()) && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_TRUE(HoldsTemporary(dir.Path())) << "the update never began";
    kill(pid, signal);
    int status = 0;
    // The folder and archive are looked at only after the child is gone, since its cleanup runs
    // after the signal is sent.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(HoldsTemporary(dir.Path()));
    EXPECT_EQ(Checksum(dir.File("big.wad")), before);
  }
#endif
}

}  // namespace
