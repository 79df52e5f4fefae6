// Queue entries that waited too long at their uplink: asked of the next uplink, or dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/run_context.h"
#include "queue/uplink_queue.h"

namespace tolm {

// One entry taken from its uplink by this run, with what it held before.
struct QueueMove {
  size_t entry = 0;  // position in UplinkQueue::entries
  NetAddress fromUplink;
  NetAddress toUplink;
  std::string fromDate;
  // Set when the entry was closed instead, because the entry at this position held the same
  // request open at toUplink already.
  std::optional<size_t> closedFor;
};

// The entries of one requester that no uplink supplied.
struct DroppedRequests {
  NetAddress requester;
  std::vector<size_t> entries;  // positions in UplinkQueue::entries, in queue order
};

// An unlink asked of the uplink that was asked last for a tag whose requests were all dropped:
// it would go on sending the area, which then lands in BadArea for nobody.
struct QueueUnlink {
  NetAddress uplink;
  std::string tag;
};

// What one ageing pass changed.
struct AgeingOutcome {
  std::vector<QueueMove> moves;
  std::vector<DroppedRequests> dropped;  // in the order of each requester's first drop
  std::vector<QueueUnlink> unlinks;      // registered as uplink requests, one per uplink and tag
  std::unordered_set<std::string> unlinkKeys;  // UnlinkKey of each of unlinks
  // True when the dropped entry's tag is unlinked at the entry's uplink.
  bool Unlinked(const QueueEntry& entry) const;
};

// The key of an unlink of tag at uplink in AgeingOutcome::unlinkKeys.
std::string UnlinkKey(const NetAddress& uplink, std::string_view tag);

// With QueueDays above 0, every open entry dated more than QueueDays days before the clock
// is asked of the next configured uplink behind its own whose mask admits the tag: the entry
// takes that uplink and the clock's date, the uplink request is registered once per uplink and
// tag, and the request log gets its line. An entry with no such uplink is closed; when no open
// entry of its tag is left at its uplink, which was asked for it (a Node line, no unsent mark),
// and the hub does not carry the area, an unlink of the tag is registered for that uplink. An
// entry whose date cannot be read is left alone. Each move and drop is logged (an unlink when
// it is sent); nothing is sent here.
AgeingOutcome AgeQueue(RunContext& ctx, UplinkQueue& queue);

// Puts back what the ageing did to the entries whose tag is pending creation in this run: a
// moved entry takes its uplink and date again and its request to the new uplink is withdrawn,
// a closed or dropped one is open again; the creation then answers them as any open request.
// Such an area arrived, so no other uplink is to feed it and no requester is to hear that it
// was dropped. The entries put back leave the outcome; each is logged.
void KeepEntriesOfPendingAreas(RunContext& ctx, UplinkQueue& queue, AgeingOutcome& outcome);

// Puts the entries moved to uplink back as they were, for a request that could not be sent,
// and logs how many: the next run asks again. A drop whose unlink was to go to uplink is put
// back too (its entry open again, no notice): the next run drops it and asks the unlink again.
void UndoMoves(RunContext& ctx, UplinkQueue& queue, AgeingOutcome& outcome,
               const NetAddress& uplink);

}  // namespace tolm
