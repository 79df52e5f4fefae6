// The run's journal: what is still to do once the configurations and the queue are replaced,
// written atomically just before, so that the next run can finish a run that was killed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_context.h"
#include "mail/rescan_sender.h"
#include "request/held_answers.h"

namespace tolm {

// The journal's name, in the current directory beside "tolm.que".
constexpr const char* kJournalFile = "tolm.jnl";
// The run's spool of held mail without names (see mail/publication.h), beside the journal.
constexpr const char* kSpoolFile = "tolm.spl";

// A request to mark Received, with the "rescan.cmd" lines (each with its newline) that are
// appended only when the mark succeeded.
struct JournalMark {
  std::string path;
  std::vector<std::string> rescanLines;
};

struct RunJournal {
  std::vector<PendingRename> renames;  // replacements still to make, in order
  std::vector<StagedMail> mail;        // staged files to publish, in the order written
  std::vector<StagedHeldAnswer> held;  // staged answers that wait out a lockout, to be named
  std::string spool;                   // the spool holding the bytes of mail without names
  std::vector<JournalMark> marks;
  // The size of "rescan.cmd" when the journal was written (-1: missing); the lines are
  // appended only while it still has that size, so that a finished append is never repeated.
  std::int64_t rescanSize = -1;
  // Files removed once the mail is published: held answers sent (and, in a journal of an
  // older version, BadArea messages).
  std::vector<std::string> deletes;
  // Rescans the robot carries out once the marks are made.
  std::vector<RescanOrder> rescans;

  // True when there is nothing to do.
  bool Empty() const;
};

// The journal as text: a heading line, then one line per step; every path and line is
// escaped so that no byte of it can start or split a step.
std::string JournalText(const RunJournal& journal);

// Reads JournalText's form back; false when a line is not one of its steps.
bool ParseJournal(std::string_view text, RunJournal& journal);

// Writes the journal to path through a synced temporary and one atomic rename; false (logged)
// when that failed.
bool WriteJournal(const std::string& path, const RunJournal& journal, Log& log);

// Carries out the journal: the renames whose temporary is still there, the publication of the
// staged files and held answers still there, the marks, the rescan lines, the deletions and
// the robot's rescans; then removes the journal file at path.
void CarryOutJournal(RunContext& ctx, const RunJournal& journal, const std::string& path);

// At the start of a run: finishes the journal a killed run left at path (logged at level 1),
// then removes the staging files in the mail directories and the holding folder that no
// journal names. True when a journal replaced a configuration file (which must then be read
// again).
bool FinishInterruptedRun(RunContext& ctx, const std::string& path,
                          const std::string& mainConfigPath);

}  // namespace tolm
