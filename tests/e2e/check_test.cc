// CHECK, --help and --version seen from outside: one fixture per finding, the clean example
// system, a directory left byte for byte as it was, and runs without those words unchanged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/lock.h"
#include "support/expected_output.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// A small clean system: every area in both files, every link a node, no uplink yet. Cases
// append their lines behind it, so their lines begin at 7 and 3.
const char kBaseMain[] =
    "Address 2:50/1\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:50/10 pw A\n"
    "Node 2:50/20 pw A\n"
    "EchoArea ECHO.A A \"\"\n"
    "EchoArea ECHO.B A \"\" 20\n";
// Node 20 is an active link of ECHO.A here and a passive one of ECHO.B in kBaseMain, never both in
// one area, so the two base texts together give no finding.
const char kBaseSquish[] =
    "EchoArea ECHO.A base/a -$ 2:50/10 20\n"
    "EchoArea ECHO.B base/b 2:50/10\n";

// The queue's date text of the moment the given number of days before now, local time.
std::string QueueDateDaysAgo(double days) {
  // Fractions of a day count: 31.05 days are 2682720 seconds, 72 minutes more than 31 full days.
  // The seconds until the run starts, or an hour's clock change in between, do not alter the whole
  // number of days.
  std::time_t then = std::time(nullptr) - static_cast<std::time_t>(days * 86400);
  std::tm local{};
  localtime_r(&then, &local);
  // tm_mon counts from 0, so it indexes the table directly. Fixed English names do not vary with
  // the locale, as %b of strftime would.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  // tm_year counts from 1900, and the remainder leaves two digits: 2026 is 126, written as 26. The
  // whole text has 18 characters, such as 05-Jan-95@14:03:07.
  std::snprintf(text, sizeof text, "%02d-%s-%02d@%02d:%02d:%02d", local.tm_mday,
                kMonths[local.tm_mon], local.tm_year % 100, local.tm_hour, local.tm_min,
                local.tm_sec);
  return text;
}

// Every file and directory under root with its bytes, to compare a whole tree.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // The map sorts by name, so two snapshots compare equal whatever order the directory iterator
  // yields the entries in.
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    // A directory gets a mark instead of bytes, so that an empty one made or removed by a run
    // shows up too. Times and modes are not part of the comparison.
    tree[name] = entry.is_directory() ? "<dir>" : ReadFile(entry.path().string());
  }
  return tree;
}

// Builds the end of the expected output: the findings, the line of counts and the exit code. Each
// finding must bring its own newline. Checked("", 0, 1, 4) gives "0 error(s), 1 warning(s)" and
// then "exit code = 4". The code is passed in, not derived from the counts.
std::string Checked(const std::string& findings, int errors, int warnings, int code) {
  return findings + std::to_string(errors) + " error(s), " + std::to_string(warnings) +
         " warning(s)\nexit code = " + std::to_string(code) + "\n";
}

// One row of the table below. The rows fill the fields by position, so a field added in the middle
// shifts every value behind it. The texts for the files hold whole lines with their newlines,
// since they are appended as they stand.
struct FindingCase {
  const char* name;
  std::string main;                          // appended to kBaseMain
  std::string squish;                        // appended to kBaseSquish
  std::string queue;                         // tolm.que, none when empty
  std::map<std::string, std::string> files;  // more files of the system
  std::string readerLines;                   // what the main configuration reader prints itself
  // Compared as one string, so the order matters as much as the words: findings of tolm.cfg come
  // first, then those of Squish.cfg, then those of tolm.que.
  std::string findings;
  // Both counts must agree with the lines in findings. They appear in the line of counts and also
  // decide which exit code the row expects.
  int errors = 0;
  int warnings = 0;
};

