// Whole-process benchmark of the release build: time and peak memory of each
// conversion beside reference processes started in the same round, so that
// the start of a process and the reading of the input can be told apart
// from the conversion itself.
//   tuvero_bench [--runs N] [--corpus DIR]
// One line per case; the corpus cases skip, saying so, without the
// corpus. Exits 1 when an input cannot be made or a conversion fails;
// never on a time.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kSlowRunMs = 200;  // cases slower than this get fewer runs
constexpr int kSlowRuns = 3;
constexpr double kForwardGoalMs = 10;
constexpr double kForwardGoalMiB = 16;
constexpr double kLumpsGoalMs = 2000;
constexpr int kManyArguments = 64000;
constexpr double kArgumentsGoalMs = 2000;
constexpr double kBackwardGoal = 1.0;  // the conversion beside its writer, per libopenmpt load
constexpr double kBatchGoal = 1.5;     // a whole batch, per the sum of the loads

// Args[0] has to be a path, as execv does not search PATH. WorkDir also becomes the current folder
// of the process. Reports sends the output to a file that Measure reads back.
struct TCommand {
  std::vector<std::string> Args;
  std::string WorkDir;   // emptied before every run when set
  bool Reports = false;  // prints a time in ms measured inside the process
};

// Failing runs still count in the medians and the peak, so Ok has to be looked at before the
// figures are trusted.
struct TFigures {
  double Ms = 0;          // median whole-process time
  double MiB = 0;         // highest peak resident set
  double ReportedMs = 0;  // median of the times the process printed
  bool Ok = true;         // every run exited with 0
  int Status = 0;         // wait status of the first failing run
};

// Set by an interrupt or a closed standard output: the runs stop and the
// scratch folder is still removed.
volatile std::sig_atomic_t gStop = 0;

// Sets a flag and nothing more, since little else is allowed in a signal handler. The loops check
// it between rounds and between cases.
void Stop(int) {
  gStop = 1;
}

// The monotonic clock does not jump when the system time is set, so differences between two calls
// stay meaningful.
double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Removes what is in the folder but keeps the folder, which the next run needs as its current
// folder. Errors are dropped, and a folder that cannot be opened counts as empty.
void EmptyFolder(const std::string& dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) fs::remove_all(entry.path(), error);
}

