// One request message from the header tests to the receipt: acceptance, the kludge pass and
// the copy of the text, addressing, authentication, the commands, the quote and sending.
#include "request/request_processor.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/format.h"
#include "base/text.h"
#include "links/notices.h"
#include "links/reports.h"
#include "links/response.h"
#include "mail/mail_file.h"
#include "mail/netmail_writer.h"
#include "mail/stored_message.h"
#include "mail/text_pieces.h"
#include "platform/fs.h"
#include "request/request_commands.h"

namespace tolm {

bool RequestLineReader::Next(std::string& line) {
  line.clear();
  if (ended_) return false;
  bool any = false;
  for (;;) {
    int c = getc_unlocked(file_);  // one thread owns the stream: no lock per byte
    if (c == EOF) {
      ended_ = true;
      return any;
    }
    any = true;
    if (c == 13) return true;
    if (c == 0) {
      // The text of a stored message ends at its zero byte; what follows is not message.
      ended_ = true;
      return true;
    }
    if (c == '\n' || line.size() >= kMaxRequestLine) continue;
    line.push_back(static_cast<char>(c));
  }
}

namespace {

// The addresses of a message as its header and kludges give them.
struct MessageAddresses {
  NetAddress sender;
  NetAddress receiver;
  std::optional<std::string> msgid = std::nullopt;  // the value of the first MSGID kludge
};

// The text behind a kludge name, or empty when the line ends before it.
std::string_view KludgeValue(std::string_view kludge, size_t nameLength) {
  return nameLength < kludge.size() ? kludge.substr(nameLength) : std::string_view();
}

// Applies an address kludge (the text behind the 0x01); later kludges override earlier ones
// part by part.
void ApplyKludge(std::string_view kludge, MessageAddresses& a) {
  if (StartsWithName(kludge, "MSGID:")) {
    ParseAddress(KludgeValue(kludge, 6), a.sender);
    if (!a.msgid) a.msgid = std::string(KludgeValue(kludge, 6));
  } else if (StartsWithName(kludge, "INTL")) {
    std::string_view value = KludgeValue(kludge, 5);
    ParseAddress(value, a.receiver);
    size_t blank = value.find(' ');
    if (blank != std::string_view::npos) ParseAddress(value.substr(blank + 1), a.sender);
  } else if (StartsWithName(kludge, "FMPT")) {
    a.sender.point = static_cast<std::int16_t>(ReadNumber(KludgeValue(kludge, 5)));
  } else if (StartsWithName(kludge, "TOPT")) {
    a.receiver.point = static_cast<std::int16_t>(ReadNumber(KludgeValue(kludge, 5)));
  }
}

// The first pass: address kludges wherever they stand, and the request text before the tear
// line (neither kludge nor blank) copied to "orgmsg.tmp", as far as its lines are carried out
// (copyLimit): a quote never holds more than was read. False when a copy write failed.
bool ReadKludgesAndCopy(RequestLineReader& lines, std::FILE* copy, MessageAddresses& a,
                        std::int32_t copyLimit, bool hidePassword) {
  bool tear = false;
  std::int32_t copied = 0;
  std::string line;
  while (lines.Next(line)) {
    TrimTrailing(line);
    if (StartsWithName(line, "---")) tear = true;
    if (!line.empty() && line[0] == '\x01') {
      ApplyKludge(std::string_view(line).substr(1), a);
    } else if (!tear && SkipBlanks(line) < line.size() && copied < copyLimit) {
      ++copied;
      // A new password goes to the main configuration alone, never into a quote.
      if (hidePassword && StartsWithName(line, "%PWD") && line.size() > 4) {
        line.resize(4);
        line += " ********";
      }
      WriteText(copy, line);
      WriteText(copy, "\n");
    }
  }
  return std::ferror(copy) == 0;
}

// The password word is the subject up to its first blank.
bool PasswordMatches(std::string_view subject, const NodeEntry& node) {
  std::string_view word = subject.substr(0, subject.find(' '));
  return EqualNames(word, node.password);
}

// Appends the request as received between two marker lines.
void QuoteOriginal(Log& log, std::FILE* receipt) {
  FilePtr copy = OpenBinary(kOrgMsgFile, "rb");
  if (copy == nullptr) return;
  WriteText(receipt, "\n ---- Original message follows ----\n");
  TextPieceReader pieces(copy.get());
  std::string piece;
  while (pieces.Next(piece)) {
    // The request's own bytes, under the rule of the result lines: a 0x01 that a piece break
    // puts at the start of a line would be a kludge of the hub's reply.
    WriteText(receipt, LoggableText(piece));
    WriteText(receipt, "\n");
  }
  WriteText(receipt, " ---- End of original message ----\n");
  copy.reset();
  RemoveFile(log, kOrgMsgFile);
}

int Refusal(const AreaDatabase& db) { return db.settings.KeepFailed ? 1 : 2; }

// Keeps the refusal for the sysop's notice; a flood of them is only counted.
void NoteRefusal(RunContext& ctx, const MsgHeader& header, const NetAddress& sender,
                 const char* what) {
  if (!ctx.db.settings.RefusalNotice) return;
  if (ctx.state.refusals.size() >= kMaxRefusalsListed) {
    ++ctx.state.refusalsNotListed;
    return;
  }
  ctx.state.refusals.push_back(RefusedRequest{sender, header.fromName, what, ctx.clock.Now()});
}

// True when the request repeats one accepted before (same sender, same MSGID); logged.
bool IsReplay(RunContext& ctx, const RequestGuard& guard, const NetAddress& sender,
              const std::optional<MsgId>& id) {
  if (!id) return false;
  std::optional<std::int64_t> accepted = guard.AcceptedAt(sender, *id, ctx.clock.Now());
  if (!accepted) return false;
  ctx.log.LogMessage(0, " * Request from %s not carried out: MSGID %s %s was accepted on %s",
                     AddressText(sender).c_str(), LoggableText(id->origin).c_str(),
                     LoggableText(id->serial).c_str(),
                     DateStamp(LocalTimeOf(*accepted)).c_str());
  return true;
}

// True when the sender has had NodeRequests requests carried out or refused in this run, so
// that this one waits for the next run unchecked; logged once per sender and run. Each request
// may ask for every report: a thousand small messages would otherwise each bring the whole
// area list; and refusals count, or a guesser could try any number of passwords in one run.
bool WaitsForTheNextRun(RunContext& ctx, const NetAddress& sender) {
  const std::int32_t limit = std::max<std::int32_t>(ctx.db.settings.NodeRequests, 0);
  const std::uint64_t key = AddressOrderKey(sender);
  std::int32_t& count = ctx.state.requestsOfSender[key];
  if (count < limit) return false;
  if (count == limit) {
    ++count;  // said once
    const bool refused = ctx.state.refusedOfSender[key] > 0;
    ctx.log.LogMessage(0, " * %d requests of %s %s in this run: the others wait for the next",
                       limit, AddressText(sender).c_str(),
                       refused ? "refused or carried out" : "carried out");
  }
  return true;
}

// Counts a request of the sender toward its bound of the run.
void CountRequest(RunContext& ctx, const NetAddress& sender, bool refused) {
  const std::uint64_t key = AddressOrderKey(sender);
  ++ctx.state.requestsOfSender[key];
  if (refused) ++ctx.state.refusedOfSender[key];
}

// Keeps the run's netmail to one address back for the scope (none: nothing is held).
class ScopedHold {
 public:
  ScopedHold(RunState& state, NetmailHold* hold) : state_(state) { state_.hold = hold; }
  ~ScopedHold() { state_.hold = nullptr; }
  ScopedHold(const ScopedHold&) = delete;
  ScopedHold& operator=(const ScopedHold&) = delete;

