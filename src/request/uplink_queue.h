// The uplink request queue ("tolm.que"), area masks and the search for the uplink that
// carries a tag.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "config/run_context.h"

namespace tolm {

struct QueueEntry {
  NetAddress requester;
  NetAddress uplink;
  std::string tag;
  std::string date;
  bool done = false;
};

// The queue in memory from ReadQueue to WriteQueue. Entries are never removed during a run,
// and references to them stay valid while entries are added.
class UplinkQueue {
 public:
  std::deque<QueueEntry> entries;
  bool QueueChanged = false;
};

// Reads the queue file; a missing file gives an empty queue.
void ReadQueue(const std::string& path, UplinkQueue& queue, RunContext& ctx);

// Rewrites the queue file when it changed; false when that failed (the old file then stays).
bool WriteQueue(const std::string& path, UplinkQueue& queue, RunContext& ctx);

}  // namespace tolm
