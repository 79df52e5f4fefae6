// Refusals, notices and the requests the robot itself sends to other robots.
#pragma once

#include <string_view>

#include "config/run_context.h"
#include "request/uplink_queue.h"

namespace tolm {

// Sends one uplink the link (value 1) and unlink (value 0) requests collected for it.
void SendUplinkRequests(RunContext& ctx, const NetAddress& uplink, const TagList& tags);

}  // namespace tolm
