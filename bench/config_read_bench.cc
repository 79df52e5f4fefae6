// Generates the configuration of a large hub (tolm.cfg and Squish.cfg) and times reading both,
// with and without -c, against splitting the same files into words.
//
//   config_read_bench [areas] [links-per-area] [nodes]     (defaults 20000 50 2000)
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
#include "base/line_reader.h"
#include "base/log.h"
#include "base/net_address.h"
#include "base/text.h"
#include "config/area_database.h"
#include "config/main_config.h"
#include "config/run_context.h"
#include "config/squish_config.h"
#include "platform/clock.h"

namespace tolm {
namespace {

// Both config texts are built from this one shape, so they agree on the areas and on the nodes
// that can be linked. The defaults apply to arguments that are not given.
struct HubShape {
  int areas = 20000;
  int linksPerArea = 50;
  int nodes = 2000;
};

const NetAddress kMain{2, 50, 1, 0};

// Node i lives in one of a few nets of two zones, some as points, as a hub's downlinks do.
NetAddress NodeAddress(int i) {
  NetAddress a;
  // Node 14 gives zone 1, net 54, node 3 and no point, that is 1:54/3. Net and node number
  // together differ for each i, so addresses never repeat.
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
  // Closing comes before the test of ok, so a short write still closes the file, and a failed
  // flush at close counts as a failure too.
  return std::fclose(file) == 0 && ok;
}

// tolm.cfg: settings, every node, and one EchoArea line per area with two passive links.
std::string MainConfigText(const HubShape& shape, std::mt19937& random) {
  std::string text = "Address 2:50/1\nAddress 1:50/1\nSquishCfg Squish.cfg\nAlias Quorbel\n";
  for (int i = 0; i < shape.nodes; ++i) {
    text +=
        Format("Node %s pw%d ABCDEF +V \"Sysop %d\"\n", AddressText(NodeAddress(i)).c_str(), i, i);
  }
  for (int i = 0; i < shape.areas; ++i) {
    // Two independent draws, so an area may now and then name the same node twice.
    LinkList passive{NodeAddress(static_cast<int>(random() % shape.nodes)),
                     NodeAddress(static_cast<int>(random() % shape.nodes))};
    std::sort(passive.begin(), passive.end(), AddressLess());
    // The tag and the group letter come from i alone: area 27 is HUB.AREA.00027 in group B.
    // SquishConfigText builds the same tags, which ties the two files together.
    text += Format("EchoArea HUB.AREA.%05d %c \"Area number %d\"%s\n", i, 'A' + i % 26, i,
                   AddressListText(passive, kMain).c_str());
  }
  return text;
}

// Squish.cfg: one EchoArea line per area, the links ascending and relative, as written back.
std::string SquishConfigText(const HubShape& shape, std::mt19937& random) {
  std::string text = "; tosser configuration\nBadArea BAD_MSGS /msg/bad\n";
  for (int i = 0; i < shape.areas; ++i) {
    LinkList links;
    for (int k = 0; k < shape.linksPerArea; ++k) {
      links.push_back(NodeAddress(static_cast<int>(random() % shape.nodes)));
    }
    std::sort(links.begin(), links.end(), AddressLess());
    text += Format("EchoArea HUB.AREA.%05d /msg/hub/a%05d -$m1000 -0\t%s\n", i, i,
                   AddressListText(links, kMain).c_str());
  }
  return text;
}

double Seconds(const std::function<void()>& work, int repeats) {
  // Larger than any real run, so the first measurement replaces it. The fastest run is the one
  // least disturbed by other work.
  double best = 1e9;
  for (int r = 0; r < repeats; ++r) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// Splits a file into words the way LC_ALL=C wc -w does: runs of bytes that are not space.
long CountWords(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  // A file that cannot be opened gives -1, which no real count can be.
  if (file == nullptr) return -1;
  long words = 0;
  LineReader reader(file);
  std::string line;
  while (reader.Next(line)) {
    // Starts anew on each line, because a line end also ends a word.
    bool inWord = false;
    for (char c : line) {
      // Space and the range from tab to carriage return separate words. Bytes above 127 count as
      // part of a word, whether char is signed or not.
      bool space = c == ' ' || (c >= '\t' && c <= '\r');
      // Counts only the step from space into a word, so "a  b" gives 2 however many spaces lie
      // between.
      if (!space && !inWord) ++words;
      inWord = !space;
    }
  }
  std::fclose(file);
  return words;
}

void ReadBoth(const std::string& dir, bool checkLinks, std::FILE* sink) {
  Log log(sink, sink);
  // A fresh database and state for each call, so every repeat does the whole work of reading.
  AreaDatabase db;
  FixedClock clock{LocalTime{}};
  RunState state;
  // This is the only difference between the plain and the -c timing.
  state.CheckLinks = checkLinks;
  RunContext ctx{db, log, clock, state};
  ReadMainConfig(dir + "/tolm.cfg", db, log);
  ReadSquishConfig(dir + "/Squish.cfg", ctx);
}

int Main(int argc, char** argv) {
  HubShape shape;
  if (argc > 1) shape.areas = std::max(1, ReadNumber(argv[1]));
  // The lower bound of one also keeps the remainders by the node count from dividing by zero.
  if (argc > 2) shape.linksPerArea = std::max(1, ReadNumber(argv[2]));
  if (argc > 3) shape.nodes = std::max(1, ReadNumber(argv[3]));

  char pattern[] = "/tmp/tolm-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  std::string dir = pattern;
  // One generator serves both texts in turn, so the links in Squish.cfg depend on how many draws
  // tolm.cfg took. Swapping the two calls gives a different hub.
  std::mt19937 random(42);
  std::string mainText = MainConfigText(shape, random);
  std::string squishText = SquishConfigText(shape, random);
  if (!WriteText(dir + "/tolm.cfg", mainText) || !WriteText(dir + "/Squish.cfg", squishText)) {
    return 1;
  }
  std::printf("hub: %d areas, %d links each, %d nodes; tolm.cfg %zu bytes, Squish.cfg %zu bytes\n",
              shape.areas, shape.linksPerArea, shape.nodes, mainText.size(), squishText.size());

  // Opened once, outside the timed work, and shared by all the reads as their log output.
  std::FILE* sink = std::fopen("/dev/null", "w");
  const int repeats = 5;
  long words = 0;
  double split = Seconds(
      [&] { words = CountWords(dir + "/tolm.cfg") + CountWords(dir + "/Squish.cfg"); }, repeats);
  // The time includes starting a shell and wc. LC_ALL=C makes wc work on bytes, as CountWords
  // does.
  std::string wcCommand = "LC_ALL=C wc -w " + dir + "/tolm.cfg " + dir + "/Squish.cfg >/dev/null";
  double wc = Seconds([&] { (void)std::system(wcCommand.c_str()); }, repeats);
  double plain = Seconds([&] { ReadBoth(dir, false, sink); }, repeats);
  double checked = Seconds([&] { ReadBoth(dir, true, sink); }, repeats);
  std::fclose(sink);

  std::printf("words: %ld\n", words);
  std::printf("split into words (in process): %8.1f ms\n", split * 1000);
  std::printf("LC_ALL=C wc -w (own process):  %8.1f ms\n", wc * 1000);
  std::printf("read both:                     %8.1f ms  = %.2f x wc -w, %.2f x in-process split\n",
              plain * 1000, plain / wc, plain / split);
  std::printf("read both with -c:             %8.1f ms  = %.2f x wc -w, %.2f x without -c\n",
              checked * 1000, checked / wc, checked / plain);

  // The directory must be empty before rmdir can remove it.
  std::remove((dir + "/tolm.cfg").c_str());
  std::remove((dir + "/Squish.cfg").c_str());
  rmdir(dir.c_str());
  return 0;
}

}  // namespace
}  // namespace tolm

int main(int argc, char** argv) { return tolm::Main(argc, argv); }