// Runs CHECK once per row, each in a fresh directory, and compares the entire output. A finding
// too many therefore fails a row just as a missing one does.
TEST(CheckEndToEndTest, OneFixturePerFinding) {
  // Queue dates are computed at run time because age is itself a finding. One day is young enough
  // that the rows using it get only the finding they are about; the row on ages sets 29 days, not
  // reported, against 31.05, reported as 31.
  const std::string recent = QueueDateDaysAgo(1);
  const FindingCase cases[] = {
      {"clean", "", "", "", {}, "", "", 0, 0},
      {"link twice on one line",
       "EchoArea ECHO.C A \"\" 20 20\n",
       "EchoArea ECHO.C base/c 10 10\n",
       "",
       {},
       "",
       "tolm.cfg:7: warning: link 2:50/20.0 listed twice in ECHO.C\n"
       "Squish.cfg:3: warning: link 2:50/10.0 listed twice in ECHO.C\n",
       0,
       2},
      {"link passive and active",
       "EchoArea ECHO.C A \"\" 20\n",
       "EchoArea ECHO.C base/c 10 20\n",
       "",
       {},
       "",
       "tolm.cfg:7: warning: link 2:50/20.0 of ECHO.C is passive here and active in "
       "Squish.cfg:3\n",
       0,
       1},
      {"links to undefined nodes, own address allowed",
       "EchoArea ECHO.C A \"\" 30\n",
       "EchoArea ECHO.C base/c 1 10 31\n",
       "",
       {},
       "",
       "tolm.cfg:7: warning: link 2:50/30.0 of ECHO.C: no Node line defines the address\n"
       "Squish.cfg:3: warning: link 2:50/31.0 of ECHO.C: no Node line defines the address\n",
       0,
       2},
      {"area only in tolm.cfg",
       "EchoArea ECHO.C A \"\"\n",
       "",
       "",
       {},
       "",
       "tolm.cfg:7: warning: area ECHO.C has no EchoArea line in Squish.cfg\n",
       0,
       1},
      {"comment behind the links of a tosser line",
       "EchoArea ECHO.C A \"\"\n",
       "EchoArea ECHO.C base/c 10 ; regional sysops 2:99/1 -0\n",
       "",
       {},
       "",
       "",
       0,
       0},
      {"area only in Squish.cfg",
       "",
       "EchoArea ECHO.C base/c 10\n",
       "",
       {},
       "",
       "Squish.cfg:3: warning: area ECHO.C has no EchoArea line in tolm.cfg\n",
       0,
       1},
      {"tag twice in tolm.cfg",
       "EchoArea echo.a B \"\"\n",
       "",
       "",
       {},
       "",
       "tolm.cfg:7: error: area echo.a already has an EchoArea line at line 5\n",
       1,
       0},
      {"tag twice in Squish.cfg",
       "",
       "EchoArea ECHO.B base/b2 10\n",
       "",
       {},
       "",
       "Squish.cfg:3: error: area ECHO.B already has an EchoArea line at line 2\n"
       "Squish.cfg:3: warning: link 2:50/10.0 listed twice in ECHO.B (first at line 2)\n",
       1,
       1},
      {"tag twice in Squish.cfg with the same path and options: one area",
       "",
       "EchoArea ECHO.A base/a -$ 2:50/10.5\n"
       "EchoArea ECHO.A base/a -$ -0 2:50/10.6\n",
       "",
       {},
       "",
       "Squish.cfg:3: warning: link 2:50/10.5 of ECHO.A: no Node line defines the address\n"
       "Squish.cfg:4: error: area ECHO.A already has an EchoArea line at line 1\n"
       "Squish.cfg:4: warning: link 2:50/10.6 of ECHO.A: no Node line defines the address\n",
       1,
       2},
      {"node without password",
       "Node 2:50/30\n",
       "",
       "",
       {},
       "",
       "tolm.cfg:7: error: node 2:50/30.0 has no password\n",
       1,
       0},
      {"uplink that is no node",
       "Uplink 2:50/99 *\n",
       "",
       "",
       {},
       "",
       "tolm.cfg:7: error: uplink 2:50/99.0: no Node line defines the address\n",
       1,
       0},
      {"uplink list file missing, another present",
       "Uplink 2:50/10 !missing.lst\nUplink 2:50/20 #present.lst\n",
       "",
       "",
       {{"present.lst", "base/x ECHO.X\n"}},
       "",
       "tolm.cfg:7: error: list file missing.lst of uplink 2:50/10.0 cannot be read\n",
       1,
       0},
      {"uplinks behind one that admits every tag",
       "Uplink 2:50/10 COMP.\nUplink 2:50/10 *\nUplink 2:50/20 RU.\nUplink 2:50/20\n",
       "",
       "",
       {},
       "",
       "tolm.cfg:9: warning: uplink 2:50/20.0 is never asked: the uplink at line 8 admits "
       "every tag\n"
       "tolm.cfg:10: warning: uplink 2:50/20.0 is never asked: the uplink at line 8 admits "
       "every tag\n",
       0,
       2},
      {"AutoCreate base paths",
       "AutoCreate 2:50/10 A * -$ base CRC \"\" \"\"\n"
       "AutoCreate 2:50/10 A * -$ nobase CRC \"\" \"\"\n"
       "AutoCreate 2:50/10 A * -$ plain CRC \"\" \"\"\n"
       "AutoCreate 2:50/10 A * -$ \"\" CRC \"\" \"\"\n"
       "AutoCreate 2:50/10 A !nolist.lst -$ base CRC \"\" \"\"\n",
       "",
       "",
       {{"plain", "not a directory\n"}},
       "",
       "tolm.cfg:8: error: base path nobase does not exist\n"
       "tolm.cfg:9: error: base path plain is no directory\n"
       "tolm.cfg:10: error: the AutoCreate rule has no base path\n"
       "tolm.cfg:11: error: list file nolist.lst of the AutoCreate rule cannot be read\n",
       4,
       0},
      {"announcement area the tosser does not carry",
       "AutoCreate 2:50/10 A * -$ base CRC \"\" \"ECHO.A NO.SUCH\"\n"
       "AutoCreate 2:50/10 A * -$ base CRC \"\" \"no.such\"\n",
       "",
       "",
       {},
       "",
       "tolm.cfg:7: warning: announcements go to area NO.SUCH, which has no EchoArea line in "
       "Squish.cfg: the tosser files them in BadArea\n",
       0,
       1},
      // With Secure the tosser takes echomail only from an area's links: the announcement
      // packet comes from the main address.
      {"announcement area of a secure tosser",
       "AutoCreate 2:50/10 A * -$ base CRC \"\" \"ECHO.A ECHO.C\"\nEchoArea ECHO.C A \"\"\n",
       "Secure\nEchoArea ECHO.C base/c 10 1\n",
       "",
       {},
       "",
       "tolm.cfg:7: warning: announcements in ECHO.A come from 2:50/1.0, which is no link of the "
       "area: with Secure (Squish.cfg:3) the tosser files them in BadArea; list 2:50/1.0 on its "
       "EchoArea line\n",
       0,
       1},
      // "-$": the tosser keeps bad mail in the Squish base badarea.sqd, made with its first.
      {"Squish BadArea without its directory",
       "",
       "BadArea BAD nodir/badarea -$\n",
       "",
       {},
       "",
       "Squish.cfg:3: error: BadArea base nodir/badarea: directory nodir does not exist\n",
       1,
       0},
      {"Squish BadArea not made yet, and read",
       "",
       "BadArea BAD base/badarea -$\n",
       "",
       {},
       "",
       "",
       0,
       0},
      {"Squish BadArea of the tosser",
       "",
       "BadArea BAD base/badarea -$m500\n",
       "",
       {{"base/badarea.sqd", ""}, {"base/badarea.sqi", ""}},
       "",
       "",
       0,
       0},
      {"queue entry for an area the hub carries",
       "",
       "EchoArea SQUISH.ONLY base/s 10\n",
       "2:50/20.0 2:50/10.0 ECHO.A " + recent + "\n2:50/20.0 2:50/10.0 squish.only " + recent +
           "\n2:50/20.0 2:50/10.0 NEW.ECHO " + recent + "\n",
       {},
       "",
       "Squish.cfg:3: warning: area SQUISH.ONLY has no EchoArea line in tolm.cfg\n"
       "tolm.que:1: warning: queued request of 2:50/20.0 for ECHO.A: the area is carried here "
       "now\n"
       "tolm.que:2: warning: queued request of 2:50/20.0 for squish.only: the area is carried "
       "here now\n",
       0,
       3},
      {"queue entry of a node no longer defined",
       "",
       "",
       "2:50/30.0 2:50/10.0 NEW.ECHO " + recent + "\n",
       {},
       "",
       "tolm.que:1: warning: queued request of 2:50/30.0 for NEW.ECHO: no Node line defines "
       "the node\n",
       0,
       1},
      {"queue entries by age",
       "",
       "",
       "2:50/20.0 2:50/10.0 NEW.ECHO " + QueueDateDaysAgo(29) +
           "\n\n2:50/20.0 2:50/10.0 OLD.ECHO " + QueueDateDaysAgo(31.05) + "\n",
       {},
       "",
       "tolm.que:3: warning: queued request of 2:50/20.0 for OLD.ECHO is 31 days old\n",
       0,
       1},
      {"queue lines that cannot be read",
       "",
       "",
       "2:50/20.0 2:50/10.0 NEW.ECHO yesterday\nshort line\n",
       {},
       "",
       "tolm.que:1: warning: queued request of 2:50/20.0 for NEW.ECHO: date yesterday cannot "
       "be read\n"
       "tolm.que:2: warning: the line is no request (fewer than four words) and is skipped\n",
       0,
       2},
      {"Squish.cfg words that a rebuild would drop",
       "EchoArea ECHO.C A \"\"\nEchoArea ECHO.D A \"\"\n",
       "EchoArea ECHO.C base/c -$ 10 \"-d x\" 20@fidonet -0\n"
       "EchoArea ECHO.D base/d 10 \"\" 20\n",
       "",
       {},
       "",
       "Squish.cfg:3: warning: the tosser reads \"20@fidonet\" as the link 2:50/20.0 (a rebuilt "
       "line writes it so)\n"
       "Squish.cfg:3: warning: a rebuilt line would drop \"-d x\"\n"
       "Squish.cfg:4: warning: a rebuilt line would drop everything behind the empty word: 20\n",
       0,
       3},
      {"lines without a keyword: far from every one, a misspelt one, an indented one",
       "Frobnicate 7\nQuoteOrignal Yes\nsquishcgf Squish.cfg\n\tEchoArea ECHO.C A\n",
       "",
       "",
       {},
       "error in tolm.cfg (7) Frobnicate 7\n"
       "error in tolm.cfg (8) QuoteOrignal Yes\n"
       "error in tolm.cfg (9) squishcgf Squish.cfg\n"
       "error in tolm.cfg (10) \tEchoArea ECHO.C A\n",
       "tolm.cfg:7: error: unknown keyword Frobnicate\n"
       "tolm.cfg:8: error: unknown keyword QuoteOrignal (did you mean QuoteOriginal?)\n"
       "tolm.cfg:9: error: unknown keyword squishcgf (did you mean SquishCfg?)\n"
       "tolm.cfg:10: error: the line begins with a blank: a keyword belongs in the first "
       "column\n",
       4,
       0},
      {"rescan counts that are no number above 0",
       "RescanByRobot Yes\nRescanCap 0\nRescanDefault -3\nRescanCap 20\nRescanDefault x\n",
       "",
       "",
       {},
       "",
       "tolm.cfg:8: error: RescanCap 0: not a number above 0, 100 is used\n"
       "tolm.cfg:9: error: RescanDefault -3: not a number above 0, 100 is used\n"
       "tolm.cfg:11: error: RescanDefault x: not a number above 0, 100 is used\n",
       3,
       0},
      {"keywords that run on into their value, a second Node line for one address",
       "UplinkRobots AreaFix\nNodeFlag +H\nNode 2:50/10 other B\n",
       "",
       "",
       {},
       "",
       "tolm.cfg:7: warning: UplinkRobots is read as the keyword UplinkRobot, the rest of the "
       "word as its value\n"
       "tolm.cfg:8: warning: NodeFlag is read as the keyword Node, the rest of the word as its "
       "value\n"
       "tolm.cfg:9: warning: node 2:50/10.0 already has a Node line at line 3: this one is "
       "ignored\n",
       0,
       3},
      {"EchoArea and Node lines without their first word",
       "EchoArea\nNode  \n",
       "",
       "",
       {},
       "",
       "tolm.cfg:7: error: EchoArea line without a tag\n"
       "tolm.cfg:8: error: Node line without an address\n",
       2,
       0},
      {"an Include that cannot be read, with the reason",
       "",
       "Include more.cfg\n",
       "",
       {},
       "",
       "Squish.cfg: error: Include 'more.cfg' cannot be read: No such file or directory\n",
       1,
       0},
  };
  for (const FindingCase& c : cases) {
    // Names the row in a failure message; all rows share the same expectations below, so the line
    // number alone would not tell them apart.
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.File("tolm.cfg"), kBaseMain + c.main);
    // Without a help text each row would get one more warning, the one that the next test expects.
    WriteFile(dir.File("tolm.use"), "Help\n");
    WriteFile(dir.File("Squish.cfg"), kBaseSquish + c.squish);
    // Writing a file into it makes the directory base, which the AutoCreate rows name as a base
    // path. The message bases themselves, such as base/a, are not made, and the clean row shows
    // that CHECK does not mind.
    WriteFile(dir.File("base/.keep"), "");
    // An empty text leaves the file out altogether. The clean row thus also shows that a missing
    // queue is no finding.
    if (!c.queue.empty()) WriteFile(dir.File("tolm.que"), c.queue);
    // These can also stand in the way on purpose: the file plain lies where an AutoCreate rule
    // expects a directory.
    for (const auto& [name, bytes] : c.files) WriteFile(dir.File(name), bytes);
    RunResult r = RunTolm(dir.path(), {"CHECK"});
    // One error decides the code, whatever the number of warnings. The row with a tag twice in
    // Squish.cfg has one of each and ends with 8, not 4.
    const int code = c.errors > 0 ? 8 : c.warnings > 0 ? 4 : 0;
    EXPECT_EQ(r.exitCode, code);
    // The reader's own complaints come between the two "reading" lines, because they are printed
    // while tolm.cfg is read. The findings follow only when both files have been read, so an
    // unknown keyword shows up twice, once in each form.
    EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\n" + c.readerLines +
                         "reading Squish.cfg ...\n" +
                         Checked(c.findings, c.errors, c.warnings, code));
  }
}

