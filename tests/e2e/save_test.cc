// Saving the configuration files, seen from outside: what a run rewrites, backups, -s,
// SortSquish, the description import, and a write failure on a file-size limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace tolm::test {
namespace {

// The odd spacing is deliberate test data: trailing blanks and tabs, and a byte above 127 in a
// description, must survive a save. COMP.OS has the passive link 2:50/30 here; active links are in
// the tosser file.
const char kMain[] =
    "; hub robot configuration \t\n"
    "Address 2:50/1\n"
    "SquishCfg Squish.cfg\n"
    "NetMail netmail\n"
    "Node 2:50/10 pw10 A\n"
    "Node 2:50/20 pw20 A\n"
    "Node 2:50/30 pw30 AB\n"
    "EchoArea COMP.OS\t\t\tA\t\"Operating systems\"\t+U\t2:50/30\n"
    "EchoArea LOCAL.CHAT\t\tA\t\"Chat \x84\"\t\n"
    "EchoArea B.ONLY\t\t\tB\n";
// The first line ends in CR LF and the others in LF. A rewrite turns it into LF, so a comparison
// with kSquish also shows that the file was not rewritten. INDENTED has no line in kMain.
const char kSquish[] =
    "; tosser configuration\r\n"
    "BadArea BAD_MSGS bad\n"
    "EchoArea COMP.OS   msg\\compos   -0 -$ 2:50/10 +P\n"
    "EchoArea LOCAL.CHAT msg\\chat 10 20 \t\n"
    "  EchoArea INDENTED x 10\n"
    "EchoArea B.ONLY msg\\bonly 30\n";

// The lines of a log that the save itself writes (its failures and removals); the lines of
// the commands that ran before it belong to other tests.
std::string SaveLines(const std::string& log) {
  std::string kept;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(start, end - start);
    // Finding the prefix at position 0 is a test for "starts with". Other log lines, such as those
    // that start with " * AREA", are dropped.
    if (line.rfind("ERROR: ", 0) == 0 || line.rfind("REMOVED ", 0) == 0) kept += line;
    start = end;
  }
  return kept;
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order. The sort is by byte value, so capitals come before
  // small letters: "Squish.Old", "Squish.cfg", "TOLMSQ", then "netmail".
  std::sort(names.begin(), names.end());
  return names;
}

// A hub directory with both configuration files and an empty netmail directory.
class SaveEndToEndTest : public testing::Test {
 protected:
  SaveEndToEndTest() {
    WriteFile(dir_.File("tolm.cfg"), kMain);
    WriteFile(dir_.File("Squish.cfg"), kSquish);
    std::filesystem::create_directory(dir_.File("netmail"));
  }

  RunResult Run(const std::vector<std::string>& args) { return RunTolm(dir_.path(), args); }
  std::string Read(const char* name) { return ReadFile(dir_.File(name)); }

  TempDir dir_;
};

