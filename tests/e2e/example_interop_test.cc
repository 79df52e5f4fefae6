// The example hub beside an independent tosser (crashmail, Debian package crashmail): a request
// written as a packet by crashmail's own crashwrite and tossed by crashmail into the netmail
// directory is answered by our AUTOCREATE, crashmail exports every reply and passes our
// announcement packet into its echo area and on to the area's downlink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/crashmail.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

const char kExample[] = TOLM_SOURCE_DIR "/examples/hub";
const char kTear[] = "\r--- Quorbel(OS/2) 0.42\r";

// crashmail as the hub's tosser: our netmail directory is its netmail area, HUB.NEWAREAS an
// echo area fed to 2:5020/800, and everything else it cannot place goes to its BAD area.
void WriteHubCrashmailConfig(const std::string& d) {
  for (const char* sub : {"tossin", "pktin", "areas/hub-newareas"}) {
    fs::create_directories(d + "/" + sub);
  }
  WriteFile(d + "/crashmail.prefs",
            CrashmailBasePrefs(d, "Hub Sysop", "2:5020/100.0") +
            "NODE 2:5020/800.0 \"\" \"\"\n"
            "NETMAIL \"NETMAIL\" 2:5020/100.0 MSG \"" + d + "/netmail\"\n"
            "AREA \"BAD\" 2:5020/100.0 MSG \"" + d + "/areas/bad\"\n"
            "AREA \"HUB.NEWAREAS\" 2:5020/100.0 MSG \"" + d + "/areas/hub-newareas\"\n"
            "EXPORT 2:5020/800.0\n");
}

// The lines of crashmail's log that it marks as errors or warnings ("!").
std::vector<std::string> CrashmailComplaints(const std::string& dir) {
  std::vector<std::string> found;
  std::istringstream log(ReadFile(dir + "/crashmail.log"));
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("!", 0) == 0) found.push_back(line);
  }
  return found;
}

TestMsg Decoded(const std::string& path) {
  TestMsg msg;
  EXPECT_TRUE(DecodeMsg(ReadFile(path), msg)) << path;
  return msg;
}

