// The scan passes and the work they leave until the run's changes were saved.
#include "driver/scan_passes.h"

#include <cerrno>
#include <unordered_set>

#include "base/format.h"
#include "base/text.h"
#include "mail/squish_base.h"
#include "mail/stored_message.h"
#include "platform/fs.h"
#include "request/auto_create.h"
#include "request/request_processor.h"

namespace tolm {

namespace {

// Replies, Received marks and deletions all fail in such a directory; said once, up front.
void LogUnwritable(Log& log, const char* keyword, const std::string& dir) {
  if (platform::IsListableDirectory(dir) && !platform::IsWritableDirectory(dir)) {
    log.LogMessage(0, "ERROR: %s directory %s is not writable", keyword, LoggableText(dir).c_str());
  }
}

}  // namespace

std::string MailDirectoryFault(const std::string& path, bool listed) {
  if (!platform::PathExists(path)) return "does not exist";
  if (!platform::IsDirectory(path)) return "is no directory";
  if (listed && !platform::IsListableDirectory(path)) return "cannot be listed";
  if (!platform::IsWritableDirectory(path)) return "is not writable";
  return std::string();
}

std::vector<std::string> BadAreaFaults(const std::string& path, bool squish) {
  const std::string shown = LoggableText(path);
  if (!squish) {
    if (platform::IsListableDirectory(path)) return {};
    return {Format("BadArea directory %s %s", shown.c_str(), MailDirectoryFault(path, true).c_str())};
  }
  std::optional<std::pair<std::string, std::string>> files = FindSquishFiles(path);
  if (!files) {
    // The tosser makes the base with its first bad message: none yet is no fault.
    const std::string dir = platform::DirectoryOf(path);
    if (platform::IsDirectory(dir)) return {};
    return {Format("BadArea base %s: directory %s does not exist", shown.c_str(),
                   LoggableText(dir).c_str())};
  }
  std::vector<std::string> faults;
  for (const std::string& file : {files->first, files->second}) {
    if (platform::IsReadableFile(file)) continue;
    faults.push_back(
        Format("BadArea base %s: %s cannot be read", shown.c_str(), LoggableText(file).c_str()));
  }
  return faults;
}

void ScanNetmail(RunContext& ctx, UplinkQueue& queue, ScanOutcome& outcome,
                 RequestGuard* guard) {
  const std::optional<std::string>& dir = ctx.db.settings.NetMail;
  ctx.log.Print("Scanning %s ...\n", LoggableText(dir.value_or(std::string())).c_str());
  if (UsableMailDirectory(dir)) LogUnwritable(ctx.log, "NetMail", *dir);
  const std::optional<std::string>& netFile = ctx.db.settings.NetFile;
  if (UsableMailDirectory(netFile)) {
    std::string fault = MailDirectoryFault(*netFile, false);
    if (!fault.empty()) {
      ctx.log.LogMessage(0, "ERROR: NetFile directory %s %s", LoggableText(*netFile).c_str(),
                         fault.c_str());
    }
  }
  // An empty setting would list the root of the file system.
  if (UsableMailDirectory(dir)) {
    // A directory that cannot be listed would look empty, and its requests would wait unseen.
    if (!platform::IsListableDirectory(*dir)) {
      ctx.log.LogMessage(0, "fido: fail(open) %s", LoggableText(*dir).c_str());
    }
    RequestWorkFiles work;  // open for the whole scan, closed at its end
    for (const std::string& name : ListMessageFiles(*dir)) {
      std::string path = Format("%s/%s", dir->c_str(), name.c_str());
      RequestEffects effects;
      const size_t queuedBefore = queue.entries.size();
      if (ProcessRequest(ctx, queue, path, effects, guard, &work) > 0) {
        outcome.toMark.push_back({path, std::move(effects.rescanLines), queuedBefore,
                                  queue.entries.size(), std::move(effects.heldAnswers),
                                  std::move(effects.rescanOrders)});
      }
      // The log is held in memory between requests; a run that dies loses at most one's lines.
      ctx.log.Flush();
    }
  }
  // Whatever address the last request came in on, the run's own mail leaves from the main one.
  ctx.db.SenderAddress = ctx.db.MainAddress;
  ctx.log.Print("Scanning done ...\n");
}

namespace {

// A Squish BadArea is only read: no message is deleted from it, so nothing is written.
void ScanSquishBadArea(RunContext& ctx, UplinkQueue& queue, const std::string& path) {
  BaseRead read = ReadSquishBase(path, BaseSelection{kBadAreaScanMessages, 0});
  // The tosser makes the base with its first bad message: none yet is no fault.
  if (read.status == BaseStatus::Missing) return;
  if (read.status != BaseStatus::Ok) {
    ctx.log.LogMessage(0, "ERROR: BadArea base %s cannot be read (%s)", LoggableText(path).c_str(),
                       LoggableText(read.detail).c_str());
    return;
  }
  for (const BaseMessage& message : read.messages) {
    ScanBadAreaBaseMessage(ctx, queue, message);
    ctx.log.Flush();
  }
}

}  // namespace

void ScanBadArea(RunContext& ctx, UplinkQueue& queue) {
  const std::optional<std::string>& dir = ctx.db.BadAreaPath;
  ctx.log.LogMessage(0, "Scanning %s", LoggableText(dir.value_or(std::string())).c_str());
  // Without a path the pattern would name the root of the file system.
  if (!UsableMailDirectory(dir)) return;
  if (ctx.db.BadAreaSquish) {
    ScanSquishBadArea(ctx, queue, *dir);
    return;
  }
  if (!platform::IsListableDirectory(*dir)) {
    ctx.log.LogMessage(0, "fido: fail(open) %s", LoggableText(*dir).c_str());
  }
  // Every message stays, whatever its sender: the tosser tosses it into the new area.
  for (const std::string& name : ListMessageFiles(*dir)) {
    ScanBadAreaMessage(ctx, queue, Format("%s/%s", dir->c_str(), name.c_str()));
    ctx.log.Flush();
  }
}

namespace {

void AppendRescanLines(Log& log, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  // Held log lines go first, as they would if the log file were this one.
  log.Flush();
  std::FILE* file = platform::OpenFile(kRescanFile, "a");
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

void DropUnsentRequests(RunContext& ctx, UplinkQueue& queue, ScanOutcome& outcome,
                        const NetAddress& uplink, size_t firstNew) {
  std::vector<bool> dropped(queue.entries.size(), false);
  int count = 0;
  for (size_t i = firstNew; i < queue.entries.size(); ++i) {
    QueueEntry& entry = queue.entries[i];
    if (entry.done || !(entry.uplink == uplink)) continue;
    CloseRequest(queue, entry);
    dropped[i] = true;
    ++count;
  }
  if (count == 0) return;
  std::vector<bool> ofRequest(queue.entries.size(), false);
  for (const HandledRequest& request : outcome.toMark) {
    for (size_t i = request.firstQueued; i < request.endQueued && i < ofRequest.size(); ++i) {
      ofRequest[i] = true;
    }
  }
  auto queuedDropped = [&](const HandledRequest& request) {
    for (size_t i = request.firstQueued; i < request.endQueued && i < dropped.size(); ++i) {
      if (dropped[i]) return true;
    }
    return false;
  };
  std::erase_if(outcome.toMark, queuedDropped);
  int asked = 0;
  for (size_t i = firstNew; i < dropped.size(); ++i) {
    if (!dropped[i]) continue;
    if (ofRequest[i]) {
      ++asked;
      continue;
    }
    // The console's result line said "Requested from": it must hear that nothing was.
    ctx.log.LogMessage(0, " * %s not requested from %s: the request could not be sent, nothing "
                          "was queued",
                       LoggableText(queue.entries[i].tag).c_str(), AddressText(uplink).c_str());
    ctx.state.unsentRequests.emplace_back(queue.entries[i].tag, uplink);
  }
  if (asked == 0) return;
  ctx.log.LogMessage(0,
                     " * Request to %s not sent: %d queue entries dropped, asked again next run",
                     AddressText(uplink).c_str(), asked);
}

void CompleteScans(RunContext& ctx, const ScanOutcome& outcome, std::int64_t rescanSize) {
  std::vector<std::string> rescanLines;
  for (const HandledRequest& request : outcome.toMark) {
    if (MarkReceived(request.path, ctx.log) != 0) continue;
    rescanLines.insert(rescanLines.end(), request.rescanLines.begin(), request.rescanLines.end());
  }
  // Finishing a killed run's journal: a file that grew since holds the lines already.
  if (!rescanLines.empty() && platform::PathSize(kRescanFile) != rescanSize) {
    ctx.log.LogMessage(1, " * %s changed since the journal was written: its lines are there",
                       kRescanFile);
    rescanLines.clear();
  }
  AppendRescanLines(ctx.log, rescanLines);
  for (const std::string& path : outcome.toDelete) {
    if (RemoveFile(ctx.log, path) == 0) {
      ctx.log.LogMessage(1, " + Removed %s", LoggableText(path).c_str());
    }
  }
}

}  // namespace tolm
