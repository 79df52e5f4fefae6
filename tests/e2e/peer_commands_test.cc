// The request commands that nodes know from other hubs' robots, each switched on by its own
// keyword: answers to unknown commands, a password change, the node's own settings, areas that
// cannot be left, and area rules. Without the keywords every such line is ignored as before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// Node 2:50/10 (groups A and B) asks; 2:50/20 is another node whose password must never show.
// The longest tag, RU.LINUX.TALK, is 13 characters long.
const char kMainConfig[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile netfile\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:50/10 secret AB +R \"Joe Sysop\"\n"
    "Node 2:50/20 OtherPass A \"Ann Other\"\n"
    "Uplink 2:50/99 NEW.\n"
    "Node 2:50/99 uppw AB\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea ECHO.B B \"Group B\" 50/10\n"
    "EchoArea RU.LINUX.TALK A \"Linux\"\n";

const char kSquishConfig[] =
    "EchoArea COMP.OS msgbase/compos -$ 2:50/10\n"
    "EchoArea ECHO.B msgbase/echob -$\n"
    "EchoArea RU.LINUX.TALK msgbase/linux -$ 2:50/10 2:50/20\n";

TestMsg Request(std::uint16_t node, const std::string& subject, const std::string& text) {
  return RequestMsg({.net = 50, .node = node, .from = "Joe Sysop", .subject = subject,
                     .dateTime = "24 Dec 26  10:00:00", .text = text});
}

class PeerCommandsTest : public ::testing::Test, protected HubDir {
 protected:
  PeerCommandsTest() {
    Configure("");
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("netfile/.keep"), "");
    WriteFile(dir_.File("tolm.use"), "How to use this robot.\n");
    mkdir(dir_.File("netmail").c_str(), 0755);
    fs::create_directories(dir_.File("msgbase"));
  }

  void Configure(const std::string& extra) { WriteFile(dir_.File("tolm.cfg"), extra + kMainConfig); }

  RunResult Scan() { return RunAt("2026-12-24 10:00:00", {"SCAN"}); }

  // The subjects of netmail/2.msg onwards, as far as they exist.
  std::vector<std::string> Subjects() const {
    std::vector<std::string> subjects;
    for (int n = 2; Exists("netmail/" + std::to_string(n) + ".msg"); ++n) {
      subjects.push_back(Netmail(n).subject);
    }
    return subjects;
  }
};

// Every new command in one request, as a node used to other robots would send them.
const char kNewCommands[] =
    "%FOO bar\r%PWD newpass\r%INFO\r%RULES COMP.OS\r-COMP.OS\r";

TEST_F(PeerCommandsTest, WithoutTheKeywordsTheNewCommandsAreIgnoredAsBefore) {
  Put("1.msg", Request(10, "secret", kNewCommands));
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Recipe of Request"}));
  EXPECT_EQ(Body(Netmail(2)), Receipt({"COMP.OS  .....  Unlinked"}));
  EXPECT_EQ(File("tolm.cfg"), kMainConfig);
}

TEST_F(PeerCommandsTest, UnknownCommandsAreAnsweredWithTheirKeywordAlone) {
  Configure("AnswerUnknown\n");
  Put("1.msg", Request(10, "secret",
                       "%FOO bar secret\r%\r%AVERYLONGKEYWORDINDEEDMORE x\r%X\x02Y z\r"
                       "%LIST\r"));
  RunResult r = Scan();
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Body(Netmail(3)), Receipt({"%FOO  ........  Unknown command",
                                        "%  ...........  Unknown command",
                                        "%AVERYLONGKEYWORDIND   Unknown command",
                                        "%X?Y  ........  Unknown command",
                                        "%LIST  .......  Report Created"}));
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" + %FOO  ........  Unknown command\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("bar"), std::string::npos) << log;
}

}  // namespace
}  // namespace tolm::test
