// The ageing of the uplink queue: a request that an uplink did not answer in time is asked of
// the next uplink that could carry the area, and dropped with a notice when none is left.
#include "queue/queue_ageing.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"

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

void AppendAddress(const NetAddress& address, std::string& key) {
  for (std::int16_t part : {address.zone, address.net, address.node, address.point}) {
    const std::uint16_t u = static_cast<std::uint16_t>(part);
    key.push_back(static_cast<char>(u >> 8));
    key.push_back(static_cast<char>(u & 0xFF));
  }
}

std::string AddressKey(const NetAddress& address) {
  std::string key;
  AppendAddress(address, key);
  return key;
}

// The open entries under each requester, uplink and tag, kept up to date as the pass moves and
// closes them: a move finds a duplicate at its new uplink without walking the whole queue.
class OpenEntries {
 public:
  explicit OpenEntries(const UplinkQueue& queue) {
    for (size_t position = 0; position < queue.entries.size(); ++position) {
      if (!queue.entries[position].done) Insert(queue.entries[position], position);
    }
  }

  // The first open entry in queue order, other than position, of its requester and tag at
  // uplink.
  std::optional<size_t> At(const QueueEntry& entry, size_t position,
                           const NetAddress& uplink) const {
    auto found = positions_.find(Key(entry.requester, uplink, entry.tag));
    if (found == positions_.end()) return std::nullopt;
    for (size_t other : found->second) {
      if (other != position) return other;
    }
    return std::nullopt;
  }

  void Insert(const QueueEntry& entry, size_t position) {
    positions_[Key(entry.requester, entry.uplink, entry.tag)].insert(position);
  }

  void Erase(const QueueEntry& entry, size_t position) {
    auto found = positions_.find(Key(entry.requester, entry.uplink, entry.tag));
    if (found != positions_.end()) found->second.erase(position);
  }

 private:
  static std::string Key(const NetAddress& requester, const NetAddress& uplink,
                         std::string_view tag) {
    std::string key;
    AppendAddress(requester, key);
    AppendAddress(uplink, key);
    key += NameKey(tag);
    return key;
  }

  std::unordered_map<std::string, std::set<size_t>> positions_;
};

class Ageing {
 public:
  Ageing(RunContext& ctx, UplinkQueue& queue)
      : ctx_(ctx), queue_(queue), days_(ctx.db.settings.QueueDays), open_(queue) {}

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
    QueueMove move{position, entry.uplink, to, entry.date, open_.At(entry, position, to)};
    if (move.closedFor) {
      // Asked of that uplink already: a second entry would only be a duplicate.
      open_.Erase(entry, position);
      CloseRequest(queue_, entry);
      ctx_.log.LogMessage(1, " + Queue %s of %s closed: asked of %s already", tag.c_str(),
                          requester.c_str(), AddressText(to).c_str());
    } else {
      ctx_.log.LogMessage(1, " + Queue %s of %s moved from %s to %s after %d days", tag.c_str(),
                          requester.c_str(), AddressText(entry.uplink).c_str(),
                          AddressText(to).c_str(), WaitedDays(*waited));
      open_.Erase(entry, position);
      entry.uplink = to;
      entry.unsent = false;  // asked of the new uplink now (put back with the move if not)
      open_.Insert(entry, position);
      entry.date = QueueDateText(now_);
      queue_.QueueChanged = true;
      RequestOnce(to, entry.tag);
    }
    outcome_.moves.push_back(std::move(move));
  }

  AgeingOutcome Take() {
    UnlinkDropped();
    return std::move(outcome_);
  }

 private:
  void Drop(size_t position) {
    QueueEntry& entry = queue_.entries[position];
    open_.Erase(entry, position);
    CloseRequest(queue_, entry);
    auto [found, added] = droppedOf_.emplace(AddressKey(entry.requester), outcome_.dropped.size());
    if (added) {
      outcome_.dropped.push_back(DroppedRequests{entry.requester, {position}});
    } else {
      outcome_.dropped[found->second].entries.push_back(position);
    }
  }

  // The uplink last asked for a tag whose requests are all gone is asked to stop sending it,
  // once, unless it was never asked (no Node line: the request never went out) or the hub
  // carries the area, which that uplink may feed.
  void UnlinkDropped() {
    std::unordered_set<std::string> seen;
    for (const DroppedRequests& dropped : outcome_.dropped) {
      for (size_t position : dropped.entries) {
        const QueueEntry& entry = queue_.entries[position];
        if (entry.unsent || !RequestableTag(entry.tag) ||
            ctx_.db.FindNode(entry.uplink) == nullptr) {
          continue;
        }
        std::string key = UnlinkKey(entry.uplink, entry.tag);
        if (!seen.insert(key).second) continue;
        if (queue_.OpenAt(entry.uplink, entry.tag) || ctx_.db.FindArea(entry.tag) != nullptr ||
            ctx_.db.squishOnlyTags.count(NameKey(entry.tag)) != 0) {
          continue;
        }
        ctx_.db.AddUplinkRequest(entry.uplink, entry.tag, 0);
        outcome_.unlinks.push_back(QueueUnlink{entry.uplink, entry.tag});
        outcome_.unlinkKeys.insert(std::move(key));
      }
    }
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
  OpenEntries open_;
  std::unordered_map<std::string, size_t> droppedOf_;  // requester -> its place in dropped
  AgeingOutcome outcome_;
};

