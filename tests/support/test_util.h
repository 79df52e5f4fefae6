// Test-side helpers: temporary directories, whole-file reads and writes, running the binary.
#pragma once

#include <string>
#include <vector>

namespace tolm::test {

// A fresh directory under $TMPDIR (or /tmp), removed at the end of a passing test and kept,
// with its path printed, when the test failed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

// Makes the current directory a TempDir for the scope and restores the old one after.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string previous_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes bytes to a file, replacing it; creates missing parent directories.
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Makes a FIFO at path; false when that failed. Opening it for reading blocks until a writer
// comes, so it stands for any file whose read could hang a run.
bool MakeFifo(const std::string& path);

// Ends the test binary with SIGALRM when the scope lasts longer than seconds: a read that
// blocks for ever then fails the test instead of hanging it.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds);
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};

// How a started binary runs besides its arguments.
struct RunLimits {
  long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, SIGXFSZ ignored (writes fail with EFBIG)
  bool defaultFileSizeSignal = false;  // with fileSizeLimit: SIGXFSZ left at its default instead
  int userId = -1;  // run under this user and group id, so that a root test meets permission bits
  long openFileLimit = -1;  // RLIMIT_NOFILE, soft and hard
  long addressSpaceLimit = -1;  // RLIMIT_AS in bytes: allocations beyond it fail
};

// The user id a test started as root runs the binary under to meet permission bits (nobody's).
constexpr int kUnprivilegedUser = 65534;

// Why userId cannot work in dir (enter, list, create), empty when it can. A test that runs the
// binary as another user skips with this reason instead of failing for where the files lie.
std::string UserCannotWorkIn(const std::string& dir, int userId);

struct RunResult {
  int exitCode = -1;  // -1 when the process did not end normally
  std::string out;
  std::string err;
};

// Runs the built binary in dir with args; TOLM_LOCK_DIR is set to dir unless lockDir is given.
// extraEnv holds "NAME=value" entries added to the environment.
RunResult RunTolm(const std::string& dir, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv = {},
                  const std::string& lockDir = std::string());

// A binary started by StartTolm and not yet waited for.
struct RunningTolm {
  int pid = -1;  // -1 when the start failed
  std::string dir;
  std::string outputBase;  // its standard output and error go to outputBase + ".stdout"/".stderr"
  bool ended = false;  // reaped by TolmEnded
  int exitCode = -1;   // set once ended
  std::string binaryCopy;  // a copy made for another user, removed when waited for
};

// Starts the built binary as RunTolm does, without waiting for it.
RunningTolm StartTolm(const std::string& dir, const std::vector<std::string>& args,
                      const std::vector<std::string>& extraEnv = {},
                      const std::string& lockDir = std::string(), const RunLimits& limits = {});

// RunTolm with the given limits, as on a full disk.
RunResult RunTolmLimited(const std::string& dir, const std::vector<std::string>& args,
                         const RunLimits& limits);

// True once the started binary has ended (it is then reaped; WaitTolm collects the result).
bool TolmEnded(RunningTolm& running);

// Waits for the started binary to end and collects its exit code and output.
RunResult WaitTolm(RunningTolm& running);

// The path of the built binary.
std::string TolmBinary();

// Starts another binary as StartTolm starts ours.
RunningTolm StartBinary(const std::string& binary, const std::string& dir,
                        const std::vector<std::string>& args,
                        const std::vector<std::string>& extraEnv = {},
                        const std::string& lockDir = std::string(),
                        const RunLimits& limits = {});

// Runs another binary in dir with args, as RunTolm runs ours.
RunResult RunBinary(const std::string& binary, const std::string& dir,
                    const std::vector<std::string>& args);

}  // namespace tolm::test
