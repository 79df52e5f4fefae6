// Requests the hub sends to uplinks, and its other mail that answers no request, on a hub with
// AKAs in two zones, a point AKA and a point uplink: the To name, the From address, the
// destination, what is asked and when nothing may be sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// 2:450/1 and its point 2:450/1.7 and 21:2/1 are uplinks; 2:450/200 and 21:2/151 downlinks.
const char kMain[] =
    "Address 2:450/100\n"
    "Address 21:2/150\n"
    "Address 2:460/100.5\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "SquishCfg Squish.cfg\n"
    "Node 2:450/1 MainUp A\n"
    "Node 2:450/1.7 PointUp A\n"
    "Node 21:2/1 ZoneUp A\n"
    "Node 2:450/200 down A \"Ann Down\"\n"
    "Node 21:2/151 zonedown A +N \"Zed Down\"\n"
    "Node 2:460/7 netdown A +N\n"
    "Uplink 21:2/1 ZONE. ZoneFix\n"
    "Uplink 2:450/1.7 POINT.\n"
    "Uplink 2:450/1 *\n"
    "EchoArea COMP.OS A \"Operating systems\"\n";

class UplinkRequestsTest : public testing::Test, protected HubDir {
 protected:
  UplinkRequestsTest() {
    Configure("");
    WriteFile(dir_.File("Squish.cfg"), "EchoArea COMP.OS /msg/compos\n");
    WriteFile(dir_.File("tolm.use"), "Help text\n");
    WriteFile(dir_.File("netmail/.keep"), "");
  }
  void Configure(const std::string& more) {
    WriteFile(dir_.File("tolm.cfg"), std::string(kMain) + more);
  }
  RunResult Run(const std::vector<std::string>& args) { return HubDir::Run(args); }

  // The kludge lines of a written message.
  std::vector<std::string> Kludges(int number) const {
    std::vector<std::string> kludges;
    for (const std::string& line : MsgLines(Netmail(number).text)) {
      if (!line.empty() && line[0] == '\x01') kludges.push_back(line.substr(1));
    }
    return kludges;
  }
};

TEST_F(UplinkRequestsTest, RequestsReachTheUplinksRobotFromTheAddressTheUplinkKnows) {
  Configure("UplinkRobot AreaFix\n");
  struct Case {
    const char* node;
    const char* tag;
    const char* toName;
    std::uint16_t destNet, destNode, origNet, origNode;
    std::vector<std::string> kludges;
  };
  const std::vector<Case> cases = {
      // The zone-21 uplink knows the hub only by its zone-21 AKA; its own robot name.
      {"21:2/151", "ZONE.NEW", "ZoneFix", 2, 1, 2, 150, {"INTL 21:2/1.0 21:2/150.0"}},
      // The point uplink itself, through its boss, with the point's password.
      {"2:450/200", "POINT.NEW", "AreaFix", 450, 1, 450, 100, {"TOPT 7"}},
      {"2:460/7", "OTHER.NEW", "AreaFix", 450, 1, 450, 100, {}},
  };
  int number = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    RunResult r = Run({"LINK", c.node, std::string("-a") + c.tag});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    TestMsg msg = Netmail(number);
    EXPECT_EQ(msg.fromName, "AutoLinkRequest");
    EXPECT_EQ(msg.toName, c.toName);
    EXPECT_EQ(msg.destNet, c.destNet);
    EXPECT_EQ(msg.destNode, c.destNode);
    EXPECT_EQ(msg.origNet, c.origNet);
    EXPECT_EQ(msg.origNode, c.origNode);
    EXPECT_EQ(Kludges(number), c.kludges);
    EXPECT_EQ(Body(msg), BodyOf({c.tag}));
    ++number;
  }
  EXPECT_EQ(Netmail(3).subject, "PointUp");
  EXPECT_EQ(File("tolm-upl.log"), "+zone.new" + std::string(40, ' ') + "21:2/1.0\n" +
                                      "+point.new" + std::string(39, ' ') + "2:450/1.7\n" +
                                      "+other.new" + std::string(39, ' ') + "2:450/1.0\n");
  EXPECT_NE(File("tolm.log").find(" - Sent netmail/3.msg to AreaFix (2:450/1.7)\n"),
            std::string::npos);
}

TEST_F(UplinkRequestsTest, CommandLineMailGoesOutFromTheBestMatchingOwnAddress) {
  struct Case {
    const char* command;
    const char* node;
    std::uint16_t origNet, origNode;
    std::vector<std::string> kludges;
  };
  const std::vector<Case> cases = {
      {"HELP", "21:2/151", 2, 150, {"INTL 21:2/151.0 21:2/150.0"}},
      {"REPORT", "21:2/151", 2, 150, {"INTL 21:2/151.0 21:2/150.0"}},
      // Same zone and net beats the main address, a point AKA included.
      {"AVAIL", "2:460/7", 460, 100, {"FMPT 5"}},
      {"HELP", "2:450/200", 450, 100, {}},
  };
  int number = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.node);
    RunResult r = Run({c.command, c.node});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    TestMsg msg = Netmail(number);
    EXPECT_EQ(msg.origNet, c.origNet);
    EXPECT_EQ(msg.origNode, c.origNode);
    EXPECT_EQ(Kludges(number), c.kludges);
    ++number;
  }
  // NOTIFY: each node with flag N from the address its zone and net know.
  RunResult r = Run({"NOTIFY"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Netmail(number).destNode, 151);
  EXPECT_EQ(Kludges(number), std::vector<std::string>{"INTL 21:2/151.0 21:2/150.0"});
  EXPECT_EQ(Netmail(number + 1).destNode, 7);
  EXPECT_EQ(Netmail(number + 1).origNet, 460);
  EXPECT_EQ(Kludges(number + 1), std::vector<std::string>{"FMPT 5"});
}