TEST_F(SaveEndToEndTest, LinkThenUnlinkLeavesEveryOtherLineAsItWas) {
  const std::string main = std::string(kMain) + "Uplink 2:50/10 *\n";
  WriteFile(dir_.File("tolm.cfg"), main);
  RunResult link = Run({"LINK", "2:50/20", "-aCOMP.OS"});
  // The pass-through area got a second link: its uplink 2:50/10 is asked to feed it.
  EXPECT_EQ(link.exitCode, 1);
  // Only the changed area's line is rebuilt: its options move together, the links follow after a
  // tab, and 2:50/10 is shortened to 10. The other lines keep their spacing, down to the trailing
  // blank and tab of LOCAL.CHAT.
  const std::string linked =
      "; tosser configuration\n"
      "BadArea BAD_MSGS bad\n"
      "EchoArea COMP.OS   msg\\compos   -0 -$ +P\t 10 20\n"
      "EchoArea LOCAL.CHAT msg\\chat 10 20 \t\n"
      "  EchoArea INDENTED x 10\n"
      "EchoArea B.ONLY msg\\bonly 30\n";
  EXPECT_EQ(Read("Squish.cfg"), linked);
  EXPECT_EQ(Read("Squish.Old"), kSquish);

  RunResult unlink = Run({"UNLINK", "2:50/20", "-aCOMP.OS"});
  EXPECT_EQ(unlink.exitCode, 1);  // and asked to stop again
  // Unlinking does not bring back the first spelling of the line: the link stays "10" after the
  // options.
  EXPECT_EQ(Read("Squish.cfg"),
            "; tosser configuration\n"
            "BadArea BAD_MSGS bad\n"
            "EchoArea COMP.OS   msg\\compos   -0 -$ +P\t 10\n"
            "EchoArea LOCAL.CHAT msg\\chat 10 20 \t\n"
            "  EchoArea INDENTED x 10\n"
            "EchoArea B.ONLY msg\\bonly 30\n");
  // The backup is one generation deep: it now holds the file as the LINK run left it, and the
  // original is gone.
  EXPECT_EQ(Read("Squish.Old"), linked);
  EXPECT_EQ(Read("tolm.cfg"), main);
  // There is no tolm.Old in this list, so the main file was not even rewritten with equal content.
  // The two netmails checked next are the request to the uplink and its withdrawal.
  EXPECT_EQ(Names(dir_.path()),
            (std::vector<std::string>{"Squish.Old", "Squish.cfg", "TOLMSQ", "netmail",
                                      "tolm-upl.log", "tolm.cfg", "tolm.log"}));
  EXPECT_EQ(Names(dir_.File("netmail")).size(), 2u);
  EXPECT_EQ(SaveLines(Read("tolm.log")), "");
}

TEST_F(SaveEndToEndTest, RunThatChangedNothingWritesNothing) {
  RunResult r = Run({"LIST", "2:50/10"});
  EXPECT_EQ(r.exitCode, 0);
  // Equal content alone would not rule out a rewrite, so the list of names matters too: it has
  // neither an .Old nor a .tmp file. TOLMSQ and the log appear even after a run that changes
  // nothing.
  EXPECT_EQ(Read("tolm.cfg"), kMain);
  EXPECT_EQ(Read("Squish.cfg"), kSquish);
  EXPECT_EQ(Names(dir_.path()),
            (std::vector<std::string>{"Squish.cfg", "TOLMSQ", "netmail", "tolm.cfg", "tolm.log"}));
}

TEST_F(SaveEndToEndTest, PassiveRebuildsTheLinesOfBothFiles) {
  // Node 20 is active only in LOCAL.CHAT. PASSIVE takes it from that area's tosser line, "10 20"
  // to "10", and puts it on the area's line in the main file, so one command changes both files
  // and leaves two backups.
  ASSERT_EQ(Run({"PASSIVE", "2:50/20"}).exitCode, 0);
  EXPECT_EQ(Read("tolm.cfg"),
            "; hub robot configuration \t\n"
            "Address 2:50/1\n"
            "SquishCfg Squish.cfg\n"
            "NetMail netmail\n"
            "Node 2:50/10 pw10 A\n"
            "Node 2:50/20 pw20 A\n"
            "Node 2:50/30 pw30 AB\n"
            "EchoArea COMP.OS\t\t\tA\t\"Operating systems\"\t+U\t2:50/30\n"
            "EchoArea LOCAL.CHAT\t\tA\t\"Chat \x84\"\t\t 20\n"
            "EchoArea B.ONLY\t\t\tB\n");
  EXPECT_EQ(Read("Squish.cfg"),
            "; tosser configuration\n"
            "BadArea BAD_MSGS bad\n"
            "EchoArea COMP.OS   msg\\compos   -0 -$ 2:50/10 +P\n"
            "EchoArea LOCAL.CHAT msg\\chat\t 10\n"
            "  EchoArea INDENTED x 10\n"
            "EchoArea B.ONLY msg\\bonly 30\n");
  EXPECT_EQ(Read("tolm.Old"), kMain);
  EXPECT_EQ(Read("Squish.Old"), kSquish);
  EXPECT_EQ(SaveLines(Read("tolm.log")), "");
}

