// The dry run's overlay under the platform's file operations: the run sees its own changes,
// the disk sees none, and the record lists exactly what changed.
#include "platform/dry_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "platform/fs.h"
#include "support/test_util.h"

namespace tolm::platform {
namespace {

using test::ReadFile;
using test::WriteFile;

// Every regular file under dir with its bytes.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Only regular files are recorded, by path and bytes, so a changed mode or a new empty
    // directory would not show in a comparison of two trees.
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path().string());
  }
  return files;
}

std::string ReadThrough(const std::string& path) {
  std::string bytes;
  // Reads through the platform layer, so the result is the run's own view and not the disk's.
  // Every nonzero result becomes "<missing>", including a file over the limit of 1 MiB (1 << 20
  // bytes).
  return ReadRegularFile(path, 1 << 20, bytes) == 0 ? bytes : "<missing>";
}

// A failed ASSERT_NE returns from this helper only; the calling test is marked as failed but goes
// on.
void Append(const std::string& path, const std::string& text, const char* mode = "a") {
  std::FILE* file = OpenFile(path, mode);
  ASSERT_NE(file, nullptr) << path;
  EXPECT_EQ(WriteAll(file, text), 0);
  EXPECT_EQ(std::fclose(file), 0);
}

class DryRunTest : public ::testing::Test {
 protected:
  DryRunTest() {
    WriteFile(dir_.File("cfg"), "old config\n");
    WriteFile(dir_.File("log"), "line 1\n");
    WriteFile(dir_.File("mail/1.msg"), "message one");
    WriteFile(dir_.File("mail/2.MSG"), "message two");
    // The snapshot has to come after the four files are written and before the dry run starts,
    // because both later comparisons take it as the untouched state.
    before_ = Tree(dir_.path());
    EXPECT_TRUE(BeginDryRun(nullptr));
  }
  // One test ends the dry run itself, so this call can be the second one and EndDryRun has to
  // accept that.
  ~DryRunTest() override { EndDryRun(); }

  std::string F(const char* name) { return dir_.File(name); }

  test::TempDir dir_;
  std::map<std::string, std::string> before_;
};

TEST_F(DryRunTest, TheRunSeesItsChangesAndTheDiskStaysAsItWas) {
  Append(F("log"), "line 2\n");
  Append(F("new.txt"), "fresh\n", "w");
  EXPECT_EQ(ReadThrough(F("log")), "line 1\nline 2\n");
  EXPECT_EQ(ReadThrough(F("new.txt")), "fresh\n");

  // The configuration replaced as the writer does it: temporary, backup, atomic rename.
  int error = 0;
  std::FILE* temp = CreateReplacement(F("cfg.tmp"), F("cfg"), &error);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(WriteAll(temp, "new config\n"), 0);
  EXPECT_EQ(FinishFile(temp), 0);
  // The backup must be made before the rename, while cfg still has its old bytes. The repeated
  // call gives EEXIST although cfg.Old is not on the disk: names in the overlay count as taken.
  EXPECT_EQ(LinkOrCopy(F("cfg"), F("cfg.Old")), 0);
  EXPECT_EQ(LinkOrCopy(F("cfg"), F("cfg.Old")), EEXIST);
  EXPECT_EQ(ReplaceAtomic(F("cfg.tmp"), F("cfg")), 0);
  EXPECT_FALSE(PathExists(F("cfg.tmp")));
  EXPECT_EQ(ReadThrough(F("cfg")), "new config\n");
  EXPECT_EQ(ReadThrough(F("cfg.Old")), "old config\n");

  // A message marked in place, another removed, a third created exclusively.
  std::FILE* msg = OpenRegular(F("mail/1.msg"), "r+b", &error);
  ASSERT_NE(msg, nullptr);
  // "r+b" keeps the content and starts at offset 0, so one byte is overwritten and "message one"
  // becomes "Message one".
  EXPECT_EQ(std::fputc('M', msg), 'M');
  EXPECT_EQ(std::fclose(msg), 0);
  EXPECT_EQ(RemovePath(F("mail/2.MSG")), 0);
  EXPECT_EQ(RemovePath(F("mail/2.MSG")), ENOENT);
  EXPECT_EQ(CreateExclusive(F("mail/1.msg"), &error), nullptr);
  EXPECT_EQ(error, EEXIST);
  std::FILE* fresh = CreateExclusive(F("mail/3.msg"), &error);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(FinishFile(fresh), 0);
  // The listing has to merge both views: 2.MSG is still on the disk but removed in the run, while
  // 3.msg exists only in the run.
  std::vector<std::string> names = ListFiles(F("mail"), "MSG");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "3.msg"}));
  EXPECT_EQ(ReadThrough(F("mail/1.msg")), "Message one");

  // A work file made and removed again leaves no trace in the record.
  Append(F("work.tmp"), "x", "w");
  EXPECT_EQ(RemovePath(F("work.tmp")), 0);

  std::vector<DryRunChange> changes = ActiveDryRun()->Changes();
  std::vector<std::string> record;
  for (const DryRunChange& c : changes) {
    std::string name = c.path.substr(dir_.path().size() + 1);
    // Removal is tested first, since a removed file may also have existed before; existed then
    // only separates changed from created.
    record.push_back(name + (c.removed ? " removed" : c.existed ? " changed" : " created"));
  }
  // Entries stand in the order in which the paths were first changed, so cfg.Old comes before cfg.
  // The temporary cfg.tmp is absent because the rename took its name away again.
  EXPECT_EQ(record, (std::vector<std::string>{"log changed", "new.txt created", "cfg.Old created",
                                              "cfg changed", "mail/1.msg changed",
                                              "mail/2.MSG removed", "mail/3.msg created"}));
  EXPECT_EQ(changes[0].before, "line 1\n");
  EXPECT_EQ(changes[0].after, "line 1\nline 2\n");

  EXPECT_EQ(Tree(dir_.path()), before_);
  // The tree is compared on both sides of this call, to show that ending the run does not write
  // the overlay out.
  EndDryRun();
  EXPECT_EQ(Tree(dir_.path()), before_);
}

TEST_F(DryRunTest, RefusesWhatARealRunCouldNotDo) {
  EXPECT_EQ(OpenFile(F("no/such/dir/file"), "w"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OpenFile(F("missing"), "r+"), nullptr);
  EXPECT_EQ(OpenFile(F("missing"), "r"), nullptr);
  EXPECT_EQ(RenameNoReplace(F("missing"), F("elsewhere")), ENOENT);
  EXPECT_EQ(RenameNoReplace(F("log"), F("cfg")), EEXIST);
  // This mkfifo bypasses the platform layer, so the pipe really is on the disk and is no change
  // made by the run.
  ASSERT_EQ(mkfifo(F("fifo").c_str(), 0600), 0);
  int error = 0;
  EXPECT_EQ(OpenRegular(F("fifo"), "r+b", &error), nullptr);
  EXPECT_EQ(error, kNotRegularFile);
  EXPECT_EQ(OpenFile(F("fifo"), "a"), nullptr);
  // Refused operations must leave no entry behind, not even for the names they tried to create.
  EXPECT_TRUE(ActiveDryRun()->Changes().empty());
}

}  // namespace
}  // namespace tolm::platform