// fork rather than vfork: the child's peak then starts from the little this
// process has of its own, not from all of its mapped pages.
bool RunOnce(const TCommand& command, const std::string& log, double& ms, long& peakKiB, int& status) {
  // Done before the clock starts, so removing the last run's outputs is not counted as conversion
  // time.
  if (!command.WorkDir.empty()) EmptyFolder(command.WorkDir);
  std::vector<char*> argv;
  // execv wants pointers to non-const characters but does not change them. They point into
  // command.Args, which outlives the call, and the list is built before fork so that the child has
  // nothing to allocate.
  for (const std::string& arg : command.Args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Brings the lines printed so far to the reader before a run that may be long. If standard
  // output has been closed, the write raises SIGPIPE here, which sets gStop.
  std::fflush(stdout);
  double start = NowMs();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The child leaves through _exit so that the parent's buffers and exit handlers do not run a
    // second time. Like a shell, it uses 126 when the setup fails and 127 when the program cannot
    // be started.
    if (!command.WorkDir.empty() && chdir(command.WorkDir.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.empty() ? "/dev/null" : log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  rusage usage{};
  // wait4 reports the usage of this one child; the total over all children would keep the highest
  // peak of earlier runs. On Linux ru_maxrss is in KiB.
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  ms = NowMs() - start;
  peakKiB = usage.ru_maxrss;
  // True means that the process ran and was waited for, not that it succeeded: the caller still
  // has to look at status.
  return true;
}

// Sorts its own copy and leaves the caller's order alone. An even count takes the mean of the
// middle two, so 1, 2, 3, 10 gives 2.5; no values give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One warm-up run of each command (the last one's output kept in the log),
// then the measured runs taken in turns, so that a drift of the machine
// touches every command alike.
std::vector<TFigures> Measure(const std::vector<TCommand>& commands, int runs, const std::string& log,
                              const std::string& report) {
  std::vector<TFigures> figures(commands.size());
  std::vector<std::vector<double>> times(commands.size());
  std::vector<std::vector<double>> reported(commands.size());
  std::vector<long> peaks(commands.size(), 0);
  double slowest = 0;
  // Runs command i once. A warm-up run counts for slowest and for Ok but adds nothing to times or
  // peaks.
  auto take = [&](size_t i, const std::string& logFile, bool measured) {
    double ms = 0;
    long peak = 0;
    int status = 0;
    const std::string& output = commands[i].Reports ? report : logFile;
    if (!RunOnce(commands[i], output, ms, peak, status) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      // Later failures do not overwrite the status of the first.
      if (figures[i].Ok) figures[i].Status = status;
      figures[i].Ok = false;
    }
    slowest = std::max(slowest, ms);
    if (!measured) return;
    times[i].push_back(ms);
    peaks[i] = std::max(peaks[i], peak);
    double inside = 0;
    // The report file is truncated by each run, so the number read belongs to the run just
    // finished. Output that does not start with a number adds nothing, and ReportedMs stays 0 if
    // that happens every time.
    if (commands[i].Reports && std::ifstream(report) >> inside) reported[i].push_back(inside);
  };
  // The log goes to the last command alone, so the caller has to put the conversion last. An empty
  // name sends the output to /dev/null.
  for (size_t i = 0; i < commands.size(); ++i) take(i, i + 1 == commands.size() ? log : "", false);
  // One slow command cuts the runs of the whole case, because all commands must have the same
  // number of rounds. After a warm-up of 250 ms, 7 runs become 3, while 2 stay 2.
  if (slowest > kSlowRunMs) runs = std::min(runs, kSlowRuns);
  // The flag is read between rounds, so a round that has begun is finished for all commands.
  for (int r = 0; r < runs && !gStop; ++r)
    for (size_t i = 0; i < commands.size(); ++i) take(i, "", true);
  for (size_t i = 0; i < commands.size(); ++i) {
    figures[i].Ms = Median(times[i]);
    figures[i].MiB = static_cast<double>(peaks[i]) / 1024;
    if (!reported[i].empty()) figures[i].ReportedMs = Median(reported[i]);
  }
  return figures;
}

// Picks the longest mount point that contains the path: for /home/a/build, a mount on /home wins
// over /. The path is resolved first, since a symbolic link may lead to another file system.
std::string FileSystemOf(const std::string& path) {
  std::error_code error;
  std::string real = fs::canonical(path, error).string();
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, rest, best = "unknown";
  size_t bestLength = 0;
  // getline takes the remaining fields of the line, so the next device is read from the start of a
  // new one.
  while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
    // The character after the prefix must be a slash, otherwise a mount on /home would also claim
    // /homework. The root is let through separately because its own slash is already the whole
    // prefix.
    bool under = real == point || (real.rfind(point, 0) == 0 && (point == "/" || real[point.size()] == '/'));
    // With equal lengths the later entry wins, as a later mount on the same point covers the
    // earlier one.
    if (under && point.size() >= bestLength) {
      bestLength = point.size();
      best = type + " (" + point + ")";
    }
  }
  return best;
}

std::string CpuModel() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line))
    if (line.rfind("model name", 0) == 0) {
      size_t colon = line.find(':');
      // Skips the colon and the space behind it. The first entry is enough; the file repeats it
      // for each processor.
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  return "unknown CPU";
}

std::string LoadAverage() {
  std::ifstream load("/proc/loadavg");
  std::string oneMinute;
  // The first of the figures in this file is the average over one minute. A high value warns the
  // reader that other work disturbed the times.
  load >> oneMinute;
  return oneMinute.empty() ? "unknown" : oneMinute;
}

// Sizes use decimal units, unlike the peaks in MiB: 1500000 bytes print as 1.50 MB.
std::string SizeText(uintmax_t bytes) {
  char text[32];
  if (bytes >= 1000 * 1000)
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / 1e6);
  else
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1e3);
  return text;
}

struct TCase {
  std::string Direction;  // "backward", "batch", "forward", "hostile", "lumps", "arguments"
  std::string Label;
  std::vector<std::string> Inputs;
  std::vector<std::string> Options;
  std::string Output;  // -o: a file, or a folder ending in '/'
};

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "no start";
}

std::vector<std::string> GoodModules(const std::string& corpus, const std::string& extension = "") {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(corpus) / "good", error))
    if (entry.is_regular_file(error) && (extension.empty() || entry.path().extension() == extension))
      files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// The three largest XMs of the corpus' good/ folder, read where they are.
std::vector<std::string> LargestCorpusXMs(const std::string& corpus) {
  std::vector<std::pair<uintmax_t, std::string>> files;
  std::error_code error;
  for (const std::string& file : GoodModules(corpus, ".xm"))
    files.emplace_back(fs::file_size(file, error), file);
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::string> largest;
  for (size_t i = 0; i < files.size() && i < 3; ++i) largest.push_back(files[i].second);
  return largest;
}

