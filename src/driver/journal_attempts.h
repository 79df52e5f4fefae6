// The runs that began to finish a journal, counted in a side file beside it, so that a journal
// whose steps fail every time (memory that runs out, a crash) is given up after a bounded
// number of runs instead of stopping every later run the same way.
#pragma once

#include <string>

#include "config/run_context.h"

namespace tolm {

// Runs that may begin to finish one journal; the next run gives it up.
constexpr int kJournalAttempts = 3;

// The side file of the journal at journalPath: "<journal>.try".
std::string AttemptsFile(const std::string& journalPath);

// The journal set aside when it is given up: "<journal>.bad".
std::string DroppedJournalFile(const std::string& journalPath);

// The number of runs that began to finish the journal at journalPath: 0 without a side file
// (or with one that holds no count).
int JournalAttempts(const std::string& journalPath);

// Writes the count into the side file through a synced temporary and one atomic rename;
// false, logged at level 0, when it could not be written.
bool RecordJournalAttempt(const std::string& journalPath, int attempts, Log& log);

// Removes the side file and its temporary, when there are any.
void ForgetJournalAttempts(const std::string& journalPath);

// Gives the journal up: sets it aside under DroppedJournalFile (replacing an older one) before
// anything else, so that no later run meets it again, then logs at level 0 that it was dropped
// and each robot rescan it held, which no run carries out now.
void DropJournal(RunContext& ctx, const std::string& journalPath, int attempts);

}  // namespace tolm
