// The netmail writer: one stored message per text file, or numbered parts above MaxMsgPart.
#include "mail/netmail_writer.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/version.h"
#include "mail/coding.h"
#include "mail/mail_file.h"
#include "mail/msg_header.h"
#include "mail/msgid_serial.h"
#include "mail/publication.h"
#include "mail/stored_message.h"
#include "mail/text_pieces.h"
#include "platform/fs.h"

namespace tolm {
namespace {

std::uint16_t AttributeFor(const AreaDatabase& db, const NetAddress& destination) {
  std::uint16_t attribute = kAttrPrivate;
  if (const NodeEntry* node = db.FindNode(destination)) {
    if (HasLetter('C', node->flags)) attribute |= kAttrCrash;
    if (HasLetter('K', node->flags)) attribute |= kAttrKillSent;
    if (HasLetter('H', node->flags)) attribute |= kAttrLocal;
  }
  return attribute;
}

// "%s (Part %d)" with the subject cut so that the suffix still fits the subject field.
std::string PartSubject(std::string_view subject, int part) {
  std::string suffix = Format(" (Part %d)", part);
  size_t room = kMsgSubjectSize - 1 > suffix.size() ? kMsgSubjectSize - 1 - suffix.size() : 0;
  std::string cut(CutText(subject, room));
  return Format("%s (Part %d)", cut.c_str(), part);
}

class NetmailWriter {
 public:
  NetmailWriter(RunContext& ctx, std::string_view toName, std::string_view subject,
                const NetAddress& destination)
      : ctx_(ctx), toName_(toName), subject_(subject), destination_(destination) {}

  // Fills the header fields shared by all parts.
  void Prepare(std::string_view fromName, std::int64_t size);
  // Writes the text file's lines, starting parts as the running limit is passed; -1 when a
  // message file cannot be created or written.
  int WriteText(TextPieceReader& reader);

 private:
  bool StartMessage();
  bool FinishMessage(bool last);
  bool CreateNext();
  std::string Kludges() const;

