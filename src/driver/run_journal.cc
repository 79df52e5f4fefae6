// The run's journal: written before the first replacement, carried out step by step, and
// finished by the next run when a kill stopped this one.
#include "driver/run_journal.h"

#include <cerrno>
#include <charconv>

#include "base/format.h"
#include "base/text.h"
#include "driver/journal_attempts.h"
#include "driver/scan_passes.h"
#include "mail/publication.h"
#include "mail/rescan_pending.h"
#include "mail/stored_message.h"
#include "request/request_processor.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// ParseJournal compares the first line with this whole text, so changing it makes a journal left
// behind by an earlier run unreadable: FinishInterruptedRun then logs it and does not carry it
// out.
constexpr const char* kHeading = "tolm journal 1";
constexpr std::int64_t kMaxJournalSize = std::int64_t{1} << 30;

// A path or line from outside (a message file's name) can neither split a step nor start one.
std::string Escape(std::string_view text) { return RecordWord(text); }


}  // namespace

bool RunJournal::Empty() const {
  return renames.empty() && mail.empty() && held.empty() && marks.empty() && deletes.empty() &&
         rescans.empty();
}

namespace {

// The words of a "robot-rescan" step: tag, node, count, days, base, squish, outbound, home
// zone, our address and (since the rescans are kept apart once taken in) the run's id.
bool ReadRescanStep(const std::vector<std::string>& words, RescanOrder& order) {
  if (!ReadRescanOrderWords(words, 1, order)) return false;
  if (words.size() > 10) order.run = words[10];
  return true;
}

}  // namespace

std::string JournalText(const RunJournal& journal) {
  std::string out = std::string(kHeading) + "\n";
  for (const PendingRename& rename : journal.renames) {
    out += "rename " + Escape(rename.from) + " " + Escape(rename.to) + "\n";
  }
  if (!journal.spool.empty()) out += "spool " + Escape(journal.spool) + "\n";
  for (const StagedMail& file : journal.mail) {
    // A file without a name is known by its place in the spool.
    if (file.stagedPath.empty()) {
      out += std::string(file.packet ? "packet-spooled " : "netmail-spooled ") +
             Format("%lld %lld ", static_cast<long long>(file.spoolOffset),
                    static_cast<long long>(file.spoolSize)) +
             Escape(file.finalPath) + "\n";
      continue;
    }
    out += std::string(file.packet ? "packet " : "netmail ") + Escape(file.stagedPath) + " " +
           Escape(file.finalPath) + "\n";
  }
  for (const StagedHeldAnswer& answer : journal.held) {
    out += "held " + Escape(answer.staged) + " " + Escape(answer.final) + "\n";
  }
  for (const JournalMark& mark : journal.marks) {
    out += "mark " + Escape(mark.path) + "\n";
    for (const std::string& line : mark.rescanLines) out += "rescan " + Escape(line) + "\n";
  }
  out += Format("rescan-size %lld\n", static_cast<long long>(journal.rescanSize));
  for (const std::string& path : journal.deletes) out += "delete " + Escape(path) + "\n";
  for (const RescanOrder& o : journal.rescans) {
    out += "robot-rescan " + RescanOrderWords(o);
    if (!o.run.empty()) out += ' ' + Escape(o.run);
    out += '\n';
  }
  return out + "end\n";
}

