// Pattern requests, the ageing queue and both guards switched on together in one AUTOCREATE run
// of a small hub: receipts, both configurations, the queue, tolm.sta and the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/expected_output.h"
#include "support/fake_time.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

const char kWhen[] = "2026-12-22 03:04:05";

// Ann and Bob are downlinks of group A; 2:201/5 feeds every tag and creates what it sends
// unannounced, 2:201/6 is asked for COMP. tags after it. Ann's COMP.OS.OS2 has waited too long at
// the first uplink and Bob's COMP.GONE at the last one; both areas arrive in this very run.
const char kMainConfig[] =
    "Address 2:201/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile outbound\n"
    "SquishCfg Squish.cfg\n"
    "LogFile tolm.log\n"
    "Patterns Yes\n"
    "PatternLimit 2\n"
    "QueueDays 30\n"
    "PasswordTries 2\n"
    "ReplayDays 5\n"
    "Node 2:201/100 AnnSecret A \"Ann Node\"\n"
    "Node 2:201/200 BobSecret A \"Bob Node\"\n"
    "Node 2:201/5 FirstSecret A\n"
    "Node 2:201/6 SecondSecret A\n"
    "Uplink 2:201/5 *\n"
    "Uplink 2:201/6 COMP.\n"
    "AutoCreate 2:201/5 A * -$ msgbase HPFS \"\" \"\"\n"
    "EchoArea COMP.LANG.C A \"C\"\n"
    "EchoArea COMP.LANG.CPP A \"C++\"\n"
    "EchoArea COMP.OS.LINUX A \"Linux\"\n"
    "EchoArea LOCAL.CHAT B \"Local\"\n";

const char kSquishConfig[] =
    "BadArea BAD_MSGS bad\n"
    "EchoArea COMP.LANG.C msgbase/c -$ 5\n"
    "EchoArea COMP.LANG.CPP msgbase/cpp -$ 5\n"
    "EchoArea COMP.OS.LINUX msgbase/linux -$ 5 200\n"
    "EchoArea LOCAL.CHAT msgbase/chat -$\n";

const char kQueue[] =
    "2:201/100.0 2:201/5.0 COMP.OS.OS2 01-Nov-26@00:00:00\n"
    "2:201/200.0 2:201/6.0 COMP.GONE 01-Nov-26@00:00:00\n"
    "2:201/200.0 2:201/5.0 FIDO.NEW 20-Dec-26@00:00:00\n";

// Bob's MSGID 7 was accepted two days ago, his MSGID 1 long enough ago to be forgotten.
const char kState[] =
    "msgid 2:201/200.0 2026-12-20T10:00:00 2:201/200 00000007\n"
    "msgid 2:201/200.0 2026-12-01T10:00:00 2:201/200 00000001\n";

TestMsg Request(std::uint16_t node, const std::string& from, const std::string& subject,
                const std::string& text) {
  return RequestMsg({.net = 201, .node = node, .from = from, .subject = subject,
                     .dateTime = "22 Dec 26  03:00:00", .text = text});
}

class ExtensionsTogetherTest : public ::testing::Test, protected HubDir {
 protected:
  void SetUp() override {
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "faketime is not installed";
    WriteFile(dir_.File("tolm.cfg"), kMainConfig);
    WriteFile(dir_.File("tolm.use"), "Help\n");
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("tolm.que"), kQueue);
    WriteFile(dir_.File("tolm.sta"), kState);
    fs::create_directories(dir_.File("netmail"));
    fs::create_directories(dir_.File("outbound"));
    fs::create_directories(dir_.File("msgbase"));
    // Ann: a pattern over the limit, one within it, and her queue; then the same message again.
    const std::string annId = "\x01MSGID: 2:201/100 00000042\r";
    Put("1.msg", Request(100, "Ann Node", "AnnSecret", annId + "+*\r+COMP.LANG.*\r%QUEUE\r"));
    Put("2.msg", Request(100, "Ann Node", "AnnSecret", annId + "-COMP.LANG.C\r"));
    // Bob: two guesses, then his right password (carried out during the lockout they start,
    // its answer held), then a replay of an accepted request.
    Put("3.msg", Request(200, "Bob Node", "guess1", "-COMP.OS.*\r"));
    Put("4.msg", Request(200, "Bob Node", "guess2", "-COMP.OS.*\r"));
    Put("5.msg", Request(200, "Bob Node", "BobSecret", "-COMP.OS.*\r"));
    Put("6.msg",
        Request(200, "Bob Node", "BobSecret", "\x01MSGID: 2:201/200 00000007\r-COMP.OS.*\r"));
    Bad("1.msg", "AREA:COMP.OS.OS2\rHello\r");
    Bad("2.msg", "AREA:COMP.GONE\rHello\r");
  }

  void Bad(const std::string& name, const std::string& text) {
    TestMsg msg;
    msg.fromName = "Someone";
    msg.toName = "All";
    msg.subject = "Hello";
    msg.origNet = 201;
    msg.origNode = 5;
    msg.destNet = 201;
    msg.destNode = 1;
    msg.text = text;
    WriteFile(dir_.File("bad/" + name), EncodeMsg(msg));
  }
  RunResult Run(const std::vector<std::string>& args) { return RunAt(kWhen, args); }
};

