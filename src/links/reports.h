// Node reports: help, available, linked, unlinked, queue, connection count, notification run.
#pragma once

#include <string>
#include <string_view>

#include "config/run_context.h"
#include "request/uplink_queue.h"

namespace tolm {

// The node's sysopName, or "Sysop" when it has none.
std::string ReportName(const NodeEntry& node);

// Sends the help file "tolm.use" to the node.
void SendHelp(RunContext& ctx, std::string_view requester, const NetAddress& node);
// The areas visible to the node; sent as netmail when send is set.
void ListAvailable(RunContext& ctx, std::string_view requester, const NetAddress& node,
                   bool send, std::string_view subject);
// The areas the node is linked to, actively or passively.
void ListLinked(RunContext& ctx, std::string_view requester, const NetAddress& node, bool send,
                std::string_view subject);
// The visible areas the node is not actively linked to.
void ListUnlinked(RunContext& ctx, std::string_view requester, const NetAddress& node,
                  bool send);
// The node's entries in the uplink queue.
void ListQueue(RunContext& ctx, const UplinkQueue& queue, std::string_view requester,
               const NetAddress& node, bool send);
// Connection counts of the flagged areas in the groups of mask, left in "response.tmp".
void ListConnected(RunContext& ctx, GroupSet mask);
// The linked-areas report to every node with flag N.
void NotifyAll(RunContext& ctx);

}  // namespace tolm