// The output files a run leaves in its folder: name and size.
std::vector<std::pair<std::string, uintmax_t>> OutputsIn(const std::string& dir) {
  std::vector<std::pair<std::string, uintmax_t>> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error))
    if (entry.is_regular_file(error))
      files.emplace_back(entry.path().filename().string(), entry.file_size(error));
  std::sort(files.begin(), files.end());
  return files;
}

// The three songs of the corpus' good/ folder whose conversion writes the
// most files (instruments), found by converting each once.
std::vector<std::string> MostInstruments(const std::string& corpus, const std::string& dir,
                                         const std::vector<std::string>& skip) {
  std::vector<std::pair<size_t, std::string>> counts;
  for (const std::string& file : GoodModules(corpus)) {
    if (std::find(skip.begin(), skip.end(), file) != skip.end()) continue;
    double ms = 0;
    long peak = 0;
    int status = 0;
    if (!RunOnce({{TUVERO_EXE, "-o", dir + "/song.dmm", file}, dir}, "", ms, peak, status)) continue;
    counts.emplace_back(OutputsIn(dir).size(), file);
  }
  std::sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::string> most;
  for (size_t i = 0; i < counts.size() && i < 3; ++i) most.push_back(counts[i].second);
  return most;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  // The corpus as the tests find it: the build's folder, or TUVERO_CORPUS.
  const char* corpusVariable = std::getenv("TUVERO_CORPUS");
  std::string corpus = corpusVariable ? corpusVariable : TUVERO_CORPUS_DIR;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--corpus" && i + 1 < argc) {
      corpus = argv[++i];
    } else {
      std::fprintf(stderr, "usage: tuvero_bench [--runs N] [--corpus DIR]\n");
      return 2;
    }
  }

  struct sigaction action {};
  action.sa_handler = Stop;
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);

  // Outputs go where users write: the build folder's file system.
  std::string pattern = std::string(BENCH_BUILD_DIR) + "/bench-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    std::fprintf(stderr, "bench: cannot make a scratch folder in %s\n", BENCH_BUILD_DIR);
    return 1;
  }
  const std::string scratch = name.data();
  const std::string out = scratch + "/out";
  const std::string outputsAlone = scratch + "/alone";
  fs::create_directory(out);
  fs::create_directory(outputsAlone);
  struct TCleanup {
    std::string Dir;
    ~TCleanup() {
      std::error_code error;
      fs::remove_all(Dir, error);
    }
  } cleanup{scratch};

  const std::string heavy = scratch + "/sample-heavy.xm";
  const std::string longSong = scratch + "/long.dmm";
  const std::string hostile = scratch + "/hostile.xm";
  const std::string dense = scratch + "/dense.xm";
  const std::string manyLumps = scratch + "/many.wad";
  for (const auto& [mode, file] :
       std::vector<std::pair<std::string, std::string>>{{"--sample-heavy", heavy},
                                                        {"--long", longSong},
                                                        {"--hostile", hostile},
                                                        {"--dense", dense},
                                                        {"--many-lumps", manyLumps}}) {
    double ms = 0;
    long peak = 0;
    int status = 0;
    if (!RunOnce({{MAKE_EXAMPLES_EXE, mode, file}, ""}, "", ms, peak, status) || status != 0) {
      std::fprintf(stderr, "bench: make_examples %s failed\n", mode.c_str());
      return 1;
    }
  }

  // The default is the as-played conversion, -s the pattern by pattern one.
  const std::vector<std::pair<std::string, std::vector<std::string>>> modes = {{"", {}}, {" -s", {"-s"}}};
  std::vector<std::string> songs = {heavy};
  std::vector<std::string> largest = LargestCorpusXMs(corpus);
  songs.insert(songs.end(), largest.begin(), largest.end());
  std::vector<std::string> most = largest.empty() ? largest : MostInstruments(corpus, out, largest);
  songs.insert(songs.end(), most.begin(), most.end());
  std::vector<TCase> cases;
  for (const std::string& song : songs)
    for (const auto& [suffix, options] : modes)
      cases.push_back(
          {"backward", fs::path(song).filename().string() + suffix, {song}, options, out + "/song.dmm"});
  std::vector<std::string> good = GoodModules(corpus);
  if (!good.empty())
    for (const auto& [suffix, options] : modes)
      cases.push_back(
          {"batch", std::to_string(good.size()) + " good modules" + suffix, good, options, out + "/"});
  cases.push_back(
      {"forward", "long.dmm -q 1 -r 1024", {longSong}, {"-q", "1", "-r", "1024"}, out + "/long.xm"});
  cases.push_back({"forward", "long.dmm", {longSong}, {}, out + "/long.xm"});
  cases.push_back({"hostile", "hostile.xm", {hostile}, {}, out + "/hostile.dmm"});
  cases.push_back({"hostile", "dense.xm", {dense}, {}, out + "/dense.dmm"});
  cases.push_back({"hostile", "dense.xm -s", {dense}, {"-s"}, out + "/dense.dmm"});
  // Every song of one archive: at most kLumpsGoalMs beyond the writer.
  cases.push_back({"lumps", "16000 songs of a WAD -f \"*\"", {manyLumps}, {"-f", "*"}, out + "/"});
  // Reading the arguments is linear: -y over and over, then -o, its value
  // and the song.
  cases.push_back({"arguments",
                   std::to_string(kManyArguments) + " arguments",
                   {longSong},
                   std::vector<std::string>(kManyArguments - 3, "-y"),
                   out + "/long.xm"});

  std::printf("tuvero benchmark: %s, %ld cores, load average %s; outputs on %s\n", CpuModel().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str(), FileSystemOf(out).c_str());
  std::printf(
      "medians of %d runs (at most %d for a case past %.0f ms) of the whole process minus an empty process "
      "started in the same round, every run into an emptied folder; peak = ru_maxrss\n",
      runs, kSlowRuns, kSlowRunMs);
  if (largest.empty()) std::printf("skipped: the corpus cases (no files in %s/good)\n", corpus.c_str());
