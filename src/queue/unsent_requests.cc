// Queue entries at an uplink without a Node line: no request could be written to it, so the
// entry is marked, and asked once the sysop has given the uplink its Node line.
#include "queue/unsent_requests.h"

#include <map>
#include <set>

#include "base/text.h"

namespace tolm {

std::vector<UnsentAsked> AskUnsentEntries(RunContext& ctx, UplinkQueue& queue) {
  std::vector<UnsentAsked> asked;
  std::set<std::string> requested;       // uplink text + " " + NameKey of the tag
  std::map<std::string, int> perUplink;  // uplink text -> entries asked of it
  const std::string now = QueueDateText(ctx.clock.Now());
  for (size_t position = 0; position < queue.entries.size(); ++position) {
    QueueEntry& entry = queue.entries[position];
    if (entry.done || !entry.unsent || ctx.db.FindNode(entry.uplink) == nullptr) continue;
    asked.push_back(UnsentAsked{position, entry.date});
    entry.unsent = false;
    entry.date = now;
    queue.QueueChanged = true;
    const std::string uplink = AddressText(entry.uplink);
    ++perUplink[uplink];
    // A tag that could never be asked stays in the queue unasked, as any other.
    if (!RequestableTag(entry.tag)) continue;
    if (requested.insert(uplink + " " + NameKey(entry.tag)).second) {
      ctx.db.AddUplinkRequest(entry.uplink, entry.tag, 1);
      ctx.db.AddRequestLogTag(entry.uplink, entry.tag);
    }
  }
  for (const auto& [uplink, count] : perUplink) {
    ctx.log.LogMessage(0, " * Uplink %s has a Node line now: %d queued requests asked of it",
                       uplink.c_str(), count);
  }
  return asked;
}

void MarkUnsentEntries(const AreaDatabase& db, UplinkQueue& queue) {
  for (QueueEntry& entry : queue.entries) {
    if (entry.done || entry.unsent || db.FindNode(entry.uplink) != nullptr) continue;
    // Written with the queue's next change: this run's own entries change it anyway, and a
    // run that changes nothing else leaves the file as it was.
    entry.unsent = true;
  }
}

void UndoUnsentAsked(UplinkQueue& queue, const std::vector<UnsentAsked>& asked,
                     const NetAddress& uplink) {
  for (const UnsentAsked& one : asked) {
    QueueEntry& entry = queue.entries[one.entry];
    if (!(entry.uplink == uplink)) continue;
    entry.unsent = true;
    entry.date = one.fromDate;
  }
}

}  // namespace tolm
