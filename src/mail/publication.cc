// Publication of staged mail, in the order it was written: one naming of a file made without a
// name, or, where the system cannot make such files, one no-replace rename of a staging file.
#include "mail/publication.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/format.h"
#include "base/text.h"
#include "mail/stored_message.h"
#include "platform/fs.h"
#include "platform/read_only_file.h"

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

// Descriptors left for everything else the run opens while its mail is held.
constexpr size_t kSpareDescriptors = 64;
// The spool is written in pieces of this size: a few messages a write, and little memory.
constexpr size_t kSpoolPiece = 64 * 1024;

// Held mail without a name needs the spool for the journal, and one descriptor per file.
bool MayMakeUnnamed(const RunContext& ctx) {
  const RunState& state = ctx.state;
  if (state.unnamedRefused || (state.holdMail && state.spool.path.empty())) return false;
  return state.staged.size() + kSpareDescriptors < platform::OpenFileLimit();
}

// Calls make with the run's next staging names in dir until one is not taken (EEXIST); make's
// last result, EEXIST when the names ran out. path is the name of the last call.
template <typename Make>
int WithNextStagingName(RunContext& ctx, const std::string& dir, std::string& path, Make make) {
  for (;;) {
    std::int32_t& counter = ctx.state.stageCounter;
    if (counter >= INT32_MAX - 1) return EEXIST;
    ++counter;
    path = Format("%s/%s%d.%s", dir.c_str(), kStagedPrefix, counter, kStagedExtension);
    const int error = make(path);
    if (error != EEXIST) return error;
  }
}

// Makes a staging file under the next free staging name.
int CreateNamedStaged(RunContext& ctx, const std::string& dir, MailFile& file) {
  std::string path;
  return WithNextStagingName(ctx, dir, path, [&file](const std::string& p) {
    return file.Create(p);
  });
}

// Writes bytes whole as a new staging file in the directory of finalPath; its path, or empty
// (logged) when that failed.
std::string StageBytes(RunContext& ctx, const std::string& finalPath, std::string_view bytes) {
  MailFile file;
  if (CreateNamedStaged(ctx, platform::DirectoryOf(finalPath), file) != 0) {
    ctx.log.LogMessage(0, "fail(create) %s", finalPath.c_str());
    return std::string();
  }
  file.Write(bytes);
  std::string path = file.path();
  if (!file.Close()) {
    ctx.log.LogMessage(0, "fail(create) %s", finalPath.c_str());
    return std::string();
  }
  return path;
}

// Passes the spool's collected bytes to its file.
void FlushSpoolPiece(MailSpool& spool) {
  if (spool.failed || spool.pending.empty()) return;
  if (std::fwrite(spool.pending.data(), 1, spool.pending.size(), spool.file.get()) !=
      spool.pending.size()) {
    spool.failed = true;
  }
  spool.pending.clear();
}

