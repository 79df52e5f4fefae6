// Reading both configuration files, seen from outside: exit code 9, error lines, the node
// lookup, and the warnings about areas and links.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace tolm::test {
namespace {

// Runs the tolm program through RunTolm inside a fresh TempDir and compares exit code, standard
// output, standard error and log files with exact text. Each test writes its configuration files
// first, then starts the program, then reads back any log, so the order of those steps matters.
// Looped cases make their own directory per round, which keeps one round's log and configuration
// away from the next. The expected output is built on the banner below, so a change to the
// program's banner breaks several tests at once.
constexpr const char* kBanner =
    "Squish area processor, 0.42 - echo area manager for FidoNet hubs\n";

void CreateDirectory(const std::string& path) { std::filesystem::create_directory(path); }

// A text shorter than the prefix yields false rather than an exception, because compare clamps the
// length at the end of the text.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST(ConfigEndToEndTest, UnreadableMainConfigurationEndsWithNine) {
  TempDir dir;
  RunResult missing = RunTolm(dir.path(), {"LIST", "-fnone.cfg"});
  EXPECT_EQ(missing.exitCode, 9);
  EXPECT_EQ(missing.out, kBanner);
  EXPECT_EQ(missing.err, "cannot read none.cfg: No such file or directory\n");
  RunResult defaultPath = RunTolm(dir.path(), {});
  EXPECT_EQ(defaultPath.exitCode, 9);
  EXPECT_EQ(defaultPath.out, kBanner);
  EXPECT_EQ(defaultPath.err, "cannot read tolm.cfg: No such file or directory\n");
  // A run that cannot read its configuration must leave no log under the default name.
  EXPECT_FALSE(FileExists(dir.File("tolm.log")));
  CreateDirectory(dir.File("cfg.d"));
  RunResult directory = RunTolm(dir.path(), {"SCAN", "-fcfg.d"});
  EXPECT_EQ(directory.exitCode, 9);
  EXPECT_EQ(directory.err, "cannot read cfg.d: Is a directory\n");
  // The lock lives beside the configuration: a missing folder stops the lock first, and the
  // missing configuration is named all the same.
  RunResult folder = RunTolm(dir.path(), {"SCAN", "-fgone/tolm.cfg"}, {"TOLM_LOCK_DIR="});
  EXPECT_EQ(folder.exitCode, 9);
  EXPECT_EQ(folder.err,
            "ERROR: lock 'gone/TOLMSQ' No such file or directory\n"
            "cannot read gone/tolm.cfg: No such file or directory\n");
}