// Every message of the packets in files, as "dest node: from -> to: subject", sorted.
std::vector<std::string> PackedMessages(const std::vector<std::string>& files,
                                        std::map<std::string, std::string>* texts) {
  std::vector<std::string> found;
  for (const std::string& file : files) {
    TestPacket packet;
    EXPECT_TRUE(DecodePacket(ReadFile(file), packet)) << file;
    EXPECT_TRUE(packet.terminated) << file;
    for (const TestPackedMsg& m : packet.messages) {
      std::string key = std::to_string(m.destNet) + "/" + std::to_string(m.destNode) + ": " +
                        m.fromName + " -> " + m.toName + ": " + m.subject;
      found.push_back(key);
      (*texts)[key] = m.text;
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(ExampleInteropTest, CrashmailTossesARequestWeAnswerAndCarriesEveryReply) {
  std::string crashmail = FindCrashmail();
  if (crashmail.empty()) {
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail; "
                    "scripts/install_deps installs it): interoperation not checked";
  }
  std::string crashwrite = fs::path(crashmail).parent_path() / "crashwrite";
  ASSERT_EQ(access(crashwrite.c_str(), X_OK), 0) << crashwrite;
  TempDir dir;
  TempDir lock;
  const std::string d = dir.path();
  fs::copy(kExample, d, fs::copy_options::recursive);
  // Only crashmail's request in the netmail directory; the BadArea base stays as it is.
  for (const std::string& request : FilesEndingIn(d + "/netmail", ".msg")) fs::remove(request);
  WriteHubCrashmailConfig(d);
  const std::string prefs = d + "/crashmail.prefs";

  // 2:5020/600 links one area, unlinks one, asks for one the hub lacks, and queries.
  WriteFile(d + "/request.txt", "+RU.CARS\n-RU.SPORT\n+RU.DELPHI\n%QUERY\n");
  ASSERT_EQ(RunIn(d, {crashwrite, "DIR", d + "/pktin", "FROMNAME", "Dmitry Waiting", "FROMADDR",
                      "2:5020/600", "TONAME", "AreaFix", "TOADDR", "2:5020/100", "SUBJECT",
                      "waiting", "TEXT", d + "/request.txt"}),
            0)
      << CrashmailOutput(d);
  std::vector<std::string> written = FilesEndingIn(d + "/pktin", ".pkt");
  ASSERT_EQ(written.size(), 1u) << CrashmailOutput(d);
  fs::rename(written[0], d + "/inbound/" + fs::path(written[0]).filename().string());
  ASSERT_EQ(RunIn(d, {crashmail, "SETTINGS", prefs, "TOSS"}), 0) << CrashmailOutput(d);
  std::vector<std::string> tossed = FilesEndingIn(d + "/netmail", ".msg");
  ASSERT_EQ(tossed.size(), 1u) << CrashmailOutput(d);
  const std::string requestPath = tossed[0];
  const std::string requestBytes = ReadFile(requestPath);
  TestMsg request = Decoded(requestPath);
  EXPECT_EQ(request.toName, "AreaFix");
  EXPECT_EQ(request.fromName, "Dmitry Waiting");
  EXPECT_EQ(request.attribute & 0x0004, 0);

  RunResult r = RunTolm(d, {"AUTOCREATE"}, {}, lock.path());
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  std::string marked = requestBytes;
  marked[186] |= 0x04;
  EXPECT_EQ(ReadFile(requestPath), marked) << "the request marked Received and nothing else";
  // Crashmail wrote the request as 2.msg; ours follow it.
  std::vector<std::string> replies = FilesEndingIn(d + "/netmail", ".msg");
  replies.erase(std::remove(replies.begin(), replies.end(), requestPath), replies.end());
  ASSERT_EQ(replies.size(), 7u) << r.err;
  // The example has ReplyKludge on: the receipt threads under the MSGID crashmail gave the
  // request.
  std::string msgid;
  for (const std::string& line : MsgLines(request.text)) {
    if (line.rfind("\x01MSGID: ", 0) == 0) msgid = line.substr(8);
  }
  ASSERT_FALSE(msgid.empty()) << request.text;
  EXPECT_EQ(Decoded(d + "/netmail/4.msg").text,
            "\x01REPLY: " + msgid + "\r" +
            std::string("\r\r\r"
                        "RU.CARS  ........  Linked\r"
                        "RU.SPORT  .......  Unlinked\r"
                        "RU.DELPHI  ......  Requested from 2:5020/2.0\r"
                        "%QUERY  .........  Report Created\r"
                        "\r"
                        " ---- Original message follows ----\r"
                        "+RU.CARS\r"
                        "-RU.SPORT\r"
                        "+RU.DELPHI\r"
                        "%QUERY\r"
                        " ---- End of original message ----\r") +
                kTear);

  // crashmail exports every reply, each to its node, and marks it Sent (0x0008).
  ASSERT_EQ(RunIn(d, {crashmail, "SETTINGS", prefs, "SCAN"}), 0) << CrashmailOutput(d);
  EXPECT_EQ(CrashmailComplaints(d), std::vector<std::string>{}) << CrashmailOutput(d);
  for (const std::string& reply : replies) {
    EXPECT_EQ(Decoded(reply).attribute, 0x0109) << reply << "\n" << CrashmailOutput(d);
  }
  std::map<std::string, std::string> texts;
  std::vector<std::string> exported = PackedMessages(FilesEndingIn(d + "/outb", ".out"), &texts);
  EXPECT_EQ(exported, (std::vector<std::string>{
                          "5020/200: Quorbel -> Sysop: New area notification",
                          "5020/2: AutoLinkRequest -> AreaFix: SecondUp",
                          "5020/400: AutoCreateRequest -> AreaFix: subhub",
                          "5020/400: Quorbel -> Sysop: Area available",
                          "5020/600: Quorbel -> Dmitry Waiting: Recipe of Request",
                          "5020/600: Quorbel -> Dmitry Waiting: Remote request operation report",
                          "5020/600: Quorbel -> Sysop: Area available",
                      }))
      << CrashmailOutput(d);
  // The body as crashmail passes it on: ours, perhaps followed by its own trace lines.
  const std::string uplinkRequest = texts["5020/2: AutoLinkRequest -> AreaFix: SecondUp"];
  const std::string expectedUplinkRequest = std::string("\rRU.DELPHI\r") + kTear;
  EXPECT_NE(uplinkRequest.find(expectedUplinkRequest), std::string::npos) << uplinkRequest;

  // Our announcement, tossed as a local packet, lands in the area and goes on to 2:5020/800.
  fs::copy_file(d + "/outbound/00000001.PKT", d + "/tossin/00000001.PKT");
  ASSERT_EQ(RunIn(d, {crashmail, "SETTINGS", prefs, "TOSSFILE", d + "/tossin/00000001.PKT",
                      "NOSECURITY"}),
            0)
      << CrashmailOutput(d);
  EXPECT_EQ(CrashmailComplaints(d), std::vector<std::string>{}) << CrashmailOutput(d);
  EXPECT_EQ(FilesEndingIn(d + "/areas/bad", ".msg"), std::vector<std::string>{})
      << CrashmailOutput(d);
  std::vector<std::string> inArea = FilesEndingIn(d + "/areas/hub-newareas", ".msg");
  ASSERT_EQ(inArea.size(), 1u) << CrashmailOutput(d);
  TestMsg posted = Decoded(inArea[0]);
  EXPECT_EQ(posted.fromName, "Quorbel");
  EXPECT_EQ(posted.toName, "All");
  EXPECT_EQ(posted.subject, "New area notification");
  const std::string announcement =
      "\rNew areas that are available at 2:5020/100.0.\r\r RU.NEW.BADAREA\r" + std::string(kTear) +
      " * Origin: Example hub, Moscow (2:5020/100.0)\r";
  EXPECT_NE(posted.text.find(announcement), std::string::npos) << posted.text;
  texts.clear();
  std::vector<std::string> forwarded = PackedMessages(FilesEndingIn(d + "/outb", ".pkt"), &texts);
  ASSERT_EQ(forwarded, std::vector<std::string>{"5020/800: Quorbel -> All: New area notification"})
      << CrashmailOutput(d);
  const std::string& echo = texts.begin()->second;
  EXPECT_EQ(echo.rfind("AREA:HUB.NEWAREAS\r", 0), 0u) << echo;
  EXPECT_NE(echo.find(announcement + "SEEN-BY: 5020/100 800\r"), std::string::npos) << echo;
}

}  // namespace
}  // namespace tolm::test
