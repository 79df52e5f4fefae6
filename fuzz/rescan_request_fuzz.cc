// Rescan requests carried out by the robot: the input is the text of a request from a node
// with flag R and its password, carried out twice in one run (a node may send many), over a
// hub whose areas have bases. Whatever the lines repeat, each area gets one order per node and
// run, every order keeps within the cap, and the counts of the run stay within the budget.
// Then the input is read as a pending rescans file: one that reads back is written the same
// again.
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base/text.h"
#include "config/main_config.h"
#include "config/squish_config.h"
#include "fuzz_support.h"
#include "mail/msg_header.h"
#include "mail/rescan_pending.h"
#include "queue/uplink_queue.h"
#include "request/request_processor.h"

using namespace tolm;

namespace {

const char kMain[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "SquishCfg Squish.cfg\n"
    "RescanByRobot Yes\n"
    "RescanDefault 3\n"
    "RescanCap 7\n"
    "RescanBudget 12 64\n"
    "RequestLines 60\n"
    "Node 2:50/10 pw10 AB +R \"Joe Sysop\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea ECHO.B B \"Group B\"\n"
    "EchoArea ECHO.C A \"Third\"\n"
    "EchoArea PASS.AREA A \"Pass through\" +U\n";
const char kSquish[] =
    "Outbound outbound\n"
    "EchoArea COMP.OS msgbase/compos -$ 2:50/20\n"
    "EchoArea ECHO.B msgbase/echob\n"
    "EchoArea ECHO.C msgbase/echoc\n"
    "EchoArea PASS.AREA msgbase/pass -0 2:50/99\n";

void EnterScratch() {
  static const bool entered = [] {
    if (chdir(fuzz::ScratchPath("").c_str()) != 0) std::abort();
    std::filesystem::create_directories("netmail");
    std::filesystem::create_directories("msgbase/echob");
    std::filesystem::create_directories("msgbase/echoc");
    std::filesystem::create_directories("outbound");
    fuzz::WriteScratch("msgbase/compos.sqd", "");
    return true;
  }();
  (void)entered;
}

std::string RequestFile(std::string_view text) {
  MsgHeader header;
  header.fromName = "Joe Sysop";
  header.toName = "Tolm";
  header.subject = "pw10";
  header.dateTime = "05 Jan 95  14:03:07";
  header.origNet = 50;
  header.origNode = 10;
  header.destNet = 50;
  header.destNode = 1;
  header.attribute = 0x0001;
  MsgHeaderBytes bytes = EncodeMsgHeader(header);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) +
         std::string(text) + std::string(1, '\0');
}

void CheckOrders(const AreaDatabase& db, const std::vector<RescanOrder>& orders) {
  std::set<std::string> areas;
  std::uint64_t messages = 0;
  for (const RescanOrder& order : orders) {
    const AreaEntry* area = db.FindArea(order.tag);
    fuzz::Check(area != nullptr && (area->state & kPassthru) == 0,
                "a rescan names a configured area that is not pass-through");
    fuzz::Check(areas.insert(NameKey(order.tag)).second, "each area once per node and run");
    fuzz::Check(order.maxCount >= 1 && order.maxCount <= 7, "a rescan keeps within the cap");
    messages += order.maxCount;
  }
  fuzz::Check(messages <= 12, "the run's rescans keep within the budget");
}

void CheckPendingText(std::string_view input) {
  PendingRescans pending;
  if (!ParsePendingRescans(input, pending)) return;
  const std::string text = PendingRescansText(pending);
  PendingRescans again;
  fuzz::Check(ParsePendingRescans(text, again), "written pending rescans read back");
  fuzz::Check(PendingRescansText(again) == text, "pending rescans read back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  EnterScratch();
  const std::string_view input = fuzz::Bytes(data, size);
  fuzz::QuietRun run;
  ParseMainConfig(kMain, run.db, run.log);
  ParseSquishConfig(kSquish, run.ctx);
  UplinkQueue queue;
  std::vector<RescanOrder> orders;
  for (int request = 0; request < 2; ++request) {
    const std::string path = "netmail/" + std::to_string(request + 1) + ".msg";
    fuzz::WriteScratch(path, RequestFile(input));
    RequestEffects effects;
    ProcessRequest(run.ctx, queue, path, effects);
    orders.insert(orders.end(), effects.rescanOrders.begin(), effects.rescanOrders.end());
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("netmail", ignored))
      std::filesystem::remove(entry.path(), ignored);
  }
  CheckOrders(run.db, orders);
  CheckPendingText(input);
  return 0;
}