TEST_F(UplinkRequestsTest, EachTagIsAskedOnceAndNotAgainWhileItIsQueuedAtTheUplink) {
  // Three nodes' requests name the tag many times over; the uplink is asked for it once.
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += i % 2 == 0 ? "+OTHER.NEW\r" : "other.new\r";
  auto request = [](std::uint16_t net, std::uint16_t node, const char* password,
                    const std::string& text) {
    TestMsg msg = RequestMsg({.net = net, .node = node, .from = "Sysop", .subject = password,
                              .dateTime = "22 Dec 26  03:00:00", .text = text});
    msg.destNode = 100;
    return msg;
  };
  Put("1.msg", request(450, 200, "down", lines + "+TWICE.NEW\r"));
  Put("2.msg", request(460, 7, "netdown", "\x01TOPT 5\r" + lines));
  Put("3.msg", request(450, 200, "down", "+TWICE.NEW\r"));
  RunResult r = Run({"SCAN"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Netmail(7).subject, "MainUp");
  EXPECT_EQ(Body(Netmail(7)), BodyOf({"OTHER.NEW", "TWICE.NEW"}));
  EXPECT_FALSE(Exists("netmail/8.msg"));
  const std::string queue = File("tolm.que");
  EXPECT_EQ(std::count(queue.begin(), queue.end(), '\n'), 3) << queue;  // a requester, a tag

  // A later run's requester joins the queue without a second request to the uplink.
  r = Run({"LINK", "21:2/151", "-aOTHER.NEW"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("OTHER.NEW   Requested from 2:450/1.0\n"), std::string::npos)
      << r.out;
  EXPECT_FALSE(Exists("netmail/8.msg"));
  EXPECT_NE(File("tolm.que").find("21:2/151.0 2:450/1.0 OTHER.NEW "), std::string::npos);
}

TEST_F(UplinkRequestsTest, ALinkWhoseRequestCannotBeWrittenSaysThatNothingWasQueued) {
  std::filesystem::remove_all(dir_.File("netmail"));
  RunResult r = Run({"LINK", "2:450/200", "-aOTHER.NEW"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "fail(create) netmail/2.msg\n"
            " * OTHER.NEW not requested from 2:450/1.0: the request could not be sent, nothing "
            "was queued\n");
  EXPECT_EQ(File("tolm.que"), "");
  EXPECT_FALSE(Exists("tolm-req.log"));
}

// A pass-through area fed by 2:50/2 and 2:50/9: when 2:50/9 leaves, 2:50/2 is left alone on
// it, and only when 2:50/2 is an uplink is it asked to stop the feed.
class PassThroughTest : public testing::Test, protected HubDir {
 protected:
  void Configure(const std::string& uplinks) {
    WriteFile(dir_.File("tolm.cfg"),
              "Address 2:50/1\n"
              "NetMail netmail\n"
              "SquishCfg Squish.cfg\n"
              "Node 2:50/2 twopw A\n"
              "Node 2:50/9 ninepw A\n" +
                  uplinks + "EchoArea P.AREA A \"Pass\" +U\n");
    WriteFile(dir_.File("Squish.cfg"), "EchoArea P.AREA msg/p -0 2 9\n");
    WriteFile(dir_.File("netmail/.keep"), "");
  }
  RunResult Run(const std::vector<std::string>& args) { return HubDir::Run(args); }
};

TEST_F(PassThroughTest, UnlinkAndRelinkAreAskedOnlyOfAnUplink) {
  Configure("");
  RunResult r = Run({"UNLINK", "2:50/9", "-aP.AREA", "-v"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(File("Squish.cfg"), "EchoArea P.AREA msg/p -0\t 2\n");
  EXPECT_FALSE(Exists("netmail/2.msg"));
  const std::string why =
      " * Unlink of pass-through P.AREA not asked of 2:50/2.0: no Uplink line names it\n";
  EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
  r = Run({"LINK", "2:50/9", "-aP.AREA", "-v"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Exists("netmail/2.msg"));
  EXPECT_NE(r.err.find(" * Link of pass-through P.AREA not asked of 2:50/2.0: no Uplink line "
                       "names it\n"),
            std::string::npos)
      << r.err;

  // With 2:50/2 an uplink, it is asked to stop and to start again.
  Configure("Uplink 2:50/2 *\n");
  r = Run({"UNLINK", "2:50/9", "-aP.AREA"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Netmail(2).subject, "twopw");
  EXPECT_EQ(Body(Netmail(2)), BodyOf({"-P.AREA"}));
  r = Run({"LINK", "2:50/9", "-aP.AREA"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(Body(Netmail(3)), BodyOf({"P.AREA"}));
}

}  // namespace
}  // namespace tolm::test
