// One program run as a child of the benchmark, measured from outside: its wall time and the
// peak resident set that wait4 reports for that child alone.
#pragma once

#include <string>
#include <vector>

namespace tolm::bench {

// One finished child process.
struct Measured {
  double seconds = 0;
  double peakMiB = 0;
  bool ok = false;  // it ended by itself
  int exitCode = -1;
};

// Starts argv in dir with stdout and stderr sent to the given files (one file when they are the
// same) and TOLM_LOCK_DIR set to lockDir, and waits for it.
Measured Spawn(const std::vector<std::string>& argv, const std::string& dir,
               const std::string& outPath, const std::string& errPath,
               const std::string& lockDir);

}  // namespace tolm::bench