namespace {

// A step that names a file to publish: staged under a name, or only as bytes in the spool.
bool ReadMailStep(const std::vector<std::string>& words, RunJournal& journal) {
  const std::string& step = words[0];
  StagedMail mail;
  if ((step == "netmail" || step == "packet") && words.size() == 3 && !words[1].empty()) {
    mail.stagedPath = words[1];
    mail.finalPath = words[2];
    mail.packet = step == "packet";
  } else if ((step == "netmail-spooled" || step == "packet-spooled") && words.size() == 4) {
    if (!RecordNumber(words[1], 0, INT64_MAX, mail.spoolOffset) ||
        !RecordNumber(words[2], 0, INT64_MAX, mail.spoolSize))
      return false;
    mail.finalPath = words[3];
    mail.packet = step == "packet-spooled";
  } else {
    return false;
  }
  journal.mail.push_back(std::move(mail));
  return true;
}

bool ReadStep(const std::vector<std::string>& words, RunJournal& journal) {
  const std::string& step = words[0];
  if (step == "rename" && words.size() == 3) {
    journal.renames.push_back(PendingRename{words[1], words[2]});
  } else if (step == "spool" && words.size() == 2) {
    journal.spool = words[1];
  } else if (step == "held" && words.size() == 3 && !words[1].empty() && !words[2].empty()) {
    journal.held.push_back(StagedHeldAnswer{words[1], words[2]});
  } else if (step == "mark" && words.size() == 2) {
    journal.marks.push_back(JournalMark{words[1], {}});
  } else if (step == "rescan" && words.size() == 2 && !journal.marks.empty()) {
    journal.marks.back().rescanLines.push_back(words[1]);
  } else if (step == "rescan-size" && words.size() == 2) {
    return RecordNumber(words[1], INT64_MIN, INT64_MAX, journal.rescanSize);
  } else if (step == "delete" && words.size() == 2) {
    journal.deletes.push_back(words[1]);
  } else if (step == "robot-rescan" && (words.size() == 10 || words.size() == 11)) {
    RescanOrder order;
    if (!ReadRescanStep(words, order)) return false;
    journal.rescans.push_back(std::move(order));
  } else {
    return ReadMailStep(words, journal);
  }
  return true;
}

}  // namespace

bool ParseJournal(std::string_view text, RunJournal& journal) {
  journal = RunJournal();
  // Written whole and renamed into place: a line without its end is no journal of ours.
  return ReadRecordLines(text, kHeading, [&journal](const std::vector<std::string>& words) {
    return ReadStep(words, journal);
  });
}

bool WriteJournal(const std::string& path, const RunJournal& journal, Log& log) {
  // FinishInterruptedRun removes a leftover under this same name, so the suffix has to agree in
  // both places.
  const std::string temporary = path + ".tmp";
  bool created = false;
  int error = platform::WriteReplacement(temporary, path, JournalText(journal), &created);
  if (!created) {
    log.LogMessage(0, "fail(create) %s", temporary.c_str());
    return false;
  }
  if (error == 0) {
    // Reached only after a complete write, so path never names a half-written journal.
    error = platform::ReplaceAtomic(temporary, path);
    if (error != 0) platform::RemovePath(temporary);
  }
  if (error == 0) return true;
  log.LogMessage(0, "ERROR: write '%s' %s", path.c_str(), platform::ErrorText(error).c_str());
  return false;
}

namespace {

// Replaces the configurations (and the queue and guard state) with their temporaries, whose
// bytes were synced when they were written; then their names are synced.
void ReplaceFiles(RunContext& ctx, const std::vector<PendingRename>& renames) {
  std::vector<std::string> targets;
  for (const PendingRename& rename : renames) {
    targets.push_back(rename.to);
    // A temporary that is gone was renamed already.
    if (!platform::PathExists(rename.from)) continue;
    int error = platform::ReplaceAtomic(rename.from, rename.to);
    if (error != 0) {
      ctx.log.LogMessage(0, "ERROR: rename '%s to %s' %s", rename.from.c_str(), rename.to.c_str(),
                         platform::ErrorText(error).c_str());
    }
  }
  SyncDirectories(ctx, DirectoriesOf(targets));
}

// Names the held answers, their bytes on the disk first and their names after.
void PublishHeld(RunContext& ctx, const std::vector<StagedHeldAnswer>& held) {
  std::vector<std::string> finals;
  for (const StagedHeldAnswer& answer : held) finals.push_back(answer.final);
  const std::vector<std::string> dirs = DirectoriesOf(finals);
  SyncFileSystems(ctx, dirs);
  PublishHeldAnswers(held, ctx.log);
  SyncDirectories(ctx, dirs);
}

// Marks the requests Received, appends their rescan.cmd lines and makes the deletions; all of
// it on the disk before the journal that would redo it goes.
void CompleteRequests(RunContext& ctx, const RunJournal& journal) {
  ScanOutcome outcome;
  std::vector<std::string> changed{std::string(kRescanFile)};
  for (const JournalMark& mark : journal.marks) {
    outcome.toMark.push_back(HandledRequest{mark.path, mark.rescanLines, 0, 0});
    changed.push_back(mark.path);
  }
  outcome.toDelete = journal.deletes;
  CompleteScans(ctx, outcome, journal.rescanSize);
  if (!journal.marks.empty() || !journal.deletes.empty()) {
    SyncFileSystems(ctx, DirectoriesOf(changed));
  }
}

}  // namespace

