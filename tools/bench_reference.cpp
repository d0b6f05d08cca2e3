// Reference processes for the benchmark. Started without a file it only
// starts and ends; given a file it reads it whole with one read and, built
// with libopenmpt, loads it as a module. Exit status 1 when the file cannot
// be read or loaded.
//
// Built with libopenmpt, `[--loads N] FILE...` prints the warm load of the
// files in ms: for each file the median of N loads (default 50) from
// memory after one load of it (the first load in a process builds the
// library's tables, about 20 ms, far more than most loads), summed over the
// files. `--cold FILE` loads the file once in a fresh process and prints
// nothing, for the figure of a process that loads one file.
//
// `--write DIR NAME SIZE FLUSH ...` writes each file into DIR the way the
// program saves its outputs: all written under a temporary name beside
// their own, those with FLUSH 1 flushed to disk, then each renamed into
// place in order. What the outputs cost alone. `--write-each` takes the
// same arguments and saves the files one after the other, as a run of many
// conversions does.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool ReadWhole(const char* file, std::vector<uint8_t>& data) {
  int fd = open(file, O_RDONLY);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return false;
  data.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t got = read(fd, data.data() + done, data.size() - done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  close(fd);
  return true;
}

int WriteFiles(const std::string& dir, int count, char** args) {
  struct TFile {
    std::string Name;
    int Fd;
    bool Flush;
  };
  std::vector<TFile> files;
  for (int i = 0; i + 2 < count; i += 3) {
    const std::string name = dir + "/" + args[i];
    const size_t size = std::strtoul(args[i + 1], nullptr, 10);
    const bool flush = std::strcmp(args[i + 2], "1") == 0;
    int fd = open((dir + "/." + args[i] + ".tmp-bench").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    std::vector<uint8_t> bytes(size, static_cast<uint8_t>(i));
    if (size > 0 && write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) return 1;
    files.push_back({name, fd, flush});
  }
  for (const TFile& file : files)
    if (file.Flush) sync_file_range(file.Fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (const TFile& file : files)
    if (file.Flush && fsync(file.Fd) != 0) return 1;
  for (size_t i = 0; i < files.size(); ++i) {
    close(files[i].Fd);
    const std::string temporary = dir + "/." + args[3 * i] + ".tmp-bench";
    if (rename(temporary.c_str(), files[i].Name.c_str()) != 0) return 1;
  }
  return 0;
}

int WriteEachFile(const std::string& dir, int count, char** args) {
  for (int i = 0; i + 2 < count; i += 3) {
    const std::string temporary = dir + "/." + args[i] + ".tmp-bench";
    const size_t size = std::strtoul(args[i + 1], nullptr, 10);
    int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    std::vector<uint8_t> bytes(size, static_cast<uint8_t>(i));
    if (size > 0 && write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) return 1;
    if (std::strcmp(args[i + 2], "1") == 0 && fsync(fd) != 0) return 1;
    close(fd);
    if (rename(temporary.c_str(), (dir + "/" + args[i]).c_str()) != 0) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--write") == 0) return WriteFiles(argv[2], argc - 3, argv + 3);
  if (argc > 2 && std::strcmp(argv[1], "--write-each") == 0)
    return WriteEachFile(argv[2], argc - 3, argv + 3);
  bool cold = argc > 1 && std::strcmp(argv[1], "--cold") == 0;
  int first = cold ? 2 : 1;
  int loads = 50;
  if (!cold && argc > 2 && std::strcmp(argv[1], "--loads") == 0) {
    loads = std::max(1, std::atoi(argv[2]));
    first = 3;
  }
  if (first >= argc) return 0;
  std::vector<uint8_t> data;
#ifdef BENCH_WITH_OPENMPT
  if (cold) {
    if (!ReadWhole(argv[first], data)) return 1;
    openmpt_module* module = Load(data.data(), data.size());
    openmpt_module_destroy(module);
    return module ? 0 : 1;
  }
  if (!LoadOneRowModule()) return 1;
  double sum = 0;
  for (int f = first; f < argc; ++f) {
    if (!ReadWhole(argv[f], data)) return 1;
    std::vector<double> times;
    for (int i = 0; i <= loads; ++i) {
      const double start = NowMs();
      openmpt_module* module = Load(data.data(), data.size());
      const double ms = NowMs() - start;
      if (!module) return 1;
      openmpt_module_destroy(module);
      if (i > 0) times.push_back(ms);  // the first load only warms up
    }
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    sum += n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
  }
  std::printf("%.4f\n", sum);
#else
  (void)loads;
  for (int f = first; f < argc; ++f)
    if (!ReadWhole(argv[f], data)) return 1;
  (void)NowMs;
#endif
  return 0;
}