// ACTIVE moves the passive link of the main file into the tosser file; without a tosser file
// the main file must keep it, or the node would be left on neither list.
TEST_F(SaveEndToEndTest, LinkOfAnAreaWithoutATosserLineIsReportedAsNotSaved) {
  WriteFile(dir_.File("tolm.cfg"), std::string(kMain) + "EchoArea NO.LINE A\n");
  // The exit code is 0 although the link could not be stored, so the log is the only place where
  // these checks find the loss.
  RunResult r = Run({"LINK", "2:50/10", "-aNO.LINE"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(Read("Squish.cfg"), kSquish);
  EXPECT_FALSE(FileExists(dir_.File("Squish.Old")));
  // The tosser reads an indented line as any other.
  EXPECT_EQ(Read("tolm.log"),
            " * AREA INDENTED undefined in Tolm.Cfg\n"
            " * AREA NO.LINE undefined in Squish.Cfg\n"
            " * AREA NO.LINE has no line in Squish.Cfg, its links are not saved\n");
}

TEST_F(SaveEndToEndTest, LinksAreKeptWhenTheTosserFileIsMissing) {
  std::filesystem::remove(dir_.File("Squish.cfg"));
  // Without the tosser's links no change can be made or saved: the run stops before acting.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ACTIVE", "2:50/30"}, {"LINK", "2:50/20", "-aCOMP.OS"}}) {
    SCOPED_TRACE(args[0]);
    // The log grows from run to run. Removing it lets the whole file be compared with the single
    // line that this run should write.
    std::filesystem::remove(dir_.File("tolm.log"));
    ASSERT_EQ(Run(args).exitCode, 9);
    EXPECT_EQ(Read("tolm.cfg"), kMain);
    EXPECT_EQ(Names(dir_.path()),
              (std::vector<std::string>{"TOLMSQ", "netmail", "tolm.cfg", "tolm.log"}));
    EXPECT_EQ(Read("tolm.log"), "ERROR: read 'Squish.cfg' No such file or directory\n");
  }
}

TEST_F(SaveEndToEndTest, SyncRemovesAndAddsAreasOnlyAfterReadingTheTosserFile) {
  // Set against kMain, this file lacks B.ONLY and has NEW.FROM.SQUISH in addition, so one run has
  // to remove an area and add one.
  WriteFile(dir_.File("Squish.cfg"),
            "EchoArea COMP.OS msg\\compos -0 10\n"
            "EchoArea LOCAL.CHAT msg\\chat 10\n"
            "EchoArea NEW.FROM.SQUISH msg\\new 10\n");
  ASSERT_EQ(Run({"LIST", "2:50/10", "-s"}).exitCode, 0);
  // The new area gets group A and an empty description. Its link 10 is not copied, as it is an
  // active link and stays in the tosser file.
  EXPECT_EQ(Read("tolm.cfg"),
            "; hub robot configuration \t\n"
            "Address 2:50/1\n"
            "SquishCfg Squish.cfg\n"
            "NetMail netmail\n"
            "Node 2:50/10 pw10 A\n"
            "Node 2:50/20 pw20 A\n"
            "Node 2:50/30 pw30 AB\n"
            "EchoArea COMP.OS\t\t\tA\t\"Operating systems\"\t+U\t2:50/30\n"
            "EchoArea LOCAL.CHAT\t\tA\t\"Chat \x84\"\t\n"
            "EchoArea NEW.FROM.SQUISH\t\tA\t\"\"\n");
  EXPECT_EQ(Read("tolm.Old"), kMain);
  EXPECT_EQ(SaveLines(Read("tolm.log")),
            "REMOVED B.ONLY from tolm.cfg\n");

  // Without a tosser file, -s removes nothing and so rewrites nothing.
  TempDir bare;
  WriteFile(bare.File("tolm.cfg"), kMain);
  ASSERT_EQ(RunTolm(bare.path(), {"LIST", "2:50/10", "-s"}).exitCode, 9);
  EXPECT_EQ(ReadFile(bare.File("tolm.cfg")), kMain);
  EXPECT_FALSE(FileExists(bare.File("tolm.Old")));
  EXPECT_FALSE(FileExists(bare.File("tolm.tmp")));
}

TEST_F(SaveEndToEndTest, SortSquishRegeneratesTheAreaLines) {
  // NO.TOSSER.LINE is in the main file alone. Sorting must not invent a tosser line for it,
  // because there is no base path to write.
  WriteFile(dir_.File("tolm.cfg"), std::string(kMain) +
                                       "SortSquish\n"
                                       "EchoArea NO.TOSSER.LINE\tA\n");
  WriteFile(dir_.File("Squish.cfg"),
            std::string(kSquish) + "EchoArea FOREIGN x 10\n" + "; last comment\n");
  ASSERT_EQ(Run({"LINK", "2:50/30", "-aLOCAL.CHAT"}).exitCode, 0);
  // An indented area line is an area line to the tosser: kept with the other areas that the
  // main configuration lacks, in file order.
  EXPECT_EQ(Read("Squish.cfg"),
            "; tosser configuration\n"
            "BadArea BAD_MSGS bad\n"
            "; last comment\n"
            "EchoArea B.ONLY\t\t\t\tmsg\\bonly\t\t\t 30\n"
            "EchoArea COMP.OS\t\t\tmsg\\compos\t\t-0 -$ +P\t 10\n"
            "EchoArea LOCAL.CHAT\t\t\tmsg\\chat\t\t\t 10 20 30\n"
            "  EchoArea INDENTED x 10\n"
            "EchoArea FOREIGN x 10\n");
  EXPECT_EQ(Read("Squish.Old"), std::string(kSquish) + "EchoArea FOREIGN x 10\n; last comment\n");
}

TEST_F(SaveEndToEndTest, DescriptionImportFillsOrReplaces) {
  WriteFile(dir_.File("areas.lst"),
            "; descriptions\n"
            "COMP.OS New \"OS\" text\n"
            "local.chat Talk\n"
            "B.ONLY Bees\n");
  // The small -k fills empty descriptions and nothing else. Of the three areas in the list only
  // B.ONLY has none, so the other two lines stay as they were to the byte.
  RunResult fill = Run({"-kareas.lst"});
  EXPECT_EQ(fill.exitCode, 0);
  EXPECT_EQ(fill.out,
            "Squish area processor, 0.42 - echo area manager for FidoNet hubs\n"
            "reading tolm.cfg ...\n");
  const std::string filled =
      "; hub robot configuration \t\n"
      "Address 2:50/1\n"
      "SquishCfg Squish.cfg\n"
      "NetMail netmail\n"
      "Node 2:50/10 pw10 A\n"
      "Node 2:50/20 pw20 A\n"
      "Node 2:50/30 pw30 AB\n"
      "EchoArea COMP.OS\t\t\tA\t\"Operating systems\"\t+U\t2:50/30\n"
      "EchoArea LOCAL.CHAT\t\tA\t\"Chat \x84\"\t\n"
      "EchoArea B.ONLY\t\t\tB\t\"Bees\"\t\t\n";
  EXPECT_EQ(Read("tolm.cfg"), filled);

  RunResult replace = Run({"LINK", "-Kareas.lst"});  // the command word is not looked at
  EXPECT_EQ(replace.exitCode, 0);
  // The capital -K replaces descriptions that are already there. The quotes around OS become
  // apostrophes, since the field itself stands in double quotes, and the rebuilt COMP.OS line
  // shortens 2:50/30 to 30.
  EXPECT_EQ(Read("tolm.cfg"),
            "; hub robot configuration \t\n"
            "Address 2:50/1\n"
            "SquishCfg Squish.cfg\n"
            "NetMail netmail\n"
            "Node 2:50/10 pw10 A\n"
            "Node 2:50/20 pw20 A\n"
            "Node 2:50/30 pw30 AB\n"
            "EchoArea COMP.OS\t\t\tA\t\"New 'OS' text\"\t+U \t 30\n"
            "EchoArea LOCAL.CHAT\t\tA\t\"Talk\"\t\t\n"
            "EchoArea B.ONLY\t\t\tB\t\"Bees\"\t\t\n");
  EXPECT_EQ(Read("tolm.Old"), filled);
  EXPECT_EQ(Read("Squish.cfg"), kSquish);
  EXPECT_FALSE(FileExists(dir_.File("Squish.Old")));
  // The first line is from the -k run and the other three from the -K run, in the order of the
  // list and with its spelling "local.chat". B.ONLY is logged again although its text did not
  // change.
  EXPECT_EQ(Read("tolm.log"),
            "Import description for B.ONLY\n"
            "Import description for COMP.OS\n"
            "Import description for local.chat\n"
            "Import description for B.ONLY\n");

  // A missing list is reported on the output but still gives exit code 0.
  RunResult missing = Run({"-Knone.lst"});
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(missing.out,
            "Squish area processor, 0.42 - echo area manager for FidoNet hubs\n"
            "reading tolm.cfg ...\n"
            "fail open none.lst\n");
  EXPECT_EQ(Read("tolm.Old"), filled);  // nothing changed, nothing rotated
}

// Runs the binary in dir with its files limited to limit bytes, as on a full disk.
int RunWithFileSizeLimit(const std::string& dir, const std::vector<std::string>& args,
                         rlim_t limit) {
  // The limit is set in a child because it applies to a whole process and would otherwise hit the
  // test program. The child leaves through _exit, so that it does not flush buffers or run exit
  // handlers inherited from the parent.
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("TOLM_LOCK_DIR", dir.c_str(), 1);
    std::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: writes fail with EFBIG
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    std::string binary = TolmBinary();
    std::vector<char*> argv{binary.data()};
    // execv wants pointers to writable strings, and args is const. The copies must all exist
    // before their addresses are taken and must not change until the exec.
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when the exec failed; a successful one does not return.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1, which cannot be taken for a result of
  // the program.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SaveEndToEndTest, WriteFailureLeavesBothFilesAsTheyWere) {
  struct Case {
    const char* name;
    bool bigMain;
    const char* failedTemp;
  };
  // PASSIVE for node 20 changes both files, so both are written anew. In the second case tolm.cfg
  // is small enough to be written in full, and must still be kept back because Squish.tmp fails.
  const Case cases[] = {{"main file too large", true, "tolm.tmp"},
                        {"tosser file too large", false, "Squish.tmp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string filler;
    // 2000 lines of 43 bytes make 86000 bytes, well over the limit of 16384 used below, while the
    // file without the filler stays far under it.
    for (int i = 0; i < 2000; ++i) filler += "; a comment line that makes the file large\n";
    const std::string main = std::string(kMain) + (c.bigMain ? filler : "");
    const std::string squish = std::string(kSquish) + (c.bigMain ? "" : filler);
    WriteFile(dir.File("tolm.cfg"), main);
    WriteFile(dir.File("Squish.cfg"), squish);
    EXPECT_EQ(RunWithFileSizeLimit(dir.path(), {"PASSIVE", "2:50/20"}, 16384), 0);
    EXPECT_EQ(ReadFile(dir.File("tolm.cfg")), main);
    EXPECT_EQ(ReadFile(dir.File("Squish.cfg")), squish);
    // Neither a .tmp nor an .Old file may remain: the half-written file is removed, and no backup
    // is made for a save that did not happen.
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{"Squish.cfg", "TOLMSQ", "tolm.cfg", "tolm.log"}));
    // Both files are reported as kept whichever one failed; only the name in the first line
    // differs.
    EXPECT_EQ(SaveLines(ReadFile(dir.File("tolm.log"))),
              std::string("ERROR: write '") + c.failedTemp + "' File too large\n" +
                  "ERROR: tolm.cfg not replaced, old file kept\n"
                  "ERROR: Squish.cfg not replaced, old file kept\n");
  }
}

}  // namespace
}  // namespace tolm::test
