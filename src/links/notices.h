// Refusals, notices and the requests the robot itself sends to other robots.
#pragma once

#include <string_view>
#include <vector>

#include "config/run_context.h"
#include "queue/queue_ageing.h"
#include "queue/uplink_queue.h"

namespace tolm {

// The From names of the requests this robot sends to other robots.
inline constexpr char kUplinkRequestName[] = "AutoLinkRequest";
inline constexpr char kForcedCreateName[] = "AutoCreateRequest";
// What the subject of every refusal begins with.
inline constexpr char kRefusalSubject[] = "Request failed -- ";

// Mail that answers no request goes out from the own address the destination knows best; the
// address in force (that of a request being answered) is back when the scope ends.
class SentFromBestAddress {
 public:
  SentFromBestAddress(AreaDatabase& db, const NetAddress& destination)
      : db_(db), before_(db.SenderAddress) {
    db_.SenderAddress = db_.BestOwnAddress(destination);
  }
  ~SentFromBestAddress() { db_.SenderAddress = before_; }
  SentFromBestAddress(const SentFromBestAddress&) = delete;
  SentFromBestAddress& operator=(const SentFromBestAddress&) = delete;

 private:
  AreaDatabase& db_;
  const NetAddress before_;
};

// True when name is one a robot answers under: an alias or the robot's name (without regard to
// case). The From names of requests to other robots are not among them: from another address
// they are the requests of a hub running this program, and answering them starts no loop.
bool IsOwnRobotName(const AreaDatabase& db, std::string_view name);
// True when the subject is that of a refusal.
bool IsRefusal(std::string_view subject);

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
// days and that its requests were dropped; one netmail for all of them, naming the uplink of
// each entry that the outcome (when given) unlinked there.
void SendRequestsDropped(RunContext& ctx, const NetAddress& requester,
                         const std::vector<const QueueEntry*>& entries, int days,
                         const AgeingOutcome* outcome = nullptr);

// Sends each requester of the entries an ageing pass dropped one netmail naming their tags.
void SendDropNotices(RunContext& ctx, const UplinkQueue& queue, const AgeingOutcome& outcome);

// Sends one uplink the link (value nonzero) and unlink (value 0) requests collected for it,
// from "AutoLinkRequest" to the uplink's address (a point too) and its robot's name
// (UplinkRobotName), from the own address that best matches it, with its password as subject.
// An uplink that is no configured node gets nothing; tags that its robot would read as
// commands are not sent,
// nor a request that repeats the one written last for its tag.
// False when the request netmail could not be written.
bool SendUplinkRequests(RunContext& ctx, const NetAddress& uplink, const TagList& tags);

// Asks a node with flag F to create the areas of this run that did not come from it, by
// netmail to its robot's name (UplinkRobotName).
void SendForcedCreate(RunContext& ctx, const NodeEntry& node, const CreatedAreaList& created);

// Announces new areas by one echomail packet in the echo area echoTag.
void AnnounceInEcho(RunContext& ctx, std::string_view echoTag, const TagList& newAreas);

// Announces new areas to one node by netmail.
void AnnounceByNetmail(RunContext& ctx, const NetAddress& node, const TagList& newAreas);

}  // namespace tolm