const char kLog[] =
    " + Queue COMP.OS.OS2 of 2:201/100.0 moved from 2:201/5.0 to 2:201/6.0 after 51 days\n"
    " * Queue COMP.GONE of 2:201/200.0 dropped: no uplink supplied it in 30 days\n"
    "\n"
    "Request 22 Dec 26  03:04:05 by Ann Node at 2:201/100.0\n"
    " + Password accepted for 2:201/100.0\n"
    " + *  ...........  Denied: 3 areas, limit 2\n"
    " + COMP.LANG.C  .  Linked\n"
    " + COMP.LANG.CPP   Linked\n"
    " + Queue request\n"
    " - Sent netmail/7.msg to Ann Node (2:201/100.0)\n"
    " + %QUEUE  ......  Report Created\n"
    " - Sent netmail/8.msg to Ann Node (2:201/100.0)\n"
    "\n"
    "Request 22 Dec 26  03:04:05 by Ann Node at 2:201/100.0\n"
    " + Password accepted for 2:201/100.0\n"
    " * Request from 2:201/100.0 not carried out: MSGID 2:201/100 00000042 was accepted on 22 "
    "Dec 26  03:04:05\n"
    "\n"
    "Request 22 Dec 26  03:04:05 by Bob Node at 2:201/200.0\n"
    " * Password not accepted for 2:201/200.0\n"
    " + Invalid password response\n"
    " - Sent netmail/9.msg to Bob Node (2:201/200.0)\n"
    "\n"
    "Request 22 Dec 26  03:04:05 by Bob Node at 2:201/200.0\n"
    " * Password not accepted for 2:201/200.0\n"
    " * Requests from 2:201/200.0 locked out until 23 Dec 26  03:04:05 after 2 wrong passwords\n"
    " + Invalid password response\n"
    " - Sent netmail/10.msg to Bob Node (2:201/200.0)\n"
    "\n"
    "Request 22 Dec 26  03:04:05 by Bob Node at 2:201/200.0\n"
    " + Password accepted for 2:201/200.0\n"
    " + COMP.OS.LINUX   Unlinked\n"
    " * Answer to 2:201/200.0 held until 23 Dec 26  03:04:05: locked out\n"
    "\n"
    "Request 22 Dec 26  03:04:05 by Bob Node at 2:201/200.0\n"
    " + Password accepted for 2:201/200.0\n"
    " * Request from 2:201/200.0 not carried out: MSGID 2:201/200 00000007 was accepted on 20 "
    "Dec 26  10:00:00\n"
    "Scanning bad\n"
    " ! BadMsg 2:201/5.0 COMP.OS.OS2\n"
    " + Created Area COMP.OS.OS2 for 2:201/5.0\n"
    " ! BadMsg 2:201/5.0 COMP.GONE\n"
    " + Created Area COMP.GONE for 2:201/5.0\n"
    " + Queue COMP.OS.OS2 of 2:201/100.0 kept: the area arrived in this run\n"
    " + Queue COMP.GONE of 2:201/200.0 kept: the area arrived in this run\n"
    " + Area available response\n"
    " - Sent netmail/11.msg to Sysop (2:201/100.0)\n"
    " + Area available response\n"
    " - Sent netmail/12.msg to Sysop (2:201/200.0)\n"
    " + netmail/1.msg (Rcv)\n"
    " + netmail/2.msg (Rcv)\n"
    " + netmail/3.msg (Rcv)\n"
    " + netmail/4.msg (Rcv)\n"
    " + netmail/5.msg (Rcv)\n"
    " + netmail/6.msg (Rcv)\n";

