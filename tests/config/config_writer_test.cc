// Saving both configuration files: what is rewritten, backups, and that a failure at any step
// leaves every file with its old content.
#include "config/config_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "config/squish_config.h"
#include "platform/clock.h"
#include "support/captured.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::StreamText;

using test::FileExists;
using test::ReadFile;
using test::WriteFile;

NetAddress A(int zone, int net, int node, int point = 0) {
  return NetAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                    static_cast<std::int16_t>(node), static_cast<std::int16_t>(point)};
}

const char kOldMain[] =
    "; main configuration\n"
    "Address 2:50/1\n"
    "Node 2:50/10 secret A\n"
    "EchoArea COMP.OS\t\t\tA\t\"Operating systems\"\t+U\t2:50/20\n"
    "EchoArea OTHER A \"Other\" 30\n";
const char kOldSquish[] =
    "; tosser configuration\n"
    "EchoArea COMP.OS d:\\msg\\compos -0 -$ 2:50/10 2:50/30\n"
    "EchoArea OTHER d:\\msg\\other 10\n";
const char kNewMain[] =
    "; main configuration\n"
    "Address 2:50/1\n"
    "Node 2:50/10 secret A\n"
    "EchoArea COMP.OS\t\t\tA\t\"Operating systems\"\t+U \t 20 30\n"
    "EchoArea OTHER A \"Other\" 30\n";
const char kNewSquish[] =
    "; tosser configuration\n"
    "EchoArea COMP.OS d:\\msg\\compos -0 -$\t 10\n"
    "EchoArea OTHER d:\\msg\\other 10\n";
// The first save makes the backups: one that does not exist yet is not worth a line.
const char kFirstSaveLog[] = "";

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A run's database after COMP.OS (pass-through, fed by 2:50/10 and 2:50/30) lost its active
// link 2:50/30 to its passive links, in a fresh current directory.
class SaveConfigTest : public testing::Test {
 protected:
  SaveConfigTest() : log_(nullptr, std::tmpfile()), ctx_{db_, log_, clock_, state_} {
    db_.AddOwnAddress(A(2, 50, 1));
    AreaEntry comp;
    comp.tag = "COMP.OS";
    comp.group = 1;
    comp.description = "Operating systems";
    comp.passiveLinks = {A(2, 50, 20)};
    comp.activeLinks = {A(2, 50, 10), A(2, 50, 30)};
    comp.squishPath = "d:\\msg\\compos";
    comp.squishOptions = "-0 -$";
    comp.state = kInSquish | kPassthru;
    comp.foreignLinkCount = 2;
    comp.feedAddress = A(2, 50, 30);
    db_.AddArea(comp);
    AreaEntry other;
    other.tag = "OTHER";
    other.group = 1;
    other.description = "Other";
    other.passiveLinks = {A(2, 50, 30)};
    other.activeLinks = {A(2, 50, 10)};
    other.squishPath = "d:\\msg\\other";
    other.squishOptions = "";
    other.state = kInSquish;
    other.foreignLinkCount = 1;
    db_.AddArea(other);
    db_.BuildAreaTable();
    WriteFile(dir_.File("tolm.cfg"), kOldMain);
    WriteFile(dir_.File("Squish.cfg"), kOldSquish);
    state_.squishConfigRead = true;  // as after a run's reading of the tosser file
  }
  ~SaveConfigTest() override { std::fclose(log_.err()); }

  void Passivate() {
    AreaEntry& comp = *db_.FindArea("COMP.OS");
    RemoveLink(A(2, 50, 30), comp.activeLinks);
    InsertLink(A(2, 50, 30), comp.passiveLinks);
    comp.state |= kSquishChanged | kConfigChanged;
  }

  bool Save(const PendingAreaWriter& pending = nullptr) {
    return SaveConfig("tolm.cfg", "Squish.cfg", ctx_, pending);
  }

  std::string LogText() { return StreamText(log_.err()); }

