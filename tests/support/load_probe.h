// Runs a piece of work in a forked child and reports its peak resident
// memory, so that one load's footprint can be checked against a bound.
// Windows cannot fork: the work runs in the test's own process there, a
// crash ends the whole test program, and memory is not measured.
#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>

#include "tests/support/sanitizer.h"

struct TChildRun {
  bool Exited = false;  // ended normally with code 0
  long PeakKiB = 0;
};

// Processor time far above any real run of a test's input (a fraction of a
// second, seconds under the sanitizer): a child stopped there hung or blew
// up. How fast a run is, is the benchmark's to say.
constexpr int kHangCpuSeconds = 120;

// work() returns the child's exit code. With cpuSeconds > 0 the child is
// stopped once it has used that much processor time (not on Windows).
template <class TWork>
TChildRun RunInChild(TWork work, int cpuSeconds = 0) {
  TChildRun run;
#ifdef _WIN32
  (void)cpuSeconds;
  run.Exited = work() == 0;
  return run;
#else
  pid_t pid = fork();
  if (pid == 0) {
    if (cpuSeconds > 0) {
      rlimit limit{static_cast<rlim_t>(cpuSeconds), static_cast<rlim_t>(cpuSeconds + 1)};
      setrlimit(RLIMIT_CPU, &limit);
    }
    _exit(work());
  }
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.Exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.PeakKiB = usage.ru_maxrss;
  return run;
#endif
}

// The bound one load of n file bytes must stay under: 64 MiB + 32 x n.
inline long LoadMemoryBoundKiB(uint64_t fileSize) {
  return static_cast<long>(64 * 1024 + 32 * fileSize / 1024);
}

// Sanitizer shadow memory makes resident sizes meaningless.
#if defined(_WIN32)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = !testsupport::kUnderAddressSanitizer;
#endif