// HELP and %HELP send the help text of the current directory; CHECK looks for it there.
TEST(CheckEndToEndTest, HelpTextThatCannotBeRead) {
  // Starts from the clean base system without tolm.use, so the missing help text is the only thing
  // to report. One warning and no error give exit code 4.
  TempDir dir;
  WriteFile(dir.File("tolm.cfg"), kBaseMain);
  WriteFile(dir.File("Squish.cfg"), kBaseSquish);
  WriteFile(dir.File("base/.keep"), "");
  RunResult r = RunTolm(dir.path(), {"CHECK"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\nreading Squish.cfg ...\n" +
                       Checked("tolm.use: warning: does not exist: HELP and %HELP send nothing\n",
                               0, 1, 4));
  // A directory of that name exists and yet cannot be read as a file. Unlike a file without read
  // permission, this also holds when the test runs as the superuser.
  fs::create_directory(dir.File("tolm.use"));
  r = RunTolm(dir.path(), {"CHECK"});
  // Only the changed wording is looked for; the counts and the exit code around it are covered by
  // the run above.
  EXPECT_NE(r.out.find("tolm.use: warning: is no readable file: HELP and %HELP send nothing\n"),
            std::string::npos)
      << r.out;
}

TEST(CheckEndToEndTest, BasePathThatIsNotWritable) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write into every directory";
  TempDir dir;
  WriteFile(dir.File("tolm.cfg"),
            std::string(kBaseMain) + "AutoCreate 2:50/10 A * -$ locked CRC \"\" \"\"\n");
  WriteFile(dir.File("Squish.cfg"), kBaseSquish);
  fs::create_directory(dir.File("locked"));
  // Reading and entering stay allowed, only writing is taken away. The directory is therefore
  // found to exist and to be a directory, and the check gets as far as the missing write
  // permission.
  fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  RunResult r = RunTolm(dir.path(), {"CHECK"});
  // Given back as soon as the run is over; the result is already held in r.
  fs::permissions(dir.File("locked"), fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\nreading Squish.cfg ...\n" +
                       Checked("tolm.cfg:7: error: base path locked is not writable\n", 1, 0, 8));
}

