// Reference processes for the benchmark. Started without a file it only
// starts and ends; given a file it reads it whole with one read and, built
// with libopenmpt, loads it as a module. Exit status 1 when the file cannot
// be read or loaded.
//
// Built with libopenmpt it prints the time of the read and the load, taken
// inside the process after loading a one-row module: the first load in a
// process builds the library's tables (about 20 ms, far more than most
// loads). `--cold FILE` skips that first load and prints nothing, for the
// figure of a process that loads one file.
//
// `--write DIR SIZE...` writes one file of each size into DIR the way the
// program saves its outputs (a new temporary file each, every one flushed
// to disk, then each renamed into place): what the outputs cost alone.
// `--write-each DIR SIZE...` does the same one file after the other, as a
// run of many conversions saves its outputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#ifdef BENCH_WITH_OPENMPT
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

#ifdef BENCH_WITH_OPENMPT
openmpt_module* Load(const void* data, size_t size) {
  return openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                            openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
}

bool LoadOneRowModule() {
  uint8_t xm[336 + 9] = {};
  std::memcpy(xm, "Extended Module: ", 17);
  xm[37] = 0x1A;
  xm[58] = 0x04;  // version 0x0104
  xm[59] = 0x01;
  xm[60] = 0x14;  // header size 276
  xm[61] = 0x01;
  xm[64] = 1;  // song length
  xm[68] = 1;  // channels
  xm[70] = 1;  // patterns
  xm[76] = 6;
  xm[78] = 125;
  xm[336] = 9;  // pattern header: one empty row
  xm[341] = 1;
  openmpt_module* module = Load(xm, sizeof xm);
  openmpt_module_destroy(module);
  return module != nullptr;
}
#endif

int WriteFiles(const std::string& dir, int count, char** sizes) {
  std::vector<int> files;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const size_t size = std::strtoul(sizes[i], nullptr, 10);
    names.push_back(dir + "/out" + std::to_string(i));
    int fd = open((names.back() + ".tmp").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    std::vector<uint8_t> bytes(size, static_cast<uint8_t>(i));
    if (size > 0 && write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) return 1;
    files.push_back(fd);
  }
  for (int fd : files) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (int fd : files)
    if (fsync(fd) != 0) return 1;
  for (size_t i = 0; i < files.size(); ++i) {
    close(files[i]);
    if (rename((names[i] + ".tmp").c_str(), names[i].c_str()) != 0) return 1;
  }
  return 0;
}

int WriteEachFile(const std::string& dir, int count, char** sizes) {
  for (int i = 0; i < count; ++i) {
    const size_t size = std::strtoul(sizes[i], nullptr, 10);
    const std::string name = dir + "/out" + std::to_string(i);
    int fd = open((name + ".tmp").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    std::vector<uint8_t> bytes(size, static_cast<uint8_t>(i));
    if (size > 0 && write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) return 1;
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (fsync(fd) != 0) return 1;
    close(fd);
    if (rename((name + ".tmp").c_str(), name.c_str()) != 0) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--write") == 0) return WriteFiles(argv[2], argc - 3, argv + 3);
  if (argc > 2 && std::strcmp(argv[1], "--write-each") == 0)
    return WriteEachFile(argv[2], argc - 3, argv + 3);
  bool cold = argc > 1 && std::strcmp(argv[1], "--cold") == 0;
  const char* file = argc > (cold ? 2 : 1) ? argv[cold ? 2 : 1] : nullptr;
#ifdef BENCH_WITH_OPENMPT
  if (!cold && !LoadOneRowModule()) return 1;
#endif
  if (!file) return 0;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  int fd = open(file, O_RDONLY);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return 1;
  size_t size = static_cast<size_t>(info.st_size);
  auto data = std::make_unique_for_overwrite<uint8_t[]>(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, data.get() + done, size - done);
    if (got <= 0) return 1;
    done += static_cast<size_t>(got);
  }
  close(fd);
#ifdef BENCH_WITH_OPENMPT
  openmpt_module* module = Load(data.get(), size);
  if (!module) return 1;
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!cold)
    std::printf("%.4f\n", static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 +
                              static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6);
  openmpt_module_destroy(module);
#endif
  return 0;
}