// Keeps a copy of a held file's bytes in the spool, made on first use; false (logged) when the
// spool cannot be made.
bool Spool(RunContext& ctx, std::string_view bytes, StagedMail& mail) {
  MailSpool& spool = ctx.state.spool;
  if (spool.file == nullptr) {
    std::FILE* file = platform::OpenFile(spool.path, "wb");
    if (file == nullptr) {
      ctx.log.LogMessage(0, "fail(create) %s", spool.path.c_str());
      return false;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    spool.file = std::shared_ptr<std::FILE>(file, [](std::FILE* f) { std::fclose(f); });
    spool.pending.reserve(kSpoolPiece);
  }
  mail.spoolOffset = spool.size;
  mail.spoolSize = static_cast<std::int64_t>(bytes.size());
  spool.size += mail.spoolSize;
  if (spool.failed) return true;  // FlushSpool gives these names
  spool.pending.append(bytes);
  if (spool.pending.size() >= kSpoolPiece) FlushSpoolPiece(spool);
  // Later mail is staged under names at once.
  if (spool.failed) ctx.state.unnamedRefused = true;
  return true;
}

// Gives a held file without a name a staging name, for a run that cannot spool it; false
// (logged) when no name could be given.
bool NameStaged(RunContext& ctx, StagedMail& mail) {
  std::string path;
  const int error = WithNextStagingName(
      ctx, platform::DirectoryOf(mail.finalPath), path,
      [&mail](const std::string& p) { return mail.unnamed->Link(p); });
  if (error != 0) {
    ctx.log.LogMessage(0, "fail(create) %s", mail.finalPath.c_str());
    return false;
  }
  mail.stagedPath = std::move(path);
  mail.unnamed.reset();
  return true;
}

// True when bytes stand at path already.
bool HoldsBytes(const std::string& path, std::string_view bytes) {
  std::string there;
  return platform::ReadRegularFile(path, static_cast<std::int64_t>(bytes.size()) + 1, there) ==
             0 &&
         there == bytes;
}

// What a killed run may have published in a directory: the bytes of every file of the kind
// there, read once, and only when some file is not found under its own name.
class PublishedBytes {
 public:
  bool Holds(const StagedMail& mail, std::string_view bytes) {
    if (HoldsBytes(mail.finalPath, bytes)) return true;
    const std::string dir = platform::DirectoryOf(mail.finalPath);
    auto [it, made] = seen_.try_emplace(dir);
    if (made) {
      for (const std::string& name : platform::ListFiles(dir, mail.packet ? "pkt" : "msg")) {
        std::string there;
        const std::string path = platform::JoinPath(dir, name);
        if (platform::ReadRegularFile(path, kMaxCompared, there) == 0) it->second.insert(there);
      }
    }
    return it->second.count(std::string(bytes)) != 0;
  }

 private:
  static constexpr std::int64_t kMaxCompared = 16 << 20;
  std::unordered_map<std::string, std::unordered_set<std::string>> seen_;
};

}  // namespace

int CreateStaged(RunContext& ctx, const std::string& dir, MailFile& file) {
  if (MayMakeUnnamed(ctx)) {
    const int error = file.CreateUnnamed(dir);
    if (error != platform::kNoUnnamedFiles) return error;
    ctx.state.unnamedRefused = true;
  }
  return CreateNamedStaged(ctx, dir, file);
}

void StagedWritten(RunContext& ctx, MailFile& file, std::string finalPath, bool packet) {
  StagedMail mail;
  mail.finalPath = std::move(finalPath);
  mail.packet = packet;
  mail.unnamed = file.TakeUnnamed();
  if (mail.unnamed == nullptr) mail.stagedPath = file.path();
  if (!ctx.state.holdMail) {
    PublishMail(ctx, {mail});
    return;
  }
  if (mail.unnamed != nullptr && !Spool(ctx, file.bytes(), mail)) {
    // Without a spool no journal could name it: it gets a staging name, and later mail too.
    ctx.state.unnamedRefused = true;
    if (!NameStaged(ctx, mail)) return;
  }
  ctx.state.staged.push_back(std::move(mail));
}

bool FlushSpool(RunContext& ctx) {
  MailSpool& spool = ctx.state.spool;
  if (spool.file == nullptr) return true;
  FlushSpoolPiece(spool);
  if (!spool.failed && std::fflush(spool.file.get()) != 0) spool.failed = true;
  if (!spool.failed) return true;
  // A full disk or a file-size limit that the run's files each keep within: the held mail
  // gets staging names instead, which the journal can name.
  ctx.state.unnamedRefused = true;
  ctx.log.LogMessage(1, " * %s could not be written: the run's mail is staged under names",
                     spool.path.c_str());
  for (StagedMail& mail : ctx.state.staged) {
    if (mail.unnamed == nullptr) continue;
    if (!NameStaged(ctx, mail)) return false;
    mail.spoolOffset = -1;
  }
  return true;
}

