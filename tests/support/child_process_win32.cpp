/*
 * Builds one command-line text, starts the program with its standard output going into an
 * inheritable pipe, reads that pipe and then waits for the exit code. Of the options only WorkDir
 * and ReadAtMost are acted on here, and PeakRssKiB keeps its 0. When the pipe or the process
 * cannot be made, the result keeps its ExitCode of -1.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "tests/support/child_process.h"

// No size or processor-time limit a child can be given, and the peak memory
// is left to the POSIX form.
const bool kChildFileSizeLimits = false;
const bool kChildCpuLimits = false;
const bool kChildPeakMemory = false;

namespace {

void AppendToken(std::string& text, const std::string& token) {
  // An empty token needs its quotes, or the argument would vanish from the line.
  bool quote = token.empty();
  for (unsigned char c : token)
    if (c >= 1 && c <= 32) quote = true;
  if (quote) text.push_back('"');
  text.append(token);
  if (quote) text.push_back('"');
}

}  // namespace

TRunResult RunChild(const std::string& program, const std::vector<std::string>& args,
                    const TChildOptions& options) {
  TRunResult result;
  std::string commandLine;
  AppendToken(commandLine, program);
  for (const std::string& a : args) {
    commandLine.push_back(' ');
    AppendToken(commandLine, a);
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  // The child must not inherit the reading end: its own copy would keep the pipe alive after the
  // parent closes it.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                             0, nullptr);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessA takes a writable, zero-terminated command line, hence the copy.
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');
  // Under Wine a process start on a loaded machine now and then fails
  // outright: that is the emulator's, not the program's, so it is tried again.
  BOOL started = FALSE;
  constexpr int kStartAttempts = 3;
  for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessA(program.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             options.WorkDir.empty() ? nullptr : options.WorkDir.c_str(), &startup, &process);
    if (!started) fprintf(stderr, "CreateProcessA failed (system error %lu)\n", GetLastError());
  }
  // The child has its own copy by now; with this one open, ReadFile would never see the pipe end.
  CloseHandle(writeEnd);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(readEnd);
    return result;
  }
  char buf[65536];
  for (;;) {
    size_t want = sizeof buf;
    if (options.ReadAtMost > 0) want = std::min(want, options.ReadAtMost - result.Output.size());
    DWORD n = 0;
    // ReadFile fails once the last writer is gone, which is the usual way out. With ReadAtMost
    // 100000 and a full first read of 65536, the next asks for at most 34464.
    if (want == 0 || !ReadFile(readEnd, buf, static_cast<DWORD>(want), &n, nullptr) || n == 0) break;
    result.Output.append(buf, n);
  }
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(process.hProcess, &code)) result.ExitCode = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}