#ifndef BENCH_OPENMPT_EXE
  std::printf("skipped: the libopenmpt references (libopenmpt not found when building)\n");
#endif
  std::printf("%-8s %-34s %9s %5s %10s %9s %10s %10s %10s %10s %6s  %s\n", "", "case", "input", "files",
              "tuvero", "peak", "writer", "rest", "libopenmpt", "(cold)", "ratio", "goal");

  bool failed = false;
  TFigures empty;
  const std::string log = scratch + "/tuvero.log";
  for (const TCase& c : cases) {
    const bool backward = c.Direction == "backward" || c.Direction == "batch";
    TCommand tuvero{{TUVERO_EXE}, out};
    tuvero.Args.insert(tuvero.Args.end(), c.Options.begin(), c.Options.end());
    tuvero.Args.insert(tuvero.Args.end(), {"-o", c.Output});
    tuvero.Args.insert(tuvero.Args.end(), c.Inputs.begin(), c.Inputs.end());
    std::vector<TCommand> commands = {{{BENCH_READ_EXE}, ""}};
    bool withOpenmpt = false;
#ifdef BENCH_OPENMPT_EXE
    withOpenmpt = c.Direction != "forward" && c.Direction != "lumps" && c.Direction != "arguments";
    if (withOpenmpt) {
      TCommand load{{BENCH_OPENMPT_EXE}, "", true};
      if (c.Direction == "batch") load.Args.insert(load.Args.end(), {"--loads", "11"});
      load.Args.insert(load.Args.end(), c.Inputs.begin(), c.Inputs.end());
      commands.push_back(load);
      if (c.Direction != "batch") commands.push_back({{BENCH_OPENMPT_EXE, "--cold", c.Inputs[0]}, ""});
    }
#endif
    // The same files written alone by a plain writer: the least the
    // outputs cost. Every run writes into an emptied folder, so every file
    // is new and none is flushed.
    size_t files = 0;
    const bool withWriter = backward || c.Direction == "lumps";
    if (withWriter) {
      double ms = 0;
      long peak = 0;
      int status = 0;
      RunOnce(tuvero, "", ms, peak, status);
      // A run of many conversions saves one output after the other.
      TCommand write{{BENCH_READ_EXE, c.Direction == "lumps" ? "--write-each" : "--write", outputsAlone},
                     outputsAlone};
      for (const auto& [file, size] : OutputsIn(out))
        write.Args.insert(write.Args.end(), {file, std::to_string(size), "0"});
      files = OutputsIn(out).size();
      commands.push_back(write);
    }
    commands.push_back(tuvero);
    std::vector<TFigures> f = Measure(commands, runs, log, scratch + "/report");
    if (gStop) return 1;
    empty = f[0];
    const TFigures& run = f.back();
    const double runMs = run.Ms - empty.Ms;
    uintmax_t bytes = 0;
    for (const std::string& input : c.Inputs) bytes += fs::file_size(input);
    const double ceilingMiB = 64 + 32.0 * static_cast<double>(bytes) / (1024 * 1024);

    std::printf("%-8s %-34s %9s", c.Direction.c_str(), c.Label.c_str(), SizeText(bytes).c_str());
    if (files > 0)
      std::printf(" %5zu", files);
    else
      std::printf(" %5s", "-");
    std::printf(" %7.2f ms %5.1f MiB", runMs, run.MiB);
    double writerMs = 0;
    if (withWriter) {
      const TFigures& write = f[f.size() - 2];
      if (!write.Ok) failed = true;
      writerMs = write.Ms - empty.Ms;
      std::printf(" %7.2f ms %7.2f ms", writerMs, runMs - writerMs);
    } else {
      std::printf(" %10s %10s", "-", "-");
    }
    // The backward goal: the conversion beside its writer at most the load;
    // the batch: the whole run at most 1.5 x the sum of the loads.
    double ratio = -1;
    const bool withLoad = withOpenmpt && f[1].Ok;
    if (withLoad) {
      const double loadMs = std::max(f[1].ReportedMs, 0.001);
      ratio = (c.Direction == "batch" ? runMs : runMs - writerMs) / loadMs;
      if (c.Direction == "batch")
        std::printf(" %7.2f ms %10s %6.2f", loadMs, "(sum)", ratio);
      else
        std::printf(" %7.2f ms %7.2f ms %6.2f", loadMs, f[2].Ms - empty.Ms, ratio);
    } else {
      std::printf(" %10s %10s %6s", withOpenmpt ? "refused" : "-", "", "-");
      if (withOpenmpt && c.Direction != "hostile") failed = true;
    }
    if (c.Direction == "forward") {
      const bool met = run.Ok && runMs <= kForwardGoalMs && run.MiB <= kForwardGoalMiB;
      std::printf("  <= %.0f ms, <= %.0f MiB: %s\n", kForwardGoalMs, kForwardGoalMiB,
                  met ? "met" : "not met");
    } else if (c.Direction == "lumps") {
      const bool met = run.Ok && runMs - writerMs <= kLumpsGoalMs;
      std::printf("  rest <= %.0f ms: %s\n", kLumpsGoalMs, met ? "met" : "not met");
    } else if (c.Direction == "arguments") {
      const bool met = run.Ok && runMs <= kArgumentsGoalMs;
      std::printf("  <= %.0f ms: %s\n", kArgumentsGoalMs, met ? "met" : "not met");
    } else if (c.Direction == "hostile") {
      const bool met = run.Ok && run.MiB <= ceilingMiB;
      std::printf("  peak <= %.1f MiB: %s\n", ceilingMiB, met ? "met" : "not met");
    } else {
      const double goal = c.Direction == "batch" ? kBatchGoal : kBackwardGoal;
      const bool met = run.Ok && (!withLoad || (ratio >= 0 && ratio <= goal)) &&
                       (c.Direction == "batch" || run.MiB <= ceilingMiB);
      std::printf("  ratio <= %.1f%s: %s\n", goal,
                  c.Direction == "batch"
                      ? ""
                      : (", peak <= " + std::to_string(static_cast<int>(ceilingMiB)) + " MiB").c_str(),
                  met ? "met" : "not met");
    }

    if (!run.Ok) {
      failed = true;
      std::printf("  conversion failed (%s); its output:\n", Describe(run.Status).c_str());
      std::ifstream text(log);
      std::string line;
      for (int lines = 0; std::getline(text, line) && lines < 40; ++lines)
        std::printf("    %s\n", line.c_str());
    }
    if (!empty.Ok) {
      failed = true;
      std::printf("  a reference process failed\n");
    }
  }
  std::printf(
      "empty process (a tiny C++ program): %.2f ms, %.1f MiB. writer: a plain program writing files of the "
      "names and sizes the conversion wrote, each through a temporary name and a rename (new files, so none "
      "flushed). rest: tuvero - writer. libopenmpt: openmpt_module_create_from_memory2 of the file in "
      "memory, "
      "the median of 50 loads after one load, in a process that has loaded a one-row module first (the "
      "library's one-time setup); for a batch the sum over its files (medians of 11). (cold): the process "
      "that loads only the file, less the empty process. ratio: rest / libopenmpt, for a batch tuvero / "
      "libopenmpt. Without an option: as played; -s: pattern by pattern.\n",
      empty.Ms, empty.MiB);
  return failed ? 1 : 0;
}
