// The whole nightly run at hub scale: "tolm SCAN" on a fresh copy of a synthetic hub, timed
// and measured against the floor, the least any program must do for the same work (read every
// input once, write both configuration files once, write as many bytes as tolm wrote into the
// netmail directory).
//
//   scan_bench --tolm PATH [--runs N] [--scale] [--work DIR] [--keep] [shape options]
//
// Every process is started with fork and exec and reaped with wait4, whose resource usage
// belongs to that one child: its wall time and peak resident set are exact per run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hub/child_run.h"
#include "hub/hub_generator.h"

namespace tolm::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

struct Options {
  std::string tolm;
  std::string work;
  int nextRun = 0;  // numbers the run directories
  int runs = 5;
  bool scale = false;
  bool keep = false;
  HubShape shape;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Size and modification time of each file in a directory.
struct FileMark {
  std::uintmax_t size = 0;
  fs::file_time_type time;
};

std::map<std::string, FileMark> MarkFiles(const std::string& dir) {
  std::map<std::string, FileMark> marks;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      marks[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
    }
  }
  return marks;
}

// What a run wrote into the netmail directory: new files whole, and the 190-byte header of
// every request it marked.
struct NetmailWrites {
  std::uintmax_t bytes = 0;
  int newFiles = 0;
  int changedFiles = 0;
};

NetmailWrites CompareNetmail(const std::map<std::string, FileMark>& before,
                             const std::map<std::string, FileMark>& after) {
  NetmailWrites w;
  for (const auto& [name, mark] : after) {
    auto old = before.find(name);
    if (old == before.end()) {
      w.bytes += mark.size;
      ++w.newFiles;
    } else if (old->second.time != mark.time || old->second.size != mark.size) {
      w.bytes += 190;
      ++w.changedFiles;
    }
  }
  return w;
}

// The hub once generated, and the inputs that the floor reads.
struct Hub {
  std::string templateDir;
  HubFiles files;
  std::vector<std::string> inputs;  // paths relative to the hub directory
};

// The hub is generated in a child process. A child started later with fork counts the
// runner's resident pages in its peak until it execs, so the runner itself must stay small.
bool GenerateInChild(const HubShape& shape, const std::string& dir, HubFiles& files) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(channel[0]);
    std::string error;
    HubFiles made;
    if (!WriteHub(shape, dir, made, error)) {
      std::fprintf(stderr, "scan_bench: %s\n", error.c_str());
      _exit(1);
    }
    bool sent = write(channel[1], &made, sizeof made) == static_cast<ssize_t>(sizeof made);
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  bool received = read(channel[0], &files, sizeof files) == static_cast<ssize_t>(sizeof files);
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeHub(const HubShape& shape, const std::string& dir, Hub& hub) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (!GenerateInChild(shape, dir, hub.files)) return false;
  hub.templateDir = dir;
  hub.inputs = {"tolm.cfg", "Squish.cfg", "tolm.que"};
  for (int u = 0; u < shape.uplinks; ++u) hub.inputs.push_back("uplink" + std::to_string(u + 1) + ".lst");
  std::vector<std::string> messages;
  for (const auto& entry : fs::directory_iterator(dir + "/netmail")) {
    messages.push_back("netmail/" + entry.path().filename().string());
  }
  std::sort(messages.begin(), messages.end());
  hub.inputs.insert(hub.inputs.end(), messages.begin(), messages.end());
  return true;
}

// A new directory for every run, all removed only at the end: files deleted just before a run
// make the file system slower at creating the run's own (a file system without a journal
// skips recently freed inodes one by one), which would be charged to tolm.
std::string RunDirectory(Options& options, const char* kind) {
  return options.work + "/" + kind + std::to_string(++options.nextRun);
}

void FreshCopy(const Hub& hub, const std::string& runDir) {
  fs::copy(hub.templateDir, runDir, fs::copy_options::recursive);
}

struct RunFigures {
  Measured tolm;
  NetmailWrites writes;
};

RunFigures RunTolm(Options& options, const Hub& hub, bool checkLinks) {
  const std::string runDir = RunDirectory(options, "run");
  FreshCopy(hub, runDir);
  auto before = MarkFiles(runDir + "/netmail");
  std::vector<std::string> argv = {options.tolm, "SCAN"};
  if (checkLinks) argv.push_back("-c");
  RunFigures f;
  f.tolm = Spawn(argv, runDir, runDir + "/stdout.txt", runDir + "/stderr.txt",
                 options.work + "/lock");
  f.writes = CompareNetmail(before, MarkFiles(runDir + "/netmail"));
  if (!f.tolm.ok || f.tolm.exitCode > 3) {
    std::fprintf(stderr, "scan_bench: tolm SCAN%s failed (exit %d), see %s/stderr.txt\n",
                 checkLinks ? " -c" : "", f.tolm.exitCode, runDir.c_str());
    f.tolm.ok = false;
  }
  return f;
}

