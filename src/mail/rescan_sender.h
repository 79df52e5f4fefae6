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

// Reads the order's area base and puts its messages for the node into the tosser's outbound
// (Squish.cfg's Outbound line): a uniquely named packet, written whole under a staging name
// first, then referenced from the node's flow file while its busy file is held. The number of
// messages sent, or -1 with a level-0 log line when the base cannot be read, the outbound is
// missing or the node is busy.
int CarryOutRescan(RunContext& ctx, const RescanOrder& order);

}  // namespace tolm
