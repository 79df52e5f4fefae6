// Running the independent tosser crashmail (Debian package crashmail) on what we wrote.
#pragma once

#include <string>
#include <vector>

namespace tolm::test {

// The crashmail binary from PATH, or empty when it is not installed.
std::string FindCrashmail();

// Runs a program in dir with its output appended to dir/crashmail.out; the exit status or -1.
int RunIn(const std::string& dir, const std::vector<std::string>& args);

// Paths of the files under dir (recursively) whose name ends in suffix, sorted.
std::vector<std::string> FilesEndingIn(const std::string& dir, const std::string& suffix);

// True when lines holds line.
bool HasLine(const std::vector<std::string>& lines, const std::string& line);

// The lines every crashmail configuration of the tests shares: sysop, log, dupes, the
// directories under dir (made here) and aka as its address and route; areas and nodes follow.
std::string CrashmailBasePrefs(const std::string& dir, const std::string& sysop,
                               const std::string& aka);

// A crashmail configuration of its own in dir ("crashmail.prefs"): aka as its address, dir's
// "netmail" as its netmail area, an echo area TEST.AREA and the BAD area under dir/areas;
// makes the directories it names.
void WriteCrashmailConfig(const std::string& dir, const std::string& aka);

// In dir, a hub 2:50/1 whose `tolm AVAIL` report to node 2:50/10 (flag H, so marked Local)
// crashmail then exports: the paths of the packets crashmail wrote (one when all went well).
// Failures are reported to the running test.
std::vector<std::string> ExportAvailReport(const std::string& crashmail, const std::string& dir);

// crashmail's console output and log, for failure messages.
std::string CrashmailOutput(const std::string& dir);

}  // namespace tolm::test
