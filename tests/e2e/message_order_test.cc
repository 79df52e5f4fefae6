// The order in which the scans take messages: numbered names by their numbers, the order they
// were written in, then other names; in the netmail and in the BadArea base alike.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

class MessageOrderTest : public testing::Test, protected HubDir {
 protected:
  MessageOrderTest() {
    WriteFile(dir_.File("tolm.cfg"),
              "Address 2:50/1\n"
              "Alias Tolm\n"
              "NetMail netmail\n"
              "SquishCfg Squish.cfg\n"
              "Node 2:50/10 uppw A\n"
              "Node 2:50/11 pw11 A\n"
              "Node 2:50/20 pw20 A\n"
              "AutoCreate 2:50/10 A * -$ msgbase CRC \"\" \"\"\n"
              "AutoCreate 2:50/11 A * -$ msgbase CRC \"\" \"\"\n"
              "EchoArea RU.CARS A \"Cars\"\n");
    WriteFile(dir_.File("Squish.cfg"),
              "BadArea BAD_MSGS bad\n"
              "EchoArea RU.CARS msgbase/ru.cars\n");
    WriteFile(dir_.File("msgbase/.keep"), "");
    WriteFile(dir_.File("netmail/.keep"), "");
  }

  void Request(const std::string& name, const std::string& text) {
    Put(name, RequestMsg({.net = 50, .node = 20, .from = "Sysop", .subject = "pw20",
                          .dateTime = "01 Jan 26  00:00:00", .text = text}));
  }

  void BadMsg(const std::string& name, std::uint16_t node, const std::string& tag) {
    TestMsg msg;
    msg.fromName = "Someone";
    msg.toName = "All";
    msg.subject = "Hello";
    msg.origNet = 50;
    msg.origNode = node;
    msg.destNet = 50;
    msg.destNode = 1;
    msg.text = "AREA:" + tag + "\rHello\r";
    WriteFile(dir_.File("bad/" + name), EncodeMsg(msg));
  }
};

TEST_F(MessageOrderTest, NetmailIsTakenInTheOrderOfItsNumbers) {
  // Written first, 9.msg links; 10.msg, written after it, unlinks again.
  Request("9.msg", "+RU.CARS\r");
  Request("10.msg", "-RU.CARS\r");
  Request("note.msg", "%QUERY\r");
  RunResult r = HubDir::Run({"SCAN"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(File("Squish.cfg"), "BadArea BAD_MSGS bad\nEchoArea RU.CARS msgbase/ru.cars\t\n");
  const std::string log = Undated(File("tolm.log"));
  const size_t link = log.find(" + RU.CARS   Linked");
  const size_t unlink = log.find(" + RU.CARS   Unlinked");
  const size_t query = log.find("%QUERY");
  ASSERT_NE(link, std::string::npos) << log;
  ASSERT_NE(unlink, std::string::npos) << log;
  EXPECT_LT(link, unlink);
  EXPECT_LT(unlink, query);
}

TEST_F(MessageOrderTest, BadAreaIsTakenInTheOrderOfItsNumbers) {
  // Both uplinks' rules admit NEW.ECHO: the message written first decides whose it is.
  BadMsg("9.msg", 10, "NEW.ECHO");
  BadMsg("10.msg", 11, "NEW.ECHO");
  RunResult r = HubDir::Run({"AUTOCREATE"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string log = File("tolm.log");
  EXPECT_NE(log.find(" ! BadMsg 2:50/10.0 NEW.ECHO\n + Created Area NEW.ECHO for 2:50/10.0\n"
                     " ! BadMsg 2:50/11.0 NEW.ECHO\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace tolm::test
