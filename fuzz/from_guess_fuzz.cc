// A guesser's run: the input is a series of requests, one a line ("subject|text", '|' in the
// text as its line end), all claiming to come from 2:50/10, whom RemoteMaintenance lets act
// for every node ("*"), and all carried out in one run with PasswordTries 2 and NodeRequests 4.
// The subjects are guesses; the right password is "pw10". Afterwards:
// - no more than NodeRequests of the requests were checked (answered or refused) in the run;
// - once 2:50/10 is locked out, no request of the run writes any netmail at once: its answers,
//   a %FROM target's reports included, are all held, and only for the sender or its target;
// - the links of the uplink 2:50/99 and of the hub's own 2:50/1 never change ("*" covers
//   neither);
// - no node gets more rules than RulesLimit allows, held ones included.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "config/main_config.h"
#include "config/squish_config.h"
#include "fuzz_support.h"
#include "mail/msg_header.h"
#include "request/request_guard.h"
#include "request/request_processor.h"
#include "queue/uplink_queue.h"

using namespace tolm;

namespace {

const char kMain[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "SquishCfg Squish.cfg\n"
    "PasswordTries 2\n"
    "NodeRequests 4\n"
    "RulesPath rules\n"
    "RulesLimit 3 1\n"
    "Patterns Yes\n"
    "RemoteMaintenance 2:50/10 *\n"
    "Node 2:50/10 pw10 AB \"Joe Sysop\"\n"
    "Node 2:50/20 pw20 AB \"Guesser\"\n"
    "Node 2:50/99 uppw AB\n"
    "Node 2:50/1 own AB\n"
    "Uplink 2:50/99 *\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea ECHO.B B \"Group B\" 99\n";
const char kSquish[] =
    "EchoArea COMP.OS msgbase/compos -$ 2:50/99 2:50/1 2:50/20\n"
    "EchoArea ECHO.B msgbase/echob -$ 2:50/1\n";
constexpr size_t kMaxRequests = 12;
constexpr std::int32_t kNodeRequests = 4;

void EnterScratch() {
  static const bool entered = [] {
    if (chdir(fuzz::ScratchPath("").c_str()) != 0) std::abort();
    std::filesystem::create_directory("rules");
    fuzz::WriteScratch("rules/COMP.OS", "Stay on topic.\n");
    fuzz::WriteScratch("rules/ECHO.B", std::string(700, 'b') + "\n");
    return true;
  }();
  (void)entered;
}

void ClearNetmail() {
  std::error_code ignored;
  std::filesystem::remove_all("netmail", ignored);
  std::filesystem::create_directory("netmail");
  for (const char* name : {"recipe.tmp", "orgmsg.tmp", "response.tmp", "rescan.cmd"}) {
    std::filesystem::remove(name, ignored);
  }
}

size_t NetmailCount() {
  std::error_code ignored;
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("netmail", ignored)) {
    (void)entry;
    ++count;
  }
  return count;
}

// The request of one input line, stored as number.msg; its path.
std::string PutRequest(std::string_view line, int number) {
  const size_t bar = line.find('|');
  MsgHeader header;
  header.fromName = "Joe Sysop";
  header.toName = "Tolm";
  header.subject = std::string(line.substr(0, std::min(bar, kMsgSubjectSize - 1)));
  header.dateTime = "05 Jan 95  14:03:07";
  header.origNet = 50;
  header.origNode = 10;
  header.destNet = 50;
  header.destNode = 1;
  std::string text =
      bar == std::string_view::npos ? std::string() : std::string(line.substr(bar + 1));
  std::replace(text.begin(), text.end(), '|', '\r');
  const MsgHeaderBytes bytes = EncodeMsgHeader(header);
  std::string file(bytes.begin(), bytes.end());
  file += text;
  file.push_back('\0');
  const std::string path = "netmail/" + std::to_string(number) + ".msg";
  fuzz::WriteScratch(path, file);
  return path;
}

std::map<std::string, LinkList> LinksOf(const AreaDatabase& db, const NetAddress& node) {
  std::map<std::string, LinkList> links;
  for (const AreaEntry& area : db.areas) {
    LinkList& kept = links[area.tag];
    if (FindLink(node, area.activeLinks) != nullptr) kept.push_back(node);
    if (FindLink(node, area.passiveLinks) != nullptr) kept.push_back(node);
  }
  return links;
}

// The rules held or written for each destination.
void CountRules(std::map<std::uint64_t, int>& rules, const std::vector<HeldAnswer>& held) {
  for (const HeldAnswer& answer : held) {
    if (answer.mail.subject.rfind("Rules of ", 0) == 0) {
      ++rules[AddressOrderKey(answer.mail.destination)];
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  EnterScratch();
  ClearNetmail();
  fuzz::QuietRun run;
  ParseMainConfig(kMain, run.db, run.log);
  ParseSquishConfig(kSquish, run.ctx);
  UplinkQueue queue;
  RequestGuard guard(2, 0);
  const NetAddress sender{2, 50, 10, 0};
  const NetAddress uplink{2, 50, 99, 0};
  const NetAddress own{2, 50, 1, 0};
  const auto uplinkLinks = LinksOf(run.db, uplink);
  const auto ownLinks = LinksOf(run.db, own);

  std::string_view input = fuzz::Bytes(data, size);
  RequestWorkFiles work;
  std::map<std::uint64_t, int> rules;
  int checked = 0;
  for (size_t n = 0; n < kMaxRequests && !input.empty(); ++n) {
    const size_t end = std::min(input.find('\n'), input.size());
    const std::string path = PutRequest(input.substr(0, end), static_cast<int>(n) + 1);
    input.remove_prefix(std::min(end + 1, input.size()));
    const size_t before = NetmailCount();
    const bool locked = guard.AnswerWaitsUntil(sender, run.clock.Now(), run.log).has_value();
    RequestEffects effects;
    const int result = ProcessRequest(run.ctx, queue, path, effects, &guard, &work);
    if (result != 0) ++checked;
    if (locked) {
      fuzz::Check(NetmailCount() == before, "during a lockout nothing is answered at once");
    }
    for (const HeldAnswer& answer : effects.heldAnswers) {
      const NetAddress& to = answer.mail.destination;
      fuzz::Check(to == sender || (run.db.FindNode(to) != nullptr && !(to == uplink) &&
                                   !(to == own)),
                  "held answers go to the sender or a downlink it acts for");
    }
    CountRules(rules, effects.heldAnswers);
  }
  work.Close();
  fuzz::Check(checked <= kNodeRequests, "no more requests are checked than NodeRequests");
  fuzz::Check(LinksOf(run.db, uplink) == uplinkLinks, "the uplink's links never change");
  fuzz::Check(LinksOf(run.db, own) == ownLinks, "the hub's own links never change");
  for (const auto& entry : std::filesystem::directory_iterator("netmail")) {
    const std::string bytes = fuzz::ReadWhole(entry.path().string());
    if (bytes.size() < kMsgHeaderSize) continue;
    MsgHeaderBytes raw;
    std::copy_n(bytes.begin(), kMsgHeaderSize, raw.begin());
    const MsgHeader header = DecodeMsgHeader(raw);
    if (header.subject.rfind("Rules of ", 0) != 0) continue;
    ++rules[AddressOrderKey(HeaderDestination(header, 2))];
  }
  for (const auto& [node, count] : rules) {
    fuzz::Check(count <= 3, "no node gets more rules files than RulesLimit");
  }
  return 0;
}
