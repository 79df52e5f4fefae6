// Refusals, notices and the requests the robot itself sends to other robots.
#pragma once

#include <string_view>
#include <vector>

#include "config/run_context.h"
#include "request/uplink_queue.h"

namespace tolm {

// Tells a sender that is no configured node that its request was refused.
void RefuseUnknownNode(RunContext& ctx, std::string_view requester, const NetAddress& sender);

// Tells a node that its request carried a wrong password; the reply names the node's address
// and never the password.
void RefuseBadPassword(RunContext& ctx, std::string_view requester, const NetAddress& sender);

// With RefusalNotice, one netmail to the sysop listing the run's refused requests (time,
// sender address and name, what happened; never a password or subject); nothing when there
// were none.
void SendRefusalNotice(RunContext& ctx);

// Tells the requesting node that the area it asked for has arrived and is linked.
void SendAreaAvailable(RunContext& ctx, const QueueEntry& entry);

// Tells the node that requested the entries' tags that no uplink supplied them within days
// days and that its requests were dropped; one netmail for all of them.
void SendRequestsDropped(RunContext& ctx, const NetAddress& requester,
                         const std::vector<const QueueEntry*>& entries, int days);

// Sends one uplink the link (value nonzero) and unlink (value 0) requests collected for it,
// from "AutoLinkRequest" to its node (point 0) with its password as subject. An uplink that is
// no configured node gets nothing; tags that its robot would read as commands are not sent.
// False when the request netmail could not be written.
bool SendUplinkRequests(RunContext& ctx, const NetAddress& uplink, const TagList& tags);

// Asks a node with flag F to create the areas of this run that did not come from it.
void SendForcedCreate(RunContext& ctx, const NodeEntry& node, const CreatedAreaList& created);

// Announces new areas by one echomail packet in the echo area echoTag.
void AnnounceInEcho(RunContext& ctx, std::string_view echoTag, const TagList& newAreas);

// Announces new areas to one node by netmail.
void AnnounceByNetmail(RunContext& ctx, const NetAddress& node, const TagList& newAreas);

}  // namespace tolm
