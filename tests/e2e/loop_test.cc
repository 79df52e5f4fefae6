// Mail that would start a loop of answers: from one of the hub's own addresses or names, or a
// refusal. It is marked and logged once, never answered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

class LoopTest : public testing::Test, protected HubDir {
 protected:
  LoopTest() {
    WriteFile(dir_.File("tolm.cfg"),
              "Address 2:50/1\n"
              "Address 21:2/150\n"
              "Alias Tolm\n"
              "Alias AreaFix\n"
              "NetMail netmail\n"
              "SquishCfg Squish.cfg\n"
              "Node 2:50/10 secret A\n"
              "EchoArea COMP.OS A \"Operating systems\"\n");
    WriteFile(dir_.File("Squish.cfg"), "EchoArea COMP.OS /msg/compos\n");
    WriteFile(dir_.File("netmail/.keep"), "");
  }
};

struct LoopCase {
  const char* what;
  std::uint16_t net;
  std::uint16_t node;
  const char* from;
  const char* subject;
  const char* kludges;
  const char* logLine;
};

TEST_F(LoopTest, OwnMailAndRefusalsAreMarkedAndLoggedOnceButNeverAnswered) {
  const std::vector<LoopCase> cases = {
      {"forged from the main address", 50, 1, "Sysop", "secret", "",
       " * Message from 'Sysop' (2:50/1.0) not answered: sent by this system\n"},
      {"from the AKA of another zone", 2, 150, "Sysop", "secret", "\x01INTL 21:2/150 21:2/150\r",
       " * Message from 'Sysop' (21:2/150.0) not answered: sent by this system\n"},
      {"the uplink request name from an own address", 50, 1, "AutoLinkRequest", "secret", "",
       " * Message from 'AutoLinkRequest' (2:50/1.0) not answered: sent by this system\n"},
      {"from an alias", 50, 10, "AreaFix", "secret", "",
       " * Message from 'AreaFix' (2:50/10.0) not answered: sent by this system\n"},
      {"from the robot's name", 50, 77, "Quorbel", "Request failed -- unknown node", "",
       " * Message from 'Quorbel' (2:50/77.0) not answered: sent by this system\n"},
      {"another robot's refusal", 50, 77, "Robot", "Request failed -- invalid password", "",
       " * Message from 'Robot' (2:50/77.0) not answered: a refusal\n"},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.File("netmail"));
    WriteFile(dir_.File("netmail/.keep"), "");
    std::filesystem::remove(dir_.File("tolm.log"));
    TestMsg msg = RequestMsg({.net = c.net, .node = c.node, .from = c.from, .to = "Tolm",
                              .subject = c.subject, .dateTime = "01 Jan 26  00:00:00",
                              .text = std::string(c.kludges) + "%LIST\r+COMP.OS\r"});
    if (c.net == 2) msg.destNode = 150;
    Put("1.msg", msg);
    RunResult r = HubDir::Run({"SCAN"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, c.logLine);
    EXPECT_FALSE(Exists("netmail/2.msg"));
    EXPECT_TRUE(Received("1.msg"));
    EXPECT_EQ(File("Squish.cfg"), "EchoArea COMP.OS /msg/compos\n");
    // Marked, it is not met again.
    r = HubDir::Run({"SCAN"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(File("tolm.log"), std::string(c.logLine) + " + netmail/1.msg (Rcv)\n");
  }
}

TEST_F(LoopTest, OwnMailOnItsWayOutIsLeftAloneWithoutALogLine) {
  // A request to an uplink's robot that answers to a name that is an alias here too.
  TestMsg msg = RequestMsg({.net = 50, .node = 1, .from = "AutoLinkRequest", .to = "AreaFix",
                            .subject = "uplinkpw", .dateTime = "01 Jan 26  00:00:00",
                            .text = "COMP.NEW\r"});
  msg.destNode = 99;
  Put("1.msg", msg);
  RunResult r = HubDir::Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(Received("1.msg"));
  EXPECT_FALSE(Exists("netmail/2.msg"));
}

// A node's request is answered, also the requests of a downlink hub running this program,
// which come from "AutoLinkRequest" and "AutoCreateRequest": their answers come from the
// robot's name, which that hub never answers, so no loop starts.
TEST_F(LoopTest, RequestsOfNodesAreStillAnswered) {
  int number = 1;
  for (const char* from : {"Joe", "AutoLinkRequest", "AutoCreateRequest"}) {
    SCOPED_TRACE(from);
    const std::string name = std::to_string(number) + ".msg";
    Put(name, RequestMsg({.net = 50, .node = 10, .from = from, .subject = "secret",
                          .dateTime = "01 Jan 26  00:00:00", .text = "+COMP.OS\r"}));
    RunResult r = HubDir::Run({"SCAN"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(Netmail(number + 1).subject, "Recipe of Request");
    EXPECT_EQ(Netmail(number + 1).toName, from);
    EXPECT_TRUE(Received(name));
    number += 2;
  }
}

}  // namespace
}  // namespace tolm::test