// The directories mail is read from and written to, each named with the line that sets it.
TEST(CheckEndToEndTest, MailDirectoriesThatCannotBeUsed) {
  // Mode bits do not stop the superuser. Where the test above is skipped for that reason, this one
  // has the program run under another user.
  const bool asRoot = geteuid() == 0;
  enum class Form { Missing, File, Unlistable, ReadOnly };
  // The expected end of the finding for each of the three directories, or nullptr where the form
  // does no harm. netMail must be set in every row: it names the row in the trace and is used
  // below without a test for null.
  struct Case {
    Form form;
    const char* netMail;
    const char* netFile;
    const char* badArea;
  };
  const Case cases[] = {
      {Form::Missing, "does not exist", "does not exist", "does not exist"},
      {Form::File, "is no directory", "is no directory", "is no directory"},
      // Packets are only written there; messages are listed in the other two.
      {Form::Unlistable, "cannot be listed", nullptr, "cannot be listed"},
      // The BadArea base is only read.
      {Form::ReadOnly, "is not writable", "is not writable", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.netMail);
    TempDir dir;
    // The run may belong to a different user, who must be able to enter this directory and create
    // files in it.
    chmod(dir.path().c_str(), 0777);
    WriteFile(dir.File("tolm.cfg"), std::string(kBaseMain) + "NetMail netmail\nNetFile out\n");
    WriteFile(dir.File("tolm.use"), "Help\n");
    WriteFile(dir.File("Squish.cfg"), std::string(kBaseSquish) + "BadArea BAD_MSGS bad\n");
    // Fresh for each row, so that a user set for one form does not carry over to the next.
    RunLimits limits;
    for (const char* name : {"netmail", "out", "bad"}) {
      switch (c.form) {
        case Form::Missing:
          break;
        case Form::File:
          WriteFile(dir.File(name), "");
          break;
        case Form::Unlistable:
        case Form::ReadOnly:
          fs::create_directory(dir.File(name));
          // 0333 allows writing and entering but no listing, 0555 allows listing and entering but
          // no writing. chmod sets the bits exactly, whereas a mode given at creation would be cut
          // by the umask.
          chmod(dir.File(name).c_str(), c.form == Form::Unlistable ? 0333 : 0555);
          // Needed for these two forms only. A missing directory, or a file in its place, is the
          // same for every user.
          if (asRoot) limits.userId = kUnprivilegedUser;
          break;
      }
    }
    // The configuration must stay accessible to the other user as well; otherwise the run would
    // fail on it before it came to the directories.
    for (const char* name : {"tolm.cfg", "Squish.cfg"}) chmod(dir.File(name).c_str(), 0666);
    RunResult r = RunTolmLimited(dir.path(), {"CHECK"}, limits);
    // The base text has six lines, so NetMail stands at 7 and NetFile at 8; BadArea comes behind
    // the two lines of Squish.cfg, at 3.
    std::string findings =
        std::string("tolm.cfg:7: error: NetMail directory netmail ") + c.netMail + "\n";
    if (c.netFile != nullptr) {
      findings += std::string("tolm.cfg:8: error: NetFile directory out ") + c.netFile + "\n";
    }
    if (c.badArea != nullptr) {
      findings += std::string("Squish.cfg:3: error: BadArea directory bad ") + c.badArea + "\n";
    }
    // One for NetMail, which fails in every form, and one for each of the others that has a text:
    // three for a missing directory or a file, two for each of the forms set by mode bits.
    const int errors = 1 + (c.netFile != nullptr ? 1 : 0) + (c.badArea != nullptr ? 1 : 0);
    EXPECT_EQ(r.exitCode, 8);
    EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\nreading Squish.cfg ...\n" +
                         Checked(findings, errors, 0, 8));
  }
}

