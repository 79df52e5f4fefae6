// The request language: subject switches, the keyword and sign lines of the text, group
// arguments, rescans, and the create and delete commands.
#include "request/request_commands.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "links/link_engine.h"
#include "links/reports.h"
#include "links/response.h"
#include "request/auto_create.h"
#include "request/robot_rescan.h"
#include "platform/fs.h"

namespace tolm {
namespace {

constexpr const char* kReportCreated = "Report Created";
// A report that was asked for but not written as netmail (the help file unreadable, the work
// file or the message not made).
constexpr const char* kReportFailed = "Report Failed";
// A report kind asked for again in the same request: it is not made a second time.
constexpr const char* kDuplicate = "Duplicate";
constexpr const char* kDenied = "Denied";
constexpr const char* kAccepted = "Accepted";
// The answer to a "%" line of no command this robot knows (with AnswerUnknown).
constexpr const char* kUnknownCommand = "Unknown command";

// %RULES of an area without a rules file (or one the node cannot see).
constexpr const char* kNoRules = "No rules";
// %RULES beyond the node's RulesLimit of the run.
constexpr const char* kRulesLimited = "Not sent: rules limit reached";

// The longest password that %PWD sets.
constexpr size_t kLongestPassword = 40;

// The most bytes of an unknown keyword echoed in the receipt.
constexpr size_t kUnknownKeywordShown = 20;

// The command form of a receipt line: keyword, filler, result word.
std::string CommandLine(const AreaDatabase& db, const char* keyword, const char* word) {
  return Format("%s  %s %s", keyword, TagFill(db, keyword).c_str(), word);
}

// The tagged form: the text the command was about, filler, keyword, result word.
std::string TaggedLine(const AreaDatabase& db, std::string_view text, const char* keyword,
                       const char* word) {
  std::string tag(text);
  return Format("%s  %s %s %s", tag.c_str(), TagFill(db, tag).c_str(), keyword, word);
}

// The rest of a line behind n characters, leading blanks skipped.
std::string_view RestBehind(std::string_view line, size_t n) {
  if (n >= line.size()) return std::string_view();
  std::string_view rest = line.substr(n);
  return rest.substr(SkipBlanks(rest));
}

// The group argument right behind a keyword: empty means every group.
GroupSet GroupsBehind(std::string_view line, size_t n) {
  std::string_view rest = n < line.size() ? line.substr(n) : std::string_view();
  return rest.empty() ? kAllGroups : ParseGroups(rest);
}

bool IsBlankLine(std::string_view line) { return SkipBlanks(line) == line.size(); }

// True when the report was written as netmail.
bool SendReport(Request& r, char which) {
  switch (which) {
    case 'H':
      return SendHelp(r.ctx, r.senderName, r.sender);
    case 'A':
      return ListAvailable(r.ctx, r.senderName, r.sender, true, "");
    case 'L':
      return ListLinked(r.ctx, r.senderName, r.sender, true, "");
    case 'U':
      return ListUnlinked(r.ctx, r.senderName, r.sender, true);
    case 'Q':
      return ListQueue(r.ctx, r.queue, r.senderName, r.sender, true);
    case 'I':
      return SendNodeInfo(r.ctx, r.queue, r.senderName, r.sender);
    case 'V':
      return ListUplinkAreas(r.ctx, r.queue, r.senderName, r.sender, true,
                             static_cast<size_t>(r.ctx.db.settings.AvailCommand));
    default:
      return false;
  }
}

unsigned ReportBit(char which) {
  switch (which) {
    case 'H':
      return 1u << 0;
    case 'A':
      return 1u << 1;
    case 'L':
      return 1u << 2;
    case 'U':
      return 1u << 3;
    case 'I':
      return 1u << 5;
    case 'V':
      return 1u << 6;
    default:
      return 1u << 4;
  }
}

// One report of each kind per request, whatever its outcome: a thousand "%LIST" lines would
// otherwise send a thousand copies of the whole area list (and a failed one fails again).
void Report(Request& r, char which, const char* keyword) {
  const unsigned bit = ReportBit(which);
  const char* word = kDuplicate;
  if ((r.reportsAsked & bit) == 0) {
    r.reportsAsked |= bit;
    word = SendReport(r, which) ? kReportCreated : kReportFailed;
  }
  WriteReceiptLine(r, CommandLine(r.ctx.db, keyword, word));
}

void LinkTag(Request& r, std::string_view tag, bool link) {
  TagList tags;
  AppendTag(tags, tag, link ? 1 : 0);
  LinkByTags(r.ctx, r.queue, r.senderName, r.sender, tags, r.receipt);
}

// True when a rescan order could be appended now; the order itself waits for the save.
bool RescanFileWritable(Log& log) {
  std::FILE* file = platform::OpenFile(kRescanFile, "a");
  if (file == nullptr) {
    log.LogMessage(0, "fido: fail(open) %s", kRescanFile);
    return false;
  }
  std::fclose(file);
  return true;
}

// True when the configured tag may be named in "rescan.cmd": the sysop's batch runs that file,
// and a tag such as "X;touch${IFS}PWNED;#" would be a command of its own there.
bool RescanTagSafe(Log& log, const std::string& tag) {
  if (ShellSafeTag(tag)) return true;
  log.LogMessage(0, " * Rescan of '%s' denied: the tag holds characters unsafe in %s",
                 LoggableText(tag).c_str(), kRescanFile);
  return false;
}

// The answer to a rescan request; an accepted one leaves its order in the request's effects.
void DecideRescan(Request& r, std::string_view text) {
  AreaDatabase& db = r.ctx.db;
  if (HasLetter('R', r.node.flags) == 0) {
    WriteReceiptLine(r, CommandLine(db, "%RESCAN", kDenied));
    return;
  }
  if (text.empty()) {
    WriteReceiptLine(r, CommandLine(db, "%RESCAN", kAccepted));
    return;
  }
  if (db.settings.RescanByRobot) {
    DecideRobotRescan(r, text);
    return;
  }
  const char* word = kDenied;
  const AreaEntry* area = db.FindArea(text);
  if (area != nullptr && (area->state & kPassthru) == 0 &&
      AreaDatabase::HasGroupAccess(*area, r.node) && RescanTagSafe(r.ctx.log, area->tag) &&
      RescanFileWritable(r.ctx.log)) {
    word = kAccepted;
    // The configured tag, never the request's own spelling, goes to the outside tool.
    r.effects.rescanLines.push_back(Format("%s %s %s\n", db.settings.Rescan.c_str(),
                                           area->tag.c_str(), AddressText(r.sender).c_str()));
  }
  WriteReceiptLine(r, TaggedLine(db, text, "%RESCAN", word));
}

void CreateCommand(Request& r, std::string_view text) {
  const char* word = kDenied;
  // Without the tosser's configuration in hand no area can be created in this run.
  if (CreatableTag(text) && r.ctx.state.squishConfigRead) {
    const AutoCreateRule* rule = MatchAutoCreate(r.ctx, r.queue, r.sender, text);
    if (rule != nullptr && !AreaExists(r.ctx.db, text) && !CreateLimitReached(r.ctx, text) &&
        (r.ctx.db.HasPendingArea(text) || BasePathFits(r.ctx, *rule, text))) {
      AddPendingArea(r.ctx.db, *rule, text);
      word = kAccepted;
    }
  }
  WriteReceiptLine(r, TaggedLine(r.ctx.db, text, "%CREATE", word));
}

// Only the keyword is echoed (up to its first blank, and bounded): the rest of the line may be
// anything, a password included.
void UnknownCommand(Request& r, std::string_view line) {
  std::string keyword(line.substr(0, std::min(line.find_first_of(" \t"), kUnknownKeywordShown)));
  WriteReceiptLine(r, CommandLine(r.ctx.db, keyword.c_str(), kUnknownCommand));
}

// A password that the Node line can hold as one plain word and that a subject can carry: no
// blank, quote, control byte or comment start, and not overlong.
bool AcceptablePassword(std::string_view word) {
  if (word.empty() || word.size() > kLongestPassword) return false;
  return std::none_of(word.begin(), word.end(), [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte <= ' ' || byte == 127 || c == '"' || c == ';';
  });
}

// "%PWD new": the node's password becomes the new one, saved with the run's other changes (a
// failed save sends no receipt at all). The new password is never echoed or logged.
void PasswordCommand(Request& r, std::string_view line) {
  AreaDatabase& db = r.ctx.db;
  const std::string_view word = RestBehind(line, 4);
  const char* result = kDenied;
  const size_t index = static_cast<size_t>(&r.node - db.nodes.data());
  // A node's password is its own to change: acting for it through %FROM does not reach it.
  if (r.maintainer == nullptr && index < db.nodes.size() && db.nodes[index].configLine > 0 &&
      AcceptablePassword(word)) {
    NodeEntry& node = db.nodes[index];
    if (!node.filePassword) node.filePassword = node.password;
    node.password = std::string(word);
    r.ctx.log.LogMessage(0, " * Password of %s changed by its request",
                         AddressText(node.address).c_str());
    result = kAccepted;
  }
  WriteReceiptLine(r, CommandLine(db, "%PWD", result));
}

// The run-wide key of one node's rules of one area.
std::string RulesKey(const NetAddress& node, const AreaEntry& area) {
  return AddressText(node) + " " + NameKey(area.tag);
}

// The rules of the areas that the last line linked, each once per node and run.
void SendLinkedRules(Request& r) {
  std::vector<int> linked;
  linked.swap(r.ctx.state.requestLinks);
  for (int index : linked) {
    const AreaEntry& area = r.ctx.db.areas[static_cast<size_t>(index)];
    // Once per node, area and run, whether asked for or sent with an earlier link.
    if (!r.ctx.state.rulesSent.insert(RulesKey(r.sender, area)).second) continue;
    SendRules(r.ctx, r.senderName, r.sender, area);
  }
}

// "%RULES TAG" asks for an area's rules again; once per request and area, like every report.
void RulesCommand(Request& r, std::string_view tag) {
  const char* word = kNoRules;
  const AreaEntry* area = r.ctx.db.FindArea(tag);
  if (area != nullptr && IsVisible(*area, r.node)) {
    const std::string key = RulesKey(r.sender, *area);
    if (std::find(r.rulesAsked.begin(), r.rulesAsked.end(), key) != r.rulesAsked.end()) {
      word = kDuplicate;
    } else {
      r.rulesAsked.push_back(key);
      r.ctx.state.rulesSent.insert(key);
      const int sent = SendRules(r.ctx, r.senderName, r.sender, *area);
      word = sent > 0                  ? kReportCreated
             : sent == kRulesOverLimit ? kRulesLimited
             : sent < 0                ? kReportFailed
                                       : kNoRules;
    }
  }
  WriteReceiptLine(r, TaggedLine(r.ctx.db, tag, "%RULES", word));
}

// Per-line state of the second pass.
struct LineState {
  bool rescanMode = false;
  bool rescanPending = false;
  std::string rescanText;
};

void PercentLine(Request& r, const std::string& line, LineState& s) {
  auto is = [&](const char* keyword) { return StartsWithName(line, keyword); };
  if (is("%FROM") && !r.ctx.db.settings.RemoteMaintenance.empty()) {
    // Only the first command line may name another node: the lines in front of a later one
    // were carried out for the sender already.
    if (r.fromLineToSkip) {
      r.fromLineToSkip = false;
    } else {
      WriteReceiptLine(r, TaggedLine(r.ctx.db, RestBehind(line, 5), "%FROM", kDenied));
    }
  } else if (is("%HELP")) {
    Report(r, 'H', "%HELP");
  } else if (is("%LIST")) {
    Report(r, 'A', "%LIST");
  } else if (is("%QUERY")) {
    Report(r, 'L', "%QUERY");
  } else if (is("%LINKED")) {
    Report(r, 'L', "%LINKED");
  } else if (is("%UNLINKED")) {
    Report(r, 'U', "%UNLINKED");
  } else if (is("%PASSIVE")) {
    SetGroupsActive(r.ctx, r.senderName, r.sender, false, GroupsBehind(line, 8), r.receipt);
  } else if (is("%QUEUE")) {
    Report(r, 'Q', "%QUEUE");
  } else if (is("%ACTIVE")) {
    SetGroupsActive(r.ctx, r.senderName, r.sender, true, GroupsBehind(line, 7), r.receipt);
    WriteReceiptLine(r, CommandLine(r.ctx.db, "%ACTIVE", kReportCreated));
  } else if (is("%RESCAN")) {
    s.rescanText = std::string(RestBehind(line, 7));
    if (!s.rescanText.empty()) {
      s.rescanPending = true;
    } else {
      s.rescanMode = !s.rescanMode;
    }
  } else if (is("%CREATE")) {
    CreateCommand(r, RestBehind(line, 7));
  } else if (is("%DELETE")) {
    WriteReceiptLine(r, TaggedLine(r.ctx.db, RestBehind(line, 7), "%DELETE", kDenied));
  } else if (is("%AVAIL") && r.ctx.db.settings.AvailCommand > 0) {
    Report(r, 'V', "%AVAIL");
  } else if (is("%ALL")) {
    LinkGroups(r.ctx, r.senderName, r.sender, true, GroupsBehind(line, 4), r.receipt);
  } else if (is("%PWD") && r.ctx.db.settings.PasswordChange) {
    PasswordCommand(r, line);
  } else if (is("%RULES") && r.ctx.db.settings.RulesPath) {
    RulesCommand(r, RestBehind(line, 6));
  } else if (is("%INFO") && r.ctx.db.settings.InfoReport) {
    Report(r, 'I', "%INFO");
  } else if (r.ctx.db.settings.AnswerUnknown) {
    UnknownCommand(r, line);
  }
}

void SignOrTagLine(Request& r, const std::string& line, LineState& s) {
  if (StartsWithName(line, "+%ALL") || StartsWithName(line, "-%ALL")) {
    LinkGroups(r.ctx, r.senderName, r.sender, line[0] == '+', GroupsBehind(line, 5), r.receipt);
    return;
  }
  const char sign = line[0];
  if (sign == '&' || sign == '#') {
    s.rescanText = std::string(RestBehind(line, 1));
    if (sign == '&') LinkTag(r, std::string_view(line).substr(1), true);
    s.rescanPending = true;
    return;
  }
  if (sign == '+' || sign == '-') {
    LinkTag(r, std::string_view(line).substr(1), sign == '+');
    return;
  }
  std::string_view rest = RestBehind(line, 0);
  if (rest.empty()) return;
  s.rescanText = std::string(rest);
  if (s.rescanMode) {
    s.rescanPending = true;
  } else {
    LinkTag(r, rest, true);
  }
}

}  // namespace

void WriteReceiptLine(Request& request, const std::string& line) {
  WriteReceiptLine(request.ctx, request.receipt, line);
}

void WriteReceiptLine(RunContext& ctx, std::FILE* receipt, const std::string& line) {
  // Echoed request text: a 0x01 at the start of a receipt line would be a kludge of the hub's
  // own message ("%RESCAN \x01INTL ..." could steer its routing).
  const std::string shown = LoggableText(line);
  WriteText(receipt, shown);
  WriteText(receipt, "\n");
  ctx.log.LogMessage(0, " + %s", shown.c_str());
}

std::optional<std::string> FirstCommandLine(RequestLineReader& lines) {
  std::string line;
  while (lines.Next(line)) {
    TrimTrailing(line);
    if (!line.empty() && line[0] == '\x01') continue;
    if (StartsWithName(line, "---")) break;
    if (IsBlankLine(line)) continue;
    return line;
  }
  return std::nullopt;
}

namespace {

bool IsUplinkAddress(const AreaDatabase& db, const NetAddress& address) {
  return std::any_of(db.uplinks.begin(), db.uplinks.end(),
                     [&address](const UplinkEntry& uplink) { return uplink.address == address; });
}

// A "*" pair covers the downlinks only: acting for an uplink or for the hub itself, a
// maintainer could cut the hub's feed ("-%ALL" for the uplink unlinks it from every area).
bool MayActFor(const AreaDatabase& db, const NetAddress& sender, const NetAddress& target) {
  const bool protectedTarget =
      IsUplinkAddress(db, target) || db.FindOwnAddress(target) != nullptr;
  for (const RemoteMaintainer& allowed : db.settings.RemoteMaintenance) {
    if (allowed.sender != sender) continue;
    if (allowed.target ? *allowed.target == target : !protectedTarget) return true;
  }
  return false;
}

// An address word of digits and ":/." only, so that no stray text reads as some address.
bool AddressWord(std::string_view word) {
  return !word.empty() && word.find_first_not_of("0123456789:/.") == std::string_view::npos;
}

}  // namespace

const NodeEntry* RemoteTarget(RunContext& ctx, const NodeEntry& sender, std::string_view line,
                              std::FILE* receipt) {
  const AreaDatabase& db = ctx.db;
  const std::string_view rest = RestBehind(line, 5);
  std::string word;
  NextWord(rest, 0, word);
  const NodeEntry* target = nullptr;
  const char* why = nullptr;
  NetAddress address = db.MainAddress;
  address.point = 0;
  if (!AddressWord(word)) {
    why = "no address";
  } else {
    ParseAddress(word, address);
    target = db.FindNode(address);
    if (target == nullptr) {
      why = "no such node";
    } else if (!MayActFor(db, sender.address, address)) {
      why = "not allowed";
      target = nullptr;
    }
  }
  const std::string senderText = AddressText(sender.address);
  if (target == nullptr) {
    ctx.log.LogMessage(0, " * %%FROM of %s for '%s' denied: %s", senderText.c_str(),
                       LoggableText(rest).c_str(), why);
    WriteReceiptLine(ctx, receipt, TaggedLine(db, rest, "%FROM", kDenied));
    return nullptr;
  }
  const std::string targetText = AddressText(target->address);
  ctx.log.LogMessage(0, " * %%FROM: %s acts for %s", senderText.c_str(), targetText.c_str());
  WriteReceiptLine(ctx, receipt, TaggedLine(db, targetText, "%FROM", kAccepted));
  return target;
}

void RunSubjectSwitches(Request& request, std::string_view subject) {
  size_t blank = subject.find(' ');
  if (blank == std::string_view::npos) return;
  for (size_t i = subject.find('-', blank + 1); i != std::string_view::npos;
       i = subject.find('-', i + 1)) {
    char which = i + 1 < subject.size() ? subject[i + 1] : '\0';
    switch (which) {
      case '?':
        Report(request, 'H', "%HELP");
        break;
      case 'L':
      case 'l':
        Report(request, 'A', "%LIST");
        break;
      case 'Q':
      case 'q':
        Report(request, 'L', "%QUERY");
        break;
      case 'U':
      case 'u':
        Report(request, 'U', "%UNLINKED");
        break;
      default:
        break;
    }
  }
}

std::string LinesNotReadLine(long long notRead, std::int32_t limit) {
  return Format("... %lld more %s not read (limit %d)", notRead, notRead == 1 ? "line" : "lines",
                limit);
}

void RunCommandLines(Request& request, RequestLineReader& lines) {
  LineState state;
  std::string line;
  // Blank lines do nothing and count for nothing; every other line before the tear does.
  const std::int32_t limit = std::max<std::int32_t>(request.ctx.db.settings.RequestLines, 0);
  long long counted = 0;
  while (lines.Next(line)) {
    TrimTrailing(line);
    if (!line.empty() && line[0] == '\x01') continue;
    if (StartsWithName(line, "---")) break;
    if (IsBlankLine(line)) continue;
    // The lines beyond the limit are only counted, up to the tear as before.
    if (++counted > limit) continue;
    if (line[0] == '%') {
      PercentLine(request, line, state);
    } else {
      SignOrTagLine(request, line, state);
    }
    if (state.rescanPending) {
      DecideRescan(request, state.rescanText);
      state.rescanPending = false;
    }
    if (!request.ctx.state.requestLinks.empty()) SendLinkedRules(request);
  }
  if (counted <= limit) return;
  const long long notRead = counted - limit;
  request.ctx.log.LogMessage(0, " * Request of %s: %lld more lines not read (RequestLines %d)",
                             AddressText(request.sender).c_str(), notRead, limit);
  WriteReceiptLine(request, LinesNotReadLine(notRead, limit));
}

}  // namespace tolm