  void ExpectOldFilesOnly() {
    EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")), kOldMain);
    EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kOldSquish);
    EXPECT_FALSE(FileExists(dir_.File("tolm.tmp")));
    EXPECT_FALSE(FileExists(dir_.File("Squish.tmp")));
  }

  test::TempDir dir_;
  test::ScopedChdir chdir_{dir_.path()};
  AreaDatabase db_;
  Log log_;
  FixedClock clock_{LocalTime{}};
  RunState state_;
  RunContext ctx_;
};

TEST_F(SaveConfigTest, NothingChangedWritesRemovesAndRenamesNothing) {
  bool called = false;
  EXPECT_TRUE(Save([&](std::FILE*, std::FILE*) { called = true; }));
  // -s without a tosser configuration read in this run does not count as a change either.
  state_.squishConfigRead = false;
  state_.SyncMainConfig = true;
  EXPECT_TRUE(Save());
  EXPECT_FALSE(called);
  EXPECT_EQ(DirectoryNames(dir_.path()), (std::vector<std::string>{"Squish.cfg", "tolm.cfg"}));
  ExpectOldFilesOnly();
  EXPECT_EQ(LogText(), "");
}

TEST_F(SaveConfigTest, RewritesBothFilesAndKeepsBackups) {
  db_.uplinks.push_back(UplinkEntry{"*", A(2, 50, 10)});
  Passivate();
  ASSERT_TRUE(Save());
  EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")), kNewMain);
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kNewSquish);
  EXPECT_EQ(ReadFile(dir_.File("tolm.Old")), kOldMain);
  EXPECT_EQ(ReadFile(dir_.File("Squish.Old")), kOldSquish);
  EXPECT_EQ(DirectoryNames(dir_.path()),
            (std::vector<std::string>{"Squish.Old", "Squish.cfg", "tolm.Old", "tolm.cfg"}));
  EXPECT_EQ(LogText(), kFirstSaveLog);
  // The pass-through area went from two foreign links to one: its uplink is told to stop.
  ASSERT_EQ(db_.UplinkRequests.size(), 1u);
  EXPECT_EQ(db_.UplinkRequests[0].address, A(2, 50, 10));
  ASSERT_EQ(db_.UplinkRequests[0].tags.size(), 1u);
  EXPECT_EQ(db_.UplinkRequests[0].tags[0].text, "COMP.OS");
  EXPECT_EQ(db_.UplinkRequests[0].tags[0].value, 0);

  // A second save keeps one generation of backups and finds the old backups to remove.
  db_.FindArea("COMP.OS")->description = "Second";
  ASSERT_TRUE(Save());
  EXPECT_EQ(ReadFile(dir_.File("tolm.Old")), kNewMain);
  EXPECT_EQ(ReadFile(dir_.File("Squish.Old")), kNewSquish);
  EXPECT_EQ(LogText(), kFirstSaveLog);
}

// The one foreign link left, or the former only one, may be a downlink: only an address with
// an Uplink line is asked to stop or start feeding the area.
TEST_F(SaveConfigTest, PassThroughFeedChangesAreAskedOfUplinksOnly) {
  log_.Verbosity = 1;
  Passivate();
  ASSERT_TRUE(Save());
  EXPECT_TRUE(db_.UplinkRequests.empty());
  EXPECT_EQ(LogText(), std::string(kFirstSaveLog) +
                           " * Unlink of pass-through COMP.OS not asked of 2:50/10.0: no Uplink "
                           "line names it\n");
  // Back to two foreign links: the former only one is asked again only when it is an uplink.
  AreaEntry& comp = *db_.FindArea("COMP.OS");
  comp.foreignLinkCount = 1;
  comp.feedAddress = A(2, 50, 10);
  InsertLink(A(2, 50, 30), comp.activeLinks);
  comp.state |= kSquishChanged;
  ASSERT_TRUE(Save());
  EXPECT_TRUE(db_.UplinkRequests.empty());
  db_.uplinks.push_back(UplinkEntry{"*", A(2, 50, 10)});
  ASSERT_TRUE(Save());
  ASSERT_EQ(db_.UplinkRequests.size(), 1u);
  EXPECT_EQ(db_.UplinkRequests[0].address, A(2, 50, 10));
  ASSERT_EQ(db_.UplinkRequests[0].tags.size(), 1u);
  EXPECT_EQ(db_.UplinkRequests[0].tags[0].value, 1);
}