TEST_F(ExtensionsTogetherTest, CheckAndDryRunChangeNothingAndTheRunDoesEverythingOnce) {
  const std::map<std::string, std::string> before = Snapshot();
  RunResult check = Run({"CHECK"});
  // The new keywords are known; only the two old entries are worth a word.
  EXPECT_EQ(check.exitCode, 4);
  EXPECT_EQ(
      check.out,
      std::string(kBanner) +
          "reading tolm.cfg ...\n"
          "reading Squish.cfg ...\n"
          "tolm.que:1: warning: queued request of 2:201/100.0 for COMP.OS.OS2 is 51 days old\n"
          "tolm.que:2: warning: queued request of 2:201/200.0 for COMP.GONE is 51 days old\n"
          "0 error(s), 2 warning(s)\n"
          "exit code = 4\n");
  RunResult dry = Run({"AUTOCREATE", "-n"});
  EXPECT_EQ(dry.exitCode, 1) << dry.err;
  EXPECT_NE(dry.out.find("tolm.sta"), std::string::npos) << dry.out;  // named, not written
  EXPECT_EQ(Snapshot(), before);

  RunResult r = Run({"AUTOCREATE"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(File("tolm.log"), kLog);

  // The areas that arrived link their requesters; the patterns linked Ann one by one.
  EXPECT_EQ(File("Squish.cfg"),
            "BadArea BAD_MSGS bad\n"
            "EchoArea COMP.LANG.C msgbase/c -$\t 5 100\n"
            "EchoArea COMP.LANG.CPP msgbase/cpp -$\t 5 100\n"
            "EchoArea COMP.OS.LINUX msgbase/linux -$\t 5\n"
            "EchoArea LOCAL.CHAT msgbase/chat -$\n"
            "EchoArea COMP.OS.OS2\t\t\tmsgbase/COMP-OS-OS2\t-$\t 5 100\n"
            "EchoArea COMP.GONE\t\t\tmsgbase/COMP-GONE\t-$\t 5 200\n");
  EXPECT_EQ(File("tolm.cfg"), std::string(kMainConfig) +
                                  "EchoArea COMP.OS.OS2\t\t\tA\t\"\"\n"
                                  "EchoArea COMP.GONE\t\t\tA\t\"\"\n");
  // Both aged entries were answered by the creation; the young one waits on.
  EXPECT_EQ(File("tolm.que"), "2:201/200.0 2:201/5.0 FIDO.NEW 20-Dec-26@00:00:00\n");
  // The next uplink was never asked for COMP.OS.OS2: the request log has no line for it.
  EXPECT_EQ(File("tolm-req.log").find("comp.os.os2"), std::string::npos) << File("tolm-req.log");
  // Bob's lockout, the MSGID still remembered and Ann's new one; the forgotten one is gone.
  EXPECT_EQ(File("tolm.sta"),
            "lock 2:201/200.0 2026-12-23T03:04:05 2 2026-12-22\n"
            "msgid 2:201/200.0 2026-12-20T10:00:00 2:201/200 00000007\n"
            "msgid 2:201/100.0 2026-12-22T03:04:05 2:201/100 00000042\n");
  // Bob's receipt waits in the holding folder for the end of his lockout.
  std::vector<std::string> held;
  for (const auto& entry : fs::directory_iterator(dir_.File("tolm.hld"))) {
    held.push_back(ReadFile(entry.path().string()));
  }
  ASSERT_EQ(held.size(), 1u);
  EXPECT_NE(held[0].find("subject Recipe of Request\n"), std::string::npos);
  EXPECT_NE(held[0].find("COMP.OS.LINUX   Unlinked"), std::string::npos);
  EXPECT_EQ(held[0].find("Secret"), std::string::npos);
  EXPECT_EQ(File("tolm.log").find("guess"), std::string::npos);
  EXPECT_EQ(File("tolm.log").find("Secret"), std::string::npos);

  for (int request = 1; request <= 6; ++request) {
    SCOPED_TRACE(request);
    EXPECT_EQ(Netmail(request).attribute, 0x0005);  // every request marked Received
  }
  struct Reply {
    int number;
    const char* to;
    std::uint16_t destNode;
    const char* subject;
    std::vector<std::string> lines;
  } replies[] = {
      // Ann's queue report was made before the area arrived: it shows the move.
      {7, "Ann Node", 100, "Remote request operation report",
       BodyOf({"List of all queue areas for node 2:201/100.0",
               "--------------------------------------------",
               "COMP.OS.OS2 at 2:201/6.0 - 22-Dec-26@03:04:05 (0 days)"})},
      {8, "Ann Node", 100, "Recipe of Request",
       BodyOf({"", "", "*  ...........  Denied: 3 areas, limit 2", "COMP.LANG.C  .  Linked",
               "COMP.LANG.CPP   Linked", "%QUEUE  ......  Report Created"})},
      {9, "Bob Node", 200, "Request failed -- invalid password",
       BodyOf({"The password given is invalid for node 2:201/200.0 at this system"})},
      {10, "Bob Node", 200, "Request failed -- invalid password",
       BodyOf({"The password given is invalid for node 2:201/200.0 at this system"})},
      // The original requests, as the queue file held them: neither requester hears of a move
      // or a drop, and the second uplink is not asked for an area that is fed now.
      {11, "Sysop", 100, "Area available",
       BodyOf({"Area COMP.OS.OS2 is available and linked at 2:201/1.0.",
               "Request was made at 01-Nov-26@00:00:00 from uplink 2:201/5.0."})},
      {12, "Sysop", 200, "Area available",
       BodyOf({"Area COMP.GONE is available and linked at 2:201/1.0.",
               "Request was made at 01-Nov-26@00:00:00 from uplink 2:201/6.0."})},
  };
  for (const Reply& reply : replies) {
    SCOPED_TRACE(reply.number);
    TestMsg msg = Netmail(reply.number);
    EXPECT_EQ(msg.fromName, "Quorbel");
    EXPECT_EQ(msg.toName, reply.to);
    EXPECT_EQ(msg.destNode, reply.destNode);
    EXPECT_EQ(msg.subject, reply.subject);
    EXPECT_EQ(MsgLines(msg.text), reply.lines);
  }
  EXPECT_FALSE(FileExists(dir_.File("netmail/13.msg")));
}

}  // namespace
}  // namespace tolm::test
