// The request processor on one message file at a time: the line reader, the acceptance tests
// and their results, kludge addressing, subject switches and the group arguments.
#include "request/request_processor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "config/main_config.h"
#include "links/links_fixture.h"

namespace tolm::test {
namespace {

// Runs the line reader on raw bytes and the request processor on whole message files, then checks
// results, log text and the receipt netmail. The fixture's constructor loads one configuration and
// links node 2:50/10; Process then writes in.msg, clears effects_ and hands the file to
// ProcessRequest. ReceiptLines reads the newest netmail and RequestAddress the log, so both belong
// right after a Process call. Database, log and queue_ live on between the calls of one test, so
// loops that depend on old links or log lines reset them first.
std::vector<std::string> ReadAllLines(const std::string& bytes) {
  WriteFile("text.bin", bytes);
  std::FILE* file = std::fopen("text.bin", "rb");
  RequestLineReader reader(file);
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next(line)) lines.push_back(line);
  std::fclose(file);
  return lines;
}

class RequestLineReaderTest : public LinksFixture {};

TEST_F(RequestLineReaderTest, SplitsAtCarriageReturnsAndStopsAtTheZeroByte) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The explicit length keeps the bytes behind the zero in the string, where a plain literal would
  // end. A zero right behind a CR still yields an empty last line, while the end of the file
  // behind a CR yields none: "one\rtwo\r" gives two lines.
  const Case cases[] = {
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\ntwo\n\rthree", {"one", "two", "three"}},  // LF dropped, last line without CR
      {std::string("one\r\0+AFTER\r", 11), {"one", ""}},  // nothing behind the zero byte
      {"", {}},
      {"\r\r", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ReadAllLines(c.bytes), c.lines);
  }
  // A zero inside a line ends it: the text before it is still returned, and no further line
  // follows.
  EXPECT_EQ(ReadAllLines(std::string("a\0b", 3)), (std::vector<std::string>{"a"}));
}

TEST_F(RequestLineReaderTest, CutsOverlongLinesAndSkipsTheirRest) {
  // The 5000 surplus bytes must be dropped up to the CR. If they came back as a line of their own,
  // there would be more than two lines and +NEXT would not be the second.
  std::string longLine(kMaxRequestLine + 5000, 'x');
  std::vector<std::string> lines = ReadAllLines(longLine + "\r+NEXT\r");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(kMaxRequestLine, 'x'));
  EXPECT_EQ(lines[1], "+NEXT");
}

// The tests lean on these details: node 10 has groups A and B but not C, node 20 has an empty
// password, point 10.7 has a password of its own, and the hub is also reachable as point 5.
const char kConfig[] =
    "Address 2:50/1\n"
    "Address 2:50/1.5\n"
    "Alias Tolm\n"
    "IgnoreFrom Spammer\n"
    "NetMail netmail\n"
    "Node 2:50/10 secret AB +R Joe\n"
    "Node 2:50/20 \"\" A\n"
    "Node 2:50/10.7 pointpw A\n"
    "EchoArea AAA A \"\"\n"
    "EchoArea BBB B \"\"\n"
    "EchoArea CCC C \"\"\n";

class RequestProcessorTest : public LinksFixture {
 protected:
  RequestProcessorTest() {
    MakeMailDirectories();
    WriteFile("tolm.cfg", kConfig);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(ReadMainConfig("tolm.cfg", db_, log_));
    // Node 2:50/10 is active in AAA and BBB.
    for (const char* tag : {"AAA", "BBB"}) {
      db_.FindArea(tag)->activeLinks.push_back(NetAddress{2, 50, 10, 0});
      db_.FindArea(tag)->state |= 2;  // in the tosser configuration
    }
  }

  // Writes a message from net 50 node `node` to Tolm at 2:50/1 and processes it.
  int Process(std::uint16_t node, const std::string& subject, const std::string& text,
              std::uint16_t attribute = 0, const std::string& to = "Tolm",
              const std::string& from = "Joe") {
    // Only net and node are set for each end, no zone or point. Those come from kludges in the
    // text, or else the sender counts as 2:50/<node>.0.
    TestMsg m;
    m.fromName = from;
    m.toName = to;
    m.subject = subject;
    m.origNet = 50;
    m.origNode = node;
    m.destNet = 50;
    m.destNode = 1;
    m.attribute = attribute;
    m.text = text;
    WriteFile("in.msg", EncodeMsg(m));
    // Starts from empty effects, so that a test sees those of its last request only; queue_ is not
    // cleared.
    effects_ = RequestEffects();
    return ProcessRequest(ctx_, queue_, "in.msg", effects_);
  }