// cat of every input to /dev/null, cp of both configurations, one file of netmailBytes.
Measured RunFloor(Options& options, const Hub& hub, std::uintmax_t netmailBytes) {
  const std::string floorDir = RunDirectory(options, "floor");
  fs::create_directories(floorDir);
  const std::string lock = options.work + "/lock";
  const std::string sink = floorDir + "/sink.txt";
  std::vector<std::string> cat = {"/bin/cat"};
  cat.insert(cat.end(), hub.inputs.begin(), hub.inputs.end());
  std::vector<Measured> steps;
  steps.push_back(Spawn(cat, hub.templateDir, "/dev/null", sink, lock));
  steps.push_back(Spawn({"/bin/cp", "tolm.cfg", "Squish.cfg", floorDir}, hub.templateDir, sink,
                        sink, lock));
  if (netmailBytes > 0) {
    steps.push_back(Spawn({"/usr/bin/head", "-c", std::to_string(netmailBytes), "/dev/zero"},
                          floorDir, floorDir + "/netmail.out", sink, lock));
  }
  Measured total;
  total.ok = true;
  for (const Measured& m : steps) {
    total.seconds += m.seconds;
    total.peakMiB = std::max(total.peakMiB, m.peakMiB);
    total.ok = total.ok && m.ok && m.exitCode == 0;
  }
  if (!total.ok) std::fprintf(stderr, "scan_bench: a floor step failed, see %s\n", sink.c_str());
  return total;
}

// The medians of one hub's runs.
struct Summary {
  double tolmSeconds = 0, tolmMiB = 0;
  double checkedSeconds = 0, checkedMiB = 0;
  double floorSeconds = 0, floorMiB = 0;
  NetmailWrites writes;
  bool ok = true;
};

// The figures of every run of one hub, until they are summarised.
struct Samples {
  std::vector<double> tolmT, tolmM, checkT, checkM, floorT, floorM;
  NetmailWrites writes;
  bool ok = true;
};

// One run of tolm (and of tolm -c when asked) on a fresh copy, and the floor of that run.
void MeasureOnce(Options& options, const Hub& hub, bool withCheckLinks, Samples& s) {
  RunFigures plain = RunTolm(options, hub, false);
  s.ok = s.ok && plain.tolm.ok;
  s.tolmT.push_back(plain.tolm.seconds);
  s.tolmM.push_back(plain.tolm.peakMiB);
  s.writes = plain.writes;
  Measured floor = RunFloor(options, hub, plain.writes.bytes);
  s.ok = s.ok && floor.ok;
  s.floorT.push_back(floor.seconds);
  s.floorM.push_back(floor.peakMiB);
  if (withCheckLinks && s.ok) {
    RunFigures checked = RunTolm(options, hub, true);
    s.ok = checked.tolm.ok;
    s.checkT.push_back(checked.tolm.seconds);
    s.checkM.push_back(checked.tolm.peakMiB);
  }
}

Summary Summarize(const Samples& samples) {
  Summary s;
  s.ok = samples.ok;
  s.writes = samples.writes;
  s.tolmSeconds = Median(samples.tolmT);
  s.tolmMiB = Median(samples.tolmM);
  s.checkedSeconds = Median(samples.checkT);
  s.checkedMiB = Median(samples.checkM);
  s.floorSeconds = Median(samples.floorT);
  s.floorMiB = Median(samples.floorM);
  return s;
}

