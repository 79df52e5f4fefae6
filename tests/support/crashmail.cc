// The crashmail runner: a configuration in a temporary directory and a forked process.
#include "support/crashmail.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/test_util.h"

namespace tolm::test {

namespace fs = std::filesystem;

// Locates crashmail on PATH, writes it a configuration, runs it in a forked child and collects the
// packets and output it leaves. ExportAvailReport joins these steps: tolm writes its report as
// netmail, crashmail scans that directory, and the packets are looked up in outb. The steps share
// only the files under dir, so the configuration and directories must exist before a program runs.
std::string FindCrashmail() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The bound includes the size itself so that an empty last entry counts: for "/bin:" start
  // becomes 5, the length, and the entry is empty, which means the current directory.
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/crashmail";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

int RunIn(const std::string& dir, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves the child without running the test program's exit handlers or flushing its
    // copied buffers. The caller sees 127 for a failed set-up as well as for a failed execv.
    if (chdir(dir.c_str()) != 0) _exit(127);
    // Opened after chdir, so the relative name lands in dir; appending keeps the output of earlier
    // runs.
    int out = open("crashmail.out", O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so args must begin with a path to the program. It returns only
    // on failure.
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // A child ended by a signal has no exit status and gives -1, like a failed fork or wait.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> FilesEndingIn(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> found;
  // The directory iterator would throw on a missing directory; here that counts as no files.
  if (!fs::exists(dir)) return found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    // The size test must come first, because the unsigned subtraction would wrap for a name
    // shorter than the suffix.
    if (e.is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(e.path().string());
    }
  }
  // Directory order is unspecified, so sorting makes results comparable.
  std::sort(found.begin(), found.end());
  return found;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string CrashmailBasePrefs(const std::string& d, const std::string& sysop,
                               const std::string& aka) {
  for (const char* sub : {"inbound", "outb", "tmp", "areas/bad"}) {
    fs::create_directories(d + "/" + sub);
  }
  // The paths are built from d, while RunIn changes into dir before the program starts, so d
  // should be absolute to name the same place for both.
  return "SYSOP \"" + sysop + "\"\n"
         "LOGFILE \"" + d + "/crashmail.log\"\n"
         "LOGLEVEL 6\n"
         "DUPEFILE \"" + d + "/crashmail.dupes\" 200\n"
         "DUPEMODE BAD\n"
         "DEFAULTZONE 2\n"
         "INBOUND \"" + d + "/inbound\"\n"
         "OUTBOUND \"" + d + "/outb\"\n"
         "TEMPDIR \"" + d + "/tmp\"\n"
         "CREATEPKTDIR \"" + d + "/tmp\"\n"
         "PACKETDIR \"" + d + "/outb\"\n"
         "STATSFILE \"" + d + "/crashmail.stats\"\n"
         "AKA " + aka + "\n"
         "ROUTE \"*:*/*.*\" \"*:*/*.*\" " + aka + "\n";
}

void WriteCrashmailConfig(const std::string& d, const std::string& aka) {
  fs::create_directories(d + "/areas/test");
  WriteFile(d + "/crashmail.prefs",
            CrashmailBasePrefs(d, "Test Sysop", aka) +
            "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + d + "/netmail\"\n"
            "AREA \"BAD\" " + aka + " MSG \"" + d + "/areas/bad\"\n"
            "AREA \"TEST.AREA\" " + aka + " MSG \"" + d + "/areas/test\"\n");
}

std::vector<std::string> ExportAvailReport(const std::string& crashmail, const std::string& dir) {
  // Flag H gives the 0x0100 bit, by which the tosser knows the message as written here.
  WriteFile(dir + "/tolm.cfg",
            "Address 2:50/1\n"
            "NetMail netmail\n"
            "SquishCfg Squish.cfg\n"
            "Node 2:50/10 secret A +H \"John Sysop\"\n"
            "EchoArea COMP.OS A \"Operating systems\"\n");
  WriteFile(dir + "/Squish.cfg", "EchoArea COMP.OS msg/compos -$ 10\n");
  // Must exist before the run below: tolm writes its report here, and the NETMAIL line of
  // crashmail's configuration names the same directory.
  fs::create_directory(dir + "/netmail");
  // Exit code 1 is the expected result of this AVAIL run, not a failure.
  EXPECT_EQ(RunTolm(dir, {"AVAIL", "2:50/10"}).exitCode, 1);
  WriteCrashmailConfig(dir, "2:50/1.0");
  // A failed expectation does not end the function, so the caller still gets a list, possibly
  // empty, and must check its size before using a packet.
  EXPECT_EQ(RunIn(dir, {crashmail, "SETTINGS", dir + "/crashmail.prefs", "SCAN"}), 0)
      << CrashmailOutput(dir);
  return FilesEndingIn(dir + "/outb", ".out");
}

std::string CrashmailOutput(const std::string& dir) {
  return ReadFile(dir + "/crashmail.out") + ReadFile(dir + "/crashmail.log");
}

}  // namespace tolm::test
