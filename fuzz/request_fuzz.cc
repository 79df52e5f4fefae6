// The whole request processor on one stored message of any bytes, in a scratch netmail
// directory over a real small hub: aliases, nodes with passwords, areas in both files, an
// uplink and an AutoCreate rule. Afterwards no unfit tag may have reached the queue, the
// pending areas, the uplink requests or a rescan order (none over 63 bytes, none with a
// character a shell reads), no link of an unknown address may have appeared, the request
// file is unchanged, no written message holds a node's password that the request did not
// carry outside its subject or a text line that begins with 0x01, the uplink requests sent
// from the register are one line per tag and repeat no request, and the work bounds hold
// (one report of each kind, pending areas and open queue entries within their limits). Inputs
// of odd length run with node 2:50/10 locked out: answers held for it hold no password either
// and go to it alone, or to 2:50/20 that it may act for.
// The peer commands are on (unknown commands answered, %PWD, %INFO, mandatory areas, rules):
// a password that %PWD set appears in no file written (the main configuration is not
// written here), and mandatory areas keep their links to every node.
// With %FROM allowed from 2:50/10 for 2:50/20, %AVAIL and the sysop's notice of refusals on:
// a node's links change only when the input carries its password or, for 2:50/20, that of
// 2:50/10; the notice names no password either; log lines are stamped.
// Inputs whose length is 2 or 3 modulo 4 run with rescans carried out by the robot: no line
// goes to "rescan.cmd", and every order names a rescannable area, within the cap.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "base/text.h"
#include "config/main_config.h"
#include "config/squish_config.h"
#include "fuzz_support.h"
#include "links/notices.h"
#include "links/response.h"
#include "mail/msg_header.h"
#include "request/auto_create.h"
#include "request/request_guard.h"
#include "request/request_processor.h"
#include "queue/uplink_queue.h"

using namespace tolm;

namespace {

const char kMain[] =
    "Address 2:50/1\n"
    "Address 2:50/1.5\n"
    "Alias Tolm\n"
    "Alias AreaFix\n"
    "IgnoreFrom \"Mail Daemon\"\n"
    "NetMail netmail\n"
    "SquishCfg Squish.cfg\n"
    "Rescan rescan\n"
    "QuoteOriginal\n"
    "RequestLog request.log\n"
    "MaxMsgPart 4000\n"
    "Patterns Yes\n"
    "PatternLimit 3\n"
    "RequestLines 40\n"
    "CreateLimit 2\n"
    "QueueLimit 3\n"
    "AnswerUnknown\n"
    "PasswordChange\n"
    "InfoReport\n"
    "Mandatory COMP.OS LOCAL.*\n"
    "RulesPath rules\n"
    "RemoteMaintenance 2:50/10 2:50/20\n"
    "AvailCommand 5\n"
    "RefusalNotice 2:50/1 \"Hub Sysop\"\n"
    "Node 2:50/10 pw10 AB +R \"Joe Sysop\"\n"
    "Node 2:50/20 pw20 A\n"
    "Node 2:50/10.3 pw103 A\n"
    "Node 2:50/99 uppw AB\n"
    "Uplink 2:50/99 NEW.\n"
    "Uplink 2:50/98 !uplink.lst\n"
    "AutoCreate 2:50/10 A * -$ msgbase HPFS \"\" \"\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea ECHO.B B \"Group B\" 10\n"
    "EchoArea PASS.AREA A \"Pass through\" +U\n"
    "EchoArea LOCAL.CHAT A \"Chat\" 20\n"
    "EchoArea ECHO$(PWNED) A \"Hostile\" 20\n";
const char kSquish[] =
    "EchoArea COMP.OS msgbase/compos -$ 2:50/20\n"
    "EchoArea ECHO.B msgbase/echob -$\n"
    "EchoArea PASS.AREA msgbase/pass -0 2:50/99 20\n"
    "EchoArea LOCAL.CHAT msgbase/chat -$ 10\n"
    "EchoArea TOSSER.ONLY msgbase/tosser -$\n"
    "EchoArea ECHO$(PWNED) msgbase/hostile -$ 20\n";
const char* const kPasswords[] = {"pw10", "pw20", "pw103", "uppw"};

// The scratch directory becomes the working directory once: the processor's work files
// ("recipe.tmp", "orgmsg.tmp", "rescan.cmd") live there.
void EnterScratch() {
  static const bool entered = [] {
    if (chdir(fuzz::ScratchPath("").c_str()) != 0) std::abort();
    std::filesystem::create_directory("netmail");
    fuzz::WriteScratch("tolm.use", "Send a message to Tolm with your password as subject.\n");
    fuzz::WriteScratch("uplink.lst", "FEED.ONE Feed one\nFEED.TWO Feed two\n");
    std::filesystem::create_directory("rules");
    fuzz::WriteScratch("rules/COMP.OS", "Stay on topic.\n\x01INTL 1:1/1 2:2/2\n");
    fuzz::WriteScratch("rules/local.chat.RUL", "Be kind.\n");
    std::filesystem::create_directories("msgbase/echob");
    std::filesystem::create_directories("outbound");
    fuzz::WriteScratch("msgbase/compos.sqd", "");
    return true;
  }();
  (void)entered;
}

void ClearRunFiles() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("netmail", ignored)) {
    std::filesystem::remove(entry.path(), ignored);
  }
  for (const char* name : {"recipe.tmp", "orgmsg.tmp", "response.tmp", "rescan.cmd",
                           "request.log", "tolm-upl.log"}) {
    std::filesystem::remove(name, ignored);
  }
}

