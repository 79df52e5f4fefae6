// The holding folder of answers that wait out a lockout. Each held netmail is one file:
//   held <time>  release <time>  origin <address>  destination <address>
//   from <name>  to <name>  subject <text>  [reply <msgid>]  text <length>
// one field a line, the rest of the line its value, with control bytes and '%' written %XX; then
// exactly length bytes of the message text. A file is written under a temporary name, synced,
// given a staging name, and its final name only with the save of the run that held it (the
// journal names both), so a listed file is always whole and each answer is held once.
#include "request/held_answers.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "base/format.h"
#include "base/log.h"
#include "base/text.h"
#include "mail/netmail_writer.h"
#include "mail/stored_message.h"
#include "platform/fs.h"
#include "request/request_guard.h"

namespace tolm {
namespace {

constexpr const char* kHeldExtension = "hld";
constexpr const char* kStagedHeldExtension = "stg";
constexpr const char* kTemporaryExtension = "tmp";
constexpr int kMaxHeldSerial = 9999;

bool IsControl(unsigned char u) { return u < 32 || u == 127; }

std::string Escape(std::string_view text) {
  return PercentEscaped(text, [](unsigned char u) { return IsControl(u) || u == '%'; });
}

// A control byte is never written as it is: a field that holds one is not the one written.
bool Unescape(std::string_view text, std::string& out) {
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
    return false;
  }
  return PercentUnescaped(text, out);
}

// The value of the line "<key> <value>" at text[pos..], pos moved behind its end.
bool Field(std::string_view text, size_t& pos, std::string_view key, std::string_view& value) {
  size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(pos, end - pos);
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') {
    return false;
  }
  value = line.substr(key.size() + 1);
  pos = end + 1;
  return true;
}

bool TimeField(std::string_view text, size_t& pos, std::string_view key, std::int64_t& time) {
  std::string_view value;
  return Field(text, pos, key, value) && ParseStateTime(value, time);
}

bool AddressField(std::string_view text, size_t& pos, std::string_view key, NetAddress& address) {
  std::string_view value;
  if (!Field(text, pos, key, value)) return false;
  address = NullAddress;
  ParseAddress(value, address);
  return AddressText(address) == value;
}

// A name or subject; an empty one is nothing behind the key's blank.
bool NameField(std::string_view text, size_t& pos, std::string_view key, std::string& name) {
  std::string_view value;
  return Field(text, pos, key, value) && Unescape(value, name);
}

// "20261224T110000" of a local time in seconds: names that sort as the times do.
std::string NameStamp(std::int64_t seconds) {
  std::string text = StateTimeText(seconds);
  std::erase_if(text, [](char c) { return c == '-' || c == ':'; });
  return text;
}

// "<stamp>-<serial>.<extension>" in folder.
std::string SerialName(const std::string& folder, const std::string& stamp, int serial,
                       const char* extension) {
  return platform::JoinPath(folder, Format("%s-%4.4d.%s", stamp.c_str(), serial, extension));
}

// The stamp of a held answer's name ("<stamp>-<serial>.hld"); empty for another name.
std::string StampOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dash = name.rfind('-');
  return dash == std::string::npos ? std::string() : name.substr(0, dash);
}

// Writes one answer whole under a free staging name of folder whose final name is free too;
// the two names, or empty ones (logged).
StagedHeldAnswer StoreOne(const std::string& folder, const HeldAnswer& answer, int& serial,
                          Log& log) {
  const std::string stamp = NameStamp(answer.held);
  const std::string temporary = platform::JoinPath(folder, stamp + "." + kTemporaryExtension);
  bool created = false;
  int error = platform::WriteReplacement(temporary, std::string(), HeldAnswerText(answer), &created);
  if (!created) {
    log.LogMessage(0, "fail(create) %s", temporary.c_str());
    return {};
  }
  if (error != 0) {
    log.LogMessage(0, "ERROR: write '%s' %s", temporary.c_str(),
                   platform::ErrorText(error).c_str());
    platform::RemovePath(temporary);
    return {};
  }
  while (serial < kMaxHeldSerial) {
    ++serial;
    StagedHeldAnswer names{SerialName(folder, stamp, serial, kStagedHeldExtension),
                           SerialName(folder, stamp, serial, kHeldExtension)};
    if (platform::PathExists(names.final)) continue;
    error = platform::RenameNoReplace(temporary, names.staged);
    if (error == 0) return names;
    if (error != EEXIST) break;
  }
  log.LogMessage(0, "ERROR: rename '%s' %s", temporary.c_str(),
                 platform::ErrorText(error != 0 ? error : EEXIST).c_str());
  platform::RemovePath(temporary);
  return {};
}

// Gives one staged answer its final name, or the next free one of its stamp; logged when
// neither worked.
void PublishOne(const StagedHeldAnswer& answer, Log& log) {
  int error = platform::RenameNoReplace(answer.staged, answer.final);
  const std::string folder = platform::DirectoryOf(answer.final);
  const std::string stamp = StampOf(answer.final);
  for (int serial = 1; error == EEXIST && serial <= kMaxHeldSerial; ++serial) {
    error = platform::RenameNoReplace(answer.staged,
                                      SerialName(folder, stamp, serial, kHeldExtension));
  }
  if (error == 0) return;
  log.LogMessage(0, "ERROR: rename '%s to %s' %s", answer.staged.c_str(), answer.final.c_str(),
                 platform::ErrorText(error).c_str());
}

}  // namespace

std::string HoldingFolder(const std::string& configPath) {
  return platform::JoinPath(platform::DirectoryOf(configPath), kHoldingFolder);
}

