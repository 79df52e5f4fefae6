// The built tolm-post: the message it writes (read with the test-side decoder), the robot
// carrying out a request written with it, and its answers to a wrong command line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// The names in a directory, in no particular order.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator leaves out "." and "..", so a directory with no files gives an empty vector. It
  // throws when the directory does not exist.
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// Names in args are relative to dir, which is why the tests can pass plain "netmail" and
// "request.txt".
RunResult Post(const std::string& dir, const std::vector<std::string>& args) {
  return RunBinary(TOLM_POST_BINARY, dir, args);
}

TEST(PostEndToEndTest, WritesTheNextNumberWithTheGivenHeaderAndText) {
  TempDir dir;
  mkdir(dir.File("netmail").c_str(), 0755);
  // The existing 7.msg is what makes the new message 8.msg.
  WriteFile(dir.File("netmail/7.msg"), EncodeMsg(TestMsg{}));
  WriteFile(dir.File("request.txt"), "+COMP.OS\n-ECHO.B\n");
  // "secret -l" is one argument, so its "-l" has to stay part of the subject and not act as an
  // option; the attribute check below would show the difference.
  RunResult r = Post(dir.path(), {"-f", "Joe Sysop", "-o", "2:50/10", "-d", "2:50/1", "-t",
                                  "Tolm", "-s", "secret -l", "netmail", "request.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, " - Sent netmail/8.msg to Tolm (2:50/1.0)\n");
  EXPECT_EQ(r.err, "");
  TestMsg msg;
  ASSERT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/8.msg")), msg));
  EXPECT_EQ(msg.fromName, "Joe Sysop");
  EXPECT_EQ(msg.toName, "Tolm");
  EXPECT_EQ(msg.subject, "secret -l");
  EXPECT_EQ(msg.origNet, 50);
  EXPECT_EQ(msg.origNode, 10);
  EXPECT_EQ(msg.destNet, 50);
  EXPECT_EQ(msg.destNode, 1);
  EXPECT_EQ(msg.attribute, 0x0001);  // Private alone
  std::vector<std::string> lines = MsgLines(msg.text);
  // As the robot writes its own: an empty line behind the (here no) kludges, the text, the
  // tear line.
  EXPECT_EQ(lines, (std::vector<std::string>{"", "+COMP.OS", "-ECHO.B", "",
                                             "--- Quorbel(OS/2) 0.42"}));
}

TEST(PostEndToEndTest, KludgesAndAttributesFollowTheAddressesAndOptions) {
  TempDir dir;
  mkdir(dir.File("netmail").c_str(), 0755);
  // From a point in zone 3 to a point in zone 2, from standard input.
  WriteFile(dir.File("request.txt"), "%QUERY\n");
  // The shell is here for the redirection, with "-" naming standard input as the text. Through
  // exec the binary takes the shell's place, so the exit code is its own, and the single quotes
  // keep a path with blanks in one piece.
  RunResult r = RunBinary("/bin/sh", dir.path(),
                          {"-c", std::string("exec '") + TOLM_POST_BINARY +
                                     "' -c -k -l -m -o 3:33/5.2 -d 2:50/1.4 -s pw netmail"
                                     " - <request.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  TestMsg msg;
  // With no message in the directory the numbering starts at 2, not 1.
  ASSERT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/2.msg")), msg));
  // Neither -f nor -t was given, so these two names are the defaults.
  EXPECT_EQ(msg.fromName, "Sysop");
  EXPECT_EQ(msg.toName, "AreaFix");
  // 0x0001 is set without any option, as in the test above; the other three bits come from the
  // options.
  EXPECT_EQ(msg.attribute, 0x0001 | 0x0002 | 0x0080 | 0x0100);
  std::vector<std::string> lines = MsgLines(msg.text);
  // Four kludges, an empty line, the text, an empty line and the tear line make eight. The check
  // has to stop the test, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 8u) << msg.text;
  EXPECT_EQ(lines[0].substr(0, 17), "\x01MSGID: 3:33/5.2 ");
  // The serial differs by run, so only its length is checked: 17 characters up to the blank, then
  // 8 of serial.
  EXPECT_EQ(lines[0].size(), 25u);
  // The destination comes first, then the origin.
  EXPECT_EQ(lines[1], "\x01INTL 2:50/1.4 3:33/5.2");
  EXPECT_EQ(lines[2], "\x01TOPT 4");
  // The literal is split because F is a hex digit: "\x01FMPT" would be read as the character 0x1F
  // followed by "MPT".
  EXPECT_EQ(lines[3], "\x01" "FMPT 2");
  EXPECT_EQ(lines[5], "%QUERY");
}

TEST(PostEndToEndTest, TheRobotCarriesOutARequestWrittenWithIt) {
  TempDir dir;
  mkdir(dir.File("netmail").c_str(), 0755);
  WriteFile(dir.File("tolm.cfg"),
            "Address 2:50/1\n"
            "Alias AreaFix\n"
            "NetMail netmail\n"
            "SquishCfg Squish.cfg\n"
            "Node 2:50/10 secret A \"Joe Sysop\"\n"
            "EchoArea COMP.OS A \"Operating systems\"\n");
  WriteFile(dir.File("Squish.cfg"), "EchoArea COMP.OS /msg/compos -$ 2:50/20\n");
  WriteFile(dir.File("request.txt"), "+COMP.OS\n");
  // No -t here: the default AreaFix has to match the Alias above, as the subject matches the
  // node's password and the origin its address.
  ASSERT_EQ(Post(dir.path(), {"-f", "Joe Sysop", "-o", "2:50/10", "-d", "2:50/1", "-s", "secret",
                              "netmail", "request.txt"})
                .exitCode,
            0);
  RunResult r = RunTolm(dir.path(), {"SCAN"});
  // Exit code 1 is no failure here: it tells that the run wrote netmail.
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // Node 10 is added before 20, and both are shortened to the node number.
  EXPECT_EQ(ReadFile(dir.File("Squish.cfg")), "EchoArea COMP.OS /msg/compos -$\t 10 20\n");
  TestMsg request;
  ASSERT_TRUE(DecodeMsg(ReadFile(dir.File("netmail/2.msg")), request));
  EXPECT_EQ(request.attribute & 0x0004, 0x0004);  // marked Received
}

TEST(PostEndToEndTest, AWrongCommandLineWritesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    // 2 for a command line that cannot be understood, 1 for a well-formed one whose directory or
    // text cannot be used.
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"no origin", {"-d", "2:50/1", "netmail", "request.txt"}, 2},
      {"no destination", {"-o", "2:50/10", "netmail", "request.txt"}, 2},
      {"address without a net", {"-o", "2:50", "-d", "2:50/1", "netmail", "request.txt"}, 2},
      {"address without a zone", {"-o", "50/10", "-d", "2:50/1", "netmail", "request.txt"}, 2},
      {"unknown option", {"-x", "-o", "2:50/10", "-d", "2:50/1", "netmail", "request.txt"}, 2},
      {"option without its value", {"-o", "2:50/10", "-d", "2:50/1", "netmail", "-s"}, 2},
      {"no directory", {"-o", "2:50/10", "-d", "2:50/1"}, 2},
      {"directory missing", {"-o", "2:50/10", "-d", "2:50/1", "nowhere", "request.txt"}, 1},
      {"text missing", {"-o", "2:50/10", "-d", "2:50/1", "netmail", "missing.txt"}, 1},
      {"text empty", {"-o", "2:50/10", "-d", "2:50/1", "netmail", "empty.txt"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that no file of an earlier one can change the result.
    TempDir dir;
    mkdir(dir.File("netmail").c_str(), 0755);
    WriteFile(dir.File("request.txt"), "%HELP\n");
    WriteFile(dir.File("empty.txt"), "");
    RunResult r = Post(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find("tolm-post: "), std::string::npos) << r.err;
    EXPECT_EQ(Names(dir.File("netmail")), std::vector<std::string>{});
  }
  TempDir dir;
  RunResult help = Post(dir.path(), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // The prefix is 17 characters long, the trailing blank included.
  EXPECT_EQ(help.out.substr(0, 17), "Usage: tolm-post ");
}

}  // namespace
}  // namespace tolm::test
