// Dry runs (-n) of the example hub next to real runs at the same fixed time: the dry run's tree
// stays byte for byte as it was, its console is the real run's, and what it shows is exactly
// what the real run changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/line_diff.h"
#include "mail/mail_dump.h"
#include "support/fake_time.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

const char kExample[] = TOLM_SOURCE_DIR "/examples/hub";
const char kWhen[] = "2026-03-05 07:08:09";
const char kReportHead[] =
    "\n==== dry run: nothing was changed on disk; the run would have done this:\n";

// Every regular file under dir but the lock, by path relative to it.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string name = fs::relative(entry.path(), dir).string();
    if (name != "TOLMSQ") files[name] = ReadFile(entry.path().string());
  }
  return files;
}

bool IsMail(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower.size() > 4 && (lower.ends_with(".msg") || lower.ends_with(".pkt"));
}

// What the report must say for one file the real run changed, created or deleted.
std::string ExpectedPart(const std::string& name, const std::string* before,
                         const std::string* after, const std::map<std::string, std::string>& old) {
  if (after == nullptr) return "==== would delete " + name + "\n";
  if (IsMail(name)) {
    if (before == nullptr) return "==== would write " + name + "\n" + DumpMailFile(name, *after).text;
    return "==== would mark " + name + ": ";
  }
  if (name == "tolm.Old" || name == "Squish.Old") {
    const std::string live = name == "tolm.Old" ? "tolm.cfg" : "Squish.cfg";
    auto it = old.find(live);
    if (it != old.end() && it->second == *after) {
      return "==== would keep the old " + live + " as " + name + "\n";
    }
  }
  if (before == nullptr) {
    return "==== would create " + name + "\n" + UnifiedDiff("", *after, "/dev/null", name);
  }
  return "==== would change " + name + "\n" + UnifiedDiff(*before, *after, name, name);
}

class DryRunE2eTest : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  void SetUp() override {
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    fs::copy(kExample, dry_.path(), fs::copy_options::recursive);
    fs::copy(kExample, real_.path(), fs::copy_options::recursive);
  }

  // Runs the parameter's command for real in one copy and as a dry run in the other, and
  // compares what the dry run shows with what the real run changed.
  void CompareRuns();

  TempDir dry_;
  TempDir real_;
};

TEST_P(DryRunE2eTest, ShowsExactlyWhatTheRealRunDoesAndChangesNothing) {
  CompareRuns();
}

// A second run meets the backups of the first: they are named, not shown as diffs.
TEST_P(DryRunE2eTest, BackupsOfAnEarlierRunAreNamedNotShown) {
  for (const TempDir* dir : {&dry_, &real_}) {
    ASSERT_EQ(RunTolm(dir->path(), {"UNLINK", "200", "-aRU.BOOKS"}, FakeTimeEnv(kWhen)).exitCode, 0);
  }
  ASSERT_TRUE(fs::exists(dry_.File("Squish.Old")));
  CompareRuns();
}

void DryRunE2eTest::CompareRuns() {
  const std::map<std::string, std::string> original = Snapshot(dry_.path());
  std::vector<std::string> args = GetParam();
  RunResult real = RunTolm(real_.path(), args, FakeTimeEnv(kWhen));
  args.push_back("-n");
  RunResult dry = RunTolm(dry_.path(), args, FakeTimeEnv(kWhen));

  EXPECT_EQ(Snapshot(dry_.path()), original);
  EXPECT_EQ(dry.exitCode, real.exitCode);
  EXPECT_EQ(dry.err, real.err);
  const size_t head = dry.out.find(kReportHead);
  ASSERT_NE(head, std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.substr(0, head), real.out);
  const std::string report = dry.out.substr(head);

  const std::map<std::string, std::string> after = Snapshot(real_.path());
  int parts = 0;
  auto expect = [&](const std::string& name, const std::string* b, const std::string* a) {
    SCOPED_TRACE(name);
    std::string part = ExpectedPart(name, b, a, original);
    EXPECT_NE(report.find(part), std::string::npos) << part << "\nnot in\n" << report;
    ++parts;
  };
  for (const auto& [name, bytes] : after) {
    auto it = original.find(name);
    if (it == original.end()) {
      expect(name, nullptr, &bytes);
    } else if (it->second != bytes) {
      expect(name, &it->second, &bytes);
    }
  }
  for (const auto& [name, bytes] : original) {
    if (after.count(name) == 0) expect(name, &bytes, nullptr);
  }
  // Nothing is shown that the real run did not do: one "====" line per changed file.
  size_t lines = 0;
  for (size_t at = report.find("\n===="); at != std::string::npos;
       at = report.find("\n====", at + 1)) {
    if (report.compare(at, 14, "\n==== dry run:") != 0) ++lines;
  }
  EXPECT_EQ(lines, static_cast<size_t>(parts));
  EXPECT_GT(parts, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, DryRunE2eTest,
                         ::testing::Values(std::vector<std::string>{"AUTOCREATE"},
                                           std::vector<std::string>{"SCAN"},
                                           std::vector<std::string>{"LINK", "200",
                                                                    "-aRU.LINUX,RU.NEW.X"}));

TEST(DryRunOptionTest, AnOrdinaryRunIsUntouchedByTheOption) {
  // Without -n the scratch directory is never made: nothing named like it appears in $TMPDIR.
  TempDir dir;
  TempDir tmp;
  fs::copy(kExample, dir.path(), fs::copy_options::recursive);
  RunResult r = RunTolm(dir.path(), {"LINK", "200", "-aRU.LINUX"}, {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("dry run"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  RunResult n = RunTolm(dir.path(), {"LINK", "200", "-aRU.LINUX", "-n"}, {"TMPDIR=" + tmp.path()});
  EXPECT_EQ(n.exitCode, 0);
  EXPECT_TRUE(fs::is_empty(tmp.path()));  // and the dry run's own is removed at its end
}

}  // namespace
}  // namespace tolm::test
