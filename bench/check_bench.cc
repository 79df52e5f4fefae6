// Generates a large hub (tolm.cfg, Squish.cfg, tolm.que) and times CHECK against reading the
// same files, at the given size and at twice that size, to show that the checks stay linear.
//
//   check_bench [areas] [links-per-area] [nodes]     (defaults 20000 50 2000)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/log.h"
#include "base/net_address.h"
#include "base/text.h"
#include "config/area_database.h"
#include "config/main_config.h"
#include "config/run_context.h"
#include "config/squish_config.h"
#include "driver/check.h"
#include "platform/clock.h"
#include "queue/uplink_queue.h"

namespace tolm {
namespace {

// The defaults stand for arguments that are not given. Main copies the shape for each round and
// scales only the areas, so links per area and node count stay the same between rounds.
struct HubShape {
  int areas = 20000;
  int linksPerArea = 50;
  int nodes = 2000;
};

// The same address as the first Address line of the generated tolm.cfg; both generated link lists
// are written against it.
const NetAddress kMain{2, 50, 1, 0};

// Net and node number together are unique for each i, so no two nodes share an address. Node 22
// gives zone 2, net 52, node 5 and point 2, that is 2:52/5.2.
NetAddress NodeAddress(int i) {
  NetAddress a;
  a.zone = static_cast<std::int16_t>(i % 7 == 0 ? 1 : 2);
  a.net = static_cast<std::int16_t>(50 + i % 5);
  a.node = static_cast<std::int16_t>(1 + i / 5);
  a.point = static_cast<std::int16_t>(i % 11 == 0 ? 1 + i % 3 : 0);
  return a;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also reports errors that appear only when buffered data is flushed.
  return std::fclose(file) == 0 && ok;
}

// Links are drawn at random, so some areas list a link twice and some links are passive and
// active at once: the checks have findings to report, as on a real hub.
void WriteHub(const std::string& dir, const HubShape& shape) {
  // A fixed seed makes repeated runs draw the same links for the same shape. The order of the
  // node() calls decides who gets which link.
  std::mt19937 random(42);
  auto node = [&] { return NodeAddress(static_cast<int>(random() % shape.nodes)); };
  std::string main = "Address 2:50/1\nAddress 1:50/1\nSquishCfg " + dir + "/Squish.cfg\n";
  for (int i = 0; i < shape.nodes; ++i) {
    main += Format("Node %s pw%d ABCDEF +V\n", AddressText(NodeAddress(i)).c_str(), i);
  }
  main += "Uplink 2:50/1 COMP.\nUplink 2:50/2 *\n";
  std::string squish = "BadArea BAD_MSGS /msg/bad\n";
  std::string queue;
  for (int i = 0; i < shape.areas; ++i) {
    LinkList passive{node(), node()};
    std::sort(passive.begin(), passive.end(), AddressLess());
    main += Format("EchoArea HUB.AREA.%05d %c \"Area %d\"%s\n", i, 'A' + i % 26, i,
                   AddressListText(passive, kMain).c_str());
    LinkList links;
    for (int k = 0; k < shape.linksPerArea; ++k) links.push_back(node());
    std::sort(links.begin(), links.end(), AddressLess());
    squish += Format("EchoArea HUB.AREA.%05d /msg/a%05d -$m1000 -0\t%s\n", i, i,
                     AddressListText(links, kMain).c_str());
    // One area in ten adds a queue entry, 2,000 for 20,000 areas, so the queue grows with the hub.
    // Its NEW.AREA tag matches none of the EchoArea lines.
    if (i % 10 == 0) {
      queue +=
          Format("%s 2:50/2.0 NEW.AREA.%05d 05-Jan-95@14:03:07\n", AddressText(node()).c_str(), i);
    }
  }
  WriteText(dir + "/tolm.cfg", main);
  WriteText(dir + "/Squish.cfg", squish);
  WriteText(dir + "/tolm.que", queue);
}

double Seconds(const std::function<void()>& work, int repeats) {
  // Starts above any real time, so the first run replaces it. The minimum is kept because other
  // load on the machine can only make a run slower.
  double best = 1e9;
  for (int r = 0; r < repeats; ++r) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// Reads the three files as a run does and, when asked, checks them; returns the exit code.
int ReadAndCheck(const std::string& dir, bool check, std::FILE* sink) {
  Log log(sink, sink);
  // Database, state and queue are new in each call, so no repeat profits from what an earlier one
  // read.
  AreaDatabase db;
  FixedClock clock{LocalTime{2025, 0, 1}};
  RunState state;
  RunContext ctx{db, log, clock, state};
  UplinkQueue queue;
  ReadMainConfig(dir + "/tolm.cfg", db, log);
  ReadSquishConfig(dir + "/Squish.cfg", ctx);
  ReadQueue(dir + "/tolm.que", queue, ctx);
  if (!check) return 0;
  return RunCheck(ctx, queue,
                  CheckPaths{dir + "/tolm.cfg", dir + "/Squish.cfg", dir + "/tolm.que"});
}

int Main(int argc, char** argv) {
  HubShape shape;
  // At least one of each: node() takes a remainder by the node count, which must not be zero.
  if (argc > 1) shape.areas = std::max(1, ReadNumber(argv[1]));
  if (argc > 2) shape.linksPerArea = std::max(1, ReadNumber(argv[2]));
  if (argc > 3) shape.nodes = std::max(1, ReadNumber(argv[3]));
  std::FILE* sink = std::fopen("/dev/null", "w");
  // For a linear check, the second round takes about twice the time and shows about the same
  // ratio.
  for (int scale : {1, 2}) {
    HubShape sized = shape;
    sized.areas *= scale;
    // mkdtemp writes the directory name over the X characters, so each round needs a fresh,
    // writable array.
    char pattern[] = "/tmp/tolm-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    WriteHub(dir, sized);
    const double read = Seconds([&] { ReadAndCheck(dir, false, sink); }, 3);
    // The same reading plus CHECK, so the difference from the line above is the cost of the checks
    // alone.
    const double checked = Seconds([&] { ReadAndCheck(dir, true, sink); }, 3);
    std::printf("%d areas, %d links each: read %8.1f ms, read and CHECK %8.1f ms (%.2f x)\n",
                sized.areas, sized.linksPerArea, read * 1000, checked * 1000, checked / read);
    for (const char* name : {"/tolm.cfg", "/Squish.cfg", "/tolm.que"}) {
      std::remove((dir + name).c_str());
    }
    // rmdir removes only an empty directory, so the three files have to go first.
    rmdir(dir.c_str());
  }
  std::fclose(sink);
  return 0;
}

}  // namespace
}  // namespace tolm

int main(int argc, char** argv) { return tolm::Main(argc, argv); }