void CarryOutJournal(RunContext& ctx, const RunJournal& journal, const std::string& path) {
  ReplaceFiles(ctx, journal.renames);
  PublishMail(ctx, StageSpooled(ctx, journal.spool, journal.mail));
  // Named before the marks: a request marked Received is never carried out (and held) again.
  PublishHeld(ctx, journal.held);
  CompleteRequests(ctx, journal);
  // Taken into the pending rescans, which the run sends once it has read the tosser's
  // configuration; the run's id keeps a finished journal's rescans from being taken twice.
  if (!KeepRescans(ctx, journal.rescans)) {
    // A full disk must not lose them: the journal stays, and the next run hands them on.
    ctx.log.LogMessage(0, " * %s kept: its rescans could not be written to %s", path.c_str(),
                       kPendingRescansFile);
    return;
  }
  platform::RemovePath(path);
}

namespace {

// Reads the journal at path and carries it out; false when the file is no journal or cannot be
// read (it is left alone then). text is what was read, with replacedMain set when the journal
// replaced the main configuration.
bool FinishJournal(RunContext& ctx, const std::string& path, const std::string& mainConfigPath,
                   RunJournal& journal, std::string& text, bool& replacedMain) {
  int error = platform::ReadRegularFile(path, kMaxJournalSize, text);
  if (error != 0) {
    if (error != ENOENT) ctx.log.LogMessage(0, "fido: fail(open) %s", path.c_str());
    return false;
  }
  if (!ParseJournal(text, journal)) {
    // Never carried out: a journal is written whole, so this one was not written by a run.
    ctx.log.LogMessage(0, "ERROR: %s is no journal, left alone", path.c_str());
    journal = RunJournal();
    return false;
  }
  ctx.log.LogMessage(1, " * Finishing the interrupted run of %s", path.c_str());
  const std::string mainTarget = platform::ReplacementTarget(mainConfigPath);
  for (const PendingRename& rename : journal.renames) {
    if (rename.to == mainTarget && platform::PathExists(rename.from)) replacedMain = true;
  }
  ScanMsgNumbers(ctx);
  CarryOutJournal(ctx, journal, path);
  return true;
}

// After a journal was carried out: true when it is still there as it was read (its removal
// failed), so that the next run meets the same journal and counts on. One that the run wrote
// anew made progress, and is counted afresh.
bool SameJournalLeft(const std::string& path, const std::string& text) {
  if (!platform::PathExists(path)) return false;
  std::string now;
  return platform::ReadRegularFile(path, kMaxJournalSize, now) == 0 && now == text;
}

}  // namespace

bool FinishInterruptedRun(RunContext& ctx, const std::string& path,
                          const std::string& mainConfigPath) {
  RunJournal journal;
  bool replacedMain = false;
  // The count goes on only while the same journal stays: begun by a run that did not end, one
  // whose removal failed, or one that could not be set aside.
  bool countOn = false;
  if (platform::PathExists(path)) {
    // Counted before the journal is even read: memory that runs out while reading or carrying
    // it out ends the run, and the count is what lets a later run give it up.
    const int attempts = JournalAttempts(path);
    if (attempts >= kJournalAttempts) {
      DropJournal(ctx, path, attempts);
      countOn = platform::PathExists(path);
    } else {
      RecordJournalAttempt(path, attempts + 1, ctx.log);
      std::string text;
      countOn = FinishJournal(ctx, path, mainConfigPath, journal, text, replacedMain) &&
                SameJournalLeft(path, text);
    }
  }
  if (!countOn) ForgetJournalAttempts(path);
  for (const std::optional<std::string>* dir : {&ctx.db.settings.NetMail,
                                                &ctx.db.settings.NetFile}) {
    if (UsableMailDirectory(*dir)) RemoveStrayStaged(ctx.log, **dir, journal.mail);
  }
  RemoveStrayHeldAnswers(HoldingFolder(mainConfigPath), journal.held, ctx.log);
  // Its mail is published now, or was never journalled.
  if (platform::PathExists(kSpoolFile)) platform::RemovePath(kSpoolFile);
  // The journal's own temporary, when the kill came while it was written.
  if (platform::PathExists(path + ".tmp")) platform::RemovePath(path + ".tmp");
  return replacedMain;
}

}  // namespace tolm
