// A hub in two zones (main address 2:5020/100, AKA 21:2/150) with downlinks in both zones, a
// point downlink, a list uplink and a point uplink in zone 21: mail to a node other than a
// request's sender, the texts of notices, forced creates, the queue's side at the uplinks,
// descriptions of created areas and the REPLY kludge of answers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fake_time.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

const char kWhen[] = "2026-12-22 03:04:05";  // 22-Dec-26@03:04:05 in the queue's form

// Anna (2:5020/200) may act for Zed (21:2/151); Pavel is Anna's point; 21:2/1 offers the tags
// of uplink.lst and creates them, the point uplink 21:2/100.5 every other tag.
const char kHubConfig[] =
    "Address 2:5020/100\n"
    "Address 21:2/150\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile outbound\n"
    "SquishCfg Squish.cfg\n"
    "UplinkRobot AreaFix\n"
    "Node 2:5020/200 annpw AB \"Anna Sysop\"\n"
    "Node 2:5020/200.1 pointpw A \"Pavel Point\"\n"
    "Node 21:2/151 zedpw A +F \"Zed Sysop\"\n"
    "Node 21:2/1 listpw A \"List Uplink\"\n"
    "Node 21:2/100.5 pointuppw A \"Point Uplink\"\n"
    "Uplink 21:2/1 !uplink.lst\n"
    "Uplink 21:2/100.5 *\n"
    "RemoteMaintenance 2:5020/200 21:2/151\n"
    "AutoCreate 21:2/1 A !uplink.lst -$ msgbase HPFS \"\" \"21:2/151\"\n"
    "EchoArea LOCAL.ECHO A \"Local\"\n";

const char kSquishConfig[] = "EchoArea LOCAL.ECHO msgbase/local -$ 2:5020/200 21:2/151\n";

// A description with a quote, a control byte and a CP1252 letter behind the tag.
const char kUplinkList[] =
    "; areas of 21:2/1\n"
    "ZONE.NEWS   News of \"zone\" 21\n"
    "ZONE.TALK   Talk\x01 in caf\xE9s\n";

class TwoZoneHubTest : public testing::Test, protected HubDir {
 protected:
  void SetUp() override {
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    Configure("");
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("uplink.lst"), kUplinkList);
    WriteFile(dir_.File("outbound/.keep"), "");
    WriteFile(dir_.File("msgbase/.keep"), "");
    mkdir(dir_.File("netmail").c_str(), 0755);
  }

  void Configure(const std::string& extra) {
    WriteFile(dir_.File("tolm.cfg"), std::string(kHubConfig) + extra);
  }

  // A request to the hub's address in the sender's zone: zone 21 through an INTL kludge.
  static TestMsg Request(const std::string& sender, const std::string& from,
                         const std::string& subject, const std::string& text) {
    NetAddressParts a = Parts(sender);
    TestMsg m = RequestMsg({.net = a.net,
                            .node = a.node,
                            .from = from,
                            .subject = subject,
                            .dateTime = "22 Dec 26  03:00:00",
                            .text = ""});
    m.destNet = a.zone == 21 ? 2 : 5020;
    m.destNode = a.zone == 21 ? 150 : 100;
    std::string kludges;
    if (a.zone == 21) kludges += "\x01INTL 21:2/150 " + sender + "\r";
    if (a.point != 0)
      kludges +=
          "\x01"
          "FMPT " +
          std::to_string(a.point) + "\r";
    m.text = kludges + text;
    return m;
  }

  RunResult Run(const std::vector<std::string>& args, const char* when = kWhen) {
    return RunAt(when, args);
  }

  // The messages netmail/<from>.msg on that the runs wrote, in number order (the requests put
  // there are not read back: they are numbered below from).
  std::vector<TestMsg> Written(int from = 2) const {
    std::vector<TestMsg> all;
    for (int n = from; n < 100; ++n) {
      if (Exists("netmail/" + std::to_string(n) + ".msg")) all.push_back(Netmail(n));
    }
    return all;
  }

  // The one written message with the subject to net/node.point (a point through TOPT); fails
  // the test unless there is exactly one.
  TestMsg Find(const std::string& subject, std::uint16_t net, std::uint16_t node,
               int point = 0) const {
    std::vector<TestMsg> found;
    for (const TestMsg& m : Written()) {
      int topt = 0;
      for (const std::string& kludge : Kludges(m)) {
        if (kludge.rfind("TOPT ", 0) == 0) topt = std::stoi(kludge.substr(5));
      }
      if (m.subject == subject && m.destNet == net && m.destNode == node && topt == point) {
        found.push_back(m);
      }
    }
    EXPECT_EQ(found.size(), 1u) << subject << " to " << net << "/" << node;
    return found.empty() ? TestMsg() : found[0];
  }

  static std::vector<std::string> Kludges(const TestMsg& m) {
    std::vector<std::string> kludges;
    for (const std::string& line : MsgLines(m.text)) {
      if (!line.empty() && line[0] == '\x01') kludges.push_back(line.substr(1));
    }
    return kludges;
  }

 private:
  struct NetAddressParts {
    std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  };
  static NetAddressParts Parts(const std::string& text) {
    NetAddressParts a;
    unsigned zone = 0, net = 0, node = 0, point = 0;
    std::sscanf(text.c_str(), "%u:%u/%u.%u", &zone, &net, &node, &point);
    a.zone = static_cast<std::uint16_t>(zone);
    a.net = static_cast<std::uint16_t>(net);
    a.node = static_cast<std::uint16_t>(node);
    a.point = static_cast<std::uint16_t>(point);
    return a;
  }
};

