// Staged mail: every message and packet is first written under a name that no tosser or
// mailer reads, and gets its numbered name (is published) only when the run's changes are on
// disk, so that a failed save or a kill never leaves mail that claims what did not happen.
#pragma once

#include <string>
#include <vector>

#include "config/run_context.h"
#include "mail/mail_file.h"

namespace tolm {

// The extension of staging files ("tolm<n>.stg" beside the mail they become).
constexpr const char* kStagedExtension = "stg";

// Creates a new file in dir that no tosser or mailer sees: one without a name where the system
// makes such files (and, while the run holds its mail, the run keeps a spool), else a staging
// file (exclusively, skipping names that are taken). 0 or the errno value of the failure.
int CreateStaged(RunContext& ctx, const std::string& dir, MailFile& file);

// Records a file of CreateStaged, closed whole, that is to become finalPath: kept in
// ctx.state.staged while the run holds its mail (the bytes of one without a name copied to the
// spool), else published at once.
void StagedWritten(RunContext& ctx, MailFile& file, std::string finalPath, bool packet);

// Writes what the spool still holds to its file. When a write of the spool failed, the held
// mail without names gets staging names instead (logged); false (logged) when that failed
// too, so that the held mail cannot be named in a journal.
bool FlushSpool(RunContext& ctx);

// Closes and deletes the run's spool, when it made one.
void RemoveSpool(RunContext& ctx);

// The mail of a killed run's journal made ready for PublishMail: each file that lives only in
// the spool at spoolPath is staged under a name again, unless it was published already (the
// last one found published tells, since they are published in order); one whose bytes cannot
// be read is logged and dropped.
std::vector<StagedMail> StageSpooled(RunContext& ctx, const std::string& spoolPath,
                                     const std::vector<StagedMail>& mail);

// Publishes staged files in their order: each is named (a staging file renamed) with its final
// name without replacing anything; a name taken meanwhile moves it and every later file of its kind to the next free
// numbers (logged). A staging file that is gone (published before) is passed over. Sets
// NetmailWritten and PacketWritten for what was published. With DurableMail the bytes are
// synced before the first name is given and the names after the last. The log lines held for
// the run's mail are appended then.
void PublishMail(RunContext& ctx, const std::vector<StagedMail>& mail);

// The distinct directories of the paths, in their order.
std::vector<std::string> DirectoriesOf(const std::vector<std::string>& paths);

// With DurableMail, writes the file systems of dirs to the disk (syncfs); a failure is logged.
void SyncFileSystems(RunContext& ctx, const std::vector<std::string>& dirs);

// With DurableMail, writes the entries of dirs to the disk; a failure is logged.
void SyncDirectories(RunContext& ctx, const std::vector<std::string>& dirs);

// Appends text to the log file at path (a request or uplink log): at once, or, while the run
// holds its mail, once that mail is published; never when it is discarded. A file that cannot
// be opened loses the line silently, as such logs always did.
void AppendLogText(RunContext& ctx, const std::string& path, std::string text);

// Publishes ctx.state.staged and empties it.
void PublishStaged(RunContext& ctx);

// Removes the files of ctx.state.staged, which are then never published, and empties it, and
// drops the log lines held for them; logged at level 0 when there were any.
void DiscardStaged(RunContext& ctx);

// Removes the staging files in dir ("tolm*.stg") that keep does not name: left by a run that
// was killed before its changes were saved.
void RemoveStrayStaged(Log& log, const std::string& dir, const std::vector<StagedMail>& keep);

}  // namespace tolm
