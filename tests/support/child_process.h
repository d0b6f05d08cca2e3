// Runs a program as a child process with standard output captured; one form
// per system (child_process_posix.cpp, child_process_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TRunResult {
  int ExitCode = -1;
  std::string Output;  // standard output
  long PeakRssKiB = 0;
};

struct TChildOptions {
  std::string WorkDir;
  uint64_t FileSizeLimit = 0;  // > 0: the child's files may not grow beyond it
  // The reading end of the child's standard output is closed once this many
  // bytes came, as by a "| head -c N" (0: read it all).
  size_t ReadAtMost = 0;
  // > 0: the child is stopped once it has used this much processor time.
  int CpuSecondsLimit = 0;
};

// The system can limit a child's file sizes and tell its peak memory.
extern const bool kChildFileSizeLimits;
extern const bool kChildCpuLimits;
extern const bool kChildPeakMemory;

// The command-line text the child sees is the program, then each argument
// after a blank, quoted when empty or holding a byte of code 1..32, as the
// POSIX platform layer rebuilds it.
TRunResult RunChild(const std::string& program, const std::vector<std::string>& args,
                    const TChildOptions& options);
