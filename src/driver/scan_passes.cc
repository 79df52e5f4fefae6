// The scan passes and the work they leave until the run's changes were saved.
#include "driver/scan_passes.h"

#include <cerrno>

#include "mail/stored_message.h"
#include "platform/fs.h"

namespace tolm {

constexpr const char* kRescanFile = "rescan.cmd";

void ScanNetmail(RunContext&, UplinkQueue&, ScanOutcome&) {}

void ScanBadArea(RunContext&, UplinkQueue&, ScanOutcome&) {}

namespace {

void AppendRescanLines(Log& log, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::FILE* file = std::fopen(kRescanFile, "a");
  int err = file == nullptr ? errno : 0;
  for (const std::string& line : lines) {
    if (err == 0) err = platform::WriteAll(file, line);
  }
  if (file != nullptr) {
    int closeErr = platform::FinishFile(file);
    if (err == 0) err = closeErr;
  }
  if (err != 0) {
    log.LogMessage(0, "ERROR: write '%s' %s", kRescanFile, platform::ErrorText(err).c_str());
  }
}

}  // namespace

void CompleteScans(RunContext& ctx, const ScanOutcome& outcome) {
  for (const std::string& path : outcome.toMark) MarkReceived(path, ctx.log);
  AppendRescanLines(ctx.log, outcome.rescanLines);
  for (const std::string& path : outcome.toDelete) {
    if (RemoveFile(ctx.log, path) == 0) ctx.log.LogMessage(1, " + Removed %s", path.c_str());
  }
}

}  // namespace tolm