void RemoveSpool(RunContext& ctx) {
  MailSpool& spool = ctx.state.spool;
  const bool made = spool.file != nullptr;
  spool.file.reset();
  spool.pending.clear();
  spool.size = 0;
  spool.failed = false;
  if (made) platform::RemovePath(spool.path);
}

std::vector<StagedMail> StageSpooled(RunContext& ctx, const std::string& spoolPath,
                                     const std::vector<StagedMail>& mail) {
  auto spooledOnly = [](const StagedMail& m) { return m.spoolOffset >= 0 && !m.unnamed; };
  if (std::none_of(mail.begin(), mail.end(), spooledOnly)) return mail;
  std::vector<StagedMail> out;
  platform::ReadOnlyFile spool;
  bool readable = false;
  std::vector<std::string> bytes(mail.size());
  size_t lastPublished = 0;  // one past the last spooled file found published
  std::int64_t spoolSize = 0;
  for (size_t i = 0; i < mail.size(); ++i) {
    if (!spooledOnly(mail[i])) continue;
    if (!readable && !spoolPath.empty() && spool.Open(spoolPath) == 0) {
      readable = true;
      spoolSize = spool.Size();
    }
    // A journal's figures are believed only as far as the spool reaches.
    const std::int64_t offset = mail[i].spoolOffset;
    const std::int64_t length = mail[i].spoolSize;
    if (!readable || length > spoolSize || offset > spoolSize - length) continue;
    std::string& b = bytes[i];
    b.resize(static_cast<size_t>(length));
    if (!spool.ReadAt(static_cast<std::uint64_t>(offset), b.data(), b.size())) b.clear();
  }
  // Published in order: the last one found out there (under its own name, or under another
  // where its number was taken meanwhile) tells that every one before it went.
  PublishedBytes published;
  for (size_t i = mail.size(); i-- > 0;) {
    if (!spooledOnly(mail[i]) || bytes[i].empty()) continue;
    if (published.Holds(mail[i], bytes[i])) {
      lastPublished = i + 1;
      break;
    }
  }
  for (size_t i = 0; i < mail.size(); ++i) {
    if (!spooledOnly(mail[i])) {
      out.push_back(mail[i]);
      continue;
    }
    if (i < lastPublished) continue;
    if (bytes[i].empty() && mail[i].spoolSize > 0) {
      ctx.log.LogMessage(0, " * %s lost: its bytes are missing from %s", mail[i].finalPath.c_str(),
                         spoolPath.c_str());
      continue;
    }
    StagedMail staged = mail[i];
    staged.stagedPath = StageBytes(ctx, staged.finalPath, bytes[i]);
    if (staged.stagedPath.empty()) continue;
    staged.spoolOffset = -1;
    out.push_back(std::move(staged));
  }
  return out;
}

namespace {

// Gives the file the name target: 0, EEXIST when the name is taken, or another errno value. A
// file without a name that the system will not name is staged under a name first.
int PublishAs(RunContext& ctx, StagedMail& file, const std::string& target) {
  if (file.unnamed != nullptr) {
    const int error = file.unnamed->Link(target);
    if (error != platform::kNoUnnamedFiles) return error;
    std::string bytes;
    const int read = file.unnamed->ReadAll(bytes);
    if (read != 0) return read;
    file.stagedPath = StageBytes(ctx, file.finalPath, bytes);
    file.unnamed.reset();
    if (file.stagedPath.empty()) return EIO;
  }
  return platform::RenameNoReplace(file.stagedPath, target);
}

}  // namespace