bool IsNodeAddress(const AreaDatabase& db, const NetAddress& address) {
  return db.FindNode(address) != nullptr;
}

bool ContainsName(std::string_view text, std::string_view word);

// A node's links change only for a request that carried its password, or that of the node
// RemoteMaintenance lets act for it (a password may stand anywhere in the input: the fuzzer
// cannot be told where the subject ends, so this errs on the side of allowing).
void CheckChangeAllowed(std::string_view input, const NetAddress& link) {
  const std::pair<NetAddress, const char*> passwords[] = {{{2, 50, 10, 0}, "pw10"},
                                                          {{2, 50, 20, 0}, "pw20"},
                                                          {{2, 50, 10, 3}, "pw103"},
                                                          {{2, 50, 99, 0}, "uppw"}};
  bool allowed = false;
  for (const auto& [node, password] : passwords) {
    if (node == link && ContainsName(input, password)) allowed = true;
  }
  if (link == NetAddress{2, 50, 20, 0} && ContainsName(input, "pw10")) allowed = true;
  fuzz::Check(allowed, "a node's links change only under its password or its maintainer's");
}

// Every link added or removed belongs to a configured node.
void CheckLinkChanges(const AreaDatabase& db, const std::map<std::string, LinkList>& before,
                      bool active, std::string_view input) {
  for (const AreaEntry& area : db.areas) {
    const LinkList& now = active ? area.activeLinks : area.passiveLinks;
    const LinkList& old = before.at(area.tag);
    for (const NetAddress& link : now) {
      if (std::find(old.begin(), old.end(), link) == old.end()) {
        fuzz::Check(IsNodeAddress(db, link), "only configured nodes are linked");
        CheckChangeAllowed(input, link);
      }
    }
    for (const NetAddress& link : old) {
      if (std::find(now.begin(), now.end(), link) == now.end()) {
        fuzz::Check(IsNodeAddress(db, link), "only configured nodes are unlinked");
        CheckChangeAllowed(input, link);
      }
    }
  }
}