TEST_F(SaveConfigTest, OnlyTheChangedFileIsRewritten) {
  db_.FindArea("OTHER")->description = "Imported";
  db_.FindArea("OTHER")->state |= kConfigChanged;
  ASSERT_TRUE(Save());
  EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")),
            "; main configuration\n"
            "Address 2:50/1\n"
            "Node 2:50/10 secret A\n"
            "EchoArea COMP.OS\t\t\tA\t\"Operating systems\"\t+U\t2:50/20\n"
            "EchoArea OTHER A\t\"Imported\"\t\t 30\n");
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kOldSquish);
  EXPECT_FALSE(FileExists(dir_.File("Squish.Old")));
  EXPECT_EQ(LogText(), "");
}

TEST_F(SaveConfigTest, EmptyTosserPathLeavesItAlone) {
  Passivate();
  ASSERT_TRUE(SaveConfig("tolm.cfg", "", ctx_, nullptr));
  EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")), kNewMain);
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kOldSquish);
  EXPECT_TRUE(db_.UplinkRequests.empty());
}

TEST_F(SaveConfigTest, TemporariesLieBesideTheirFilesAndBackupsInTheCurrentDirectory) {
  WriteFile(dir_.File("cfg/tolm.cfg"), kOldMain);
  WriteFile(dir_.File("sq/Squish.cfg"), kOldSquish);
  Passivate();
  bool besides = false;
  ASSERT_TRUE(SaveConfig("cfg/tolm.cfg", "sq/Squish.cfg", ctx_, [&](std::FILE*, std::FILE*) {
    besides = FileExists("cfg/tolm.tmp") && FileExists("sq/Squish.tmp");
  }));
  EXPECT_TRUE(besides);
  EXPECT_EQ(ReadFile(dir_.File("cfg/tolm.cfg")), kNewMain);
  EXPECT_EQ(ReadFile(dir_.File("sq/Squish.cfg")), kNewSquish);
  EXPECT_EQ(ReadFile(dir_.File("tolm.Old")), kOldMain);
  EXPECT_EQ(ReadFile(dir_.File("Squish.Old")), kOldSquish);
  EXPECT_EQ(DirectoryNames(dir_.File("cfg")), std::vector<std::string>{"tolm.cfg"});
  EXPECT_EQ(DirectoryNames(dir_.File("sq")), std::vector<std::string>{"Squish.cfg"});
}

TEST_F(SaveConfigTest, PendingAreasAreAppendedToBothNewFiles) {
  db_.autoCreateRules.push_back(AutoCreateRule{});
  db_.PendingArea.push_back(PendingAreaEntry{"NEW.ECHO", 0});
  ASSERT_TRUE(Save([](std::FILE* newSquish, std::FILE* newMain) {
    ASSERT_NE(newSquish, nullptr);
    ASSERT_NE(newMain, nullptr);
    std::fputs("EchoArea NEW.ECHO\t\t\tnew\\NEW-ECHO\t-$\t 10\n", newSquish);
    std::fputs("EchoArea NEW.ECHO\t\t\tA\t\"\"\n", newMain);
  }));
  EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")),
            std::string(kOldMain) + "EchoArea NEW.ECHO\t\t\tA\t\"\"\n");
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")),
            std::string(kOldSquish) + "EchoArea NEW.ECHO\t\t\tnew\\NEW-ECHO\t-$\t 10\n");
}

struct MissingFileCase {
  const char* name;
  const char* missing;  // the old file that is gone when the run saves
  const char* kept;     // the other one, which must keep its old content
  bool pendingArea;     // an area to create instead of a link moved between the files
};

class MissingOldFileTest : public SaveConfigTest,
                           public testing::WithParamInterface<MissingFileCase> {};