namespace {

void WriteLogText(Log& log, const std::string& path, const std::string& text) {
  // Held log lines go first, as they would if the log file were this one.
  log.Flush();
  std::FILE* file = platform::OpenFile(path, "a");
  if (file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace

std::vector<std::string> DirectoriesOf(const std::vector<std::string>& paths) {
  std::vector<std::string> dirs;
  for (const std::string& path : paths) {
    std::string dir = platform::DirectoryOf(path);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
  }
  return dirs;
}

void SyncFileSystems(RunContext& ctx, const std::vector<std::string>& dirs) {
  if (!ctx.db.settings.DurableMail) return;
  for (const std::string& dir : dirs) {
    if (int error = platform::SyncFileSystem(dir)) {
      ctx.log.LogMessage(0, "ERROR: sync '%s' %s", dir.c_str(), platform::ErrorText(error).c_str());
    }
  }
}

void SyncDirectories(RunContext& ctx, const std::vector<std::string>& dirs) {
  if (!ctx.db.settings.DurableMail) return;
  for (const std::string& dir : dirs) {
    if (int error = platform::SyncDirectory(dir)) {
      ctx.log.LogMessage(0, "ERROR: sync '%s' %s", dir.c_str(), platform::ErrorText(error).c_str());
    }
  }
}

namespace {

// Publishes each file in turn (PublishMail's work between its syncs).
void PublishEach(RunContext& ctx, const std::vector<StagedMail>& mail) {
  // Once a name was taken, later files of its kind follow the moved one, so that the numbers
  // keep the order in which the files were written.
  bool messagesMoved = false;
  bool packetsMoved = false;
  for (StagedMail file : mail) {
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
    int error = PublishAs(ctx, file, target);
    for (int tries = 0; error == EEXIST && tries < 100000; ++tries) {
      moved = true;
      target = NextFreeName(ctx, file.finalPath, file.packet);
      error = PublishAs(ctx, file, target);
    }
    // A staging file that is gone was published by the run that wrote the journal.
    if (error == ENOENT && file.unnamed == nullptr) continue;
    if (error != 0) {
      if (file.unnamed != nullptr) {
        ctx.log.LogMessage(0, "ERROR: link '%s' %s", target.c_str(),
                           platform::ErrorText(error).c_str());
      } else {
        ctx.log.LogMessage(0, "ERROR: rename '%s to %s' %s", file.stagedPath.c_str(),
                           target.c_str(), platform::ErrorText(error).c_str());
        platform::RemovePath(file.stagedPath);
      }
      continue;
    }
    if (target != file.finalPath) {
      ctx.log.LogMessage(1, " * %s was taken meanwhile: published as %s", file.finalPath.c_str(),
                         target.c_str());
    }
    (file.packet ? ctx.state.PacketWritten : ctx.state.NetmailWritten) = true;
  }
}

}  // namespace

void PublishMail(RunContext& ctx, const std::vector<StagedMail>& mail) {
  std::vector<std::string> finals;
  for (const StagedMail& file : mail) finals.push_back(file.finalPath);
  const std::vector<std::string> dirs = DirectoriesOf(finals);
  // A name the mailer or the tosser may read is given only to bytes on the disk, and the names
  // are on the disk before anything claims the mail sent: so a power cut leaves neither an empty
  // message nor a request marked whose answer is lost.
  SyncFileSystems(ctx, dirs);
  PublishEach(ctx, mail);
  SyncDirectories(ctx, dirs);
  // The request and uplink logs tell of what went out: now it has.
  for (const RunState::HeldLogLine& line : ctx.state.heldLogLines) {
    WriteLogText(ctx.log, line.file, line.text);
  }
  ctx.state.heldLogLines.clear();
}

void AppendLogText(RunContext& ctx, const std::string& path, std::string text) {
  if (text.empty()) return;
  if (!ctx.state.holdMail) {
    WriteLogText(ctx.log, path, text);
    return;
  }
  ctx.state.heldLogLines.push_back(RunState::HeldLogLine{path, std::move(text)});
}

void PublishStaged(RunContext& ctx) {
  std::vector<StagedMail> mail = std::move(ctx.state.staged);
  ctx.state.staged.clear();
  PublishMail(ctx, mail);
}

void DiscardStaged(RunContext& ctx) {
  ctx.state.heldLogLines.clear();
  int messages = 0;
  int packets = 0;
  for (const StagedMail& file : ctx.state.staged) {
    // A file without a name goes with its descriptor.
    if (file.unnamed == nullptr) platform::RemovePath(file.stagedPath);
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
