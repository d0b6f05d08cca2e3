// Runs a piece of work in a forked child and reports its peak resident
// memory, so that one load's footprint can be checked against a bound.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "tests/support/sanitizer.h"

struct TChildRun {
  bool Exited = false;  // ended normally with code 0
  long PeakKiB = 0;
};

template <class TWork>
TChildRun RunInChild(TWork work) {
  TChildRun run;
  pid_t pid = fork();
  if (pid == 0) {
    work();
    _exit(0);
  }
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.Exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.PeakKiB = usage.ru_maxrss;
  return run;
}

// The bound one load of n file bytes must stay under: 64 MiB + 32 x n.
inline long LoadMemoryBoundKiB(uint64_t fileSize) {
  return static_cast<long>(64 * 1024 + 32 * fileSize / 1024);
}

// Sanitizer shadow memory makes resident sizes meaningless.
constexpr bool kMeasuresMemory = !testsupport::kUnderAddressSanitizer;
