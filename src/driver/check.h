// CHECK: what is wrong or doubtful in both configuration files and the queue, one finding a
// line, and the exit code that tells a batch file whether any finding was an error.
#pragma once

#include <string>
#include <vector>

#include "config/area_database.h"
#include "config/run_context.h"
#include "driver/check_index.h"
#include "platform/clock.h"
#include "queue/uplink_queue.h"

namespace tolm {

// Exit codes of CHECK, apart from those of every run (1, 2, 3 and 9 never come from it).
constexpr int kCheckClean = 0;
constexpr int kCheckWarnings = 4;  // warnings, no error
constexpr int kCheckErrors = 8;    // at least one error

// The files in the order their findings are printed.
enum class CheckFile { Main, Squish, Queue };

struct CheckFinding {
  CheckFile file = CheckFile::Main;
  int line = 0;  // 0: the file as a whole
  bool error = false;
  std::string text;
  std::string path;  // an included file of the tosser configuration; empty: file's own path
};

// The paths under which the findings name the files, as the run was given them.
struct CheckPaths {
  std::string main;
  std::string squish;  // empty when no SquishCfg line names one
  std::string queue;
  std::string help = std::string();  // the help text HELP sends; empty: not looked at
};

// What the checks look at: the database and the queue as the run's readers left them, and the
// second readings that give their line numbers.
struct CheckInput {
  const AreaDatabase& db;
  const UplinkQueue& queue;
  const MainConfigIndex& main;
  const SquishConfigIndex* squish;  // nullptr when the tosser configuration was not read
  const QueueIndex& queueLines;
  LocalTime now;
  CheckPaths paths;
  std::string squishFailure = std::string();  // why the tosser configuration was not read
};

// Every finding, in file order and within a file by line number. Base paths and list files
// are looked at on the file system.
std::vector<CheckFinding> CheckSystem(const CheckInput& input);

// "path:line: error: text\n", or "path: warning: text\n" for a finding about a whole file.
std::string FindingLine(const CheckFinding& finding, const CheckPaths& paths);

// kCheckErrors when a finding is an error, else kCheckWarnings when there is one, else
// kCheckClean.
int CheckExitCode(const std::vector<CheckFinding>& findings);

// After the run's readers: reads the three files again for their line numbers, prints every
// finding and then "%d error(s), %d warning(s)\n" on standard output, and returns the exit code.
// Writes no file. squishFailure says why the tosser configuration could not be read, if known.
int RunCheck(RunContext& ctx, const UplinkQueue& queue, const CheckPaths& paths,
             const std::string& squishFailure = std::string());

}  // namespace tolm
