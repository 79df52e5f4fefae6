// Publication of staged mail: one no-replace rename per file, in the order it was written.
#include "mail/publication.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_set>

#include "base/format.h"
#include "base/text.h"
#include "mail/stored_message.h"
#include "platform/fs.h"

namespace tolm {
namespace {

constexpr const char* kStagedPrefix = "tolm";

// "tolm<digits>.stg", any case of the extension: the names CreateStaged gives.
bool IsStagedName(const std::string& name) {
  const size_t prefix = std::string_view(kStagedPrefix).size();
  const size_t dot = name.find('.');
  if (name.compare(0, prefix, kStagedPrefix) != 0 || dot == std::string::npos || dot <= prefix) {
    return false;
  }
  for (size_t i = prefix; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return name.size() == dot + 4;
}

// The name after a taken one: the next message number above every number the run knows, or
// the next packet number of the run's counter, in the directory of the taken name.
std::string NextFreeName(RunContext& ctx, const std::string& taken, bool packet) {
  const std::string dir = platform::DirectoryOf(taken);
  if (packet) {
    std::int32_t& counter = ctx.state.packetCounter;
    if (counter < INT32_MAX - 1) ++counter;
    return Format("%s/0000%4.4x.PKT", dir.c_str(), static_cast<unsigned>(counter));
  }
  std::int32_t& high = ctx.state.HighMsgNumber;
  if (high < kMaxMsgNumber) ++high;
  return Format("%s/%d.msg", dir.c_str(), high);
}

}  // namespace

int CreateStaged(RunContext& ctx, const std::string& dir, MailFile& file) {
  for (;;) {
    std::int32_t& counter = ctx.state.stageCounter;
    if (counter >= INT32_MAX - 1) return EEXIST;
    ++counter;
    int error = file.Create(Format("%s/%s%d.%s", dir.c_str(), kStagedPrefix, counter,
                                   kStagedExtension));
    if (error != EEXIST) return error;
  }
}

void StagedWritten(RunContext& ctx, StagedMail mail) {
  if (ctx.state.holdMail) {
    ctx.state.staged.push_back(std::move(mail));
    return;
  }
  PublishMail(ctx, {mail});
}

void PublishMail(RunContext& ctx, const std::vector<StagedMail>& mail) {
  // Once a name was taken, later files of its kind follow the moved one, so that the numbers
  // keep the order in which the files were written.
  bool messagesMoved = false;
  bool packetsMoved = false;
  for (const StagedMail& file : mail) {
    bool& moved = file.packet ? packetsMoved : messagesMoved;
    if (!file.packet) {
      // A journal's names may lie above what this run has seen of the directory.
      std::int32_t& high = ctx.state.HighMsgNumber;
      const size_t slash = file.finalPath.rfind('/');
      std::string_view name(file.finalPath);
      if (slash != std::string::npos) name.remove_prefix(slash + 1);
      high = std::max(high, MsgNumberOfName(name));
    }
    std::string target = moved ? NextFreeName(ctx, file.finalPath, file.packet) : file.finalPath;
    int error = platform::RenameNoReplace(file.stagedPath, target);
    for (int tries = 0; error == EEXIST && tries < 100000; ++tries) {
      moved = true;
      target = NextFreeName(ctx, file.finalPath, file.packet);
      error = platform::RenameNoReplace(file.stagedPath, target);
    }
    if (error == ENOENT) continue;  // published by the run that wrote the journal
    if (error != 0) {
      ctx.log.LogMessage(0, "ERROR: rename '%s to %s' %s", file.stagedPath.c_str(),
                         target.c_str(), platform::ErrorText(error).c_str());
      platform::RemovePath(file.stagedPath);
      continue;
    }
    if (target != file.finalPath) {
      ctx.log.LogMessage(1, " * %s was taken meanwhile: published as %s", file.finalPath.c_str(),
                         target.c_str());
    }
    (file.packet ? ctx.state.PacketWritten : ctx.state.NetmailWritten) = true;
  }
}

void PublishStaged(RunContext& ctx) {
  std::vector<StagedMail> mail = std::move(ctx.state.staged);
  ctx.state.staged.clear();
  PublishMail(ctx, mail);
}

void DiscardStaged(RunContext& ctx) {
  int messages = 0;
  int packets = 0;
  for (const StagedMail& file : ctx.state.staged) {
    platform::RemovePath(file.stagedPath);
    ++(file.packet ? packets : messages);
  }
  ctx.state.staged.clear();
  if (messages + packets == 0) return;
  ctx.log.LogMessage(0, " * Nothing saved: %d netmail and %d packets of this run not sent",
                     messages, packets);
}

void RemoveStrayStaged(Log& log, const std::string& dir, const std::vector<StagedMail>& keep) {
  std::unordered_set<std::string> kept;
  for (const StagedMail& file : keep) kept.insert(file.stagedPath);
  for (const std::string& name : platform::ListFiles(dir, kStagedExtension)) {
    if (!IsStagedName(name)) continue;
    std::string path = platform::JoinPath(dir, name);
    if (kept.count(path) != 0) continue;
    if (platform::RemovePath(path) == 0) {
      log.LogMessage(1, " * Removed %s, left unpublished by an interrupted run",
                     LoggableText(path).c_str());
    }
  }
}

}  // namespace tolm