// Two ways to have no tosser configuration: no SquishCfg line at all, and a line naming a file
// that does not exist. Both end with 8 and a full report, not with 9 as a missing main
// configuration does. The spellings check and Check show that the case of the command word does
// not matter.
TEST(CheckEndToEndTest, MissingTosserConfigurationIsAnError) {
  TempDir dir;
  // Named by -f, the main configuration's findings carry that path.
  WriteFile(dir.File("tolm.use"), "Help\n");
  WriteFile(dir.File("cfg/main.cfg"), "Address 2:50/1\nNode 2:50/10 pw\n");
  RunResult r = RunTolm(dir.path(), {"check", "-fcfg/main.cfg"});
  EXPECT_EQ(r.exitCode, 8);
  // Without a SquishCfg line the name is empty, so "fail open" ends in a blank. The finding has no
  // line number either, as there is no line to point at.
  EXPECT_EQ(r.out, std::string(kBanner) + "reading cfg/main.cfg ...\nfail open \n" +
                       Checked("cfg/main.cfg: error: no SquishCfg line names the tosser "
                               "configuration\n",
                               1, 0, 8));
  // This run has no -f and so reads tolm.cfg; the file under cfg from the first run plays no part.
  // The finding now carries the name of the tosser's file and the system's reason.
  WriteFile(dir.File("tolm.cfg"), "Address 2:50/1\nSquishCfg none.cfg\n");
  r = RunTolm(dir.path(), {"Check"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\nfail open none.cfg\n" +
                       Checked("none.cfg: error: cannot be read: No such file or directory\n", 1,
                               0, 8));
}

TEST(CheckEndToEndTest, CleanExampleSystem) {
  TempDir dir;
  // The run works on a copy, so nothing it does can reach the source tree. The examples are
  // thereby held to the checks: an edit there that causes even one warning fails this test.
  fs::copy(std::string(TOLM_SOURCE_DIR) + "/examples/hub", dir.path(), fs::copy_options::recursive);
  RunResult r = RunTolm(dir.path(), {"CHECK"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\nreading Squish.cfg ...\n" +
                       Checked("", 0, 0, 0));
  EXPECT_EQ(r.err, "");
}

// The system is given faults of several kinds, so that the code behind those findings runs too and
// not just the path for a clean one. The tree is then compared as a whole.
TEST(CheckEndToEndTest, WritesNothing) {
  TempDir dir;
  TempDir lockDir;  // the lock file would be the one new file in the tree otherwise
  // The log file is named but does not exist. If the run opened it for writing, check.log would
  // appear as a new entry in the second snapshot.
  WriteFile(dir.File("tolm.cfg"), std::string(kBaseMain) +
                                      "LogFile check.log\n"
                                      "EchoArea ECHO.C A \"\" 30 30\n"
                                      "Uplink 2:50/99 !missing.lst\n"
                                      "AutoCreate 2:50/10 A * -$ nobase CRC \"\" \"\"\n");
  WriteFile(dir.File("Squish.cfg"), std::string(kBaseSquish) + "EchoArea ECHO.D base/d 1 x\n");
  WriteFile(dir.File("tolm.que"), "2:50/30.0 2:50/99.0 ECHO.A 01-Jan-20@10:00:00\nshort\n");
  WriteFile(dir.File("desc.lst"), "ECHO.A New description\n");
  // A leftover work file must survive as well: clearing it away would change the tree just as
  // writing would.
  WriteFile(dir.File("response.tmp"), "left by an earlier run\n");
  // Taken after the last file is in place; anything written later by the test itself would look
  // like the work of the run.
  const std::map<std::string, std::string> before = Snapshot(dir.path());
  // Neither -s nor a description import makes CHECK write.
  RunResult r = RunTolm(dir.path(), {"CHECK", "-s", "-kdesc.lst", "-c"}, {}, lockDir.path());
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(Snapshot(dir.path()), before);
  // Shows that the run did take its lock, and in the other directory. Without this the unchanged
  // tree could also come from a run that ended before it got that far.
  EXPECT_TRUE(FileExists(lockDir.File("TOLMSQ")));
}

TEST(CheckEndToEndTest, WaitsForTheInstanceLock) {
  TempDir dir;
  WriteFile(dir.File("tolm.cfg"), kBaseMain);
  WriteFile(dir.File("tolm.use"), "Help\n");
  WriteFile(dir.File("Squish.cfg"), kBaseSquish);
  // The test itself holds the lock, under the same name and in the directory the run uses, and so
  // plays the part of an instance already at work.
  platform::InstanceLock first("TOLMSQ", dir.path());
  // If the lock were not held here, the run would go straight through and the test would say
  // nothing about waiting, so it stops at once.
  ASSERT_TRUE(first.TryAcquire());
  RunningTolm check = StartTolm(dir.path(), {"CHECK"});
  ASSERT_GT(check.pid, 0);
  // Long enough for a run that ignored the lock to finish, which the next line would then notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_FALSE(TolmEnded(check)) << "checked while the lock was held";
  // Must come before WaitTolm: the run waits for the lock and the test for the run, so in the
  // other order neither would go on.
  first.Release();
  RunResult r = WaitTolm(check);
  EXPECT_EQ(r.exitCode, 0);
  // The notice stands before "reading tolm.cfg", so the lock is taken before the configuration is
  // read. It appears once, although the wait lasted more than a second.
  EXPECT_EQ(r.out, std::string(kBanner) + "Waiting for \\SEM32\\TOLMSQ to clear...\n" +
                       "reading tolm.cfg ...\nreading Squish.cfg ...\n" + Checked("", 0, 0, 0));
}

TEST(CheckEndToEndTest, InvalidOptionOrNoConfigurationEndsWithNine) {
  TempDir dir;
  // The directory is still empty. The run ends after the banner, without a line of counts, since
  // there was nothing to check.
  RunResult r = RunTolm(dir.path(), {"CHECK"});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_EQ(r.out, kBanner);
  // With a configuration in place, the second 9 can only come from the option. The output stops at
  // the banner again, so the option is refused before tolm.cfg is read.
  WriteFile(dir.File("tolm.cfg"), kBaseMain);
  r = RunTolm(dir.path(), {"CHECK", "-z"});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "Invalid option -z\n");
}

TEST(InfoOptionsEndToEndTest, HelpAndVersionWithAndWithoutConfiguration) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The text is taken from a run in an empty directory and serves as the measure for the others;
  // its content is tested separately below. The temporary TempDir lives to the end of the full
  // expression, so its directory is there throughout the run.
  const std::string help = RunTolm(TempDir().path(), {"--help"}).out;
  // The first of the two words decides: --version before --help prints the version. Neither a
  // command word, an invalid option such as -z, nor -f with a missing file keeps them from being
  // answered.
  const Case cases[] = {
      {{"--help"}, help},
      {{"--version"}, "tolm 0.42\n"},
      {{"LINK", "2:50/10", "--version", "--help"}, "tolm 0.42\n"},
      {{"-z", "--help"}, help},
      {{"-fnone.cfg", "--version"}, "tolm 0.42\n"},
  };
  // Each case runs with and without tolm.cfg and must print the same, which shows that the
  // configuration has no influence.
  for (bool withConfig : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args.back() + (withConfig ? " with tolm.cfg" : " without tolm.cfg"));
      TempDir dir;
      if (withConfig) WriteFile(dir.File("tolm.cfg"), kBaseMain);
      const std::map<std::string, std::string> before = Snapshot(dir.path());
      RunResult r = RunTolm(dir.path(), c.args);
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
      // No lock, no log, nothing read or written.
      EXPECT_EQ(Snapshot(dir.path()), before);
    }
  }
}