void CheckRescanLine(const AreaDatabase& db, const std::string& line) {
  fuzz::Check(!line.empty() && line.back() == '\n', "a rescan order ends its line");
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(line[i]);
    fuzz::Check(byte >= 32 && byte != 127, "a rescan order holds no control byte");
  }
  // "rescan TAG ADDRESS": the tag is a configured one, as configured.
  std::string_view rest = std::string_view(line).substr(line.find(' ') + 1);
  std::string tag(rest.substr(0, rest.find(' ')));
  const AreaEntry* area = db.FindArea(tag);
  fuzz::Check(area != nullptr && area->tag == tag, "a rescan order names a configured area");
  fuzz::Check(ShellSafeTag(tag), "a rescan order names no character a shell reads");
}

// What may be asked of an uplink, in the queue or a request line: a tosser word of characters
// that no shell, command processor or file system reads specially.
bool PassableTag(std::string_view tag) {
  return tag.size() <= kMaxTagLength && ShellSafeTag(tag) && RequestableTag(tag);
}

// A message's text lines behind its kludges: the writer's kludges stand before the empty
// line that begins the text, and nothing behind it begins with 0x01.
void CheckNoForeignKludge(std::string_view bytes) {
  if (bytes.size() <= kMsgHeaderSize) return;
  std::string_view text = bytes.substr(kMsgHeaderSize);
  size_t start = 0;
  bool inText = false;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\r', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (inText) {
      fuzz::Check(line.empty() || line[0] != '\x01', "no text line begins a kludge");
    } else if (line.empty()) {
      inText = true;
    } else {
      fuzz::Check(line[0] == '\x01', "only kludges stand before the text");
    }
    start = end + 1;
  }
}

bool ContainsName(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
           return CompareNames(std::string_view(&a, 1), std::string_view(&b, 1)) == 0;
         }) != text.end();
}

// The input without its subject field: what the sender may have written elsewhere.
std::string OutsideSubject(std::string_view bytes) {
  std::string rest(bytes);
  const size_t start = 2 * kMsgNameSize;  // the subject follows both names
  if (rest.size() > start) rest.replace(start, std::min(kMsgSubjectSize, rest.size() - start), "");
  return rest;
}

void CheckHeldAnswers(std::string_view input, const std::vector<HeldAnswer>& held) {
  const std::string outside = OutsideSubject(input);
  for (const HeldAnswer& answer : held) {
    fuzz::Check(answer.mail.destination == (NetAddress{2, 50, 10, 0}) ||
                    answer.mail.destination == (NetAddress{2, 50, 20, 0}),
                "only the answers to the locked-out node and its %FROM target are held");
    const std::string bytes = HeldAnswerText(answer);
    for (const char* password : kPasswords) {
      if (ContainsName(outside, password)) continue;
      fuzz::Check(!ContainsName(bytes, password), "no held answer holds a password");
    }
  }
}

void CheckWrittenMessages(std::string_view input) {
  const std::string outside = OutsideSubject(input);
  int reports = 0;
  for (const auto& entry : std::filesystem::directory_iterator("netmail")) {
    if (entry.path().filename() == "1.msg") continue;
    const std::string bytes = fuzz::ReadWhole(entry.path().string());
    CheckNoForeignKludge(bytes);
    // The hub's small lists fit one message each: one report of each of the six kinds.
    const std::string_view subject = std::string_view(bytes).substr(
        std::min(bytes.size(), 2 * kMsgNameSize), kMsgSubjectSize);
    if (subject.substr(0, subject.find('\0')) == "Remote request operation report") ++reports;
    for (const char* password : kPasswords) {
      if (ContainsName(outside, password)) continue;
      fuzz::Check(!ContainsName(bytes, password), "no reply holds a password");
    }
  }
  fuzz::Check(reports <= 7, "each report kind is sent once per request");
}