// A link moves between the two files, so one file saved without the other would lose it: a
// file that has to be rewritten but cannot be opened keeps the other one from being replaced.
TEST_P(MissingOldFileTest, MeansNoReplacement) {
  const MissingFileCase& c = GetParam();
  const std::string keptText = ReadFile(dir_.File(c.kept));
  std::filesystem::remove(dir_.File(c.missing));
  if (c.pendingArea) {
    db_.autoCreateRules.push_back(AutoCreateRule{});
    db_.PendingArea.push_back(PendingAreaEntry{"NEW.ECHO", 0});
  } else {
    Passivate();
  }
  bool called = false;
  EXPECT_FALSE(Save([&](std::FILE*, std::FILE*) { called = true; }));
  EXPECT_FALSE(called);  // the areas stay pending for the next run
  EXPECT_EQ(ReadFile(dir_.File(c.kept)), keptText);
  EXPECT_EQ(DirectoryNames(dir_.path()), std::vector<std::string>{c.kept});
  EXPECT_TRUE(db_.UplinkRequests.empty());
  EXPECT_EQ(LogText(), std::string("fido: fail(open) ") + c.missing +
                           "\n"
                           "ERROR: tolm.cfg not replaced, old file kept\n"
                           "ERROR: Squish.cfg not replaced, old file kept\n");
}

INSTANTIATE_TEST_SUITE_P(
    SaveConfigTest, MissingOldFileTest,
    testing::Values(MissingFileCase{"TosserFileLinkMoved", "Squish.cfg", "tolm.cfg", false},
                    MissingFileCase{"TosserFileAreaPending", "Squish.cfg", "tolm.cfg", true},
                    MissingFileCase{"MainFileLinkMoved", "tolm.cfg", "Squish.cfg", false}),
    [](const testing::TestParamInfo<MissingFileCase>& info) { return info.param.name; });

// Active links that were never read would be rebuilt into lines without them: a tosser file
// that this run could not read is never rewritten, and so the main file is kept as well.
TEST_F(SaveConfigTest, TosserFileNotReadInThisRunIsNeverRewritten) {
  state_.squishConfigRead = false;
  Passivate();
  EXPECT_FALSE(Save());
  EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")), kOldMain);
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kOldSquish);
  EXPECT_EQ(DirectoryNames(dir_.path()), (std::vector<std::string>{"Squish.cfg", "tolm.cfg"}));
  EXPECT_TRUE(db_.UplinkRequests.empty());
  EXPECT_EQ(LogText(),
            "ERROR: Squish.cfg not read in this run\n"
            "ERROR: tolm.cfg not replaced, old file kept\n"
            "ERROR: Squish.cfg not replaced, old file kept\n");
}

TEST_F(SaveConfigTest, SyncRemovesOnlyAfterTheTosserFileWasRead) {
  db_.FindArea("OTHER")->state &= ~kInSquish;
  AppendTag(db_.SyncNewAreas, "ONLY.IN.SQUISH", 1);
  state_.SyncMainConfig = true;
  state_.squishConfigRead = true;
  ASSERT_TRUE(Save());
  EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")),
            "; main configuration\n"
            "Address 2:50/1\n"
            "Node 2:50/10 secret A\n"
            "EchoArea COMP.OS\t\t\tA\t\"Operating systems\"\t+U\t2:50/20\n"
            "EchoArea ONLY.IN.SQUISH\t\t\tA\t\"\"\n");
  EXPECT_EQ(ReadFile(dir_.File("tolm.Old")), kOldMain);
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kOldSquish);
  EXPECT_EQ(LogText(),
            "REMOVED OTHER from tolm.cfg\n");
}

TEST_F(SaveConfigTest, RemovalIsToldOnlyForASaveThatTookEffect) {
  WriteFile(dir_.File("tolm.Old/keep"), "x");  // a directory cannot be removed as a backup
  db_.FindArea("OTHER")->state &= ~kInSquish;
  state_.SyncMainConfig = true;
  EXPECT_FALSE(Save());
  ExpectOldFilesOnly();
  EXPECT_EQ(LogText(),
            "ERROR: remove 'tolm.Old' Is a directory\n"
            "ERROR: rename 'tolm.cfg to tolm.Old' File exists\n"
            "ERROR: tolm.cfg not replaced, old file kept\n");
}

