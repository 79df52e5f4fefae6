// MSGIDs of whole runs at one fixed clock time: every message has a serial of its own, also
// across runs that start within the same second.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fake_time.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

const char kWhen[] = "2026-12-22 03:04:05";

class MsgIdRunTest : public testing::Test, protected HubDir {
 protected:
  void SetUp() override {
    if (FakeTimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
    WriteFile(dir_.File("hub/tolm.cfg"),
              "Address 2:50/1\n"
              "Address 21:2/150\n"
              "Alias Tolm\n"
              "NetMail netmail\n"
              "SquishCfg Squish.cfg\n"
              "UseMSGID\n"
              "Node 2:50/10 secret A\n"
              "Node 21:2/151 other A\n"
              "EchoArea COMP.OS A \"Operating systems\"\n");
    WriteFile(dir_.File("Squish.cfg"), "EchoArea COMP.OS /msg/compos\n");
    WriteFile(dir_.File("netmail/.keep"), "");
  }

  // Two requests that each get a receipt and two reports, from both zones.
  void PutRequests(int first) {
    Put(std::to_string(first) + ".msg",
        RequestMsg({.net = 50, .node = 10, .from = "Joe", .subject = "secret -L",
                    .dateTime = "22 Dec 26  03:00:00", .text = "%QUERY\r+COMP.OS\r"}));
    TestMsg other = RequestMsg({.net = 2, .node = 151, .from = "Ann", .subject = "other -L",
                                .dateTime = "22 Dec 26  03:00:00",
                                .text = "\x01INTL 21:2/150 21:2/151\r%QUERY\r"});
    other.destNode = 150;
    Put(std::to_string(first + 1) + ".msg", other);
  }

  // The MSGID line of every message the runs wrote (numbers from 'from' on), in number order.
  std::vector<std::string> MsgIds(int from) const {
    std::vector<std::string> ids;
    for (int number = from; Exists("netmail/" + std::to_string(number) + ".msg"); ++number) {
      std::string id = "none";
      for (const std::string& line : MsgLines(Netmail(number).text)) {
        if (line.rfind("\x01MSGID: ", 0) == 0) id = line.substr(8);
      }
      ids.push_back(id);
    }
    return ids;
  }
};

TEST_F(MsgIdRunTest, TwoRunsInOneSecondGiveEveryMessageASerialOfItsOwn) {
  PutRequests(1);
  RunResult r = RunAt(kWhen, {"SCAN", "-fhub/tolm.cfg"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<std::string> first = MsgIds(3);
  ASSERT_EQ(first.size(), 6u);
  // The counter is kept beside the configuration, not in the current directory.
  EXPECT_TRUE(Exists("hub/tolm.msgid"));
  EXPECT_FALSE(Exists("tolm.msgid"));

  // The second run starts in the same second: 9.msg and 10.msg are the new requests.
  PutRequests(9);
  r = RunAt(kWhen, {"SCAN", "-fhub/tolm.cfg"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  std::vector<std::string> all = MsgIds(3);
  all.erase(all.begin() + 6, all.begin() + 8);  // the two requests of the second run
  ASSERT_EQ(all.size(), 12u);
  const std::regex form("(2:50/1\\.0|21:2/150\\.0) [0-9a-f]{8}");
  std::set<std::string> serials;
  for (const std::string& id : all) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(std::regex_match(id, form));
    serials.insert(id.substr(id.find(' ') + 1));
  }
  EXPECT_EQ(serials.size(), all.size());
}

TEST_F(MsgIdRunTest, WithoutUseMsgIdNoCounterIsKept) {
  WriteFile(dir_.File("hub/tolm.cfg"),
            "Address 2:50/1\nAlias Tolm\nNetMail netmail\nSquishCfg Squish.cfg\n"
            "Node 2:50/10 secret A\nEchoArea COMP.OS A \"\"\n");
  PutRequests(1);
  RunResult r = RunAt(kWhen, {"SCAN", "-fhub/tolm.cfg"});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(MsgIds(3), std::vector<std::string>(3, "none"));
  EXPECT_FALSE(Exists("hub/tolm.msgid"));
}

}  // namespace
}  // namespace tolm::test
