// The attempts on a journal: one count a line in a side file, written before each attempt.
#include "driver/journal_attempts.h"

#include <charconv>

#include "base/format.h"
#include "base/text.h"
#include "driver/run_journal.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// A side file is a few bytes; a longer one is no count of ours.
constexpr std::int64_t kMaxAttemptsFile = 64;
// Rescans are named from a set-aside journal of at most this size: a journal that memory
// could not hold must not stop the run that gives it up.
constexpr std::int64_t kMaxNamedJournal = std::int64_t{16} << 20;

void NameDroppedRescans(RunContext& ctx, const std::string& journalPath,
                        const std::string& setAside) {
  std::string text;
  RunJournal journal;
  if (platform::ReadRegularFile(setAside, kMaxNamedJournal, text) != 0 ||
      !ParseJournal(text, journal)) {
    return;
  }
  for (const RescanOrder& order : journal.rescans) {
    ctx.log.LogMessage(0, " * Rescan of %s for %s dropped with %s: not carried out",
                       LoggableText(order.tag).c_str(), AddressText(order.node).c_str(),
                       journalPath.c_str());
  }
}

}  // namespace

std::string AttemptsFile(const std::string& journalPath) { return journalPath + ".try"; }

std::string DroppedJournalFile(const std::string& journalPath) { return journalPath + ".bad"; }

int JournalAttempts(const std::string& journalPath) {
  std::string text;
  if (platform::ReadRegularFile(AttemptsFile(journalPath), kMaxAttemptsFile, text) != 0) return 0;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  int attempts = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), attempts);
  if (error != std::errc() || end != text.data() + text.size() || attempts < 0) return 0;
  return attempts;
}

bool RecordJournalAttempt(const std::string& journalPath, int attempts, Log& log) {
  const std::string path = AttemptsFile(journalPath);
  const std::string temporary = path + ".tmp";
  bool created = false;
  int error = platform::WriteReplacement(temporary, path, Format("%d\n", attempts), &created);
  if (created && error == 0) {
    error = platform::ReplaceAtomic(temporary, path);
    if (error != 0) platform::RemovePath(temporary);
  }
  if (created && error == 0) return true;
  log.LogMessage(0, "ERROR: write '%s' %s", path.c_str(), platform::ErrorText(error).c_str());
  return false;
}

void ForgetJournalAttempts(const std::string& journalPath) {
  const std::string path = AttemptsFile(journalPath);
  if (platform::PathExists(path)) platform::RemovePath(path);
  // Its temporary, when a kill came while it was written.
  if (platform::PathExists(path + ".tmp")) platform::RemovePath(path + ".tmp");
}

void DropJournal(RunContext& ctx, const std::string& journalPath, int attempts) {
  const std::string setAside = DroppedJournalFile(journalPath);
  if (int error = platform::ReplaceAtomic(journalPath, setAside)) {
    ctx.log.LogMessage(0, "ERROR: rename '%s to %s' %s", journalPath.c_str(), setAside.c_str(),
                       platform::ErrorText(error).c_str());
    if (platform::RemovePath(journalPath) != 0) return;
  }
  ctx.log.LogMessage(0, " * %s dropped: %d runs began to finish it and none ended; kept as %s",
                     journalPath.c_str(), attempts, setAside.c_str());
  NameDroppedRescans(ctx, journalPath, setAside);
}

}  // namespace tolm
