// Saving a 20,000-area hub in which 1,000 areas changed, against copying both files.
//
// Both sides write through a temporary that is flushed and synced, since the save must do so
// to be safe; the ratio shows what the line rebuilding itself costs on top of that.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/format.h"
#include "config/config_writer.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace tolm {
namespace {

constexpr int kDefaultAreas = 20000;  // an argument gives another count, to show the growth
constexpr int kChangedEvery = 20;     // 1,000 changed areas
// Links per area before any change. The strides in BuildHub keep the nodes within each list
// distinct, so each list really gets this many.
constexpr int kPassive = 8;
constexpr int kActive = 24;
// An odd count, so that the median is one measured round: the eighth of 15 after sorting.
constexpr int kRounds = 15;

// Five hundred nodes to a net, numbered from 1: node 1234 is 2:52/235. Callers keep n between 0
// and 1999, which gives nets 50 to 53.
NetAddress Node(int n) {
  return NetAddress{2, static_cast<std::int16_t>(50 + n / 500),
                    static_cast<std::int16_t>(n % 500 + 1), 0};
}

// Builds the database and the text of both files side by side. The text shows each area before its
// change, so for changed areas the database differs from the files and the save has lines to
// rebuild.
void BuildHub(int areas, AreaDatabase& db, std::string& mainText, std::string& squishText) {
  db.AddOwnAddress(NetAddress{2, 50, 1, 0});
  mainText = "; hub configuration\nAddress 2:50/1\n";
  squishText = "; tosser configuration\nBadArea BAD_MSGS bad\n";
  for (int i = 0; i < 2000; ++i)
    mainText += Format("Node %s pw%d ABC\n", AddressText(Node(i)).c_str(), i);
  for (int i = 0; i < areas; ++i) {
    AreaEntry area;
    area.tag = Format("HUB.AREA.%5.5d", i);
    area.group = 1;
    area.description = Format("Description of hub area number %d", i);
    for (int k = 0; k < kPassive; ++k)
      InsertLink(Node((i * 7 + k * 131) % 2000), area.passiveLinks);
    for (int k = 0; k < kActive; ++k)
      InsertLink(Node((i * 13 + k * 71 + 1000) % 2000), area.activeLinks);
    area.squishPath = Format("d:\\msgbase\\hub%5.5d", i);
    area.squishOptions = "-$";
    area.state = kInSquish;
    // Both lines are made here, ahead of the link move below, so they hold the old lists.
    mainText += Format("EchoArea %s%sA\t\"%s\"\t+U\t%s\n", area.tag.c_str(),
                       TabFill(area.tag, 31).c_str(), area.description.c_str(),
                       AddressListText(area.passiveLinks, db.MainAddress).c_str());
    squishText +=
        Format("EchoArea %s%s%s%s-$\t%s\n", area.tag.c_str(), TabFill(area.tag, 31).c_str(),
               area.squishPath->c_str(), TabFill(*area.squishPath, 24).c_str(),
               AddressListText(area.activeLinks, db.MainAddress).c_str());
    if (i % kChangedEvery == 0) {
      // A copy, not a reference, because RemoveLink takes this very element out of the list.
      NetAddress moved = area.activeLinks.front();
      RemoveLink(moved, area.activeLinks);
      InsertLink(moved, area.passiveLinks);
      // The link leaves one file's list and enters the other's, so the area is marked changed for
      // both.
      area.state |= kSquishChanged | kConfigChanged;
    }
    // The area is moved from here, so everything that reads it has to come earlier in the loop.
    db.AddArea(std::move(area));
  }
  db.BuildAreaTable();
}

// Binary mode writes the text byte for byte, so the sizes on disk are those of the strings.
void WriteWhole(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The writers alone, into plain files: the CPU side of the rewrite.
void RewriteUnsynced(RunContext& ctx) {
  // The output stays in the plain temporaries and never replaces the configs, so each round reads
  // the same input.
  std::FILE* in = std::fopen("tolm.cfg", "rb");
  std::FILE* out = std::fopen("plain-main.tmp", "wb");
  std::vector<std::string> removed;
  WriteMainConfig(in, out, ctx, false, removed);
  std::fclose(out);
  std::fclose(in);
  std::vector<UplinkChange> changes;
  in = std::fopen("Squish.cfg", "rb");
  out = std::fopen("plain-squish.tmp", "wb");
  WriteSquishConfig(in, out, ctx, changes);
  std::fclose(out);
  std::fclose(in);
}

void CopyUnsynced(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = std::fopen(to.c_str(), "wb");
  std::vector<char> buffer(65536);
  size_t n;
  // The last block is usually short, so only the n bytes just read are written; a read of zero
  // ends the loop.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
    std::fwrite(buffer.data(), 1, n, out);
  std::fclose(out);
  std::fclose(in);
}

// The baseline: a byte copy through a synced temporary and a rename.
void CopyThrough(const std::string& from, const std::string& temp) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  std::vector<char> buffer(65536);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
    std::fwrite(buffer.data(), 1, n, out);
  // Data has to reach the disk before the rename, else a crash could leave the new name on an
  // incomplete file. It also has to happen while the stream is still open.
  platform::FlushAndSync(out);
  std::fclose(out);
  std::fclose(in);
  // The copy has the same bytes as the file it replaces, so the next round starts from the same
  // input.
  platform::ReplaceAtomic(temp, from);
}

template <typename F>
double MedianMillis(F&& run) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  // The median keeps a few slow syncs from shifting the result, as they would shift a mean.
  return times[times.size() / 2];
}

}  // namespace
}  // namespace tolm