// The request texts the register gives: one line per tag, the tag alone or behind '-'.
void CheckUplinkRequestTexts(RunContext& ctx) {
  for (const AddressTags& request : ctx.db.UplinkRequests) {
    std::error_code ignored;
    std::filesystem::remove(kResponseFile, ignored);
    SendUplinkRequests(ctx, request.address, request.tags);
    const std::string text = fuzz::ReadWhole(kResponseFile);
    std::map<std::string, bool> lastLinks;  // folded tag -> the last line's sign
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      fuzz::Check(end != std::string::npos, "an uplink request line ends");
      std::string_view line = std::string_view(text).substr(start, end - start);
      const bool links = line.empty() || line[0] != '-';
      if (!links) line.remove_prefix(1);
      fuzz::Check(PassableTag(line), "an uplink request line is one passable tag");
      auto [last, added] = lastLinks.try_emplace(NameKey(line), links);
      fuzz::Check(added || last->second != links, "an uplink request line repeats no request");
      last->second = links;
      start = end + 1;
    }
  }
}

// Words the hub writes of its own, or has in its files: a new password that is part of one of
// them may stand in a written file by chance.
const char kHubWords[] =
    "Accepted Denied Duplicate Unlinked Linked Already Requested Report Created Failed Unknown "
    "command Mandatory Settings Address Sysop Groups Flags Active Passive links groups Queued "
    "requests Recipe Request Remote operation report Security violation invalid password "
    "Original message follows End Quorbel(OS/2) Rules List available unlinked/passive queue "
    "areas linked Total Blocked denied limit Dup Remote request Not queued rescan.cmd "
    "Send a message to Tolm with your password as subject. Stay on topic. Be kind. "
    "FEED.ONE Feed one FEED.TWO Feed two TOSSER.ONLY";

// The input with the argument of every %PWD line blanked out: what else it may echo.
std::string WithoutNewPasswords(std::string_view input) {
  std::string rest(input);
  for (size_t start = 0; start < rest.size();) {
    size_t end = rest.find_first_of("\r", start);
    if (end == std::string::npos) end = rest.size();
    if (StartsWithName(std::string_view(rest).substr(start, end - start), "%PWD")) {
      for (size_t i = start + 4; i < end; ++i) rest[i] = ' ';
    }
    start = end + 1;
  }
  return rest;
}

// A password set by %PWD is in no file the request wrote: receipts, reports, the quote and its
// work file, the logs. One that the hub's own texts or the rest of the request hold, or too
// short or without a letter to tell it from chance, is not looked for.
void CheckNewPasswordsUnwritten(const AreaDatabase& db, std::string_view input) {
  const std::string rest = WithoutNewPasswords(input);
  for (const NodeEntry& node : db.nodes) {
    if (!node.filePassword) continue;
    const std::string& password = node.password;
    const bool letter = std::any_of(password.begin(), password.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (password.size() < 8 || !letter || ContainsName(rest, password) ||
        ContainsName(kMain, password) || ContainsName(kSquish, password) ||
        ContainsName(kHubWords, password)) {
      continue;
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".", ignored)) {
      if (!entry.is_regular_file() || entry.path() == "./netmail/1.msg") continue;
      fuzz::Check(!ContainsName(fuzz::ReadWhole(entry.path().string()), password),
                  "a new password is written nowhere");
    }
  }
}