std::string HeldAnswerText(const HeldAnswer& answer) {
  const HeldNetmail& mail = answer.mail;
  std::string text =
      Format("held %s\nrelease %s\norigin %s\ndestination %s\n", StateTimeText(answer.held).c_str(),
             StateTimeText(answer.release).c_str(), AddressText(mail.origin).c_str(),
             AddressText(mail.destination).c_str());
  text += Format("from %s\nto %s\nsubject %s\n", Escape(mail.fromName).c_str(),
                 Escape(mail.toName).c_str(), Escape(mail.subject).c_str());
  // Only with a REPLY kludge: the files of answers without one stay as they were.
  if (!mail.reply.empty()) text += Format("reply %s\n", Escape(mail.reply).c_str());
  text += Format("text %zu\n", mail.text.size());
  text += mail.text;
  return text;
}

bool ParseHeldAnswer(std::string_view text, HeldAnswer& answer) {
  size_t pos = 0;
  HeldNetmail& mail = answer.mail;
  std::string_view length;
  if (!TimeField(text, pos, "held", answer.held) ||
      !TimeField(text, pos, "release", answer.release) ||
      !AddressField(text, pos, "origin", mail.origin) ||
      !AddressField(text, pos, "destination", mail.destination) ||
      !NameField(text, pos, "from", mail.fromName) || !NameField(text, pos, "to", mail.toName) ||
      !NameField(text, pos, "subject", mail.subject)) {
    return false;
  }
  mail.reply.clear();
  if (text.compare(pos, 6, "reply ") == 0 && !NameField(text, pos, "reply", mail.reply)) {
    return false;
  }
  if (!Field(text, pos, "text", length)) return false;
  if (length.empty() || length.size() > 12 ||
      !std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  size_t size = 0;
  for (char c : length) size = size * 10 + static_cast<size_t>(c - '0');
  // A file cut short, or with bytes behind its text, is not the one that was written.
  if (text.size() - pos != size) return false;
  mail.text.assign(text.substr(pos));
  return true;
}

bool StoreHeldAnswers(const std::string& folder, const std::vector<HeldAnswer>& answers,
                      std::vector<StagedHeldAnswer>& staged, Log& log) {
  staged.clear();
  if (answers.empty()) return true;
  int error = platform::MakeDirectory(folder, 0700);
  if (error != 0) {
    log.LogMessage(0, "fail(create) %s", folder.c_str());
    return false;
  }
  int serial = 0;
  for (const HeldAnswer& answer : answers) {
    StagedHeldAnswer names = StoreOne(folder, answer, serial, log);
    if (!names.staged.empty()) {
      staged.push_back(std::move(names));
      continue;
    }
    // Kept, the others would be sent besides the answers of the run that carries the
    // requests out again.
    for (const StagedHeldAnswer& done : staged) platform::RemovePath(done.staged);
    staged.clear();
    return false;
  }
  return true;
}

void PublishHeldAnswers(const std::vector<StagedHeldAnswer>& staged, Log& log) {
  for (const StagedHeldAnswer& answer : staged) {
    // Gone: named by the run that staged it, or by an earlier finishing of its journal.
    if (!platform::PathExists(answer.staged)) continue;
    PublishOne(answer, log);
  }
}

void RemoveStrayHeldAnswers(const std::string& folder, const std::vector<StagedHeldAnswer>& keep,
                            Log& log) {
  std::unordered_set<std::string> kept;
  for (const StagedHeldAnswer& answer : keep) kept.insert(answer.staged);
  for (const char* extension : {kStagedHeldExtension, kTemporaryExtension}) {
    for (const std::string& name : platform::ListFiles(folder, extension)) {
      const std::string path = platform::JoinPath(folder, name);
      if (kept.count(path) != 0) continue;
      if (platform::RemovePath(path) == 0) {
        log.LogMessage(1, " * Removed %s, left unpublished by an interrupted run",
                       LoggableText(path).c_str());
      }
    }
  }
}

void ReleaseHeldAnswers(RunContext& ctx, const std::string& folder,
                        std::vector<std::string>* sent) {
  std::vector<std::string> names = platform::ListFiles(folder, kHeldExtension);
  if (names.empty()) return;
  std::sort(names.begin(), names.end());
  const std::int64_t now = LocalSeconds(ctx.clock.Now());
  const NetAddress sender = ctx.db.SenderAddress;
  for (const std::string& name : names) {
    const std::string path = platform::JoinPath(folder, name);
    std::string bytes;
    HeldAnswer answer;
    if (platform::ReadRegularFile(path, kMaxHeldAnswerFile, bytes) != 0 ||
        !ParseHeldAnswer(bytes, answer)) {
      ctx.log.LogMessage(0, " * Held answer %s cannot be read: left as it is", path.c_str());
      continue;
    }
    if (answer.release > now) continue;
    const HeldNetmail& mail = answer.mail;
    ctx.db.SenderAddress = mail.origin;
    if (!mail.reply.empty()) ctx.state.reply = ReplyTarget{mail.destination, mail.reply};
    const int written =
        SendNetmailText(ctx, mail.fromName, mail.toName, mail.subject, mail.destination, mail.text);
    ctx.state.reply.reset();
    ctx.db.SenderAddress = sender;
    if (written <= 0) continue;  // the next run tries again
    ctx.log.LogMessage(0, " * Answer to %s held since %s sent",
                       AddressText(mail.destination).c_str(),
                       DateStamp(LocalTimeOf(answer.held)).c_str());
    if (sent != nullptr) {
      sent->push_back(path);
    } else {
      RemoveFile(ctx.log, path);
    }
  }
}

}  // namespace tolm