TEST(ConfigEndToEndTest, ErrorLinesThenUndefinedNodeEndsWithZero) {
  TempDir dir;
  WriteFile(dir.File("cfg/main.cfg"),
            "; robot configuration\r\n"
            "Address 2:50/1\r\n"
            "\r\n"
            " EchoArea INDENTED A\r\n"
            "SquishCfg squish.cfg\r\n"
            "Frobnicate 7\r\n"
            "Node 2:50/100 pw\r\n");
  WriteFile(dir.File("squish.cfg"), "EchoArea INDENTED p 2:50/100\n");
  RunResult r = RunTolm(dir.path(), {"LIST", "7", "-fcfg/main.cfg"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "reading cfg/main.cfg ...\n"
                       "error in tolm.cfg (4)  EchoArea INDENTED A\n"
                       "error in tolm.cfg (6) Frobnicate 7\n");
  // The argument 7 takes zone 2 and net 50 from the Address line and gets point 0.
  EXPECT_EQ(r.err, " - Node 2:50/7.0 is undefined\n");
  // The log file opens only after the reading: its lines are written there once it is open,
  // and not shown on the console a second time.
  EXPECT_EQ(ReadFile(dir.File("tolm.log")),
            "error in tolm.cfg (4)  EchoArea INDENTED A\n"
            "error in tolm.cfg (6) Frobnicate 7\n"
            " - Node 2:50/7.0 is undefined\n");
}

TEST(ConfigEndToEndTest, NodeAddressIsCompletedOverMainAddress) {
  struct Case {
    const char* mainAddress;
    std::vector<std::string> args;
    const char* looksUp;
  };
  // Missing leading parts come from the main address, and so does a missing point: with 2:50/1.3,
  // the argument 2:50/100 becomes 2:50/100.3. A full address keeps its own parts, and its domain
  // is not shown in the message.
  const Case cases[] = {
      {"2:50/1", {"LINK", "50/100", "-aECHO.A"}, "2:50/100.0"},
      {"2:50/1", {"LINK", "100"}, "2:50/100.0"},
      {"2:50/1.3", {"LIST", "2:50/100"}, "2:50/100.3"},
      {"2:50/1", {"Avail", "3:1/2.5@fidonet"}, "3:1/2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.looksUp);
    TempDir dir;
    // No Node line is written, so every lookup fails and the error line reveals the completed
    // address.
    WriteFile(dir.File("tolm.cfg"), std::string("Address ") + c.mainAddress + "\n");
    RunResult r = RunTolm(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, std::string(" - Node ") + c.looksUp + " is undefined\n");
  }
}

// The node address is the second word; without one the command would act for the main
// address, so the run stops and says what is missing.
TEST(ConfigEndToEndTest, NodeCommandWithoutItsAddressStops) {
  // In the first case an address does follow, but only as the third word, so it must not be
  // accepted.
  const std::vector<std::vector<std::string>> cases = {
      {"LINK", "-aECHO.A", "2:50/100"}, {"list"}, {"REPORT"}, {"passive", "-gA"}};
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0]);
    TempDir dir;
    // The main address is itself defined as a node here, so a fallback to it would find a match
    // instead of failing unnoticed.
    WriteFile(dir.File("tolm.cfg"), "Address 2:50/1\nNode 2:50/1 pw A\n");
    RunResult r = RunTolm(dir.path(), args);
    EXPECT_EQ(r.exitCode, 9);
    std::string word = args[0];
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(r.err, "ERROR: " + word + " needs a node address: tolm " + word + " <node> ...\n");
  }
}

TEST(ConfigEndToEndTest, TosserConfigurationWarningsReachTheLog) {
  TempDir dir;
  WriteFile(dir.File("tolm.cfg"),
            "Address 2:50/1\n"
            "SquishCfg squish.cfg\n"
            "LogFile my.log\n"
            "Node 2:50/100 pw AB\n"
            "EchoArea ECHO.A A \"\" 100\n"
            "EchoArea ECHO.MISSING B\n");
  // Area names match without regard to case: echo.a pairs with ECHO.A. Of its links only 100 has a
  // Node line, so 101, 1 and 50/7 are each reported, while -0 brings no warning.
  WriteFile(dir.File("squish.cfg"),
            "EchoArea echo.a /msg/a 100 101 -0 1 50/7\n"
            "EchoArea ECHO.EXTRA /msg/extra 100\n");
  RunResult checked = RunTolm(dir.path(), {"LIST", "100", "-c"});
  EXPECT_EQ(checked.exitCode, 0);
  // Only the start is compared, since the listing follows it.
  EXPECT_TRUE(StartsWith(checked.out, std::string(kBanner) + "reading tolm.cfg ...\n"
                                                             "reading squish.cfg ...\n"))
      << checked.out;
  const std::string areaLines =
      " * AREA ECHO.EXTRA undefined in Tolm.Cfg\n"
      " * AREA ECHO.MISSING undefined in Squish.Cfg\n"
      " + List request\n";
  EXPECT_EQ(ReadFile(dir.File("my.log")),
            "WARNING: undefined node 2:50/101.0 in echo.a\n"
            "WARNING: undefined node 2:50/1.0 in echo.a\n"
            "WARNING: undefined node 2:50/7.0 in echo.a\n" +
                areaLines);
  EXPECT_FALSE(FileExists(dir.File("tolm.log")));

  // Emptying the log keeps the first run's lines out of the next comparison, which shows that
  // without -c the link warnings vanish but the area lines stay.
  WriteFile(dir.File("my.log"), "");
  RunResult plain = RunTolm(dir.path(), {"LIST", "100"});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(ReadFile(dir.File("my.log")), areaLines);
}

}  // namespace
}  // namespace tolm::test
