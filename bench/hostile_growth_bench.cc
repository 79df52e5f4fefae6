// Growth of the paths that hostile input can make long: FAT names of BadArea tags that share
// their first eight characters, HPFS names of tags that differ only in their separators and
// case, and the ageing of a queue whose every entry is due. Timed at 5,000, 10,000 and 20,000
// of each; the growth per doubling is about 2 for a linear path and 4 for a quadratic one.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/format.h"
#include "request/base_names.h"
#include "queue/queue_ageing.h"

namespace tolm {
namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Names every tag in an empty base path, each name taken before the next is made, as a run
// that creates the tags does.
double NameAll(const std::string& dir, const std::vector<std::string>& tags, const char* naming) {
  TakenBases taken;
  auto start = std::chrono::steady_clock::now();
  for (const std::string& tag : tags) {
    std::optional<std::string> name = MakeBaseName(dir, tag, naming, taken);
    if (name) taken.Add(BasePathOf(dir, *name));
  }
  return Seconds(start);
}

std::vector<std::string> FatTags(int count) {
  std::vector<std::string> tags;
  for (int i = 0; i < count; ++i) tags.push_back(Format("LONGNAME.AREA.%d", i));
  return tags;
}

// Tags that all give the base A-A-A-A-A-A-A-A: each separator is one of ".", "/", "\", "-"
// and each letter either case, as a crafted feed would vary them.
std::vector<std::string> HpfsTags(int count) {
  std::vector<std::string> tags;
  const char separators[] = {'.', '/', '\\', '-'};
  for (int i = 0; i < count; ++i) {
    std::string tag = "A";
    unsigned bits = static_cast<unsigned>(i);
    for (int part = 0; part < 7; ++part) {
      tag.push_back(separators[bits & 3]);
      bits >>= 2;
      tag.push_back('A');
    }
    for (char& c : tag) {
      if (c == 'A' && (bits & 1) != 0) c = 'a';
      if (c == 'A' || c == 'a') bits >>= 1;
    }
    tags.push_back(tag);
  }
  return tags;
}

// A queue of count due entries at the first of two uplinks that carry every tag, each of its
// own requester: half move to the second uplink, half were there already and are dropped.
double AgeAll(const std::string& dir, int count) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  Log log(sink, sink);
  AreaDatabase db;
  db.AddOwnAddress(NetAddress{2, 50, 1, 0});
  db.BuildAreaTable();
  const NetAddress first{2, 50, 98, 0};
  const NetAddress second{2, 50, 99, 0};
  db.uplinks.push_back(UplinkEntry{"*", first});
  db.uplinks.push_back(UplinkEntry{"*", second});
  db.settings.QueueDays = 30;
  db.settings.RequestLog = dir + "/tolm-req.log";
  SystemClock clock;
  RunState state;
  RunContext ctx{db, log, clock, state};
  UplinkQueue queue;
  for (int i = 0; i < count; ++i) {
    QueueEntry entry;
    entry.requester = NetAddress{2, static_cast<std::int16_t>(100 + i / 1000),
                                 static_cast<std::int16_t>(i % 1000), 0};
    entry.uplink = i % 2 == 0 ? first : second;
    entry.tag = Format("QUEUED.AREA.%d", i / 2);
    entry.date = "05-Jan-95@14:03:07";
    queue.Append(std::move(entry));
  }
  auto start = std::chrono::steady_clock::now();
  AgeingOutcome outcome = AgeQueue(ctx, queue);
  double seconds = Seconds(start);
  std::fclose(sink);
  if (outcome.moves.size() + outcome.dropped.size() != static_cast<size_t>(count)) {
    std::fprintf(stderr, "ageing moved %zu and dropped %zu of %d\n", outcome.moves.size(),
                 outcome.dropped.size(), count);
  }
  return seconds;
}

}  // namespace
}  // namespace tolm

int main() {
  std::printf("%-8s %12s %12s %12s\n", "count", "FAT (ms)", "HPFS (ms)", "ageing (ms)");
  double last[3] = {0, 0, 0};
  for (int count : {5000, 10000, 20000}) {
    char pattern[] = "/tmp/tolm-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::string dir = pattern;
    double t[3];
    t[0] = tolm::NameAll(dir, tolm::FatTags(count), "FAT");
    t[1] = tolm::NameAll(dir, tolm::HpfsTags(count), "HPFS");
    t[2] = tolm::AgeAll(dir, count);
    std::filesystem::remove_all(dir);
    std::printf("%-8d %12.2f %12.2f %12.2f", count, t[0] * 1e3, t[1] * 1e3, t[2] * 1e3);
    if (last[0] > 0) {
      std::printf("   growth x%.2f x%.2f x%.2f", t[0] / last[0], t[1] / last[1], t[2] / last[2]);
    }
    std::printf("\n");
    for (int i = 0; i < 3; ++i) last[i] = t[i];
  }
  return 0;
}
