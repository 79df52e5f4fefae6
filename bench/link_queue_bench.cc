// Hub-scale cost of the uplink queue and the link engine: a large queue file, a large uplink
// area list and many link requests, timed at 1x, 2x and 4x the sizes to show linear growth.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/format.h"
#include "links/link_engine.h"
#include "queue/uplink_queue.h"

namespace tolm {
namespace {

// Each scale runs in its own scratch directory: WriteInputs creates a queue file and an area list
// there, then RunOnce builds a database in memory and times three steps. ReadQueue fills a queue
// from the file, LinkByTags works on that same queue once per request, and WriteQueue stores it,
// so the steps depend on this order. The queue, list and request counts grow with the scale, while
// the 2000 local areas do not.
struct Sizes {
  int queueEntries;
  int listLines;
  int requests;
};

struct Timings {
  double readQueue = 0;
  double requests = 0;
  double writeQueue = 0;
};

// A steady clock is used, so a change of the system time during a run cannot distort the figure.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// Queue lines from many requesters for many tags; list lines of the "#" form (path, tag).
void WriteInputs(const std::string& dir, const Sizes& sizes) {
  std::string queue;
  for (int i = 0; i < sizes.queueEntries; ++i) {
    // Each entry has its own tag, while the requester addresses repeat after 400 entries: i = 450
    // gives 2:100/50.0 and QUEUED.AREA.450.
    queue += Format("2:%d/%d.0 2:50/99.0 QUEUED.AREA.%d 05-Jan-95@14:03:07\n", 100 + i % 50,
                    i % 400, i);
  }
  WriteText(dir + "/tolm.que", queue);
  std::string list;
  for (int i = 0; i < sizes.listLines; ++i) {
    list += Format("/msgbase/area%d UPLINK.AREA.%d \"Area number %d\"\n", i, i, i);
  }
  WriteText(dir + "/uplink.lst", list);
}

Timings RunOnce(const std::string& dir, const Sizes& sizes) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  Log log(sink, sink);
  AreaDatabase db;
  db.AddOwnAddress(NetAddress{2, 50, 1, 0});
  db.AddNode(NodeEntry{NetAddress{2, 50, 10, 0}, "pw", kAllGroups, 0, std::nullopt});
  for (int i = 0; i < 2000; ++i) {
    AreaEntry area;
    area.tag = Format("LOCAL.AREA.%d", i);
    area.group = 1;
    db.AddArea(std::move(area));
  }
  db.BuildAreaTable();
  db.uplinks.push_back(UplinkEntry{"#" + dir + "/uplink.lst", NetAddress{2, 50, 99, 0}});
  db.uplinks.push_back(UplinkEntry{"NEVER.", NetAddress{2, 50, 98, 0}});
  db.settings.RequestLog = dir + "/tolm-req.log";
  SystemClock clock;
  RunState state;
  RunContext ctx{db, log, clock, state};
  UplinkQueue queue;
  const std::string queuePath = dir + "/tolm.que";

  Timings t;
  auto start = std::chrono::steady_clock::now();
  ReadQueue(queuePath, queue, ctx);
  t.readQueue = Seconds(start);

  // A quarter known areas, the rest spread over the uplink list, every tenth a repeat and
  // every twentieth carried by no uplink.
  start = std::chrono::steady_clock::now();
  const NetAddress node{2, 50, 10, 0};
  for (int i = 0; i < sizes.requests; ++i) {
    std::string tag;
    if (i % 4 == 0) {
      // The 2000 matches the number of areas added above, so the tag's number always belongs to
      // one of them.
      tag = Format("local.area.%d", i % 2000);
    } else if (i % 20 == 1) {
      tag = Format("NOWHERE.%d", i);
    } else {
      // With i = 3, n is 2 and the tag is that of the request before: 2 * 7919 = 15838. As 7919
      // shares no factor with the list sizes used, different n below the list size pick different
      // lines, scattered over the file.
      int n = (i % 10 == 3) ? i - 1 : i;
      tag = Format("uplink.area.%d", static_cast<int>(
                                         (static_cast<long long>(n) * 7919) % sizes.listLines));
    }
    LinkByTags(ctx, queue, "", node, TagList{TagItem{tag, 1}}, sink);
  }
  t.requests = Seconds(start);

  start = std::chrono::steady_clock::now();
  WriteQueue(queuePath, queue, ctx);
  t.writeQueue = Seconds(start);
  std::fclose(sink);
  return t;
}

}  // namespace
}  // namespace tolm

int main() {
  using tolm::Sizes;
  std::printf("%-8s %8s %8s %8s %12s %12s %12s\n", "scale", "queue", "list", "requests",
              "read (ms)", "links (ms)", "write (ms)");
  double base = 0;
  for (int scale : {1, 2, 4}) {
    Sizes sizes{10000 * scale, 50000 * scale, 1000 * scale};
    // mkdtemp replaces the X's in place, so this has to be a writable array, made afresh for each
    // scale.
    char pattern[] = "/tmp/tolm-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string dir = pattern;
    tolm::WriteInputs(dir, sizes);
    tolm::Timings t = tolm::RunOnce(dir, sizes);
    std::filesystem::remove_all(dir);
    double total = t.readQueue + t.requests + t.writeQueue;
    // Scale 1 must stay first, since its total is the divisor for every row: 50 ms there and 200
    // ms at scale 4 print x4.00, which is linear growth.
    if (scale == 1) base = total;
    std::printf("%-8d %8d %8d %8d %12.2f %12.2f %12.2f   total x%.2f\n", scale,
                sizes.queueEntries, sizes.listLines, sizes.requests, t.readQueue * 1e3,
                t.requests * 1e3, t.writeQueue * 1e3, total / base);
  }
  return 0;
}
