// The request processor: takes one stored netmail message, decides whether it is a request for
// the robot, authenticates its sender and carries out its commands, answering with a receipt.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "mail/rescan_sender.h"
#include "platform/work_file.h"
#include "request/held_answers.h"
#include "request/request_guard.h"
#include "queue/uplink_queue.h"

namespace tolm {

constexpr const char* kRecipeFile = "recipe.tmp";
constexpr const char* kOrgMsgFile = "orgmsg.tmp";
constexpr const char* kRescanFile = "rescan.cmd";

// The longest text line kept of a message; the rest of a longer line is skipped.
constexpr size_t kMaxRequestLine = 16383;

// Text lines of a stored message: a line ends at CR, LF bytes are dropped, a zero byte ends
// the text; a line longer than kMaxRequestLine is cut and the rest up to its CR skipped.
class RequestLineReader {
 public:
  // Reads from an open binary stream positioned at the text; the stream stays the caller's.
  explicit RequestLineReader(std::FILE* file) : file_(file) {}
  // The next line; false at the end of the text.
  bool Next(std::string& line);

 private:
  std::FILE* file_;
  bool ended_ = false;
};

// What one request leaves for the run: the rescan orders that wait until the save took effect,
// and the answer of a request carried out during a lockout, which waits for the lockout's end.
struct RequestEffects {
  std::vector<std::string> rescanLines;  // "rescan.cmd" lines with their newline
  std::vector<HeldAnswer> heldAnswers;   // the reports and the receipt, in the order written
  std::vector<RescanOrder> rescanOrders;  // rescans the robot carries out after the save
};

// The work files of a run's requests, kept open from one request to the next ("orgmsg.tmp",
// "recipe.tmp"); Close before the files are removed.
struct RequestWorkFiles {
  platform::WorkFile copy{kOrgMsgFile};
  platform::WorkFile receipt{kRecipeFile};
  void Close() {
    copy.Close();
    receipt.Close();
  }
};

// Processes the message at path. -1 it cannot be opened; 0 not a request for the robot, or
// skipped (it stays unread; so does the request of a node that has had NodeRequests carried
// out in this run); 1 carried out and answered (also a refusal with KeepFailed);
// 2 refused with a reply (sender unknown or wrong password) without KeepFailed. With a guard,
// a request from a locked-out address or a replayed one is not answered and gives what a
// refusal gives; wrong passwords and accepted MSGIDs are recorded in the guard. One from a
// locked-out address with the right password is carried out, its answer left in effects.
// Without work files of the run's, the request opens its own and closes them at its end.
int ProcessRequest(RunContext& ctx, UplinkQueue& queue, const std::string& path,
                   RequestEffects& effects, RequestGuard* guard = nullptr,
                   RequestWorkFiles* work = nullptr);

}  // namespace tolm