  // The body lines of the receipt (the last netmail written), without kludges and framing.
  std::vector<std::string> ReceiptLines() {
    std::vector<std::string> lines;
    TestMsg msg = Netmail(state_.HighMsgNumber);
    EXPECT_EQ(msg.subject, "Recipe of Request");
    for (const std::string& line : MsgLines(msg.text)) {
      if (!line.empty() && line[0] == '\x01') continue;
      // Comparing at position 0 finds only lines that begin with the tear, not text that contains
      // it further on.
      if (line.rfind("--- ", 0) == 0) break;
      lines.push_back(line);
    }
    // The writer's own empty line and the receipt's two empty lines, and the closing empty line.
    EXPECT_GE(lines.size(), 4u);
    // A receipt without results has exactly four lines, so both iterators meet and the list is
    // empty; with one result there are five and index 3 is returned.
    return std::vector<std::string>(lines.begin() + 3, lines.end() - 1);
  }

  // The "at" address of the request line in the log, or "" when there is none.
  std::string RequestAddress() {
    // The match points into the searched string, so the log is held in a variable until m[1] has
    // been copied.
    std::smatch m;
    std::string log = LogFile();
    static const std::regex kLine("Request .* by .* at ([0-9:/.\\-]+)\n");
    return std::regex_search(log, m, kLine) ? m[1].str() : std::string();
  }

  UplinkQueue queue_;
  RequestEffects effects_;
};

TEST_F(RequestProcessorTest, ResultsOfTheAcceptanceTests) {
  EXPECT_EQ(ProcessRequest(ctx_, queue_, "missing.msg", effects_), -1);
  // One byte less than the 190-byte header of a stored message.
  WriteFile("short.msg", std::string(189, 'x'));
  EXPECT_EQ(ProcessRequest(ctx_, queue_, "short.msg", effects_), 0);
  EXPECT_EQ(Process(10, "secret", "+AAA\r", 0, "Somebody"), 0);
  EXPECT_EQ(Process(10, "secret", "+AAA\r", 0, "Tolm", "spammer"), 0);
  // 0x0004 is the received bit, so a message that carries it is passed over with 0.
  EXPECT_EQ(Process(10, "secret", "+AAA\r", 0x0004), 0);
  EXPECT_EQ(Process(77, "secret", "+AAA\r"), 2);
  EXPECT_EQ(Process(10, "wrong", "+AAA\r"), 2);
  EXPECT_EQ(Process(10, "SECRET -x", "+AAA\r"), 1);  // any case, switches behind a blank
  EXPECT_EQ(Process(20, "", "+AAA\r"), 1);           // an empty password takes an empty word
  EXPECT_EQ(Process(20, " x", "+AAA\r"), 1);
  EXPECT_EQ(Process(10, "secretive", "+AAA\r"), 2);  // whole words are compared
  // From here on the refusals that gave 2 above, unknown node and wrong password, give 1.
  db_.settings.KeepFailed = true;
  EXPECT_EQ(Process(77, "secret", "+AAA\r"), 1);
  EXPECT_EQ(Process(10, "wrong", "+AAA\r"), 1);
  EXPECT_EQ(db_.SenderAddress, db_.MainAddress);
  // The log now holds the lines of all requests above, including those with wrong passwords, and
  // none may show the password.
  EXPECT_EQ(LogFile().find("secret"), std::string::npos);
  EXPECT_NE(LogFile().find("--- Ignoring corrupt message 'short.msg'."), std::string::npos);
  EXPECT_NE(LogFile().find("Message from 'spammer' (2:50/10.0) not processed."),
            std::string::npos);
}

