// The ageing of the uplink queue: a request that an uplink did not answer in time is asked of
// the next uplink that could carry the area, and dropped with a notice when none is left.
#include "request/queue_ageing.h"

#include <set>

#include "base/text.h"
#include "links/notices.h"

namespace tolm {
namespace {

constexpr long long kSecondsPerDay = 86400;

// The uplink to ask after the entry's own: the first admitting one behind the last line of its
// own uplink, so that a chain of moves always ends; from the top when its uplink is gone.
const UplinkEntry* NextUplink(RunContext& ctx, UplinkQueue& queue, const QueueEntry& entry) {
  if (!RequestableTag(entry.tag)) return nullptr;
  const std::vector<UplinkEntry>& uplinks = ctx.db.uplinks;
  size_t start = 0;
  for (size_t i = 0; i < uplinks.size(); ++i) {
    if (uplinks[i].address == entry.uplink) start = i + 1;
  }
  for (size_t i = start; i < uplinks.size(); ++i) {
    if (uplinks[i].address == entry.uplink) continue;
    // No request could be written to an uplink without a Node line (CHECK names it): the entry
    // would wait a whole period there unasked.
    if (ctx.db.FindNode(uplinks[i].address) == nullptr) continue;
    if (MatchAreaMask(ctx, queue, uplinks[i].areaMask, entry.tag)) return &uplinks[i];
  }
  return nullptr;
}

// The position of another open entry of the same requester and tag at uplink, if any.
std::optional<size_t> OpenAt(const UplinkQueue& queue, size_t position, const NetAddress& uplink) {
  const QueueEntry& entry = queue.entries[position];
  for (size_t i = 0; i < queue.entries.size(); ++i) {
    const QueueEntry& other = queue.entries[i];
    if (i != position && !other.done && other.uplink == uplink &&
        other.requester == entry.requester && EqualNames(other.tag, entry.tag)) {
      return i;
    }
  }
  return std::nullopt;
}

class Ageing {
 public:
  Ageing(RunContext& ctx, UplinkQueue& queue)
      : ctx_(ctx), queue_(queue), days_(ctx.db.settings.QueueDays) {}

  void Visit(size_t position) {
    QueueEntry& entry = queue_.entries[position];
    const std::string tag = LoggableText(entry.tag);
    const std::string requester = AddressText(entry.requester);
    std::optional<long long> waited = QueueSecondsWaited(entry.date, now_);
    if (!waited) {
      ctx_.log.LogMessage(1, " * Queue %s of %s not aged: unreadable date %s", tag.c_str(),
                          requester.c_str(), LoggableText(entry.date).c_str());
      return;
    }
    if (*waited <= static_cast<long long>(days_) * kSecondsPerDay) return;
    const UplinkEntry* next = NextUplink(ctx_, queue_, entry);
    if (next == nullptr) {
      Drop(position);
      ctx_.log.LogMessage(0, " * Queue %s of %s dropped: no uplink supplied it in %d days",
                          tag.c_str(), requester.c_str(), days_);
      return;
    }
    const NetAddress to = next->address;
    QueueMove move{position, entry.uplink, to, entry.date, OpenAt(queue_, position, to)};
    if (move.closedFor) {
      // Asked of that uplink already: a second entry would only be a duplicate.
      CloseRequest(queue_, entry);
      ctx_.log.LogMessage(1, " + Queue %s of %s closed: asked of %s already", tag.c_str(),
                          requester.c_str(), AddressText(to).c_str());
    } else {
      ctx_.log.LogMessage(1, " + Queue %s of %s moved from %s to %s after %d days", tag.c_str(),
                          requester.c_str(), AddressText(entry.uplink).c_str(),
                          AddressText(to).c_str(), WaitedDays(*waited));
      entry.uplink = to;
      entry.date = QueueDateText(now_);
      queue_.QueueChanged = true;
      RequestOnce(to, entry.tag);
    }
    outcome_.moves.push_back(std::move(move));
  }

  AgeingOutcome Take() { return std::move(outcome_); }

 private:
  void Drop(size_t position) {
    QueueEntry& entry = queue_.entries[position];
    CloseRequest(queue_, entry);
    for (DroppedRequests& dropped : outcome_.dropped) {
      if (dropped.requester == entry.requester) {
        dropped.entries.push_back(position);
        return;
      }
    }
    outcome_.dropped.push_back(DroppedRequests{entry.requester, {position}});
  }

  // Several requesters' entries of one tag moving together make one request line.
  void RequestOnce(const NetAddress& uplink, const std::string& tag) {
    if (requested_.insert(AddressText(uplink) + " " + NameKey(tag)).second) {
      ctx_.db.AddUplinkRequest(uplink, tag, 1);
      ctx_.db.AddRequestLogTag(uplink, tag);  // logged once the request went out
    }
  }