TEST_F(SaveConfigTest, NewFileKeepsPermissionsAndStaleTemporaryLinkIsNotFollowed) {
  ASSERT_EQ(chmod("tolm.cfg", 0600), 0);
  WriteFile(dir_.File("victim"), "untouched\n");
  ASSERT_EQ(symlink("victim", "tolm.tmp"), 0);
  Passivate();
  ASSERT_TRUE(Save());
  struct stat st {};
  ASSERT_EQ(stat("tolm.cfg", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(dir_.File("victim")), "untouched\n");
  EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")), kNewMain);
}

// A changed area is saved into the included file its line stands in, with that file's own
// temporary and backup; the other files are left alone.
class IncludeSaveTest : public SaveConfigTest {
 protected:
  IncludeSaveTest() {
    WriteFile(dir_.File("Squish.cfg"), kSquish);
    WriteFile(dir_.File("inc/areas.inc"), kIncluded);
    ReadAgain();
  }
  void ReadAgain() {
    for (AreaEntry& area : db_.areas) {
      area.activeLinks.clear();
      area.state = 0;
      area.squishFile = -1;
      area.foreignLinkCount = 0;
    }
    db_.squishFiles.clear();
    test::CapturedLog quiet;
    RunContext ctx{db_, quiet.log, clock_, state_};
    ASSERT_TRUE(ReadSquishConfig("Squish.cfg", ctx));
  }
  static constexpr char kSquish[] = "Include inc/areas.inc\nEchoArea OTHER d:\\msg\\other 10\n";
  static constexpr char kIncluded[] = "EchoArea COMP.OS d:\\msg\\compos -0 -$ 2:50/10 2:50/30\n";
};

TEST_F(IncludeSaveTest, ChangedAreaIsSavedIntoItsOwnFile) {
  ASSERT_EQ(db_.squishFiles.size(), 2u);
  EXPECT_EQ(db_.squishFiles[1].path, "inc/areas.inc");
  EXPECT_EQ(db_.FindArea("COMP.OS")->squishFile, 1);
  EXPECT_EQ(db_.FindArea("OTHER")->squishFile, 0);
  AreaEntry& comp = *db_.FindArea("COMP.OS");
  RemoveLink(A(2, 50, 30), comp.activeLinks);
  comp.state |= kSquishChanged;
  EXPECT_TRUE(Save());
  EXPECT_EQ(ReadFile(dir_.File("inc/areas.inc")), "EchoArea COMP.OS d:\\msg\\compos -0 -$\t 10\n");
  EXPECT_EQ(ReadFile(dir_.File("inc/areas.inc.Old")), kIncluded);
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kSquish);
  EXPECT_EQ(DirectoryNames(dir_.path()),
            (std::vector<std::string>{"Squish.cfg", "inc", "tolm.cfg"}));
  EXPECT_EQ(DirectoryNames(dir_.File("inc")),
            (std::vector<std::string>{"areas.inc", "areas.inc.Old"}));
}

// All temporaries are written before any file is replaced: one that cannot be made keeps every
// file as it was.
TEST_F(IncludeSaveTest, IncludedTemporaryThatCannotBeCreatedReplacesNothing) {
  WriteFile(dir_.File("inc/areas.inc.tmp/keep"), "x");
  for (AreaEntry& area : db_.areas) {
    area.activeLinks.push_back(A(2, 50, 99));
    area.state |= kSquishChanged;
  }
  EXPECT_FALSE(Save());
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kSquish);
  EXPECT_EQ(ReadFile(dir_.File("inc/areas.inc")), kIncluded);
  EXPECT_EQ(DirectoryNames(dir_.path()),
            (std::vector<std::string>{"Squish.cfg", "inc", "tolm.cfg"}));
  EXPECT_EQ(LogText(),
            "fail(create) inc/areas.inc.tmp\n"
            "ERROR: Squish.cfg not replaced, old file kept\n"
            "ERROR: inc/areas.inc not replaced, old file kept\n");
}

TEST_F(SaveConfigTest, TemporaryThatCannotBeCreatedMeansNoReplacement) {
  WriteFile(dir_.File("tolm.tmp/keep"), "x");  // a directory holds the temporary's name
  Passivate();
  EXPECT_FALSE(Save());
  EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")), kOldMain);
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kOldSquish);
  EXPECT_EQ(DirectoryNames(dir_.path()),
            (std::vector<std::string>{"Squish.cfg", "tolm.cfg", "tolm.tmp"}));
  EXPECT_EQ(LogText(),
            "fail(create) tolm.tmp\n"
            "ERROR: tolm.cfg not replaced, old file kept\n"
            "ERROR: Squish.cfg not replaced, old file kept\n");
}