int main(int argc, char** argv) {
  using namespace tolm;
  char pattern[] = "/tmp/tolm-bench-XXXXXX";
  // All later file names are relative to this directory. The pattern itself is absolute, so it
  // still names the directory for the removal at the end.
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) return 1;

  AreaDatabase db;
  std::string mainText, squishText;
  const int areas = argc > 1 ? std::atoi(argv[1]) : kDefaultAreas;
  BuildHub(areas, db, mainText, squishText);
  WriteWhole("tolm.cfg", mainText);
  WriteWhole("Squish.cfg", squishText);
  // The baseline has its own pair of files, so what the saves do to the configs does not alter
  // what is copied.
  WriteWhole("copy-main.cfg", mainText);
  WriteWhole("copy-squish.cfg", squishText);

  Log log(nullptr, nullptr);
  FixedClock clock{LocalTime{}};
  RunState state;
  state.squishConfigRead = true;  // the database stands for a run that read both files
  RunContext ctx{db, log, clock, state};
  bool ok = true;
  double save =
      MedianMillis([&] { ok = SaveConfig("tolm.cfg", "Squish.cfg", ctx, nullptr) && ok; });
  double copy = MedianMillis([&] {
    CopyThrough("copy-main.cfg", "copy-main.tmp");
    CopyThrough("copy-squish.cfg", "copy-squish.tmp");
  });

  // The same comparison without syncing, where the disk no longer hides the cost of rebuilding
  // lines.
  double core = MedianMillis([&] { RewriteUnsynced(ctx); });
  double plain = MedianMillis([&] {
    CopyUnsynced("copy-main.cfg", "plain-copy-main.tmp");
    CopyUnsynced("copy-squish.cfg", "plain-copy-squish.tmp");
  });

  struct stat mainStat {
  }, squishStat{};
  // Measured after the timed rounds, so the sizes are those of the saved files, not of the
  // generated text.
  stat("tolm.cfg", &mainStat);
  stat("Squish.cfg", &squishStat);
  std::printf("areas %d, changed %d, main %lld bytes, tosser %lld bytes\n", areas,
              areas / kChangedEvery, static_cast<long long>(mainStat.st_size),
              static_cast<long long>(squishStat.st_size));
  std::printf("save %.2f ms, copy %.2f ms, ratio %.2f%s\n", save, copy, save / copy,
              ok ? "" : " (save failed)");
  std::printf("without sync: rewrite %.2f ms, copy %.2f ms, ratio %.2f\n", core, plain,
              core / plain);
  std::error_code ec;
  // With an error code, a failed removal does not throw and the exit code still tells only whether
  // the saves worked.
  std::filesystem::remove_all(pattern, ec);
  return ok ? 0 : 1;
}
