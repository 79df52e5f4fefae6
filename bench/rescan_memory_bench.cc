// Peak memory of a run with hostile rescan requests against the same run without them: a node
// with flag R sends 20 requests of 1,000 "#BIG.AREA R=1000" lines (each area is rescanned once
// per node and run, within the run's RescanBudget), the other run gets the same requests with
// "-BIG.AREA" lines instead. The base holds 2,000 messages of 16 KB (32 MB), so the packet is
// as large as the budget lets it be; a run that held the packet or the messages in memory
// would show it in its peak.
//
//   rescan_memory_bench PATH-OF-TOLM [--requests N] [--lines N] [--messages N] [--kb N]
//
// Each run is a child started with fork and exec and reaped with wait4, whose peak resident
// set belongs to that one child; the hub is written by a child of its own, so that the runner
// stays small.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hub/child_run.h"
#include "support/fido_codec.h"
#include "support/squish_writer.h"

namespace tolm::bench {
namespace {

namespace fs = std::filesystem;

struct Shape {
  int requests = 20;
  int lines = 1000;
  int messages = 2000;
  int kilobytes = 16;  // of each message's text
};

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

// The hub: configurations, the base and the requests, whose lines are line each.
bool WriteHub(const Shape& shape, const std::string& dir, const std::string& line) {
  fs::create_directories(dir + "/netmail");
  fs::create_directories(dir + "/outbound");
  fs::create_directories(dir + "/msg");
  bool ok =
      WriteText(dir + "/tolm.cfg",
                "Address 2:50/1\nAlias Tolm\nNetMail netmail\nSquishCfg Squish.cfg\n"
                "RescanByRobot Yes\nRescanCap 1000\n"
                "Node 2:50/10 secret A +R \"Joe Sysop\"\n"
                "EchoArea BIG.AREA A \"Big\"\n") &&
      WriteText(dir + "/Squish.cfg", "Outbound outbound\nEchoArea BIG.AREA msg/big -$ 2:50/20\n");
  test::SquishWriter writer;
  for (int n = 0; n < shape.messages; ++n) {
    test::SquishMessage m;
    m.subject = "Message " + std::to_string(n);
    m.control = "\x01MSGID: 2:50/20 " + std::to_string(n);
    m.text = std::string(static_cast<size_t>(shape.kilobytes) * 1024, 'x') +
             "\rSEEN-BY: 50/20\r\x01PATH: 50/20\r";
    writer.Add(m);
  }
  writer.WriteFiles(dir + "/msg/big");
  std::string text;
  for (int i = 0; i < shape.lines; ++i) text += line + "\r";
  for (int r = 0; r < shape.requests && ok; ++r) {
    test::TestMsg m;
    m.fromName = "Joe Sysop";
    m.toName = "Tolm";
    m.subject = "secret";
    m.dateTime = "24 Dec 26  10:00:00";
    m.origNet = 50;
    m.origNode = 10;
    m.destNet = 50;
    m.destNode = 1;
    m.attribute = 0x0001;
    m.text = text;
    ok = WriteText(dir + "/netmail/" + std::to_string(r + 1) + ".msg", test::EncodeMsg(m));
  }
  return ok;
}

bool WriteHubInChild(const Shape& shape, const std::string& dir, const std::string& line) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(WriteHub(shape, dir, line) ? 0 : 1);
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Measured RunTolm(const std::string& tolm, const std::string& dir) {
  return Spawn({tolm, "SCAN"}, dir, "bench.out", "bench.out", dir);
}

// The bytes of the files in a folder of the hub with the extension.
std::uintmax_t BytesOf(const std::string& dir, const char* extension) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.path().extension() == extension) bytes += entry.file_size();
  return bytes;
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s PATH-OF-TOLM [--requests N] [--lines N] [--messages N]"
                 " [--kb N]\n",
                 argv[0]);
    return 2;
  }
  const std::string tolm = fs::absolute(argv[1]).string();
  Shape shape;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (option == "--requests") shape.requests = value;
    if (option == "--lines") shape.lines = value;
    if (option == "--messages") shape.messages = value;
    if (option == "--kb") shape.kilobytes = value;
  }
  char pattern[] = "/tmp/tolm-rescan-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  std::printf("%d requests of %d lines, a base of %d messages of %d KB\n", shape.requests,
              shape.lines, shape.messages, shape.kilobytes);
  std::printf("%-22s %10s %10s %14s %14s %5s\n", "run", "peak MiB", "seconds", "packet bytes",
              "netmail bytes", "exit");
  double peaks[2] = {0, 0};
  const char* lines[2] = {"-BIG.AREA", "#BIG.AREA R=1000"};
  const char* names[2] = {"without rescans", "with rescans"};
  for (int with = 0; with < 2; ++with) {
    const std::string dir = root + (with ? "/with" : "/without");
    if (!WriteHubInChild(shape, dir, lines[with])) return 1;
    Measured m = RunTolm(tolm, dir);
    peaks[with] = m.peakMiB;
    std::printf("%-22s %10.1f %10.2f %14ju %14ju %5d\n", names[with], m.peakMiB, m.seconds,
                BytesOf(dir + "/outbound", ".pkt"), BytesOf(dir + "/netmail", ".msg"),
                m.exitCode);
  }
  std::printf("difference: %.1f MiB\n", peaks[1] - peaks[0]);
  fs::remove_all(root);
  return 0;
}

}  // namespace
}  // namespace tolm::bench

int main(int argc, char** argv) { return tolm::bench::Main(argc, argv); }
