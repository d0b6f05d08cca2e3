/*
 * Forks, points the child's standard output into a pipe and replaces the child with the program,
 * while the parent gathers the output and then reaps the child for its exit code and peak memory.
 * The working directory and the limits are set between fork and exec, so they bind the child and
 * leave the test process alone.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/child_process.h"

const bool kChildFileSizeLimits = true;
const bool kChildCpuLimits = true;
const bool kChildPeakMemory = true;

TRunResult RunChild(const std::string& program, const std::vector<std::string>& args,
                    const TChildOptions& options) {
  TRunResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(options.WorkDir.c_str()) != 0) _exit(126);
    // SIGXFSZ keeps its default: the program must ignore it itself.
    if (options.FileSizeLimit > 0) {
      rlimit limit{static_cast<rlim_t>(options.FileSizeLimit), static_cast<rlim_t>(options.FileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // SIGXCPU at the soft limit ends it.
    if (options.CpuSecondsLimit > 0) {
      rlimit limit{static_cast<rlim_t>(options.CpuSecondsLimit),
                   static_cast<rlim_t>(options.CpuSecondsLimit + 1)};
      setrlimit(RLIMIT_CPU, &limit);
    }
    std::vector<char*> argv;
    std::string exe = program;
    argv.push_back(exe.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and buffers copied from the
    // parent.
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of the output.
  close(pipeFds[1]);
  char buf[65536];
  for (;;) {
    size_t want = sizeof buf;
    if (options.ReadAtMost > 0) want = std::min(want, options.ReadAtMost - result.Output.size());
    if (want == 0) break;
    ssize_t n = read(pipeFds[0], buf, want);
    if (n <= 0) break;
    result.Output.append(buf, static_cast<size_t>(n));
  }
  // Closed before the wait: a child still writing then gets SIGPIPE instead of blocking on a full
  // pipe.
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  // A child ended by signal 9 gives 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.PeakRssKiB = usage.ru_maxrss;
  return result;
}