  RunContext& ctx_;
  UplinkQueue& queue_;
  const int days_;
  const LocalTime now_ = ctx_.clock.Now();
  std::set<std::string> requested_;
  AgeingOutcome outcome_;
};

// Takes back one link request for tag from uplink's entry of the register (the ageing made
// one per uplink and tag); an entry left without tags goes, so that no empty request is sent.
void WithdrawUplinkRequest(AreaDatabase& db, const NetAddress& uplink, const std::string& tag) {
  for (auto request = db.UplinkRequests.begin(); request != db.UplinkRequests.end(); ++request) {
    if (!(request->address == uplink)) continue;
    TagList& tags = request->tags;
    for (auto item = tags.begin(); item != tags.end(); ++item) {
      if (item->value != 0 && EqualNames(item->text, tag)) {
        tags.erase(item);
        if (tags.empty()) db.UplinkRequests.erase(request);
        return;
      }
    }
    return;
  }
}

void LogKept(RunContext& ctx, const QueueEntry& entry) {
  ctx.log.LogMessage(1, " + Queue %s of %s kept: the area arrived in this run",
                     LoggableText(entry.tag).c_str(), AddressText(entry.requester).c_str());
}

}  // namespace

AgeingOutcome AgeQueue(RunContext& ctx, UplinkQueue& queue) {
  if (ctx.db.settings.QueueDays <= 0) return AgeingOutcome();
  Ageing ageing(ctx, queue);
  // Only the entries there now: none is added while the pass runs.
  const size_t count = queue.entries.size();
  for (size_t position = 0; position < count; ++position) {
    if (!queue.entries[position].done) ageing.Visit(position);
  }
  return ageing.Take();
}

void KeepEntriesOfPendingAreas(RunContext& ctx, UplinkQueue& queue, AgeingOutcome& outcome) {
  const AreaDatabase& db = ctx.db;
  if (db.PendingArea.empty()) return;
  std::set<std::string> withdrawn;
  std::erase_if(outcome.moves, [&](const QueueMove& move) {
    QueueEntry& entry = queue.entries[move.entry];
    if (!db.HasPendingArea(entry.tag)) return false;
    if (move.closedFor) {
      entry.done = false;
    } else {
      entry.uplink = move.fromUplink;
      entry.date = move.fromDate;
      if (withdrawn.insert(AddressText(move.toUplink) + " " + NameKey(entry.tag)).second) {
        WithdrawUplinkRequest(ctx.db, move.toUplink, entry.tag);
      }
    }
    LogKept(ctx, entry);
    return true;
  });
  for (DroppedRequests& dropped : outcome.dropped) {
    std::erase_if(dropped.entries, [&](size_t position) {
      QueueEntry& entry = queue.entries[position];
      if (!db.HasPendingArea(entry.tag)) return false;
      entry.done = false;
      LogKept(ctx, entry);
      return true;
    });
  }
  std::erase_if(outcome.dropped,
                [](const DroppedRequests& dropped) { return dropped.entries.empty(); });
}

void UndoMoves(RunContext& ctx, UplinkQueue& queue, const AgeingOutcome& outcome,
               const NetAddress& uplink) {
  std::set<size_t> undone;
  for (const QueueMove& move : outcome.moves) {
    if (move.closedFor || !(move.toUplink == uplink)) continue;
    QueueEntry& entry = queue.entries[move.entry];
    entry.uplink = move.fromUplink;
    entry.date = move.fromDate;
    undone.insert(move.entry);
  }
  // An entry closed for a request that now stands where it stood before is open again.
  for (const QueueMove& move : outcome.moves) {
    if (move.closedFor && undone.count(*move.closedFor) != 0) {
      queue.entries[move.entry].done = false;
    }
  }
  if (undone.empty()) return;
  ctx.log.LogMessage(0,
                     " * Request to %s not sent: %d queue entries stay where they were, "
                     "asked again next run",
                     AddressText(uplink).c_str(), static_cast<int>(undone.size()));
}

void SendDropNotices(RunContext& ctx, const UplinkQueue& queue, const AgeingOutcome& outcome) {
  for (const DroppedRequests& dropped : outcome.dropped) {
    std::vector<const QueueEntry*> entries;
    for (size_t position : dropped.entries) entries.push_back(&queue.entries[position]);
    SendRequestsDropped(ctx, dropped.requester, entries, ctx.db.settings.QueueDays);
  }
}

}  // namespace tolm