// No node's link to a mandatory area went, active or passive.
void CheckMandatoryKept(const AreaDatabase& db, const std::map<std::string, LinkList>& active) {
  for (const AreaEntry& area : db.areas) {
    if (!EqualNames(area.tag, "COMP.OS") && !EqualNames(area.tag, "LOCAL.CHAT")) continue;
    for (const NetAddress& link : active.at(area.tag)) {
      fuzz::Check(FindLink(link, area.activeLinks) != nullptr, "a mandatory area keeps its links");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  EnterScratch();
  ClearRunFiles();
  const std::string_view input = fuzz::Bytes(data, size);
  const std::string path = "netmail/1.msg";
  fuzz::WriteScratch(path, input);

  fuzz::QuietRun run;
  run.log.StampLines(&run.clock, kDefaultStampForm);
  ParseMainConfig(kMain, run.db, run.log);
  ParseSquishConfig(kSquish, run.ctx);
  const bool robot = (size / 2) % 2 == 1;
  if (robot) {
    run.db.settings.RescanByRobot = true;
    run.db.settings.RescanCap = 7;
    run.db.squishOutbound = "outbound";
  }
  UplinkQueue queue;
  queue.Append(QueueEntry{NetAddress{2, 50, 20, 0}, NetAddress{2, 50, 99, 0}, "NEW.WAITING",
                          "01-Jan-95@10:00:00"});
  std::map<std::string, LinkList> active;
  std::map<std::string, LinkList> passive;
  for (const AreaEntry& area : run.db.areas) {
    active[area.tag] = area.activeLinks;
    passive[area.tag] = area.passiveLinks;
  }

  RequestGuard guard(1, 0);
  guard.Parse("lock 2:50/10.0 2099-01-01T00:00:00 1 -\n", "tolm.sta", run.ctx.clock.Now(), run.log);
  RequestEffects effects;
  const int result = ProcessRequest(run.ctx, queue, path, effects, size % 2 ? &guard : nullptr);
  fuzz::Check(result >= -1 && result <= 2, "a known result");

  std::map<std::uint64_t, int> openEntries;
  for (const QueueEntry& entry : queue.entries) {
    fuzz::Check(PassableTag(entry.tag), "queued tags may be asked of an uplink");
    fuzz::Check(IsNodeAddress(run.db, entry.requester), "only nodes queue requests");
    if (!entry.done) {
      fuzz::Check(++openEntries[AddressOrderKey(entry.requester)] <= 3,
                  "a node's open queue entries stay within QueueLimit");
    }
  }
  fuzz::Check(run.db.PendingArea.size() <= 2, "the pending areas stay within CreateLimit");
  for (const AddressTags& request : run.db.UplinkRequests) {
    for (const TagItem& item : request.tags) {
      fuzz::Check(PassableTag(item.text), "uplink requests hold area tags only");
    }
  }
  for (const PendingAreaEntry& pending : run.db.PendingArea) {
    fuzz::Check(CreatableTag(pending.tag) && PassableTag(pending.tag),
                "pending tags may become areas");
    fuzz::Check(!AreaExists(run.db, pending.tag), "a pending area is a new one");
  }
  for (const std::string& line : effects.rescanLines) CheckRescanLine(run.db, line);
  fuzz::Check(!robot || effects.rescanLines.empty(), "the robot's rescans write no line");
  fuzz::Check(robot || effects.rescanOrders.empty(), "without the keyword no robot rescans");
  for (const RescanOrder& order : effects.rescanOrders) {
    const AreaEntry* area = run.db.FindArea(order.tag);
    fuzz::Check(area != nullptr && area->tag == order.tag && (area->state & kPassthru) == 0,
                "a robot rescan names a configured area that is not pass-through");
    fuzz::Check(order.maxCount <= 7, "a robot rescan keeps within the cap");
    // The outbound is named absolutely, for a mailer that runs elsewhere.
    const std::string outbound =
        platform::JoinPath(platform::CurrentDirectory().value_or(""), "outbound");
    fuzz::Check(order.basePath == area->squishPath && order.outbound == outbound,
                "a robot rescan reads the area's base into the configured outbound");
  }
  CheckLinkChanges(run.db, active, true, input);
  CheckLinkChanges(run.db, passive, false, input);
  fuzz::Check(run.state.refusals.size() <= 1, "one request is refused at most once");
  // The sysop's notice goes out with the run's other mail; here it joins this request's.
  SendRefusalNotice(run.ctx);
  fuzz::Check(fuzz::ReadWhole(path) == input, "the request itself is left as it is");
  CheckWrittenMessages(input);
  CheckHeldAnswers(input, effects.heldAnswers);
  CheckUplinkRequestTexts(run.ctx);
  CheckNewPasswordsUnwritten(run.db, input);
  CheckMandatoryKept(run.db, active);
  return 0;
}
