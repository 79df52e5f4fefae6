// What we write must be read by independent FidoNet software, not only by our own reader: the
// tosser crashmail (Debian package crashmail) tosses our packets into a *.MSG echo area and
// exports our stored netmail into a packet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "mail/mail_fixture.h"
#include "mail/netmail_writer.h"
#include "mail/packet_writer.h"
#include "mail/stored_message.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// The crashmail binary from PATH, or empty.
std::string FindCrashmail() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/crashmail";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

// Runs a program in dir with its output appended to dir/crashmail.out; the exit status or -1.
int RunIn(const std::string& dir, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int out = open("crashmail.out", O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Paths of the files under dir (recursively) whose name ends in suffix, sorted.
std::vector<std::string> FilesEndingIn(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> found;
  if (!fs::exists(dir)) return found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (e.is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(e.path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class InteropTest : public MailFixture {
 protected:
  void SetUp() override {
    crashmail_ = FindCrashmail();
    if (crashmail_.empty()) {
      GTEST_SKIP() << "crashmail is not installed (Debian package crashmail; "
                      "scripts/install_deps installs it): interoperation not checked";
    }
    for (const char* sub : {"inbound", "outb", "tmp", "areas/test", "areas/bad"}) {
      fs::create_directories(dir.File(sub));
    }
  }

  // A crashmail configuration of its own in the temporary directory: our main address as its
  // AKA, our netmail directory as its netmail area, one *.MSG echo area and the BAD area.
  void WriteConfig(const std::string& aka) {
    std::string d = dir.path();
    WriteFile(dir.File("crashmail.prefs"),
              "SYSOP \"Test Sysop\"\n"
              "LOGFILE \"" +
                  d +
                  "/crashmail.log\"\n"
                  "LOGLEVEL 6\n"
                  "DUPEFILE \"" +
                  d +
                  "/crashmail.dupes\" 200\n"
                  "DUPEMODE BAD\n"
                  "DEFAULTZONE 2\n"
                  "INBOUND \"" +
                  d +
                  "/inbound\"\n"
                  "OUTBOUND \"" +
                  d +
                  "/outb\"\n"
                  "TEMPDIR \"" +
                  d +
                  "/tmp\"\n"
                  "CREATEPKTDIR \"" +
                  d +
                  "/tmp\"\n"
                  "PACKETDIR \"" +
                  d +
                  "/outb\"\n"
                  "STATSFILE \"" +
                  d +
                  "/crashmail.stats\"\n"
                  "AKA " +
                  aka +
                  "\n"
                  "ROUTE \"*:*/*.*\" \"*:*/*.*\" " +
                  aka +
                  "\n"
                  "NETMAIL \"NETMAIL\" " +
                  aka + " MSG \"" + d +
                  "/netmail\"\n"
                  "AREA \"BAD\" " +
                  aka + " MSG \"" + d +
                  "/areas/bad\"\n"
                  "AREA \"TEST.AREA\" " +
                  aka + " MSG \"" + d + "/areas/test\"\n");
  }

  int Crashmail(const std::vector<std::string>& words) {
    std::vector<std::string> args{crashmail_, "SETTINGS", dir.File("crashmail.prefs")};
    args.insert(args.end(), words.begin(), words.end());
    return RunIn(dir.path(), args);
  }

  // What crashmail said, for failure messages.
  std::string CrashmailOutput() const {
    return ReadFile(dir.File("crashmail.out")) + ReadFile(dir.File("crashmail.log"));
  }

  std::string crashmail_;
};

TEST_F(InteropTest, CrashmailTossesOurPacketIntoTheEchoArea) {
  const struct {
    NetAddress main;
    const char* aka;
  } cases[] = {{{2, 50, 1, 0}, "2:50/1.0"}, {{2, 50, 1, 3}, "2:50/1.3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aka);
    for (const char* sub : {"areas/test", "areas/bad", "outbound"}) {
      fs::remove_all(dir.File(sub));
      fs::create_directories(dir.File(sub));
    }
    fs::remove(dir.File("crashmail.dupes"));
    db.MainAddress = c.main;
    db.settings.Origin = "Interop Test BBS";
    state.packetCounter = 0;
    WriteConfig(c.aka);
    ASSERT_EQ(SendEchoPacket(ctx, "All", "New area notification", c.main,
                             TextFile("The area NEW.AREA is available.\nLink it with %+.\n"),
                             "TEST.AREA"),
              0);
    std::string packet = dir.File("outbound/00000001.PKT");
    // Packets come from our own address, so crashmail's check of known senders is off.
    fs::copy_file(packet, dir.File("inbound/00000001.PKT"));
    ASSERT_EQ(Crashmail({"TOSSFILE", dir.File("inbound/00000001.PKT"), "NOSECURITY"}), 0)
        << CrashmailOutput();

    EXPECT_TRUE(FilesEndingIn(dir.File("areas/bad"), ".msg").empty()) << CrashmailOutput();
    std::vector<std::string> tossed = FilesEndingIn(dir.File("areas/test"), ".msg");
    ASSERT_EQ(tossed.size(), 1u) << CrashmailOutput();
    TestMsg msg;
    ASSERT_TRUE(DecodeMsg(ReadFile(tossed[0]), msg));
    EXPECT_EQ(msg.fromName, "Quorbel");
    EXPECT_EQ(msg.toName, "All");
    EXPECT_EQ(msg.subject, "New area notification");
    EXPECT_EQ(msg.dateTime, "02 Jan 24  03:04:05");
    std::vector<std::string> lines = MsgLines(msg.text);
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08x",
                  StringCrc32(packet + "02 Jan 24  03:04:05" + "TEST.AREA"));
    EXPECT_TRUE(HasLine(lines, "\x01MSGID: " + std::string(c.aka) + " " + serial)) << msg.text;
    EXPECT_TRUE(HasLine(lines, "The area NEW.AREA is available.")) << msg.text;
    EXPECT_TRUE(HasLine(lines, "Link it with %+.")) << msg.text;
    EXPECT_TRUE(HasLine(lines, "--- Quorbel(OS/2) 0.42")) << msg.text;
    EXPECT_TRUE(HasLine(lines, " * Origin: Interop Test BBS (" + std::string(c.aka) + ")"))
        << msg.text;
    // crashmail read our header as a 4D (type 2+) packet from our address, with the date
    // of the header's full year and month counted from 0.
    std::string from = std::string("from ") + c.aka + " (02-Jan-24 03:04:05) / 4d";
    EXPECT_NE(CrashmailOutput().find(from), std::string::npos) << CrashmailOutput();
    EXPECT_NE(CrashmailOutput().find("Bad messages:      0"), std::string::npos)
        << CrashmailOutput();
  }
}

TEST_F(InteropTest, CrashmailExportsOurStoredNetmailParts) {
  WriteConfig("2:50/1.0");
  db.settings.UseMSGID = true;
  db.settings.MaxMsgPart = 30;
  NodeEntry node;
  node.address = NetAddress{2, 60, 10, 3};
  // Flag H gives the 0x0100 bit, by which a tosser knows the message as written here.
  SetBit(LetterBit('H'), node.flags);
  db.AddNode(node);
  ASSERT_EQ(SendNetmail(ctx, "", "John Sysop", "Linked areas", node.address,
                        TextFile("First line of the report\nSecond line of the report\n")),
            1);
  ASSERT_EQ(FilesEndingIn(dir.File("netmail"), ".msg").size(), 2u);

  ASSERT_EQ(Crashmail({"SCAN"}), 0) << CrashmailOutput();

  // crashmail marks what it exported as Sent (0x0008) and leaves the rest of our header alone.
  for (int number : {2, 3}) {
    SCOPED_TRACE(number);
    TestMsg stored;
    ASSERT_TRUE(
        DecodeMsg(ReadFile(dir.File("netmail/" + std::to_string(number) + ".msg")), stored));
    EXPECT_EQ(stored.attribute, kAttrPrivate | kAttrLocal | 0x0008) << CrashmailOutput();
  }
  std::vector<std::string> out = FilesEndingIn(dir.File("outb"), ".out");
  ASSERT_EQ(out.size(), 1u) << CrashmailOutput();
  TestPacket packet;
  ASSERT_TRUE(DecodePacket(ReadFile(out[0]), packet));
  EXPECT_TRUE(packet.terminated);
  ASSERT_EQ(packet.messages.size(), 2u) << CrashmailOutput();
  EXPECT_EQ(WordAt(packet.header, 52), 3);  // destination point, from our TOPT kludge
  const char* subjects[2] = {"Linked areas", "Linked areas (Part 2)"};
  const char* bodies[2] = {"First line of the report", "Second line of the report"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const TestPackedMsg& m = packet.messages[i];
    EXPECT_EQ(m.fromName, "Quorbel");
    EXPECT_EQ(m.toName, "John Sysop");
    EXPECT_EQ(m.subject, subjects[i]);
    EXPECT_EQ(m.dateTime, "02 Jan 24  03:04:05");
    EXPECT_EQ(m.destNet, 60);
    EXPECT_EQ(m.destNode, 10);
    EXPECT_EQ(m.origNet, 50);
    EXPECT_EQ(m.origNode, 1);
    std::vector<std::string> lines = MsgLines(m.text);
    EXPECT_TRUE(HasLine(lines, "\x01TOPT 3")) << m.text;
    EXPECT_TRUE(HasLine(lines, bodies[i])) << m.text;
    std::string split = i == 0 ? "01/02" : "02/02";
    EXPECT_TRUE(
        HasLine(lines, "\x01SPLIT: 02 Jan 24 03:04:05 @50/1      00001 " + split + " +++++++++++"))
        << m.text;
  }
  EXPECT_TRUE(HasLine(MsgLines(packet.messages[0].text), "\x01MSGID: 2:50/1.0 08a7e648"));
  EXPECT_TRUE(HasLine(MsgLines(packet.messages[1].text), "--- Quorbel(OS/2) 0.42"));
}

}  // namespace
}  // namespace tolm::test
