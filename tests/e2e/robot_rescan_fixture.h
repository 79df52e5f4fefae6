// The hub of the rescan tests: a Squish base and a *.MSG area with messages of known dates,
// nodes with and without flag R, the outbound, and the packets its flow files name.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/fido_codec.h"
#include "support/squish_writer.h"
#include "support/test_util.h"

namespace tolm::test {

namespace fs = std::filesystem;

inline const char kMainConfig[] =
    "Address 2:50/1\n"
    "Address 1:10/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile netfile\n"
    "SquishCfg Squish.cfg\n"
    "Rescan rescan\n"
    "Node 2:50/10 secret AB +R \"Joe Sysop\"\n"
    "Node 2:50/20 other A\n"
    "Node 1:10/30 far A +R \"Far Sysop\"\n"
    "EchoArea COMP.OS A \"Operating systems\"\n"
    "EchoArea ECHO.B A \"A *.MSG area\"\n"
    "EchoArea PASS.AREA A \"Pass through\" +U\n"
    "EchoArea NO.BASE A \"Base missing\"\n";

// The default of 2 lies below the cap of 3, and both lie below the four live messages of either
// base, so the number of messages sent shows which limit was applied.
inline const char kRobot[] = "RescanByRobot Yes\nRescanDefault 2\nRescanCap 3\n";

// The option -$ makes COMP.OS a Squish base, and ECHO.B without it is a *.MSG area. MakeHub writes
// no files for msg/nobase, which is what makes NO.BASE unreadable.
inline const char kSquishConfig[] =
    "Outbound outbound ; the mailer's\n"
    "EchoArea COMP.OS msg/compos -$ 2:50/20\n"
    "EchoArea ECHO.B msg/echob 2:50/20\n"
    "EchoArea PASS.AREA msg/pass -0 2:50/99\n"
    "EchoArea NO.BASE msg/nobase -$\n";

// The subject carries the password, so it has to match the node's line in kMainConfig: "secret"
// for 2:50/10, "other" for 2:50/20, "far" for 1:10/30.
inline TestMsg Request(std::uint16_t net, std::uint16_t node, const std::string& subject,
                       const std::string& text) {
  return RequestMsg({.net = net,
                     .node = node,
                     .from = "Joe Sysop",
                     .subject = subject,
                     .dateTime = "24 Dec 26  10:00:00",
                     .text = text});
}

class RobotRescanTest : public ::testing::Test, protected HubDir {
 protected:
  // MakeHub stands apart from the constructor because the kill tests empty the directory and call
  // it again. It must therefore build the hub from nothing and rely on no state of an earlier
  // call.
  RobotRescanTest() { MakeHub(); }

  // The hub's files, in the test's directory.
  void MakeHub() {
    WriteFile(dir_.File("Squish.cfg"), kSquishConfig);
    WriteFile(dir_.File("netfile/.keep"), "");
    WriteFile(dir_.File("outbound/.keep"), "");
    mkdir(dir_.File("netmail").c_str(), 0755);
    SquishWriter writer;
    for (int n = 1; n <= 5; ++n) {
      SquishMessage m;
      m.subject = "Squish " + std::to_string(n);
      m.control = "\x01MSGID: 2:50/20 " + std::to_string(100 + n);
      m.text = "Text " + std::to_string(n) + "\rSEEN-BY: 50/1 20\r\x01PATH: 50/20\r";
      m.arrivedDate = DosDateWord(2026, 12, 20 + n);  // 21 to 25 Dec
      writer.Add(m);
    }
    // Index 0 is "Squish 1", so Squish 2 to 5 stay live. A rescan that wrongly counted the deleted
    // message would show it in the subjects.
    writer.Delete(0);
    fs::create_directories(dir_.File("msg"));
    writer.WriteFiles(dir_.File("msg/compos"));
    for (int n = 1; n <= 4; ++n) {
      TestMsg m;
      m.fromName = "Bob";
      m.toName = "All";
      m.subject = "Msg " + std::to_string(n);
      // The dates run from 21 to 24 Dec at 09:00, one day apart, which the requests by days depend
      // on. MSGIDs 201 to 204 keep these messages apart from 101 to 105 of the Squish base.
      m.dateTime = std::to_string(20 + n) + " Dec 26  09:00:00";
      m.text = "\x01MSGID: 2:50/20 " + std::to_string(200 + n) + "\rBody\rSEEN-BY: 50/20\r";
      WriteFile(dir_.File("msg/echob/" + std::to_string(n) + ".msg"), EncodeMsg(m));
    }
  }

  RunResult ScanAt(const std::string& config, const std::vector<std::string>& extra = {}) {
    WriteFile(dir_.File("tolm.cfg"), config);
    std::vector<std::string> args{"SCAN"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunAt("2026-12-26 12:00:00", args);
  }

  // The packets the flow file names, in its order.
  std::vector<TestPacket> FlowPackets(const std::string& flow) {
    // The checks in this loop are EXPECT because gtest's ASSERT macros need a function that
    // returns void. Callers therefore assert the number of packets before they index the result.
    std::vector<TestPacket> packets;
    std::string text = File(flow);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      std::string line = text.substr(pos, end - pos);
      pos = end == std::string::npos ? text.size() : end + 1;
      EXPECT_EQ(line[0], '^') << line;
      // The packet's path is absolute, for a mailer that runs in another directory.
      EXPECT_EQ(line.substr(1, dir_.path().size() + 1), dir_.path() + "/") << line;
      TestPacket packet;
      EXPECT_TRUE(DecodePacket(ReadFile(line.substr(1)), packet)) << line;
      packets.push_back(packet);
    }
    return packets;
  }
};

inline std::vector<std::string> Subjects(const TestPacket& packet) {
  std::vector<std::string> subjects;
  for (const TestPackedMsg& m : packet.messages) subjects.push_back(m.subject);
  return subjects;
}

}  // namespace tolm::test
