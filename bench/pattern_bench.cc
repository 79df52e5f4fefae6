// Cost of one pattern request line on a hub of 20,000 areas: an ordinary pattern, and patterns
// written to be slow (thousands of stars, a star between every letter of a tag that almost
// matches). Goal: every line under 50 ms, however long the pattern.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/format.h"
#include "links/link_engine.h"

namespace tolm {
namespace {

constexpr int kAreas = 20000;
constexpr double kGoalMs = 50;

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

struct Line {
  const char* name;
  std::string tag;
};

std::vector<Line> Lines() {
  std::string stars(16000, '*');
  std::string almost;
  for (int i = 0; i < 30; ++i) almost += "*A";
  std::string longStars;
  for (int i = 0; i < 8000; ++i) longStars += "*A";
  return {
      {"+COMP.*", "COMP.*"},
      {"+*.GER", "*.GER"},
      {"16000 stars, then B", stars + "B"},
      {"*A x 30, then *B", almost + "*B"},
      {"*A x 8000, then *B", longStars + "*B"},
  };
}

}  // namespace
}  // namespace tolm

int main() {
  using namespace tolm;
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (sink == nullptr) return 1;
  Log log(sink, sink);
  AreaDatabase db;
  db.AddOwnAddress(NetAddress{2, 50, 1, 0});
  const NetAddress node{2, 50, 10, 0};
  db.AddNode(NodeEntry{node, "pw", kAllGroups, 0, std::nullopt});
  for (int i = 0; i < kAreas; ++i) {
    AreaEntry area;
    // Tags of many A's, so that the slow patterns get far before they fail.
    area.tag = i % 2 == 0 ? Format("COMP.AREA.%d", i) : std::string(40, 'A') + std::to_string(i);
    area.group = 1;
    db.AddArea(std::move(area));
  }
  db.BuildAreaTable();
  db.settings.Patterns = true;
  db.settings.PatternLimit = 0;  // nothing changes, so every run sees the same hub
  SystemClock clock;
  RunState state;
  RunContext ctx{db, log, clock, state};
  UplinkQueue queue;

  bool met = true;
  std::printf("%-22s %10s\n", "line", "ms");
  for (const Line& line : Lines()) {
    auto start = std::chrono::steady_clock::now();
    LinkByTags(ctx, queue, "", node, TagList{TagItem{line.tag, 1}}, sink);
    double ms = Milliseconds(start);
    met = met && ms < kGoalMs;
    std::printf("%-22s %10.2f\n", line.name, ms);
  }
  std::printf("goal: every line under %.0f ms on %d areas: %s\n", kGoalMs, kAreas,
              met ? "met" : "MISSED");
  std::fclose(sink);
  return met ? 0 : 1;
}