TEST_F(TwoZoneHubTest, AFromTargetsReportsLeaveFromTheAddressTheTargetKnows) {
  Put("1.msg", Request("2:5020/200", "Anna Sysop", "annpw", "%FROM 21:2/151\r%QUERY\r"));
  RunResult r = Run({"SCAN"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  // Zed knows the hub only as 21:2/150.
  TestMsg report = Find("Remote request operation report", 2, 151);
  EXPECT_EQ(report.toName, "Zed Sysop");
  EXPECT_EQ(report.origNet, 2);
  EXPECT_EQ(report.origNode, 150);
  EXPECT_EQ(Kludges(report), std::vector<std::string>{"INTL 21:2/151.0 21:2/150.0"});
  // The receipt to Anna leaves from the address she wrote to, as it always did.
  TestMsg receipt = Find("Recipe of Request", 5020, 200);
  EXPECT_EQ(receipt.toName, "Anna Sysop");
  EXPECT_EQ(receipt.origNet, 5020);
  EXPECT_EQ(receipt.origNode, 100);
  EXPECT_EQ(Kludges(receipt), std::vector<std::string>{});
  EXPECT_EQ(Body(receipt), Receipt({"21:2/151.0   %FROM Accepted", "%QUERY  ...  Report Created"}));
  EXPECT_EQ(Written().size(), 2u);
}

// 21:2/1 asks for ZONE.NEWS to be created, which Zed waits for in the queue: the notices of the
// creation go to Zed from 21:2/150 and name that address; the forced create goes to his robot.
TEST_F(TwoZoneHubTest, NoticesNameTheAddressTheyComeFromAndForcedCreatesReachTheRobot) {
  struct Case {
    const char* what;
    const char* extra;
    const char* robot;
    const char* mainLine;
  } cases[] = {
      {"the robot name of UplinkRobot, the description empty as always", "", "AreaFix",
       "EchoArea ZONE.NEWS\t\t\tA\t\"\"\n"},
      {"a robot name of the node's own, the description from the uplink's list",
       "NodeRobot 21:2/151 ZedFix\nUplinkDescriptions\n", "ZedFix",
       "EchoArea ZONE.NEWS\t\t\tA\t\"News of zone 21\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configure(c.extra);
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("tolm.que"), "21:2/151.0 21:2/1.0 ZONE.NEWS 20-Dec-26@10:00:00\n");
    std::filesystem::remove_all(dir_.File("netmail"));
    mkdir(dir_.File("netmail").c_str(), 0755);
    Put("1.msg", Request("21:2/1", "List Uplink", "listpw", "%CREATE ZONE.NEWS\r"));
    RunResult r = Run({"SCAN"});
    ASSERT_EQ(r.exitCode, 1) << r.err;

    TestMsg available = Find("Area available", 2, 151);
    EXPECT_EQ(available.origNode, 150);
    EXPECT_EQ(Body(available),
              BodyOf({"Area ZONE.NEWS is available and linked at 21:2/150.0.",
                      "Request was made at 20-Dec-26@10:00:00 from uplink 21:2/1.0."}));
    TestMsg announced = Find("New area notification", 2, 151);
    EXPECT_EQ(announced.origNode, 150);
    EXPECT_EQ(Body(announced),
              BodyOf({"New areas that are available at 21:2/150.0.", "", " ZONE.NEWS"}));
    TestMsg forced = Find("zedpw", 2, 151);
    EXPECT_EQ(forced.fromName, "AutoCreateRequest");
    EXPECT_EQ(forced.toName, c.robot);
    EXPECT_EQ(forced.origNode, 150);
    EXPECT_EQ(Body(forced), BodyOf({"%CREATE ZONE.NEWS"}));
    const std::string config = File("tolm.cfg");
    EXPECT_EQ(config.substr(config.size() - std::string(c.mainLine).size()), c.mainLine);
    EXPECT_EQ(File("tolm.que"), "");
  }
}

TEST_F(TwoZoneHubTest, UplinkDescriptionsKeepEightBitBytesAndDropControlBytes) {
  Configure("UplinkDescriptions\n");
  Put("1.msg",
      Request("21:2/1", "List Uplink", "listpw", "%CREATE ZONE.TALK\r%CREATE ZONE.OTHER\r"));
  RunResult r = Run({"SCAN"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::string config = File("tolm.cfg");
  // ZONE.OTHER is not in the list (the rule's mask refuses it too): not created.
  EXPECT_EQ(config, std::string(kHubConfig) + "UplinkDescriptions\n" +
                        "EchoArea ZONE.TALK\t\t\tA\t\"Talk in caf\xE9s\"\n");
}

// With SortSquish a created area's tosser line stands where its tag sorts among the
// regenerated ones, not behind them; tolm.cfg gets it at its end, as always.
TEST_F(TwoZoneHubTest, WithSortSquishACreatedAreasLineGoesWhereItsTagSorts) {
  Configure("SortSquish\nEchoArea ZULU.ECHO A \"Last\"\n");
  WriteFile(dir_.File("Squish.cfg"),
            "; the tosser's areas\n"
            "EchoArea ZULU.ECHO msgbase/zulu -$\n"
            "EchoArea TOSSER.ONLY msgbase/tosser\n" +
                std::string(kSquishConfig));
  Put("1.msg", Request("21:2/1", "List Uplink", "listpw", "%CREATE ZONE.NEWS\r"));
  RunResult r = Run({"SCAN"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(File("Squish.cfg"),
            "; the tosser's areas\n"
            "EchoArea LOCAL.ECHO\t\t\tmsgbase/local\t\t-$\t 200 21:2/151\n"
            "EchoArea ZONE.NEWS\t\t\tmsgbase/ZONE-NEWS\t-$\t 21:2/1\n"
            "EchoArea ZULU.ECHO\t\t\tmsgbase/zulu\t\t-$\t\n"
            "EchoArea TOSSER.ONLY msgbase/tosser\n");
  const std::string config = File("tolm.cfg");
  EXPECT_EQ(config.substr(config.size() - 26), "EchoArea ZONE.NEWS\t\t\tA\t\"\"\n");
}

// Aged out at the point uplink asked last, OLD.TAG is unlinked there in the next uplink request;
// BUSY.TAG, which Zed still waits for there, and a tag the uplink's robot would read as a
// command are not.
TEST_F(TwoZoneHubTest, ADroppedRequestIsUnlinkedAtTheUplinkAskedLast) {
  Configure("QueueDays 30\n");
  WriteFile(dir_.File("tolm.que"),
            "2:5020/200.0 21:2/100.5 OLD.TAG 01-Oct-26@00:00:00\n"
            "2:5020/200.1 21:2/100.5 BUSY.TAG 01-Oct-26@00:00:00\n"
            "21:2/151.0 21:2/100.5 BUSY.TAG 20-Dec-26@00:00:00\n"
            "2:5020/200.0 21:2/100.5 -EVIL.TAG 01-Oct-26@00:00:00\n");
  RunResult r = Run({"SCAN"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  TestMsg unlink = Find("pointuppw", 2, 100, 5);
  EXPECT_EQ(unlink.fromName, "AutoLinkRequest");
  EXPECT_EQ(unlink.toName, "AreaFix");
  EXPECT_EQ(unlink.origNode, 150);
  EXPECT_EQ(Kludges(unlink), (std::vector<std::string>{"INTL 21:2/100.5 21:2/150.0", "TOPT 5"}));
  EXPECT_EQ(Body(unlink), BodyOf({"-OLD.TAG"}));
  EXPECT_EQ(File("tolm-upl.log"), "-old.tag" + std::string(41, ' ') + "21:2/100.5\n");
  EXPECT_EQ(File("tolm.que"), "21:2/151.0 21:2/100.5 BUSY.TAG 20-Dec-26@00:00:00\n");

  TestMsg anna = Find("Area request dropped", 5020, 200);
  EXPECT_EQ(anna.origNode, 100);
  EXPECT_EQ(Body(anna),
            BodyOf({"No uplink of 2:5020/100.0 supplied these areas within 30 days;",
                    "your requests for them were dropped:", "",
                    " OLD.TAG, requested 01-Oct-26@00:00:00; unlinked at uplink 21:2/100.5",
                    " -EVIL.TAG, requested 01-Oct-26@00:00:00"}));
  TestMsg pavel = Find("Area request dropped", 5020, 200, 1);
  EXPECT_EQ(Body(pavel), BodyOf({"No uplink of 2:5020/100.0 supplied these areas within 30 days;",
                                 "your requests for them were dropped:", "",
                                 " BUSY.TAG, requested 01-Oct-26@00:00:00"}));
  // The unlink is asked once: the next run finds nothing to drop and sends nothing.
  const size_t written = Written().size();
  r = Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Written().size(), written);
  EXPECT_EQ(File("tolm-upl.log"), "-old.tag" + std::string(41, ' ') + "21:2/100.5\n");
}

// An uplink without a Node line could never be asked: the entry says so in tolm.que, CHECK
// warns, and the first run after the Node line was added asks it, once.
TEST_F(TwoZoneHubTest, RequestsOfAnUplinkWithoutANodeLineAreAskedOnceItHasOne) {
  Configure("Uplink 21:2/7 LATE.\n");
  std::string config = File("tolm.cfg");
  config.replace(config.find("Uplink 21:2/7"), std::string("Uplink 21:2/7 LATE.\n").size(), "");
  config.replace(config.find("Uplink 21:2/1 "), 0, "Uplink 21:2/7 LATE.\n");
  WriteFile(dir_.File("tolm.cfg"), config);
  RunResult r = Run({"LINK", "21:2/151", "-aLATE.ONE"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(" Requested from 21:2/7.0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(" * UPLINK ERROR: Node 21:2/7.0 dont exist in Node list\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(File("tolm.que"), "21:2/151.0 21:2/7.0 LATE.ONE 22-Dec-26@03:04:05 unsent\n");
  EXPECT_EQ(Written().size(), 0u);
  EXPECT_FALSE(Exists("tolm-req.log"));

  WriteFile(dir_.File("tolm.cfg"), config + "NodeRobot 21:2/7 LateFix\n");
  r = Run({"CHECK"});
  EXPECT_NE(r.out.find("tolm.que:1: warning: queued request of 21:2/151.0 for LATE.ONE at "
                       "21:2/7.0: no Node line defines the uplink, the request is not sent\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("tolm.cfg: warning: NodeRobot 21:2/7.0: no Node line defines the "
                       "address\n"),
            std::string::npos)
      << r.out;

  // With its Node line the uplink is asked the next day, and the entry waits from then on.
  config.replace(config.find("Uplink 21:2/7"), 0, "Node 21:2/7 latepw A\n");
  WriteFile(dir_.File("tolm.cfg"), config);
  r = Run({"SCAN"}, "2026-12-23 03:04:05");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(" * Uplink 21:2/7.0 has a Node line now: 1 queued requests asked of it\n"),
            std::string::npos)
      << r.err;
  TestMsg asked = Find("latepw", 2, 7);
  EXPECT_EQ(asked.toName, "AreaFix");
  EXPECT_EQ(asked.origNode, 150);
  EXPECT_EQ(Body(asked), BodyOf({"LATE.ONE"}));
  EXPECT_EQ(File("tolm.que"), "21:2/151.0 21:2/7.0 LATE.ONE 23-Dec-26@03:04:05\n");
  EXPECT_EQ(File("tolm-req.log"), "late.one" + std::string(40, ' ') + "21:2/7.0\n");

  r = Run({"SCAN"}, "2026-12-24 03:04:05");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Written().size(), 1u);
  EXPECT_EQ(File("tolm.que"), "21:2/151.0 21:2/7.0 LATE.ONE 23-Dec-26@03:04:05\n");
}

// Answers to a request with a MSGID: receipt, reports and refusals carry REPLY behind their own
// MSGID; the report for a %FROM target, which never saw the request, carries none.
TEST_F(TwoZoneHubTest, AnswersToARequestWithAMsgidCarryAReplyKludge) {
  Configure("UseMSGID\nReplyKludge\n");
  Put("1.msg",
      Request("2:5020/200", "Anna Sysop", "annpw", "\x01MSGID: 2:5020/200 1234abcd\r%QUERY\r"));
  Put("2.msg", Request("2:5020/200.1", "Pavel Point", "wrongpw",
                       "\x01MSGID: 2:5020/200.1 0000beef\r%QUERY\r"));
  Put("3.msg", Request("2:5020/200", "Anna Sysop", "annpw",
                       "\x01MSGID: 2:5020/200 00000003\r%FROM 21:2/151\r%QUERY\r"));
  // A MSGID whose value could forge a kludge of its own, and one without a MSGID.
  Put("4.msg", Request("21:2/151", "Zed Sysop", "zedpw",
                       "\x01MSGID: 21:2/151 1\x01INTL 1:1/1 2:2/2\r%QUERY\r"));
  Put("5.msg", Request("21:2/151", "Zed Sysop", "zedpw", "%QUERY\r"));
  // One too long to be repeated whole.
  Put("6.msg", Request("2:5020/200", "Anna Sysop", "annpw",
                       "\x01MSGID: 2:5020/200 " + std::string(130, '7') + "\r%QUERY\r"));
  RunResult r = Run({"SCAN"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<std::vector<std::string>> kludges;
  for (const TestMsg& m : Written(7)) {
    std::vector<std::string> lines = Kludges(m);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("MSGID: ", 0), 0u) << lines[0];
    lines[0] = "MSGID";
    kludges.push_back(lines);
  }
  EXPECT_EQ(kludges,
            (std::vector<std::vector<std::string>>{
                {"MSGID", "REPLY: 2:5020/200 1234abcd"},              // Anna's report
                {"MSGID", "REPLY: 2:5020/200 1234abcd"},              // her receipt
                {"MSGID", "REPLY: 2:5020/200.1 0000beef", "TOPT 1"},  // Pavel's refusal
                {"MSGID", "INTL 21:2/151.0 21:2/150.0"},              // the report for Zed
                {"MSGID", "REPLY: 2:5020/200 00000003"},              // Anna's receipt
                {"MSGID", "INTL 21:2/151.0 21:2/150.0"},  // the two answers to Zed's forged one
                {"MSGID", "INTL 21:2/151.0 21:2/150.0"},
                {"MSGID", "INTL 21:2/151.0 21:2/150.0"},  // and those to his plain one
                {"MSGID", "INTL 21:2/151.0 21:2/150.0"},
                {"MSGID"},  // the answers to Anna's overlong one
                {"MSGID"},
            }));
}

// An answer held during a lockout keeps its REPLY kludge until it goes out.
TEST_F(TwoZoneHubTest, AnAnswerHeldDuringALockoutKeepsItsReplyKludge) {
  Configure("PasswordTries 1\nReplyKludge\n");
  Put("1.msg", Request("21:2/151", "Zed Sysop", "guess", "%QUERY\r"));
  ASSERT_EQ(Run({"SCAN"}).exitCode, 1);
  Put("3.msg",
      Request("21:2/151", "Zed Sysop", "zedpw", "\x01MSGID: 21:2/151 00000042\r+LOCAL.ECHO\r"));
  ASSERT_EQ(Run({"SCAN"}, "2026-12-22 04:00:00").exitCode, 0);
  EXPECT_NE(File("tolm.hld/20261222T040000-0001.hld").find("\nreply 21:2/151 00000042\ntext "),
            std::string::npos);
  ASSERT_EQ(Run({"SCAN"}, "2026-12-23 03:04:05").exitCode, 1);
  TestMsg receipt = Find("Recipe of Request", 2, 151);
  EXPECT_EQ(Kludges(receipt),
            (std::vector<std::string>{"REPLY: 21:2/151 00000042", "INTL 21:2/151.0 21:2/150.0"}));
}

// Without ReplyKludge every answer is byte for byte what it was; with it, each differs only by
// its REPLY line.
TEST_F(TwoZoneHubTest, WithoutTheKeywordAnswersStayAsTheyWere) {
  auto answers = [&](const std::string& extra) {
    Configure(extra);
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    std::filesystem::remove_all(dir_.File("netmail"));
    mkdir(dir_.File("netmail").c_str(), 0755);
    Put("1.msg", Request("2:5020/200", "Anna Sysop", "annpw -L",
                         "\x01MSGID: 2:5020/200 1234abcd\r+LOCAL.ECHO\r"));
    Put("2.msg", Request("21:2/151", "Zed Sysop", "badpw", "\x01MSGID: 21:2/151 5\r%QUERY\r"));
    EXPECT_EQ(Run({"SCAN"}).exitCode, 1);
    std::map<std::string, std::string> files = Snapshot();
    std::map<std::string, std::string> mail;
    for (const auto& [name, bytes] : files) {
      if (name.rfind("netmail/", 0) == 0 && name != "netmail/1.msg" && name != "netmail/2.msg") {
        mail[name] = bytes;
      }
    }
    return mail;
  };
  const std::map<std::string, std::string> before = answers("");
  ASSERT_EQ(before.size(), 3u);
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(bytes.find("REPLY"), std::string::npos) << name;
  }
  std::map<std::string, std::string> with = answers("ReplyKludge\n");
  const std::vector<std::string> replies = {"\x01REPLY: 2:5020/200 1234abcd\r",
                                            "\x01REPLY: 2:5020/200 1234abcd\r",
                                            "\x01REPLY: 21:2/151 5\r"};
  ASSERT_EQ(with.size(), 3u);
  size_t i = 0;
  for (auto& [name, bytes] : with) {
    SCOPED_TRACE(name);
    const size_t at = bytes.find(replies[i]);
    ASSERT_NE(at, std::string::npos);
    bytes.erase(at, replies[i].size());
    ++i;
  }
  EXPECT_EQ(with, before);
}

}  // namespace
}  // namespace tolm::test
