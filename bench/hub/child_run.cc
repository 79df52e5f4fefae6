// Children of the benchmarks, started with fork and exec and reaped with wait4.
#include "hub/child_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace tolm::bench {

Measured Spawn(const std::vector<std::string>& argv, const std::string& dir,
               const std::string& outPath, const std::string& errPath, const std::string& lockDir) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Measured m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return m;
  if (pid == 0) {
    // A private lock directory: a tolm run elsewhere on the machine must not make this one
    // wait, nor the other way round.
    setenv("TOLM_LOCK_DIR", lockDir.c_str(), 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err =
        errPath == outPath ? dup(out) : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  m.ok = WIFEXITED(status);
  m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

}  // namespace tolm::bench
