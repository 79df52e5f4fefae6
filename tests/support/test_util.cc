// Test helpers over POSIX: mkdtemp, fork/exec, whole-file I/O.
#include "support/test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tolm::test {

// mkdtemp replaces the XXXXXX in place, so the pattern is copied into a writable buffer with its
// own closing zero byte. An empty TMPDIR counts as unset, so the name is then built under /tmp.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tolm-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    path_ = "/tmp";
    return;
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // There is no current test when the object is destroyed outside a running one, hence the null
  // checks; the directory is then removed as after a pass.
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  bool failed = info != nullptr && info->result() != nullptr && info->result()->Failed();
  if (failed) {
    std::fprintf(stderr, "test files kept in %s\n", path_.c_str());
    return;
  }
  // The error_code overload reports a failed removal instead of throwing, which a destructor must
  // not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

// The working directory belongs to the whole process, so relative paths everywhere in the test
// change until the destructor restores it. Both calls here throw on failure, for instance when dir
// does not exist.
ScopedChdir::ScopedChdir(const std::string& dir) {
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

// A file that cannot be opened reads as an empty string; a test that must tell missing from empty
// asks FileExists as well.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat does not follow links, so a dangling symbolic link counts as existing, and so does a
// directory.
bool FileExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

// When the time runs out, SIGALRM ends the test process by its default action. A process has one
// alarm, so a second guard replaces the first, and the end of either cancels it. A forked child
// does not inherit the alarm.
HangGuard::HangGuard(unsigned seconds) { alarm(seconds); }
HangGuard::~HangGuard() { alarm(0); }

std::string TolmBinary() {
  // The environment wins, so that a check can run the tests against a copy of the binary that
  // lies elsewhere (in a folder private to its owner, say).
  const char* path = std::getenv("TOLM_BINARY");
  // An empty variable counts as unset and falls through to the path compiled in.
  if (path != nullptr && *path != '\0') return path;
#ifdef TOLM_BINARY
  return TOLM_BINARY;
#else
  return "tolm";
#endif
}

namespace {

// Copies binary to copy with mode 0755; false when that failed.
bool CopyExecutable(const std::string& binary, const std::string& copy) {
  std::error_code ec;
  std::filesystem::copy_file(binary, copy, std::filesystem::copy_options::overwrite_existing, ec);
  // copy_file carries over the mode of the source; with a 0700 binary the other user could not
  // execute the copy without this chmod.
  return !ec && chmod(copy.c_str(), 0755) == 0;
}

}  // namespace

// Returns an empty string when the user can read, write and enter dir, otherwise the reason. The
// check runs in a child because a process that has given up root cannot take it back.
std::string UserCannotWorkIn(const std::string& dir, int userId) {
  pid_t pid = fork();
  if (pid == 0) {
    const auto id = static_cast<uid_t>(userId);
    // Groups go first and the user last: after setuid the process no longer has the right to
    // change its groups. Status 2 keeps a failed switch apart from a refused access, which is 1.
    if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(2);
    _exit(access(dir.c_str(), R_OK | W_OK | X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return "cannot start a process as user " + std::to_string(userId);
  }
  switch (WEXITSTATUS(status)) {
    case 0:
      return std::string();
    case 2:
      return "cannot switch to user " + std::to_string(userId);
    default:
      return "user " + std::to_string(userId) + " cannot reach " + dir +
             " (a folder above it is closed to others; set TMPDIR to an open one)";
  }
}

RunningTolm StartTolm(const std::string& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv, const std::string& lockDir,
                      const RunLimits& limits) {
  return StartBinary(TolmBinary(), dir, args, extraEnv, lockDir, limits);
}

RunningTolm StartBinary(const std::string& binary, const std::string& dir,
                        const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnv, const std::string& lockDir,
                        const RunLimits& limits) {
  RunningTolm running;
  running.dir = dir;
  // Runs started at once in one directory each keep their own output.
  static int started = 0;
  // The base lies beside dir, not in it: /tmp/x gives /tmp/x.1.stdout for the first run, so
  // captured output never shows up among the files a test lists in dir.
  running.outputBase = dir + "." + std::to_string(++started);
  std::string outPath = running.outputBase + ".stdout";
  std::string errPath = running.outputBase + ".stderr";
  // Another user may not reach the build tree (a checkout in a folder private to its owner):
  // that user runs a copy that lies beside the test's own files, which it can reach.
  std::string program = binary;
  if (limits.userId >= 0) {
    running.binaryCopy = running.outputBase + ".bin";
    if (!CopyExecutable(binary, running.binaryCopy)) {
      ADD_FAILURE() << "cannot copy " << binary << " to " << running.binaryCopy;
    }
    program = running.binaryCopy;
  }
  pid_t pid = fork();
  // The child leaves only through execv or _exit, so it never returns into the test or flushes
  // stdio buffers copied from it. Status 127 stands for any failed step of the setup as well as a
  // failed execv.
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("TOLM_LOCK_DIR", (lockDir.empty() ? dir : lockDir).c_str(), 1);
    // These entries come after TOLM_LOCK_DIR and so can override it. putenv keeps the pointer
    // rather than a copy, which holds here because extraEnv outlives the execv.
    for (const std::string& entry : extraEnv) putenv(const_cast<char*>(entry.c_str()));
    // A negative limit means none, while 0 is a real limit. This one also applies to the captured
    // stdout and stderr, which are regular files.
    if (limits.fileSizeLimit >= 0) {
      // An ignored signal stays ignored across exec; the default kills the process unless the
      // program itself ignores the signal.
      std::signal(SIGXFSZ, limits.defaultFileSizeSignal ? SIG_DFL : SIG_IGN);
      rlimit rl{static_cast<rlim_t>(limits.fileSizeLimit),
                static_cast<rlim_t>(limits.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(127);
    }
    // Descriptors already open count: if the test holds only 0 to 2, the three opened above take 3
    // to 5, and a limit of 8 leaves the program 6 and 7.
    if (limits.openFileLimit >= 0) {
      rlimit rl{static_cast<rlim_t>(limits.openFileLimit),
                static_cast<rlim_t>(limits.openFileLimit)};
      if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(127);
    }
    if (limits.addressSpaceLimit >= 0) {
      rlimit rl{static_cast<rlim_t>(limits.addressSpaceLimit),
                static_cast<rlim_t>(limits.addressSpaceLimit)};
      if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(127);
    }
    // The switch comes last, so the output files are already open and the user needs no right to
    // create them beside dir.
    if (limits.userId >= 0) {
      const auto id = static_cast<uid_t>(limits.userId);
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(127);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // After a failed fork this is -1, which TolmEnded reports as ended and WaitTolm does not wait
  // for.
  running.pid = pid;
  return running;
}

namespace {

// The exit code of a reaped process, -1 when it did not end normally.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

bool TolmEnded(RunningTolm& running) {
  if (running.ended || running.pid <= 0) return true;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the process still runs. Once it returns the pid the
  // process is reaped and its status is gone, so the exit code is stored in running for WaitTolm.
  if (waitpid(running.pid, &status, WNOHANG) != running.pid) return false;
  running.ended = true;
  running.exitCode = ExitCodeOf(status);
  return true;
}

RunResult WaitTolm(RunningTolm& running) {
  RunResult result;
  int status = 0;
  // A process that TolmEnded has already reaped is not waited for again; its stored exit code is
  // used.
  if (!running.ended && running.pid > 0 && waitpid(running.pid, &status, 0) == running.pid) {
    running.ended = true;
    running.exitCode = ExitCodeOf(status);
  }
  result.exitCode = running.exitCode;
  std::string outPath = running.outputBase + ".stdout";
  std::string errPath = running.outputBase + ".stderr";
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  // The output files are removed once read, so the texts in the result are all that remains and a
  // run is to be collected only once.
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  if (!running.binaryCopy.empty()) unlink(running.binaryCopy.c_str());
  // UBSan beside ASan reports on standard error only; pass such a report on, so that the test
  // fails and the report reaches the test output, whatever the test checks.
  if (result.err.find("runtime error: ") != std::string::npos ||
      result.err.find("Sanitizer") != std::string::npos) {
    std::fputs(result.err.c_str(), stderr);
    ADD_FAILURE() << "sanitizer report from the binary";
  }
  return result;
}

RunResult RunTolm(const std::string& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv, const std::string& lockDir) {
  RunningTolm running = StartTolm(dir, args, extraEnv, lockDir);
  return WaitTolm(running);
}

RunResult RunBinary(const std::string& binary, const std::string& dir,
                    const std::vector<std::string>& args) {
  RunningTolm running = StartBinary(binary, dir, args);
  return WaitTolm(running);
}

RunResult RunTolmLimited(const std::string& dir, const std::vector<std::string>& args,
                         const RunLimits& limits) {
  RunningTolm running = StartTolm(dir, args, {}, std::string(), limits);
  return WaitTolm(running);
}

}  // namespace tolm::test
