/*
 * Gives tests a temporary folder of their own, reads and writes whole files, and runs the built
 * program as a child process. It also lists the corpus files and composes the line the program
 * prints about its instrument search. The places of the program, the corpus and the examples come
 * from build macros. The file helpers return no error: a file that cannot be opened reads as
 * empty.
 */
#include "tests/support/scratch.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#ifndef TUVERO_EXE
#error "TUVERO_EXE must name the built program"
#endif

TScratchDir::TScratchDir() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::filesystem::path temp = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "tuvero-test-";
    // 36 is the number of characters without the terminating zero.
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % 36]);
    std::error_code ec;
    // Creating it is the claim: a name another test holds is not taken.
    if (std::filesystem::create_directory(temp / name, ec)) {
      // Forward slashes on every platform, as File() joins names with "/".
      Dir = (temp / name).generic_string();
      return;
    }
  }
  // Without a folder Dir would stay empty and File("a") would name "/a", so the test stops here.
  abort();
}

TScratchDir::~TScratchDir() {
  std::error_code ec;
  // The error code keeps this from throwing in a destructor; a folder that cannot be removed stays
  // behind.
  std::filesystem::remove_all(Dir, ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // Does not follow links, so a link whose target is gone still exists.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  // Goes out as bytes, so "\n" is not turned into "\r\n" on Windows.
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TRunResult RunProgram(const std::vector<std::string>& args, const std::string& workDir,
                      uint64_t fileSizeLimit) {
  TChildOptions options;
  options.WorkDir = workDir;
  options.FileSizeLimit = fileSizeLimit;
  return RunChild(TUVERO_EXE, args, options);
}

TRunResult RunProgramWithin(const std::vector<std::string>& args, const std::string& workDir,
                            int cpuSeconds) {
  TChildOptions options;
  options.WorkDir = workDir;
  options.CpuSecondsLimit = cpuSeconds;
  return RunChild(TUVERO_EXE, args, options);
}

std::string InstrumentSearchLine(const std::string& songFolder, const std::string& archive) {
#ifdef _WIN32
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  std::string program = TUVERO_EXE;
  if (separator == '\\') std::replace(program.begin(), program.end(), '/', '\\');
  // Keeps the folder with its separator: "/b/tuvero" gives "/b/". Without a separator npos + 1 is
  // 0 and nothing is left.
  program.resize(program.find_last_of("/\\") + 1);
  const std::string dmi = std::string("dmi") + separator;
  // An empty song folder is shown as "./", but its dmi folder below as plain "dmi/". A folder
  // passed in must end in a separator, since dmi is appended directly.
  const std::string song = songFolder.empty() ? std::string(".") + separator : songFolder;
  std::string places = archive.empty() ? "" : "\"" + archive + "\", ";
  places += "\"" + song + "\", \"" + program + "\", \"" + songFolder + dmi + "\", \"" + program + dmi + "\"";
  return ":: Instruments are looked for in: " + places + ".\n";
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
  // Directory order is unspecified; sorting gives each run the same sequence.
  std::sort(files.begin(), files.end());
  return files;
}

std::string ExamplesDir() {
  return TUVERO_SOURCE_DIR "/examples";
}