// --help is the summary a sysop works from: every command word, option and exit code, not
// the old usage text, which stays for the runs that print it.
TEST(InfoOptionsEndToEndTest, HelpNamesEveryCommandWordOptionAndExitCode) {
  TempDir dir;
  RunResult r = RunTolm(dir.path(), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  // rfind with position 0 can match only at the very start, so this tests for a prefix and not
  // merely for the text somewhere in the output.
  EXPECT_EQ(r.out.rfind("Usage: tolm <command> [nodeaddress] [options]\n", 0), 0u) << r.out;
  // The blank before each short option keeps it from matching inside a longer word or behind the
  // second dash of --help. Case matters, so -k and -K must both be there.
  const char* const words[] = {
      "SCAN",    "AUTOCREATE", "LINK", "UNLINK", "LIST",      "QUERY",    "LINKED",     "UNLINKED",
      "PASSIVE", "ACTIVE",     "HELP", "REPORT", "AVAIL",     "NOTIFY",   "CONNECT",    "CHECK",
      " -f",     " -a",        " -g",  " -s",    " -c",       " -v",      " -x",        " -k",
      " -K",     " -y",        " -n",  "--help", "--version", "tolm.cfg", "Squish.cfg",
  };
  for (const char* word : words) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  // The blanks on both sides make the digit stand alone; a digit within a longer number does not
  // count.
  for (const char* code : {" 0 ", " 1 ", " 2 ", " 3 ", " 4 ", " 8 ", " 9 "}) {
    EXPECT_NE(r.out.find(code), std::string::npos) << "exit code" << code;
  }
}

TEST(InfoOptionsEndToEndTest, NearMissesStayWhatTheyWere) {
  TempDir dir;
  WriteFile(dir.File("tolm.cfg"), kBaseMain);
  // The first entry spells out the type for the whole list; the others can then be given in bare
  // braces.
  for (auto args : {std::vector<std::string>{"--helpme"}, {"--HELP"}, {"LINK", "--"}}) {
    SCOPED_TRACE(args.back());
    RunResult r = RunTolm(dir.path(), args);
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(r.out, kBanner);
    // All three give the same message, because just the two dashes are named and not the rest of
    // the word. The banner alone on the other stream shows that tolm.cfg was not read.
    EXPECT_EQ(r.err, "Invalid option --\n");
  }
  // -version is the option -v; CHECKS and CHEC are no command words.
  for (auto args : {std::vector<std::string>{"CHECKS"}, {"CHEC"}, {"-version"}}) {
    SCOPED_TRACE(args[0]);
    RunResult r = RunTolm(dir.path(), args);
    EXPECT_EQ(r.exitCode, 9);
    // A word that is no command is named in the output. With -version the option is accepted but
    // no command word is left, so there is nothing to name and only the usage text follows.
    const std::string named =
        args[0][0] == '-' ? std::string() : "Unknown command word '" + args[0] + "'\n";
    // Unlike an invalid option, a missing or unknown command is noticed only after tolm.cfg has
    // been read, hence the "reading" line before the usage text.
    EXPECT_EQ(r.out, std::string(kBanner) + "reading tolm.cfg ...\n" + named + kUsage);
  }
}

}  // namespace
}  // namespace tolm::test
