// Node reports: help, available, linked, unlinked, queue, connection count, notification run.
#pragma once

#include <string>
#include <string_view>

#include "config/run_context.h"
#include "queue/uplink_queue.h"

namespace tolm {

// The subject of a report sent without one of its own.
constexpr const char* kDefaultReportSubject = "Remote request operation report";
// The help text, sent unchanged.
constexpr const char* kHelpFile = "tolm.use";

// The node's sysopName, or "Sysop" when it has none.
std::string ReportName(const NodeEntry& node);

// True when the area is shown in the node's available and unlinked lists: area flag V, node
// flag V, or group access.
bool IsVisible(const AreaEntry& area, const NodeEntry& node);

// Sends the help file "tolm.use" to the node, with the default subject; false when no message
// was written (the file cannot be read, or the netmail not written).
bool SendHelp(RunContext& ctx, std::string_view requester, const NetAddress& node);
// The areas visible to the node with their states and totals; sent as netmail to requester
// when send is set (empty subject: the default), else left in "response.tmp". Like every list
// below, false when the report was not made, or not written as netmail when it was to be sent.
bool ListAvailable(RunContext& ctx, std::string_view requester, const NetAddress& node, bool send,
                   std::string_view subject);
// The areas the node is linked to, actively or passively, with totals; sent as ListAvailable.
bool ListLinked(RunContext& ctx, std::string_view requester, const NetAddress& node, bool send,
                std::string_view subject);
// The visible areas the node is not actively linked to; sent with the default subject.
bool ListUnlinked(RunContext& ctx, std::string_view requester, const NetAddress& node, bool send);
// The areas that the uplinks offer and the hub does not carry yet, per uplink in configuration
// order: the tags of area-list masks that the node's groups admit, with their descriptions,
// at most limit of them; "any area" for a prefix or "*" mask. Sent with the default subject.
bool ListUplinkAreas(RunContext& ctx, UplinkQueue& queue, std::string_view requester,
                     const NetAddress& node, bool send, size_t limit);
// The node's entries in the uplink queue, closed ones included; sent with the default subject.
bool ListQueue(RunContext& ctx, const UplinkQueue& queue, std::string_view requester,
               const NetAddress& node, bool send);
// The node's own settings: address, sysop name, groups, flags, its active and passive links,
// the groups of its passive links and its open queue entries; never a password. Sent with
// the default subject; false when no message was written.
bool SendNodeInfo(RunContext& ctx, const UplinkQueue& queue, std::string_view requester,
                  const NetAddress& node);
// Sends the node the rules file of the area from the RulesPath folder (a file named as the
// tag, or the tag with ".rul", found without regard to case), unchanged, with the subject
// "Rules of <tag>". 1 sent, 0 no rules file (or no RulesPath), -1 not written, kRulesOverLimit
// not sent since the node has had RulesLimit files or RulesKBytes of rules in this run (the
// first such refusal of a node logged at level 0).
constexpr int kRulesOverLimit = -2;
int SendRules(RunContext& ctx, std::string_view requester, const NetAddress& node,
              const AreaEntry& area);
// Connection counts of the U-flagged, not pass-through areas in the groups of mask, left in
// "response.tmp".
void ListConnected(RunContext& ctx, GroupSet mask);
// The linked-areas report "Notification report" to every node with flag N, each sent from
// the own address of the node's zone.
void NotifyAll(RunContext& ctx);

}  // namespace tolm