  RunContext& ctx_;
  std::string toName_;
  std::string subject_;
  NetAddress destination_;
  MsgHeader header_;
  std::uint32_t serial_ = 0;
  std::int64_t maxPart_ = 0;  // 0: no splitting
  int total_ = 0;
  int part_ = 0;
  std::string splitStamp_;
  MailFile message_;
  std::string finalPath_;  // the numbered name the message being written is to get
};

void NetmailWriter::Prepare(std::string_view fromName, std::int64_t size) {
  const AreaDatabase& db = ctx_.db;
  // A part size below 1 would divide by zero; it is taken as "never split".
  maxPart_ = db.settings.MaxMsgPart > 0 ? db.settings.MaxMsgPart : 0;
  if (maxPart_ > 0 && size > maxPart_) {
    total_ = static_cast<int>((size + maxPart_ - 1) / maxPart_);
    part_ = 1;
  }
  header_.fromName = fromName.empty() ? kRobotName : std::string(fromName);
  header_.toName = toName_.empty() ? kRobotName : toName_;
  header_.dateTime = HeaderDate(ctx_.clock.Now());
  header_.destNode = WordOf(destination_.node);
  header_.destNet = WordOf(destination_.net);
  header_.origNode = WordOf(db.SenderAddress.node);
  header_.origNet = WordOf(db.SenderAddress.net);
  header_.attribute = AttributeFor(db, destination_);
  // A serial of its own for every message: dupe checkers on the way drop repeated MSGIDs.
  if (db.settings.UseMSGID) serial_ = NextMsgIdSerial(ctx_);
}

int NetmailWriter::WriteText(TextPieceReader& reader) {
  std::int64_t limit = 0;
  std::string_view line;
  while (reader.Next(line)) {
    if (reader.position() > limit) {
      if (!StartMessage()) return -1;
      limit = maxPart_ > 0 ? limit + maxPart_ : INT64_MAX;
    }
    // Kludge lines are the writer's own: a text line that begins with 0x01 (a long line broken
    // at a piece, a help file) would be read as one.
    if (!line.empty() && line[0] == '\x01') {
      message_.Write("?");
      line.remove_prefix(1);
    }
    message_.WriteLine(line, '\r');
  }
  if (message_.IsOpen() && !FinishMessage(true)) return -1;
  return 1;
}

bool NetmailWriter::StartMessage() {
  if (message_.IsOpen() && !FinishMessage(false)) return false;
  header_.subject = part_ <= 1 ? subject_ : PartSubject(subject_, part_);
  if (part_ == 1) splitStamp_ = SplitDateStamp(ctx_.clock.Now());
  if (!CreateNext()) return false;
  message_.WriteBytes(EncodeMsgHeader(header_));
  message_.Write(Kludges());
  message_.Write("\r");
  ++part_;
  return true;
}

// Takes the next message number and creates the staging file that is to get it; logs the
// Sent line for that number, or the failure to create it.
bool NetmailWriter::CreateNext() {
  std::optional<std::string> path = NextMsgNumberName(ctx_);
  if (!path) {
    // No name to show: the directory (or the missing keyword) tells the sysop what to fix.
    const std::optional<std::string>& setting = ctx_.db.settings.NetMail;
    std::string dir = UsableMailDirectory(setting) ? *setting : "NetMail";
    ctx_.log.LogMessage(0, "fail(create) %s", dir.c_str());
    return false;
  }
  // A number taken meanwhile by another program is found at publication, which moves on.
  int error = CreateStaged(ctx_, *ctx_.db.settings.NetMail, message_);
  if (error != 0) {
    // No Sent line for a message that never existed.
    ctx_.log.LogMessage(0, "fail(create) %s", path->c_str());
    return false;
  }
  // The name may come from a request's header: no control bytes reach the log.
  ctx_.log.LogMessage(1, " - Sent %s to %s (%s)", path->c_str(),
                      LoggableText(header_.toName).c_str(), AddressText(destination_).c_str());
  finalPath_ = std::move(*path);
  return true;
}

std::string NetmailWriter::Kludges() const {
  const AreaDatabase& db = ctx_.db;
  const NetAddress& sender = db.SenderAddress;
  std::string out;
  if (part_ <= 1 && db.settings.UseMSGID) {
    out += Format("%cMSGID: %s %8.8x%c", 1, AddressText(sender).c_str(), serial_, 13);
  }
  // Every part answers the request, so each threads under it.
  const std::optional<ReplyTarget>& reply = ctx_.state.reply;
  if (reply && reply->destination == destination_) {
    out += Format("%cREPLY: %s%c", 1, reply->msgid.c_str(), 13);
  }
  if (destination_.zone != db.MainAddress.zone || db.settings.ForceINTL) {
    out += Format("%cINTL %s %s%c", 1, AddressText(destination_).c_str(),
                  AddressText2(sender).c_str(), 13);
  }
  if (destination_.point != 0) out += Format("%cTOPT %d%c", 1, destination_.point, 13);
  if (sender.point != 0) out += Format("%cFMPT %d%c", 1, sender.point, 13);
  if (total_ > 0) {
    out += Format("%cSPLIT: %s @%-9s %5.5d %2.2d/%2.2d +++++++++++%c", 1, splitStamp_.c_str(),
                  NetNodeText(sender).c_str(), 1, part_, total_, 13);
  }
  return out;
}

bool NetmailWriter::FinishMessage(bool last) {
  if (last) message_.Write(Format("%c--- Quorbel(OS/2) %s%c", 13, kVersion, 13));
  message_.Write(std::string_view("\0", 1));
  if (message_.Close()) {
    StagedWritten(ctx_, message_, finalPath_, false);
    return true;
  }
  ctx_.log.LogMessage(0, "fail(create) %s", finalPath_.c_str());
  return false;
}

}  // namespace

namespace {

// True when netmail to destination is to be kept back (a request's answer during a lockout).
bool Holds(const RunContext& ctx, const NetAddress& destination) {
  return ctx.state.hold != nullptr && ctx.state.hold->Holds(destination);
}

// Keeps the message in the run's hold instead of writing it; nothing reaches the disk.
int Hold(RunContext& ctx, std::string_view fromName, std::string_view toName,
         std::string_view subject, const NetAddress& destination, std::string text) {
  if (text.empty()) return 1;  // as the writer: an empty text makes no message
  const std::optional<ReplyTarget>& reply = ctx.state.reply;
  ctx.state.hold->messages.push_back(HeldNetmail{
      std::string(fromName), std::string(toName), std::string(subject), ctx.db.SenderAddress,
      destination, std::move(text),
      reply && reply->destination == destination ? reply->msgid : std::string()});
  return 1;
}

// The rest of an open stream; false when reading failed.
bool ReadRest(std::FILE* file, std::string& text) {
  char buffer[16384];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return std::ferror(file) == 0;
}

// Writes the pieces as netmail. The exit code's flag is raised by the publication alone: a
// message never created, or removed after its writing failed, is never there for the mailer.
int WriteNetmail(RunContext& ctx, std::string_view fromName, std::string_view toName,
                 std::string_view subject, const NetAddress& destination, std::int64_t size,
                 TextPieceReader& reader) {
  ScanMsgNumbers(ctx);
  if (size == 0) return 1;
  NetmailWriter writer(ctx, toName, subject, destination);
  writer.Prepare(fromName, size);
  return writer.WriteText(reader);
}

}  // namespace

int SendNetmail(RunContext& ctx, std::string_view fromName, std::string_view toName,
                std::string_view subject, const NetAddress& destination,
                const std::string& textPath) {
  if (Holds(ctx, destination)) {
    FilePtr text = OpenBinary(textPath, "rb");
    std::string bytes;
    if (text == nullptr || !ReadRest(text.get(), bytes)) {
      ctx.log.LogMessage(0, "fido: fail(open) %s", textPath.c_str());
      return -1;
    }
    return Hold(ctx, fromName, toName, subject, destination, std::move(bytes));
  }
  // A report runs to megabytes: read it in large pieces (declared first, so it outlives text).
  constexpr size_t kBuffer = 64 * 1024;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
  FilePtr text = OpenBinary(textPath, "rb");
  if (text == nullptr) {
    ctx.log.LogMessage(0, "fido: fail(open) %s", textPath.c_str());
    return -1;
  }
  std::setvbuf(text.get(), buffer.get(), _IOFBF, kBuffer);
  TextPieceReader reader(text.get());
  return WriteNetmail(ctx, fromName, toName, subject, destination,
                      platform::FileSize(text.get()), reader);
}

int SendNetmailStream(RunContext& ctx, std::string_view fromName, std::string_view toName,
                      std::string_view subject, const NetAddress& destination,
                      std::FILE* text) {
  if (Holds(ctx, destination)) {
    std::string bytes;
    if (!ReadRest(text, bytes)) return -1;
    return Hold(ctx, fromName, toName, subject, destination, std::move(bytes));
  }
  TextPieceReader reader(text);
  return WriteNetmail(ctx, fromName, toName, subject, destination, platform::FileSize(text),
                      reader);
}

int SendNetmailText(RunContext& ctx, std::string_view fromName, std::string_view toName,
                    std::string_view subject, const NetAddress& destination,
                    std::string_view text) {
  if (Holds(ctx, destination)) {
    return Hold(ctx, fromName, toName, subject, destination, std::string(text));
  }
  TextPieceReader reader(text);
  return WriteNetmail(ctx, fromName, toName, subject, destination,
                      static_cast<std::int64_t>(text.size()), reader);
}

namespace {

// The number (from 1) of the first line that would be written as more than one message line,
// or 0 when every line fits one piece.
size_t FirstBrokenLine(std::string_view text) {
  size_t number = 1;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t size = end == std::string_view::npos ? text.size() : end + 1;
    if (size > kMaxTextPiece) return number;  // a piece holds the line's LF as well
    text.remove_prefix(size);
    ++number;
  }
  return 0;
}

}  // namespace

int SendNetmailWholeLines(RunContext& ctx, std::string_view fromName, std::string_view toName,
                          std::string_view subject, const NetAddress& destination,
                          const std::string& textPath) {
  // A request to another robot is a list of commands: the rest of a broken line would be a
  // command of its own ("AREA...A" and "-%ALL"), given with the password in the subject.
  constexpr std::int64_t kMaxCommandText = 64 << 20;
  std::string text;
  if (platform::ReadRegularFile(textPath, kMaxCommandText, text) != 0) {
    ctx.log.LogMessage(0, "fido: fail(open) %s", textPath.c_str());
    return -1;
  }
  if (size_t line = FirstBrokenLine(text)) {
    ctx.log.LogMessage(0, " * Netmail to %s not sent: line %zu is longer than %zu bytes",
                       AddressText(destination).c_str(), line, kMaxTextPiece - 1);
    return 0;
  }
  return SendNetmailText(ctx, fromName, toName, subject, destination, text);
}

}  // namespace tolm