Summary MeasureHub(Options& options, const Hub& hub, bool withCheckLinks) {
  Samples samples;
  for (int r = 0; r < options.runs && samples.ok; ++r) {
    MeasureOnce(options, hub, withCheckLinks, samples);
  }
  return Summarize(samples);
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

int Default(Options& options) {
  Hub hub;
  if (!MakeHub(options.shape, options.work + "/hub", hub)) return 1;
  const HubFiles& f = hub.files;
  const double configMiB =
      static_cast<double>(f.mainConfigBytes + f.squishConfigBytes) / kMiB;
  std::printf("hub: %s\n", ShapeText(options.shape).c_str());
  std::printf("files: tolm.cfg %.2f MiB, Squish.cfg %.2f MiB (%lld active links), area lists "
              "%.2f MiB, tolm.que %.2f MiB, %d requests with %d command lines\n",
              static_cast<double>(f.mainConfigBytes) / kMiB,
              static_cast<double>(f.squishConfigBytes) / kMiB,
              static_cast<long long>(f.activeLinks), static_cast<double>(f.listBytes) / kMiB,
              static_cast<double>(f.queueBytes) / kMiB, f.messages, f.commandLines);
  Summary s = MeasureHub(options, hub, true);
  if (!s.ok) return 1;
  std::printf("runs: %d, each on a fresh copy; medians\n", options.runs);
  std::printf("  %-14s %10s %12s\n", "", "wall", "peak RSS");
  std::printf("  %-14s %7.1f ms %8.1f MiB\n", "tolm SCAN", s.tolmSeconds * 1e3, s.tolmMiB);
  std::printf("  %-14s %7.1f ms %8.1f MiB\n", "tolm SCAN -c", s.checkedSeconds * 1e3,
              s.checkedMiB);
  std::printf("  %-14s %7.1f ms %8.1f MiB\n", "floor", s.floorSeconds * 1e3, s.floorMiB);
  std::printf("netmail written by tolm: %llu bytes (%d new files, %d requests marked)\n",
              static_cast<unsigned long long>(s.writes.bytes), s.writes.newFiles,
              s.writes.changedFiles);
  const double ratio = s.tolmSeconds / s.floorSeconds;
  const double checkRatio = s.checkedSeconds / s.tolmSeconds;
  const double memoryLimit = 3 * configMiB + 16;
  std::printf("targets:\n");
  std::printf("  time    tolm / floor      %6.2fx  (at most 10x, aim 5x)     %s\n", ratio,
              Verdict(ratio <= 10));
  std::printf("  -c      with / without    %6.2fx  (at most 1.5x)            %s\n", checkRatio,
              Verdict(checkRatio <= 1.5));
  std::printf("  memory  peak %.1f MiB, limit 3 x %.2f MiB + 16 MiB = %.1f MiB (%.2fx of it)  %s\n",
              s.tolmMiB, configMiB, memoryLimit, s.tolmMiB / memoryLimit,
              Verdict(s.tolmMiB <= memoryLimit));
  return 0;
}

int Scale(Options& options) {
  const int sizes[] = {5000, 10000, 20000, 40000};
  constexpr size_t kSizes = std::size(sizes);
  std::printf("scaling: %s, areas varied\n", ShapeText(options.shape).c_str());
  std::vector<Hub> hubs(kSizes);
  for (size_t i = 0; i < kSizes; ++i) {
    HubShape shape = options.shape;
    shape.areas = sizes[i];
    if (!MakeHub(shape, options.work + "/hub" + std::to_string(sizes[i]), hubs[i])) return 1;
  }
  // The sizes take turns within each round, so that a change in the machine's load falls on
  // all of them alike instead of on one size's runs.
  std::vector<Samples> samples(kSizes);
  for (int r = 0; r < options.runs; ++r) {
    for (size_t i = 0; i < kSizes; ++i) {
      MeasureOnce(options, hubs[i], false, samples[i]);
      if (!samples[i].ok) return 1;
    }
  }
  std::printf("  %8s %10s %10s %8s %10s %10s %8s\n", "areas", "tolm", "floor", "ratio",
              "peak RSS", "mem limit", "growth");
  double previous = 0;
  bool allMet = true;
  for (size_t i = 0; i < kSizes; ++i) {
    Summary s = Summarize(samples[i]);
    const HubFiles& f = hubs[i].files;
    const double configMiB = static_cast<double>(f.mainConfigBytes + f.squishConfigBytes) / kMiB;
    std::printf("  %8d %7.1f ms %7.1f ms %7.2fx %6.1f MiB %6.1f MiB", sizes[i],
                s.tolmSeconds * 1e3, s.floorSeconds * 1e3, s.tolmSeconds / s.floorSeconds,
                s.tolmMiB, 3 * configMiB + 16);
    if (previous > 0) {
      const double growth = s.tolmSeconds / previous;
      allMet = allMet && growth <= 2.2;
      std::printf(" %7.2fx  %s", growth, Verdict(growth <= 2.2));
    }
    std::printf("\n");
    previous = s.tolmSeconds;
  }
  std::printf("runs: %d per size, each on a fresh copy; medians\n", options.runs);
  std::printf("doubling the areas costs at most 2.2x the time at every step: %s\n",
              Verdict(allMet));
  return 0;
}

void Usage() {
  std::fprintf(stderr,
               "usage: scan_bench --tolm PATH [--runs N] [--scale] [--work DIR] [--keep] "
               "[shape options]\n"
               "  --runs N           runs per measurement, median taken (5)\n"
               "  --scale            5,000 to 40,000 areas, growth from each size to the next\n"
               "  --work DIR         scratch directory (a new one under /tmp)\n"
               "  --keep             keep the scratch directory\n%s",
               kShapeOptionsHelp);
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--scale") {
      o.scale = true;
    } else if (arg == "--keep") {
      o.keep = true;
    } else if (arg == "--tolm" && hasValue) {
      o.tolm = argv[++i];
    } else if (arg == "--work" && hasValue) {
      o.work = argv[++i];
    } else if (arg == "--runs" && hasValue) {
      o.runs = std::atoi(argv[++i]);
      if (o.runs < 1) return false;
    } else if (hasValue && SetShapeOption(arg, argv[i + 1], o.shape)) {
      ++i;
    } else {
      return false;
    }
  }
  return !o.tolm.empty();
}

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  options.tolm = fs::absolute(options.tolm).string();
  const bool madeWork = options.work.empty();
  if (madeWork) {
    char pattern[] = "/tmp/tolm-scan-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    options.work = pattern;
  }
  options.work = fs::absolute(options.work).string();
  fs::create_directories(options.work + "/lock");
  std::printf("scratch: %s\n", options.work.c_str());
  int status = options.scale ? Scale(options) : Default(options);
  if (!options.keep && madeWork && status == 0) fs::remove_all(options.work);
  return status;
}

}  // namespace
}  // namespace tolm::bench

int main(int argc, char** argv) { return tolm::bench::Main(argc, argv); }
