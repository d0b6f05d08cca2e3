#include "tests/support/scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef TUVERO_EXE
#error "TUVERO_EXE must name the built program"
#endif

TScratchDir::TScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tuvero-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) abort();
  Dir = buf.data();
}

TScratchDir::~TScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(Dir, ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TRunResult RunProgram(const std::vector<std::string>& args, const std::string& workDir,
                      uint64_t fileSizeLimit) {
  TRunResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    if (fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    std::string exe = TUVERO_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char buf[65536];
  ssize_t n;
  while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) result.Output.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.PeakRssKiB = usage.ru_maxrss;
  return result;
}

std::string CorpusDir() {
  const char* env = std::getenv("TUVERO_CORPUS");
  std::string dir = env ? env : TUVERO_CORPUS_DIR;
  return std::filesystem::is_directory(dir) ? dir : std::string();
}

std::string NoCorpusReason() {
  return std::string("no corpus at \"") + TUVERO_CORPUS_DIR +
         "\": set the CMake cache variable TUVERO_CORPUS_DIR (or the environment variable TUVERO_CORPUS)";
}

std::vector<std::string> CorpusFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::string root = CorpusDir();
  if (root.empty() || !std::filesystem::is_directory(root + "/" + folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/" + folder))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ExamplesDir() {
  return TUVERO_SOURCE_DIR "/examples";
}