TEST_F(SaveConfigTest, NoBackupMeansNoReplacement) {
  WriteFile(dir_.File("tolm.Old/keep"), "x");  // a directory cannot be removed as a backup
  Passivate();
  EXPECT_FALSE(Save());
  ExpectOldFilesOnly();
  EXPECT_FALSE(FileExists(dir_.File("Squish.Old")));
  EXPECT_TRUE(db_.UplinkRequests.empty());
  EXPECT_EQ(LogText(),
            "ERROR: remove 'tolm.Old' Is a directory\n"
            "ERROR: rename 'tolm.cfg to tolm.Old' File exists\n"
            "ERROR: tolm.cfg not replaced, old file kept\n"
            "ERROR: Squish.cfg not replaced, old file kept\n");
}

TEST_F(SaveConfigTest, FailedSecondReplacementRestoresTheFirstFile) {
  Passivate();
  // Something takes the temporary's name before it is renamed: the rename must fail.
  EXPECT_FALSE(Save([&](std::FILE*, std::FILE*) {
    std::filesystem::remove(dir_.File("Squish.tmp"));
    WriteFile(dir_.File("Squish.tmp/blocker"), "x");
  }));
  EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")), kOldMain);
  EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), kOldSquish);
  EXPECT_FALSE(FileExists(dir_.File("tolm.tmp")));
  EXPECT_TRUE(db_.UplinkRequests.empty());
  EXPECT_EQ(LogText(), std::string(kFirstSaveLog) +
                           "ERROR: rename 'Squish.tmp to Squish.cfg' Not a directory\n"
                           "ERROR: tolm.cfg not replaced, old file kept\n"
                           "ERROR: Squish.cfg not replaced, old file kept\n");
}

// Runs a save in a child process whose files may not grow beyond limit bytes, as on a full
// disk; the child's log lines go to logPath. True when the child's save reported success.
bool SaveWithFileSizeLimit(RunContext& ctx, rlim_t limit, const std::string& logPath) {
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE* logFile = std::fopen(logPath.c_str(), "w");
    Log childLog(nullptr, logFile);
    RunContext child{ctx.db, childLog, ctx.clock, ctx.state};
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    bool ok = SaveConfig("tolm.cfg", "Squish.cfg", child, nullptr);
    std::fflush(logFile);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SaveConfigTest, WriteFailureLeavesBothFilesAsTheyWere) {
  struct Case {
    const char* name;
    size_t mainAreas;
    size_t squishAreas;
    const char* failedTemp;
  };
  const Case cases[] = {
      {"main configuration too large", 2000, 10, "tolm.tmp"},
      {"tosser configuration too large", 10, 2000, "Squish.tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string oldMain = kOldMain;
    std::string oldSquish = kOldSquish;
    for (size_t i = 0; i < c.mainAreas; ++i) oldMain += "; filler line of the main file\n";
    for (size_t i = 0; i < c.squishAreas; ++i) oldSquish += "; filler line of the tosser file\n";
    WriteFile(dir_.File("tolm.cfg"), oldMain);
    WriteFile(dir_.File("Squish.cfg"), oldSquish);
    Passivate();
    EXPECT_FALSE(SaveWithFileSizeLimit(ctx_, 16384, dir_.File("child.log")));
    EXPECT_EQ(ReadFile(dir_.File("tolm.cfg")), oldMain);
    EXPECT_EQ(ReadFile(dir_.File("Squish.cfg")), oldSquish);
    EXPECT_EQ(DirectoryNames(dir_.path()),
              (std::vector<std::string>{"Squish.cfg", "child.log", "tolm.cfg"}));
    EXPECT_EQ(ReadFile(dir_.File("child.log")),
              std::string("ERROR: write '") + c.failedTemp + "' File too large\n" +
                  "ERROR: tolm.cfg not replaced, old file kept\n"
                  "ERROR: Squish.cfg not replaced, old file kept\n");
  }
}

}  // namespace
}  // namespace tolm