 private:
  RunState& state_;
};

// The longest MSGID value that a REPLY kludge repeats: an origin address and a serial take
// some forty bytes.
constexpr size_t kMaxReplyId = 128;

// The request's MSGID value as a REPLY kludge may repeat it: blanks around it trimmed; nothing
// when it is empty, overlong or holds a control byte, which would end or forge a kludge line.
std::optional<std::string> ReplyId(const std::optional<std::string>& msgid) {
  if (!msgid) return std::nullopt;
  std::string id(std::string_view(*msgid).substr(SkipBlanks(*msgid)));
  TrimTrailing(id);
  if (id.empty() || id.size() > kMaxReplyId) return std::nullopt;
  if (std::any_of(id.begin(), id.end(), [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return byte < 32 || byte == 127;
      })) {
    return std::nullopt;
  }
  return id;
}

// With ReplyKludge, the answers to the request (mail to its sender) carry a REPLY kludge with
// its MSGID for the scope.
class ReplyScope {
 public:
  ReplyScope(RunContext& ctx, const NetAddress& sender, const std::optional<std::string>& msgid)
      : state_(ctx.state) {
    std::optional<std::string> id = ctx.db.settings.ReplyKludge ? ReplyId(msgid) : std::nullopt;
    if (id) state_.reply = ReplyTarget{sender, std::move(*id)};
  }
  ~ReplyScope() { state_.reply.reset(); }
  ReplyScope(const ReplyScope&) = delete;
  ReplyScope& operator=(const ReplyScope&) = delete;

