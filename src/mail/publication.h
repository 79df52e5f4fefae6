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

// Creates a new staging file in dir (exclusively, skipping names that are taken); 0 or the
// errno value of the failed creation.
int CreateStaged(RunContext& ctx, const std::string& dir, MailFile& file);

// Records a staging file written whole that is to become finalPath: kept in ctx.state.staged
// while the run holds its mail, else published at once.
void StagedWritten(RunContext& ctx, StagedMail mail);

// Publishes staged files in their order: each is renamed to its final name without replacing
// anything; a name taken meanwhile moves it and every later file of its kind to the next free
// numbers (logged). A staging file that is gone (published before) is passed over. Sets
// NetmailWritten and PacketWritten for what was published.
void PublishMail(RunContext& ctx, const std::vector<StagedMail>& mail);

// Publishes ctx.state.staged and empties it.
void PublishStaged(RunContext& ctx);

// Removes the files of ctx.state.staged, which are then never published, and empties it;
// logged at level 0 when there were any.
void DiscardStaged(RunContext& ctx);

// Removes the staging files in dir ("tolm*.stg") that keep does not name: left by a run that
// was killed before its changes were saved.
void RemoveStrayStaged(Log& log, const std::string& dir, const std::vector<StagedMail>& keep);

}  // namespace tolm
