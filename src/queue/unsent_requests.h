// Queue entries whose request never reached their uplink, since it had no Node line: marked
// as such in the queue, and asked once the uplink has one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "queue/uplink_queue.h"

namespace tolm {

// One entry whose request this run asks at last, with the date it held before.
struct UnsentAsked {
  size_t entry = 0;  // position in UplinkQueue::entries
  std::string fromDate;
};

// Every open entry marked unsent whose uplink has a Node line now is asked of it: one request
// line per uplink and tag (registered, and logged in the request log once it went out), the
// mark cleared and the clock's date taken, so that the entry ages from the day it was asked.
// Each uplink so asked is logged at level 0 once.
std::vector<UnsentAsked> AskUnsentEntries(RunContext& ctx, UplinkQueue& queue);

// Marks every open entry whose uplink has no Node line as unsent, in memory: the mark is
// written whenever the queue is.
void MarkUnsentEntries(const AreaDatabase& db, UplinkQueue& queue);

// Puts the entries asked of uplink back as they were, for a request that could not be sent.
void UndoUnsentAsked(UplinkQueue& queue, const std::vector<UnsentAsked>& asked,
                     const NetAddress& uplink);

}  // namespace tolm