// Takes back, for each withdrawal (an uplink's AddressKey followed by a NameKey of a tag), one
// link request (link true) or unlink request for the tag from the uplink's entry of the
// register (the ageing made one per uplink and tag); an entry left without tags goes, so that
// no empty request is sent. One pass over the register, however many requests are withdrawn.
void WithdrawUplinkRequests(AreaDatabase& db, std::unordered_set<std::string> withdrawals,
                            bool link = true) {
  if (withdrawals.empty()) return;
  std::unordered_set<std::string> seen;  // an address's first entry is the one requests join
  std::vector<AddressTags> kept;
  for (AddressTags& request : db.UplinkRequests) {
    const std::string address = AddressKey(request.address);
    if (seen.insert(address).second) {
      TagList tags;
      for (TagItem& item : request.tags) {
        if ((item.value != 0) == link && withdrawals.erase(address + NameKey(item.text)) != 0) {
          continue;
        }
        tags.push_back(std::move(item));
      }
      const bool emptied = tags.empty() && !request.tags.empty();
      request.tags = std::move(tags);
      if (emptied) continue;
    }
    kept.push_back(std::move(request));
  }
  db.UplinkRequests = std::move(kept);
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
  std::unordered_set<std::string> withdrawn;
  std::erase_if(outcome.moves, [&](const QueueMove& move) {
    QueueEntry& entry = queue.entries[move.entry];
    if (!db.HasPendingArea(entry.tag)) return false;
    if (move.closedFor) {
      entry.done = false;
    } else {
      entry.uplink = move.fromUplink;
      entry.date = move.fromDate;
      withdrawn.insert(AddressKey(move.toUplink) + NameKey(entry.tag));
    }
    LogKept(ctx, entry);
    return true;
  });
  WithdrawUplinkRequests(ctx.db, std::move(withdrawn));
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
  // Its uplink may be the one that sent it: the feed must stay.
  std::unordered_set<std::string> unlinksWithdrawn;
  std::erase_if(outcome.unlinks, [&](const QueueUnlink& unlink) {
    if (!db.HasPendingArea(unlink.tag)) return false;
    outcome.unlinkKeys.erase(UnlinkKey(unlink.uplink, unlink.tag));
    unlinksWithdrawn.insert(AddressKey(unlink.uplink) + NameKey(unlink.tag));
    return true;
  });
  WithdrawUplinkRequests(ctx.db, std::move(unlinksWithdrawn), false);
}

std::string UnlinkKey(const NetAddress& uplink, std::string_view tag) {
  return AddressKey(uplink) + NameKey(tag);
}

bool AgeingOutcome::Unlinked(const QueueEntry& entry) const {
  return !unlinkKeys.empty() && unlinkKeys.count(UnlinkKey(entry.uplink, entry.tag)) != 0;
}

namespace {

// Opens again the dropped entries whose unlink was to go to uplink, and takes them and the
// unlinks out of the outcome; the number of entries opened.
int UndoUnlinkedDrops(UplinkQueue& queue, AgeingOutcome& outcome, const NetAddress& uplink) {
  int undone = 0;
  for (DroppedRequests& dropped : outcome.dropped) {
    std::erase_if(dropped.entries, [&](size_t position) {
      QueueEntry& entry = queue.entries[position];
      if (!(entry.uplink == uplink) || !outcome.Unlinked(entry)) return false;
      entry.done = false;
      ++undone;
      return true;
    });
  }
  std::erase_if(outcome.dropped,
                [](const DroppedRequests& dropped) { return dropped.entries.empty(); });
  std::erase_if(outcome.unlinks, [&](const QueueUnlink& unlink) {
    if (!(unlink.uplink == uplink)) return false;
    outcome.unlinkKeys.erase(UnlinkKey(unlink.uplink, unlink.tag));
    return true;
  });
  return undone;
}

}  // namespace

void UndoMoves(RunContext& ctx, UplinkQueue& queue, AgeingOutcome& outcome,
               const NetAddress& uplink) {
  const int drops = UndoUnlinkedDrops(queue, outcome, uplink);
  if (drops > 0) {
    ctx.log.LogMessage(0, " * Unlink request to %s not sent: %d dropped queue entries kept, "
                       "dropped again next run",
                       AddressText(uplink).c_str(), drops);
  }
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

}  // namespace tolm