TEST_F(RequestProcessorTest, KludgesDecideSenderAndReceiverPartByPart) {
  struct Case {
    const char* name;
    std::uint16_t headerNode;
    std::string text;
    std::string sender;  // "" when the message is not for the hub
  };
  // INTL names the receiver first and the sender second; header node 99 proves that it overrides
  // the header. FMPT stands in a literal of its own because F is a hex digit and would otherwise
  // be read as part of the \x01 escape.
  const Case cases[] = {
      {"header only", 10, "+AAA\r", "2:50/10.0"},
      {"INTL only", 99, "\x01INTL 2:50/1 2:50/10\r+AAA\r", "2:50/10.0"},
      {"MSGID gives the point", 10, "\x01MSGID: 2:50/10.7 1234abcd\r+AAA\r", "2:50/10.7"},
      {"FMPT behind the tear counts", 10, "+AAA\r--- x\r\x01" "FMPT 7\r", "2:50/10.7"},
      {"a later kludge wins", 10, "\x01" "FMPT 7\r\x01MSGID: 2:50/10.0 x\r", "2:50/10.0"},
      {"INTL then FMPT", 99, "\x01INTL 2:50/1 2:50/10\r\x01" "FMPT 7\r", "2:50/10.7"},
      {"TOPT to the hub's point", 10, "\x01TOPT 5\r+AAA\r", "2:50/10.0"},
      {"TOPT to a foreign point", 10, "\x01TOPT 3\r+AAA\r", ""},
      {"INTL to another zone", 10, "\x01INTL 1:1/1 2:50/10\r+AAA\r", ""},
      {"kludges without values", 10, "\x01INTL\r\x01MSGID:\r\x01" "FMPT\r+AAA\r", "2:50/10.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // RequestAddress returns the first match in the log, so each case needs an empty one;
    // otherwise it would see the address of an earlier case.
    std::remove("test.log");
    log_.Close();
    log_.Open("test.log");
    // The password is that of the expected sender, so a wrongly resolved point also shows as
    // result 2 instead of 1.
    int result = Process(c.headerNode, c.sender == "2:50/10.7" ? "pointpw" : "secret", c.text);
    EXPECT_EQ(result, c.sender.empty() ? 0 : 1);
    EXPECT_EQ(RequestAddress(), c.sender);
  }
}

TEST_F(RequestProcessorTest, RepliesLeaveFromTheAddressTheRequestWentTo) {
  ASSERT_EQ(Process(10, "secret", "\x01TOPT 5\r+AAA\r"), 1);
  // TOPT 5 turns the header's 2:50/1 into 2:50/1.5, the second Address of the configuration. The
  // receipt then needs FMPT 5 to name that point as its sender.
  EXPECT_EQ(db_.SenderAddress, (NetAddress{2, 50, 1, 5}));
  TestMsg receipt = Netmail(state_.HighMsgNumber);
  EXPECT_NE(receipt.text.find("\x01" "FMPT 5\r"), std::string::npos);
}

TEST_F(RequestProcessorTest, SubjectSwitchesRunReports) {
  struct Case {
    const char* subject;
    std::vector<std::string> lines;
  };
  // Switches may be run together, in either case, and follow other letters: "re-u" still runs -u.
  // A hyphen before a blank, an unknown letter or the end adds no line, yet the receipt is
  // written.
  const Case cases[] = {
      {"secret -l-Q", {"%LIST   Report Created", "%QUERY   Report Created"}},
      {"secret re-u -?", {"%UNLINKED   Report Created", "%HELP   Report Created"}},
      {"secret", {}},
      {"secret - -z -", {}},
  };
  WriteFile("tolm.use", "Help.\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    ASSERT_EQ(Process(10, c.subject, ""), 1);
    EXPECT_EQ(ReceiptLines(), c.lines);
  }
}

TEST_F(RequestProcessorTest, GroupArgumentsAreTakenRightBehindTheKeyword) {
  struct Case {
    const char* line;
    std::vector<std::string> receipt;
  };
  // A letter selects a group, so b reaches only BBB, while no argument or a star right behind the
  // keyword takes both areas. In "%PASSIVE *" the blank comes first, so the star is not seen as
  // "all" and nothing changes.
  const Case cases[] = {
      {"%PASSIVE", {"AAA   Passive", "BBB   Passive"}},
      {"%PASSIVE*", {"AAA   Passive", "BBB   Passive"}},
      {"%PASSIVEb", {"BBB   Passive"}},
      {"%PASSIVE *", {}},
      {"%passive b", {"BBB   Passive"}},  // the blank is ignored as any non-letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (const char* tag : {"AAA", "BBB"}) {
      AreaEntry* area = db_.FindArea(tag);
      // Earlier cases made these links passive, so each case starts with the node active again in
      // both areas.
      area->activeLinks = {NetAddress{2, 50, 10, 0}};
      area->passiveLinks.clear();
    }
    ASSERT_EQ(Process(10, "secret", std::string(c.line) + "\r"), 1);
    EXPECT_EQ(ReceiptLines(), c.receipt);
  }
}

TEST_F(RequestProcessorTest, SignLinesAndTheirTags) {
  // The order matters: the second line unlinks AAA, so +%ALL has just AAA left to link, as BBB is
  // still active and group C is closed to the node. -%ALLa then unlinks group A alone. Blanks
  // before %LIST keep it from running as a command, and &CCC yields two lines, one for the link
  // and one for the rescan.
  ASSERT_EQ(Process(10, "secret",
                    "+ AAA\r-AAA extra words\r  %LIST\r&CCC\r+%ALL\r-%ALLa\r"), 1);
  EXPECT_EQ(ReceiptLines(), (std::vector<std::string>{
                                "  ..  Unknown",  // a blank behind the sign: empty tag
                                "AAA   Unlinked",
                                "%LIST   Unknown",
                                "CCC   Link denied",
                                "CCC   %RESCAN Denied",  // no access to group C
                                "AAA   Linked",
                                "AAA   Unlinked",
                            }));
  // The denied rescan must leave no work behind, and the link changes must ask nothing of an
  // uplink.
  EXPECT_TRUE(effects_.rescanLines.empty());
  EXPECT_TRUE(queue_.entries.empty());
}

}  // namespace
}  // namespace tolm::test