 private:
  RunState& state_;
};

// Marks the run as carrying out a node's request for the scope.
class NodeRequestScope {
 public:
  explicit NodeRequestScope(RunState& state) : state_(state) { state_.nodeRequest = true; }
  ~NodeRequestScope() {
    state_.nodeRequest = false;
    state_.requestLinks.clear();
  }
  NodeRequestScope(const NodeRequestScope&) = delete;
  NodeRequestScope& operator=(const NodeRequestScope&) = delete;

 private:
  RunState& state_;
};

// Authenticates the sender: its node, or none with the value the request gives. A refusal
// counts toward the sender's bound of the run, and beyond the bound nothing is checked.
std::optional<int> Authenticate(RunContext& ctx, const MsgHeader& header,
                                const MessageAddresses& a, RequestGuard* guard,
                                const NodeEntry*& node) {
  Log& log = ctx.log;
  if (WaitsForTheNextRun(ctx, a.sender)) return 0;
  node = ctx.db.FindNode(a.sender);
  const bool wrongPassword = node != nullptr && !PasswordMatches(header.subject, *node);
  if (node != nullptr && !wrongPassword) {
    log.LogMessage(0, " + Password accepted for %s", AddressText(a.sender).c_str());
    return std::nullopt;
  }
  CountRequest(ctx, a.sender, true);
  // Only a request that fails authentication is refused during a lockout: a forger who lacks
  // the password must not be able to stop the real node.
  if (guard != nullptr && guard->RefuseLocked(a.sender, wrongPassword, ctx.clock.Now(), log)) {
    NoteRefusal(ctx, header, a.sender, "locked out");
    return Refusal(ctx.db);
  }
  if (node == nullptr) {
    NoteRefusal(ctx, header, a.sender, "unknown node");
    RefuseUnknownNode(ctx, header.fromName, a.sender);
    return Refusal(ctx.db);
  }
  log.LogMessage(0, " * Password not accepted for %s", AddressText(a.sender).c_str());
  if (guard != nullptr) guard->RecordWrongPassword(a.sender, ctx.clock.Now(), log);
  NoteRefusal(ctx, header, a.sender, "wrong password");
  RefuseBadPassword(ctx, header.fromName, a.sender);
  return Refusal(ctx.db);
}

// The node the request acts for: the sender's own, or the one its first command line names
// with %FROM; nullptr for a %FROM that is refused (its receipt line written).
const NodeEntry* ActingNode(RunContext& ctx, const NodeEntry& node, std::FILE* message,
                            std::FILE* receipt, bool& fromLine) {
  fromLine = false;
  if (ctx.db.settings.RemoteMaintenance.empty()) return &node;
  std::fseek(message, static_cast<long>(kMsgHeaderSize), SEEK_SET);
  RequestLineReader peek(message);
  const std::optional<std::string> first = FirstCommandLine(peek);
  if (!first || !StartsWithName(*first, "%FROM")) return &node;
  fromLine = true;
  return RemoteTarget(ctx, node, *first, receipt);
}

// Sends the finished receipt; true when it was written as netmail (or held).
bool SendReceipt(RunContext& ctx, const MsgHeader& header, const NetAddress& sender,
                 RequestWorkFiles& work) {
  if (work.receipt.Finish() != 0) {
    // A receipt cut short would tell the node less than was done; it is not sent.
    ctx.log.LogMessage(0, "ERROR: write '%s' failed", kRecipeFile);
    return false;
  }
  std::FILE* text = work.receipt.ReadFromStart();
  if (text == nullptr) {
    ctx.log.LogMessage(0, "fido: fail(open) %s", kRecipeFile);
    return false;
  }
  return SendNetmailStream(ctx, "", header.fromName, "Recipe of Request", sender, text) > 0;
}

// Moves what the hold kept into the request's effects, to wait until the lockout's end.
void KeepHeld(RunContext& ctx, NetmailHold& hold, std::int64_t until, const NetAddress& sender,
              RequestEffects& effects) {
  const std::int64_t now = LocalSeconds(ctx.clock.Now());
  for (HeldNetmail& mail : hold.messages) {
    effects.heldAnswers.push_back(HeldAnswer{now, until, std::move(mail)});
  }
  ctx.log.LogMessage(0, " * Answer to %s held until %s: locked out", AddressText(sender).c_str(),
                     DateStamp(LocalTimeOf(until)).c_str());
}

// Authenticates the sender and carries out the request; the message is open behind its header.
int CarryOut(RunContext& ctx, UplinkQueue& queue, std::FILE* message, const MsgHeader& header,
             const MessageAddresses& a, RequestEffects& effects, RequestGuard* guard,
             const std::string& path, RequestWorkFiles& work) {
  Log& log = ctx.log;
  const NodeEntry* node = nullptr;
  if (std::optional<int> refused = Authenticate(ctx, header, a, guard, node)) return *refused;
  std::optional<MsgId> id;
  if (guard != nullptr && a.msgid) id = ParseMsgId(*a.msgid);
  if (guard != nullptr && IsReplay(ctx, *guard, a.sender, id)) return Refusal(ctx.db);
  CountRequest(ctx, a.sender, false);
  // During a lockout the request is carried out, but its answers wait for the lockout's end,
  // the target's reports of a %FROM as well as the sender's receipt: answered at once, they
  // would tell a guesser which of its passwords was right.
  std::optional<std::int64_t> holdUntil;
  if (guard != nullptr) holdUntil = guard->AnswerWaitsUntil(a.sender, ctx.clock.Now(), log);
  NetmailHold hold{{a.sender}, {}};
  ScopedHold holding(ctx.state, holdUntil ? &hold : nullptr);
  // Rewritten in place and removed by the driver at the end of the run: a receipt file deleted
  // after every request left a freed inode behind each time, and a file system without a
  // journal walks all recently freed inodes for every file it creates after them.
  std::FILE* receipt = work.receipt.Rewrite();
  if (receipt == nullptr) {
    log.LogMessage(0, " * failed to create %s.", kRecipeFile);
    return 0;
  }
  WriteText(receipt, "\n\n");
  bool fromLine = false;
  const NodeEntry* acting = ActingNode(ctx, *node, message, receipt, fromLine);
  // A %FROM that is refused carries out nothing: the rest was written for another node.
  if (acting != nullptr) {
    const bool remote = acting != node;
    if (remote) hold.destinations.push_back(acting->address);
    Request request{
        ctx,     queue,  remote ? ReportName(*acting) : header.fromName, acting->address, *acting,
        receipt, effects};
    request.maintainer = remote ? node : nullptr;
    request.fromLineToSkip = fromLine;
    // The target's reports leave from the own address it knows best, not from the one the
    // sender wrote to; the receipt to the sender below leaves from that one again.
    std::optional<SentFromBestAddress> targetsAddress;
    if (remote) targetsAddress.emplace(ctx.db, acting->address);
    RunSubjectSwitches(request, header.subject);
    std::fseek(message, static_cast<long>(kMsgHeaderSize), SEEK_SET);
    RequestLineReader lines(message);
    NodeRequestScope asNode(ctx.state);
    RunCommandLines(request, lines);
  }
  if (ctx.db.settings.QuoteOriginal) QuoteOriginal(log, receipt);
  if (SendReceipt(ctx, header, a.sender, work)) {
    if (guard != nullptr && id) guard->RememberAccepted(a.sender, *id, ctx.clock.Now(), path);
    if (holdUntil) KeepHeld(ctx, hold, *holdUntil, a.sender, effects);
    return 1;
  }
  // Marked Received, the request would never be answered; the next run carries it out again
  // (what it changed is saved with this run, so it answers "Already linked") and answers it.
  log.LogMessage(0, " * Receipt not sent: the request stays unmarked for the next run");
  return 0;
}

int Process(RunContext& ctx, UplinkQueue& queue, const std::string& path, RequestEffects& effects,
            RequestGuard* guard, RequestWorkFiles& work) {
  AreaDatabase& db = ctx.db;
  Log& log = ctx.log;
  const std::string shownPath = LoggableText(path);
  db.SenderAddress = db.MainAddress;
  FilePtr message = OpenBinary(path, "r+b");
  if (message == nullptr) {
    log.LogMessage(0, "failed open %s", shownPath.c_str());
    return -1;
  }
  MsgHeader header;
  if (!ReadMsgHeader(message.get(), header)) {
    log.LogMessage(0, "--- Ignoring corrupt message '%s'.", shownPath.c_str());
    return 0;
  }
  MessageAddresses a{HeaderOrigin(header, db.MainAddress.zone),
                     HeaderDestination(header, db.MainAddress.zone)};
  if (db.FindAlias(header.toName) == nullptr) return 0;
  if (db.FindIgnore(header.fromName) != nullptr) {
    log.LogMessage(0, "Message from '%s' (%s) not processed.",
                   LoggableText(header.fromName).c_str(), AddressText(a.sender).c_str());
    return 0;
  }
  if ((header.attribute & kAttrReceived) != 0) return 0;

  // Rewritten in place for every request.
  std::FILE* copy = work.copy.Rewrite();
  if (copy == nullptr) {
    log.LogMessage(0, " * failed to create %s.", kOrgMsgFile);
    return 0;
  }
  RequestLineReader firstPass(message.get());
  const bool copied =
      ReadKludgesAndCopy(firstPass, copy, a, std::max<std::int32_t>(db.settings.RequestLines, 0),
                         db.settings.PasswordChange);
  const bool finished = work.copy.Finish() == 0;
  // The quote reads the copy by its name and removes it: it must be a file of its own then.
  if (ctx.db.settings.QuoteOriginal) work.copy.Close();
  if (!finished || !copied) {
    log.LogMessage(0, " * failed to create %s.", kOrgMsgFile);
    return 0;
  }

  const NetAddress* own = db.FindOwnAddress(a.receiver);
  // The hub's own mail on its way out (a request to an uplink's robot whose name is also an
  // alias here) is none of the robot's business, and not worth a line in every run's log.
  if (own == nullptr && db.FindOwnAddress(a.sender) != nullptr) return 0;
  if (own == nullptr) {
    log.LogMessage(0, "Message to '%s' (%s) not processed.", LoggableText(header.toName).c_str(),
                   AddressText(a.receiver).c_str());
    return 0;
  }
  // An answer to the system's own mail, or to a refusal, would be answered in turn by the
  // robot that sent it (or by this one): such a message is marked and logged once, never
  // answered. No real request comes from an own address or bears a refusal's subject.
  const char* loop = db.FindOwnAddress(a.sender) != nullptr || IsOwnRobotName(db, header.fromName)
                         ? "sent by this system"
                     : IsRefusal(header.subject) ? "a refusal"
                                                 : nullptr;
  if (loop != nullptr) {
    log.LogMessage(0, " * Message from '%s' (%s) not answered: %s",
                   LoggableText(header.fromName).c_str(), AddressText(a.sender).c_str(), loop);
    return 1;
  }
  db.SenderAddress = *own;
  log.LogMessage(0, "\nRequest %s by %s at %s", DateStamp(ctx.clock.Now()).c_str(),
                 LoggableText(header.fromName).c_str(), AddressText(a.sender).c_str());
  ReplyScope replying(ctx, a.sender, a.msgid);
  return CarryOut(ctx, queue, message.get(), header, a, effects, guard, path, work);
}

}  // namespace

int ProcessRequest(RunContext& ctx, UplinkQueue& queue, const std::string& path,
                   RequestEffects& effects, RequestGuard* guard, RequestWorkFiles* work) {
  RequestWorkFiles own;  // a request processed alone closes its work files at its end
  return Process(ctx, queue, path, effects, guard, work != nullptr ? *work : own);
}

}  // namespace tolm
