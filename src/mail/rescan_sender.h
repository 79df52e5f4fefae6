// Rescans carried out by the robot: the newest messages (or those of recent days) of an area's
// message base, sent to one node as a packet of their own in the mailer's outbound.
#pragma once

#include <cstdint>
#include <string>

#include "config/run_context.h"

namespace tolm {

// One accepted rescan, carried out after the run's changes were saved.
struct RescanOrder {
  std::string tag;             // the configured tag
  NetAddress node;             // who gets it
  std::uint32_t maxCount = 0;  // at most this many of the newest messages (the cap applied)
  std::int32_t days = 0;       // with days > 0 only those of the last days days
};

// True when the area's message base can be found: a Squish base ("-$" among its tosser
// options) with its data file, else a *.MSG directory.
bool RescanBaseFound(const AreaEntry& area);

// Carries the orders out: reads each order's area base and puts the messages for each node
// into the tosser's outbound (Squish.cfg's Outbound line) as one packet per node, uniquely
// named, written whole under a staging name first, then referenced from the node's flow file
// while its busy file is held. A base that cannot be read, a missing outbound or a busy node
// gets a level-0 log line and sends nothing of it. The number of messages sent.
int CarryOutRescans(RunContext& ctx, const std::vector<RescanOrder>& orders);

}  // namespace tolm
