// Test helpers: a scratch folder of the test's own, and running the program
// as a child process with that folder as its working directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

class TScratchDir {
 public:
  TScratchDir();
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  const std::string& Path() const { return Dir; }
  std::string File(const std::string& name) const { return Dir + "/" + name; }

 private:
  std::string Dir;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);

// Runs the built tuvero executable with args in workDir. fileSizeLimit > 0
// limits the child's file sizes (where kChildFileSizeLimits).
TRunResult RunProgram(const std::vector<std::string>& args, const std::string& workDir,
                      uint64_t fileSizeLimit = 0);
// The same, stopped once it has used cpuSeconds of processor time (where
// kChildCpuLimits): a run that would never end fails instead.
TRunResult RunProgramWithin(const std::vector<std::string>& args, const std::string& workDir, int cpuSeconds);

// Root of the shared corpus of module files (read in place), or empty. The
// folder is the CMake cache variable TUVERO_CORPUS_DIR (the environment
// variable TUVERO_CORPUS overrides it).
std::string CorpusDir();
// Why a corpus test is skipped: the folder looked for and how to set it.
std::string NoCorpusReason();
// The regular files of a corpus folder ("good", "bad"), sorted; none
// without a corpus.
std::vector<std::string> CorpusFiles(const std::string& folder);
// The line a forward run prints after its first instrument not found: the
// folders looked in, after the archive when there is one.
std::string InstrumentSearchLine(const std::string& songFolder = "", const std::string& archive = "");

// The project's examples folder.
std::string ExamplesDir();
