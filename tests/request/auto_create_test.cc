// Area auto-creation: the tags that may become areas, the rules, the BadArea scan of one
// message, the lines of created areas and the notices held back until the save.
#include "request/auto_create.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/format.h"
#include "links/links_fixture.h"
#include "support/captured.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::A;
using test::ReadFile;
using test::StreamText;
using test::TestMsg;
using test::WriteFile;

TEST(CreatableTagTest, RefusesWhatCouldHarmAFileOrAnUplink) {
  struct Case {
    std::string tag;
    bool creatable;
  } cases[] = {
      {"NEW.ECHO", true},
      {"a/b", true},  // the base name is made separator-free, the tag may keep it
      {std::string(63, 'X'), true},  // the tosser's word size
      {std::string(64, 'X'), false},
      {"", false},
      {"NEW ECHO", false},
      {"NEW\tECHO", false},
      {"NEW\x01", false},
      {"NEW\x7f", false},
      {"NEW\"ECHO", false},
      {"NEW.*", false},
      {"NEW.?", false},
      {"+NEW", false},
      {"-NEW", false},
      {"&NEW", false},
      {"#NEW", false},
      {"%NEW", false},
      {"N+-#", true},  // only as the first character
      {"X;touch${IFS}PWNED;#", false},
      {"N&B", false},
      {"N%B", false},
      {"N|B", false},
      {"N\\B", false},
      {"\xc4REA", false},
      {"NEW;ECHO", false},  // the tosser would read NEW and a comment
  };
  for (const Case& c : cases) {
    // The trace puts the tag into a failure message. EXPECT carries on after a failure, so one run
    // shows which of the rows are wrong.
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(CreatableTag(c.tag), c.creatable);
  }
}

// The parts are zone, net, node and point. The two addresses differ in the point alone, so a match
// that ignored the point would pick the wrong rule and fail the tests below.
constexpr NetAddress kUplink{2, 50, 10, 0};
constexpr NetAddress kUplinkPoint{2, 50, 10, 1};

// A hub 2:50/1 carrying COMP.OS, with BADBASE.ONLY only in the tosser file. Rules in file
// order: the uplink node with an unusable naming, then HPFS for it; CRC for its point.
class AutoCreateTest : public test::LinksFixture {
 protected:
  // Tests name the rules by position: 0 has the unusable naming, 1 is HPFS for the node, 2 is CRC
  // for the point. A rule that a test adds itself becomes 3, so a new rule here must go last, and
  // even then it shifts that 3.
  AutoCreateTest() {
    db_.AddOwnAddress({2, 50, 1, 0});
    AreaEntry comp;
    comp.tag = "COMP.OS";
    comp.squishPath = "msgbase/COMP-OS";
    db_.AddArea(comp);
    db_.BuildAreaTable();
    // The tag is entered by its key and kept out of the area table, so a lookup of BadBase.Only
    // can succeed through this set alone.
    db_.squishOnlyTags.insert(NameKey("BADBASE.ONLY"));
    db_.squishOnlyPaths.push_back("msgbase/BADBASE-");  // a FAT-named base
    // This mask fits NEW.ECHO but neither OTHER.ECHO nor ANY. That is why the line about the
    // skipped DOS rule stands in some expected logs and not in others.
    AddRule(kUplink, "NEW.", "DOS");
    AddRule(kUplink, "*", "HPFS");
    AddRule(kUplinkPoint, "*", "CRC");
    std::filesystem::create_directory("bad");
    MakeMailDirectories();
    log_.Verbosity = 1;
  }

  // The returned reference points into the vector, so the next AddRule may move the rules and
  // leave it dangling. Add the rules first, then take references or use the index.
  AutoCreateRule& AddRule(const NetAddress& uplink, const char* mask, const char* naming) {
    AutoCreateRule rule;
    rule.uplink = uplink;
    // These fixed values come back in the expected lines: the group as the A column of the main
    // file, the options as the -$ column of the tosser file, and the base path in front of each
    // base name.
    rule.group = ParseGroups("A");
    rule.areaMask = mask;
    rule.squishOptions = "-$";
    rule.basePath = "msgbase";
    rule.naming = naming;
    db_.autoCreateRules.push_back(rule);
    return db_.autoCreateRules.back();
  }

  // A BadArea message from net/node 50/10 with the given text; its path.
  std::string BadMsg(const std::string& name, const std::string& text, std::uint16_t node = 10) {
    TestMsg msg;
    msg.fromName = "Someone";
    msg.toName = "All";
    msg.subject = "Hello";
    // The header gets only net and node here. A test that needs a point origin puts an FMPT kludge
    // into the text.
    msg.origNet = 50;
    msg.origNode = node;
    msg.text = text;
    std::string path = "bad/" + name;
    WriteFile(path, test::EncodeMsg(msg));
    return path;
  }

  // The tests expect -1 for a file that cannot be opened, 0 when the message leads to no area, 1
  // for a node origin and 2 for a point origin.
  int Scan(const std::string& path) { return ScanBadAreaMessage(ctx_, queue_, path); }

  // Keeps the order of the list, so a comparison also checks the order in which areas became
  // pending.
  std::vector<std::string> PendingTags() const {
    std::vector<std::string> tags;
    for (const PendingAreaEntry& p : db_.PendingArea) tags.push_back(p.tag);
    return tags;
  }

  UplinkQueue queue_;
};

TEST_F(AutoCreateTest, NodeOriginGivesOnePointOriginTwo) {
  EXPECT_EQ(Scan(BadMsg("1.msg", "\x01PID: x\rAREA:NEW.ECHO\rHello\r")), 1);
  // The kludge byte is octal here because F is a hex digit: "\x01F" would be read as the single
  // byte 0x1F and the FMPT line would be lost.
  EXPECT_EQ(Scan(BadMsg("2.msg", "\001FMPT 1\rAREA:POINT.ECHO\rHello\r")), 2);
  EXPECT_EQ(PendingTags(), (std::vector<std::string>{"NEW.ECHO", "POINT.ECHO"}));
  EXPECT_EQ(db_.PendingArea[0].rule, 1u);  // the rule with the unusable naming is passed over
  // The entry holds an index into autoCreateRules, here 2 for the CRC rule of the point.
  EXPECT_EQ(db_.PendingArea[1].rule, 2u);
  EXPECT_EQ(LogFile(),
            " ! BadMsg 2:50/10.0 NEW.ECHO\n"
            " * AutoCreate rule of 2:50/10.0 skipped for NEW.ECHO: unknown naming 'DOS'\n"
            " + Created Area NEW.ECHO for 2:50/10.0\n"
            " ! BadMsg 2:50/10.1 POINT.ECHO\n"
            " + Created Area POINT.ECHO for 2:50/10.1\n");
}

TEST_F(AutoCreateTest, MsgidIsOnlyLogged) {
  // The address in the MSGID, 3:60/70.5, has no rule. The area is still made, because the origin
  // 2:50/10 from the header picks the rule.
  EXPECT_EQ(Scan(BadMsg("1.msg", "\x01MSGID: 3:60/70.5 1234abcd\rAREA:OTHER.ECHO\r")), 1);
  EXPECT_EQ(db_.PendingArea.at(0).rule, 1u);
  EXPECT_EQ(LogFile(),
            "fido: MSGID:  3:60/70.5\n"
            " ! BadMsg 2:50/10.0 OTHER.ECHO\n"
            " + Created Area OTHER.ECHO for 2:50/10.0\n");
}

// The stored header has no zone: the tosser gives the sender in "INTL <destination> <origin>".
// Its zone counts only for the header's own net/node; FMPT gives the point.
TEST_F(AutoCreateTest, IntlKludgeGivesTheSendersZone) {
  AddRule({1, 50, 10, 0}, "*", "HPFS");
  AddRule({1, 50, 10, 7}, "*", "HPFS");
  struct Case {
    const char* name;
    std::string kludges;
    const char* sender;  // as the BadMsg line shows it
    int result;          // 0: no rule of that address
  } cases[] = {
      {"no INTL: the main zone", "", "2:50/10.0", 1},
      {"INTL of zone 1", "\x01INTL 2:50/1 1:50/10\r", "1:50/10.0", 1},
      {"INTL and FMPT", "\x01INTL 2:50/1 1:50/10\r\001FMPT 7\r", "1:50/10.7", 2},
      {"FMPT before INTL", "\001FMPT 7\r\x01INTL 2:50/1 1:50/10\r", "1:50/10.7", 2},
      {"INTL of zone 21: no rule", "\x01INTL 2:50/1 21:50/10\r", "21:50/10.0", 0},
      {"INTL of another node", "\x01INTL 2:50/1 1:60/70\r", "2:50/10.0", 1},
      {"INTL without origin", "\x01INTL 2:50/1\r", "2:50/10.0", 1},
      {"INTL without zone", "\x01INTL 2:50/1 50/10\r", "2:50/10.0", 1},
      {"INTL's own zone 0", "\x01INTL 2:50/1 0:50/10\r", "2:50/10.0", 1},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.PendingArea.clear();
    std::filesystem::remove("test.log");
    log_.Close();
    log_.Open("test.log");
    const std::string tag = "INTL.ECHO" + std::to_string(++number);
    EXPECT_EQ(Scan(BadMsg("1.msg", c.kludges + "AREA:" + tag + "\rHello\r")), c.result);
    std::string log = " ! BadMsg " + std::string(c.sender) + " " + tag + "\n";
    if (c.result != 0) log += " + Created Area " + tag + " for " + c.sender + "\n";
    EXPECT_EQ(LogFile(), log);
  }
}

// A base path the tosser would cut is refused as the message is read: the log never says
// "Created Area" for an area that the save then refuses, and the area takes no place on the
// pending list.
TEST_F(AutoCreateTest, BasePathTooLongIsRefusedBeforeTheAreaIsCalledCreated) {
  const std::string tag = "B." + std::string(54, 'b');  // "msgbase/" and 56 bytes make 64
  EXPECT_EQ(Scan(BadMsg("1.msg", "AREA:" + tag + "\r")), 0);
  EXPECT_EQ(Scan(BadMsg("2.msg", "AREA:" + tag.substr(0, 55) + "\r")), 1);
  EXPECT_EQ(PendingTags(), std::vector<std::string>{tag.substr(0, 55)});
  EXPECT_EQ(LogFile(), " ! BadMsg 2:50/10.0 " + tag + "\n * AREA " + tag +
                           " not created: the tosser reads no message base path of 64 bytes or "
                           "more (msgbase/B-" +
                           std::string(54, 'b') + ")\n ! BadMsg 2:50/10.0 " + tag.substr(0, 55) +
                           "\n + Created Area " + tag.substr(0, 55) + " for 2:50/10.0\n");
}

TEST_F(AutoCreateTest, MessagesThatCreateNothing) {
  // The log shows how far a scan came. It is empty when no area line was found, holds the tag in
  // quotes when the tag was refused, and holds a plain BadMsg line when the tag was fit but had no
  // rule or the area existed. A control byte in a refused tag is logged as a question mark.
  struct Case {
    const char* name;
    std::string text;
    std::uint16_t node;
    std::string log;
  } cases[] = {
      {"area line after a text line", "Hello\rAREA:NEW.ECHO\r", 10, ""},
      {"no text at all", "", 10, ""},
      {"only kludges", "\x01PID: x\r", 10, ""},
      {"no rule for the origin", "AREA:NEW.ECHO\r", 20, " ! BadMsg 2:50/20.0 NEW.ECHO\n"},
      {"area exists", "AREA:comp.os\r", 10,
       " ! BadMsg 2:50/10.0 comp.os\n + Area comp.os allready exists\n"},
      {"area only in the tosser file", "AREA:BadBase.Only\r", 10,
       " ! BadMsg 2:50/10.0 BadBase.Only\n + Area BadBase.Only allready exists\n"},
      {"blank in the tag", "AREA:NEW ECHO\r", 10,
       " ! BadMsg 2:50/10.0 'NEW ECHO' is no area tag\n"},
      {"blank in front", "AREA: NEW.ECHO\r", 10,
       " ! BadMsg 2:50/10.0 ' NEW.ECHO' is no area tag\n"},
      {"nothing behind the trimming", "AREA:  \t\r", 10, " ! BadMsg 2:50/10.0 '' is no area tag\n"},
      {"control byte", "AREA:NEW\x1b[2J.ECHO\r", 10,
       " ! BadMsg 2:50/10.0 'NEW?[2J.ECHO' is no area tag\n"},
      {"pattern", "AREA:NEW.*\r", 10, " ! BadMsg 2:50/10.0 'NEW.*' is no area tag\n"},
      {"command", "AREA:-NEW.ECHO\r", 10, " ! BadMsg 2:50/10.0 '-NEW.ECHO' is no area tag\n"},
      {"too long", "AREA:" + std::string(128, 'L') + "\r", 10,
       " ! BadMsg 2:50/10.0 '" + std::string(128, 'L') + "' is no area tag\n"},
  };
  int number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LogFile is compared whole, so every row needs an empty log. The old file is removed and its
    // handle closed before a new one is opened under the same name.
    std::filesystem::remove("test.log");
    log_.Close();
    log_.Open("test.log");
    EXPECT_EQ(Scan(BadMsg(std::to_string(number++) + ".msg", c.text, c.node)), 0);
    // The rows share one db_, so an area wrongly left pending by one row also fails the rows after
    // it.
    EXPECT_TRUE(db_.PendingArea.empty());
    EXPECT_EQ(LogFile(), c.log);
  }
}

TEST_F(AutoCreateTest, TagLosesTrailingBlanksAndControlBytes) {
  // The keyword is accepted in lower case. Blank, tab, 0x01 and 0x7f are cut from the end only; a
  // blank in front makes the tag unfit, as a row of the table above shows.
  EXPECT_EQ(Scan(BadMsg("1.msg", "area:NEW.ECHO \t\x01\x7f\rText\r")), 1);
  EXPECT_EQ(PendingTags(), std::vector<std::string>{"NEW.ECHO"});
}

TEST_F(AutoCreateTest, UnreadableAndShortFiles) {
  // A file that cannot be opened gives -1, while one that opens but is too short for a header
  // gives 0, like a message without an area.
  EXPECT_EQ(Scan("bad/missing.msg"), -1);
  WriteFile("bad/short.msg", std::string(100, 'x'));
  EXPECT_EQ(Scan("bad/short.msg"), 0);
  EXPECT_EQ(LogFile(),
            "fido: failed open bad/missing.msg\n"
            " ! BadMsg bad/short.msg: shorter than a message header\n");
}

TEST_F(AutoCreateTest, SameAreaTwiceIsPendingOnce) {
  EXPECT_EQ(Scan(BadMsg("1.msg", "AREA:NEW.ECHO\r")), 1);
  // The second message still counts as 1 although it adds nothing. Tags compare without regard to
  // case, and the first spelling stays.
  EXPECT_EQ(Scan(BadMsg("2.msg", "AREA:new.echo\r")), 1);
  EXPECT_EQ(PendingTags(), std::vector<std::string>{"NEW.ECHO"});
}

TEST_F(AutoCreateTest, MatchWantsAllFourPartsOfTheUplink) {
  EXPECT_EQ(MatchAutoCreate(ctx_, queue_, kUplink, "ANY"), &db_.autoCreateRules[1]);
  EXPECT_EQ(MatchAutoCreate(ctx_, queue_, kUplinkPoint, "ANY"), &db_.autoCreateRules[2]);
  // Point 2 has no rule of its own, and neither the node's rule nor that of point 1 stands in for
  // it.
  EXPECT_EQ(MatchAutoCreate(ctx_, queue_, {2, 50, 10, 2}, "ANY"), nullptr);
  EXPECT_EQ(MatchAutoCreate(ctx_, queue_, {1, 50, 10, 0}, "ANY"), nullptr);
}

TEST_F(AutoCreateTest, RuleWithoutBasePathIsSkipped) {
  // Rule 2 is the only one for this point, so skipping it leaves no match. The log line ends with
  // the rule's naming, here CRC, not with a path.
  db_.autoCreateRules[2].basePath.clear();
  EXPECT_EQ(MatchAutoCreate(ctx_, queue_, kUplinkPoint, "ANY"), nullptr);
  EXPECT_EQ(LogFile(), " * AutoCreate rule of 2:50/10.1 skipped for ANY: no base path 'CRC'\n");
}

TEST_F(AutoCreateTest, AreaExistsForEitherFile) {
  // COMP.OS is found in the area table and BADBASE.ONLY among the tosser-only tags. Both lookups
  // ignore case.
  EXPECT_TRUE(AreaExists(db_, "comp.os"));
  EXPECT_TRUE(AreaExists(db_, "badbase.only"));
  EXPECT_FALSE(AreaExists(db_, "NEW.ECHO"));
}

TEST_F(AutoCreateTest, PendingListRefusesUnfitTags) {
  AddPendingArea(db_, db_.autoCreateRules[1], "BAD TAG");
  AddPendingArea(db_, db_.autoCreateRules[1], "");
  AddPendingArea(db_, db_.autoCreateRules[1], "GOOD");
  // The same tag in another case, under another rule, neither adds an entry nor changes the first,
  // which keeps rule 1.
  AddPendingArea(db_, db_.autoCreateRules[2], "good");
  ASSERT_EQ(PendingTags(), std::vector<std::string>{"GOOD"});
  EXPECT_EQ(db_.PendingArea[0].rule, 1u);
}

// Two open new files, as the configuration writer hands them over.
class CreateTest : public AutoCreateTest {
 protected:
  // The announce area and the notify node are named in the rule and also entered in db_, because
  // creation adds the new tag to those db_ entries. The reference to the rule stays valid, as no
  // rule is added here.
  CreateTest() {
    AutoCreateRule& hpfs = db_.autoCreateRules[1];
    hpfs.autoLinks = {A("2:50/30"), A("2:60/5")};
    AppendTag(hpfs.announceAreas, "HUB.NEWS", 0);
    db_.AddAnnounceArea("HUB.NEWS");
    hpfs.notifyNodes = {A("2:50/40")};
    db_.AddNotifyNode(A("2:50/40"));
  }
  // Runs after each test and closes both streams, so a test must not close them itself.
  ~CreateTest() override {
    std::fclose(squish_);
    std::fclose(main_);
  }

  // The result is 1 for an empty pending list and 0 otherwise, even when a file is missing or a
  // write fails. Look at the notices and the streams to learn whether an area was made.
  int Create() { return CreatePendingAreas(ctx_, queue_, squish_, main_, notices_); }
  // Queues a request for the tag at kUplink. With done set it stands for a request that was
  // already answered.
  void Request(const char* requester, const char* tag, bool done = false) {
    QueueEntry entry{A(requester), kUplink, tag, "05-Jan-95@14:03:07", done};
    queue_.Append(entry);
  }

  // A tmpfile is open for both writing and reading, so the text can be read back from the same
  // stream, and it vanishes when closed.
  std::FILE* squish_ = std::tmpfile();
  std::FILE* main_ = std::tmpfile();
  // Create fills this and sends nothing; SendCreationNotices does the sending afterwards.
  CreationNotices notices_;
};

TEST_F(CreateTest, EmptyPendingListWritesNothing) {
  EXPECT_EQ(Create(), 1);
  EXPECT_EQ(StreamText(squish_), "");
  EXPECT_EQ(StreamText(main_), "");
}

TEST_F(CreateTest, LinesLinksAndClosedRequests) {
  Request("2:50/20", "new.echo");
  Request("2:50/30", "NEW.ECHO", true);  // done already: linked again, not told again
  Request("2:50/20", "OTHER");
  Request("2:50/5", "NEW.ECHO");
  // This file takes the name NEW-ECHO, so the new area gets NEW-ECHO0.
  WriteFile("msgbase/NEW-ECHO.sqd", "x");
  AddPendingArea(db_, db_.autoCreateRules[1], "NEW.ECHO");
  AddPendingArea(db_, db_.autoCreateRules[2], "abc");
  // The links of NEW.ECHO are 5 and 20 from open requests, 10 as the uplink, 30 once from
  // autoLinks and once from the closed request, and 60/5 from autoLinks. Zone and net are left out
  // while they stay 2:50. The rule for abc has no autoLinks, so its point uplink stands alone as
  // 10.1.
  EXPECT_EQ(Create(), 0);
  // Sorted links, the rule's uplink first among them, duplicates kept.
  EXPECT_EQ(StreamText(squish_),
            "EchoArea NEW.ECHO\t\t\tmsgbase/NEW-ECHO0\t-$\t 5 10 20 30 30 60/5\n"
            "EchoArea abc\t\t\t\tmsgbase/352441c2\t-$\t 10.1\n");
  EXPECT_EQ(StreamText(main_),
            "EchoArea NEW.ECHO\t\t\tA\t\"\"\n"
            "EchoArea abc\t\t\t\tA\t\"\"\n");
  ASSERT_EQ(notices_.available.size(), 2u);
  EXPECT_EQ(AddressText(notices_.available[0].requester), "2:50/20.0");
  EXPECT_EQ(AddressText(notices_.available[1].requester), "2:50/5.0");
  EXPECT_TRUE(queue_.entries[0].done);
  // The request for OTHER stays open, since no area of that tag was created.
  EXPECT_FALSE(queue_.entries[2].done);
  EXPECT_TRUE(queue_.entries[3].done);
  EXPECT_TRUE(queue_.QueueChanged);
  ASSERT_EQ(notices_.created.size(), 2u);
  EXPECT_EQ(notices_.created[0].tag, "NEW.ECHO");
  EXPECT_EQ(notices_.created[1].uplink, kUplinkPoint);
  // Only NEW.ECHO is listed under HUB.NEWS and the notify node: abc came from rule 2, which names
  // neither.
  ASSERT_EQ(db_.AnnounceArea.size(), 1u);
  ASSERT_EQ(db_.AnnounceArea[0].tags.size(), 1u);
  EXPECT_EQ(db_.AnnounceArea[0].tags[0].text, "NEW.ECHO");
  ASSERT_EQ(db_.NotifyNode.at(0).tags.size(), 1u);
  // Nothing is sent while the files are not in place.
  EXPECT_FALSE(std::filesystem::exists("netmail/2.msg"));
  EXPECT_FALSE(state_.NetmailWritten);
}

TEST_F(CreateTest, TwoAreasNeverShareABase) {
  AddRule(kUplink, "*", "FAT");
  AddPendingArea(db_, db_.autoCreateRules[1], "COMP-OS");        // COMP.OS has msgbase/COMP-OS
  AddPendingArea(db_, db_.autoCreateRules[1], "COMP/OS");        // and COMP-OS0 was just given
  AddPendingArea(db_, db_.autoCreateRules[3], "BADBASE.ONLY2");  // a tosser-only area's base
  // COMP/OS becomes COMP-OS, which is in use, then COMP-OS0, just given, and so ends as COMP-OS1.
  // BADBASE.ONLY2 is cut to BADBASE-, also in use, and its eighth character gives way to the
  // number: BADBASE0. The FAT rule has no autoLinks, so 10 is its only link.
  EXPECT_EQ(Create(), 0);
  EXPECT_EQ(StreamText(squish_),
            "EchoArea COMP-OS\t\t\tmsgbase/COMP-OS0\t-$\t 10 30 60/5\n"
            "EchoArea COMP/OS\t\t\tmsgbase/COMP-OS1\t-$\t 10 30 60/5\n"
            "EchoArea BADBASE.ONLY2\t\t\tmsgbase/BADBASE0\t-$\t 10\n");  // an 8.3 name
}

TEST_F(CreateTest, CrcNameInUseIsNotCreated) {
  // A CRC naming yields one name for a tag and tries no numbered ones, so a base in use means no
  // area. The next pending area is created all the same.
  db_.squishOnlyPaths.push_back("msgbase/352441c2");
  AddPendingArea(db_, db_.autoCreateRules[2], "abc");
  AddPendingArea(db_, db_.autoCreateRules[1], "NEW.ECHO");
  EXPECT_EQ(Create(), 0);
  EXPECT_EQ(StreamText(squish_), "EchoArea NEW.ECHO\t\t\tmsgbase/NEW-ECHO\t-$\t 10 30 60/5\n");
  EXPECT_EQ(StreamText(main_), "EchoArea NEW.ECHO\t\t\tA\t\"\"\n");
  ASSERT_EQ(notices_.created.size(), 1u);
  EXPECT_EQ(LogFile(), " * AREA abc not created: its message base is already in use\n");
}

// The files of a base that no configuration names: the messages of a removed area, which a new
// area of that CRC must not take over.
TEST_F(CreateTest, CrcNameOnDiskIsNotCreated) {
  WriteFile("msgbase/352441C2.SQD", "x");
  WriteFile("msgbase/352441c2.sqi", "x");
  Request("2:50/20", "abc");
  AddPendingArea(db_, db_.autoCreateRules[2], "abc");
  AddPendingArea(db_, db_.autoCreateRules[1], "NEW.ECHO");
  EXPECT_EQ(Create(), 0);
  EXPECT_EQ(StreamText(squish_), "EchoArea NEW.ECHO\t\t\tmsgbase/NEW-ECHO\t-$\t 10 30 60/5\n");
  EXPECT_EQ(StreamText(main_), "EchoArea NEW.ECHO\t\t\tA\t\"\"\n");
  ASSERT_EQ(notices_.created.size(), 1u);
  EXPECT_EQ(LogFile(), " * AREA abc not created: its message base is already in use\n");
  // Its request waits on: nobody is told of an area that was not made.
  EXPECT_FALSE(queue_.entries[0].done);
  EXPECT_TRUE(notices_.available.empty());
}

// Options with -p make the tosser read the links over that address: the first is written whole.
TEST_F(CreateTest, LinksOfARuleWithAPrimaryAddressBeginInFull) {
  // Read over 3:30/1, a bare 10 would mean 3:30/10. Written as 2:50/10 the first link sets zone
  // and net, and the shortened 30 and 60/5 follow from it.
  db_.autoCreateRules[1].squishOptions = "-$ -p3:30/1";
  AddPendingArea(db_, db_.autoCreateRules[1], "NEW.ECHO");
  EXPECT_EQ(Create(), 0);
  EXPECT_EQ(StreamText(squish_),
            "EchoArea NEW.ECHO\t\t\tmsgbase/NEW-ECHO\t-$ -p3:30/1\t 2:50/10 30 60/5\n");
}

// The tosser keeps a word in 63 bytes: a longer tag or message base path is never created.
TEST_F(CreateTest, TagOrBasePathOfSixtyFourBytesIsNotCreated) {
  const std::string fits(63, 'T');
  const std::string tooLong(64, 'L');
  AddPendingArea(db_, db_.autoCreateRules[2], fits);  // CRC: msgbase/ and 8 digits
  AddPendingArea(db_, db_.autoCreateRules[2], tooLong);  // the pending list refuses it
  EXPECT_EQ(db_.PendingArea.size(), 1u);
  // HPFS names the base after the tag: "msgbase/" and 56 bytes make 64.
  const std::string longBase = "B." + std::string(54, 'b');
  // The tag itself has 56 bytes and is fit, so the pending list takes it. Only Create, which works
  // out the base path, can refuse it.
  AddPendingArea(db_, db_.autoCreateRules[1], longBase);
  EXPECT_EQ(Create(), 0);
  // The 63-byte tag reaches past the column that the tabs of shorter tags fill, so a single blank
  // separates it from the path.
  EXPECT_EQ(StreamText(squish_),
            Format("EchoArea %s msgbase/%8.8x\t-$\t 10.1\n", fits.c_str(), StringCrc32(fits)));
  EXPECT_EQ(LogFile(), " * AREA " + longBase +
                           " not created: the tosser reads no message base path of 64 bytes or "
                           "more (msgbase/B-" +
                           std::string(54, 'b') + ")\n");
  ASSERT_EQ(notices_.created.size(), 1u);
}

// A list too long for one line continues on further lines of the same head.
TEST_F(CreateTest, LongLinkListContinuesOnFurtherLines) {
  AutoCreateRule& rule = db_.autoCreateRules[1];
  rule.autoLinks.clear();
  for (int node = 100; node < 250; ++node) {
    // Braces allow no narrowing from a run-time int, hence the cast.
    rule.autoLinks.push_back(NetAddress{2, 50, static_cast<std::int16_t>(node), 0});
  }
  AddPendingArea(db_, rule, "NEW.ECHO");
  EXPECT_EQ(Create(), 0);
  // The head up to the links has 40 bytes, " 10" adds 3 and the nodes 100 to 194 add 95 times 4,
  // which makes 423 before the line end. The nodes 195 to 249 go on the second line, which repeats
  // the head but not the uplink.
  std::string first = "EchoArea NEW.ECHO\t\t\tmsgbase/NEW-ECHO\t-$\t 10";
  std::string second = "EchoArea NEW.ECHO\t\t\tmsgbase/NEW-ECHO\t-$\t";
  for (int node = 100; node < 250; ++node) {
    (node < 100 + 95 ? first : second) += " " + std::to_string(node);
  }
  EXPECT_EQ(StreamText(squish_), first + "\n" + second + "\n");
}

TEST_F(CreateTest, OneFileMissingCreatesNothing) {
  Request("2:50/20", "NEW.ECHO");
  AddPendingArea(db_, db_.autoCreateRules[1], "NEW.ECHO");
  // Each call lacks one of the two files, and the other must stay empty too: an area may not stand
  // in one file alone.
  EXPECT_EQ(CreatePendingAreas(ctx_, queue_, nullptr, main_, notices_), 0);
  EXPECT_EQ(CreatePendingAreas(ctx_, queue_, squish_, nullptr, notices_), 0);
  EXPECT_EQ(StreamText(squish_), "");
  EXPECT_EQ(StreamText(main_), "");
  EXPECT_TRUE(notices_.available.empty());
  EXPECT_TRUE(notices_.created.empty());
  EXPECT_FALSE(queue_.entries[0].done);
  EXPECT_TRUE(db_.AnnounceArea[0].tags.empty());
}

// The save fails with the write, so nothing of the creation may be told or closed.
TEST_F(CreateTest, FailedWriteStopsTheCreation) {
  WriteFile("readonly", "");
  // Opened for reading only, so the stream is valid but writes to it fail.
  std::FILE* readOnly = std::fopen("readonly", "r");
  // Without this stop a null stream would count as a missing file, and the test would pass without
  // trying a failed write.
  ASSERT_NE(readOnly, nullptr);
  Request("2:50/20", "NEW.ECHO");
  AddPendingArea(db_, db_.autoCreateRules[1], "NEW.ECHO");
  EXPECT_EQ(CreatePendingAreas(ctx_, queue_, readOnly, main_, notices_), 0);
  std::fclose(readOnly);
  EXPECT_TRUE(notices_.available.empty());
  EXPECT_TRUE(notices_.created.empty());
  EXPECT_FALSE(queue_.entries[0].done);
}

TEST_F(CreateTest, NoticesGoOutInTheirOrder) {
  db_.AddNode({A("2:50/10"), "UpSecret", ParseGroups("A"), ParseGroups("F"), std::nullopt});
  db_.AddNode({A("2:50/50"), "FSecret", ParseGroups("A"), ParseGroups("F"), std::nullopt});
  db_.AddNode({A("2:50/20"), "Plain", ParseGroups("A"), 0, std::nullopt});
  Request("2:50/20", "NEW.ECHO");
  AddPendingArea(db_, db_.autoCreateRules[1], "NEW.ECHO");
  ASSERT_EQ(Create(), 0);
  SendCreationNotices(ctx_, notices_);
  EXPECT_EQ(LogFile(),
            " + Area available response\n"
            " - Sent netmail/2.msg to Sysop (2:50/20.0)\n"
            " + Forced create sent to 2:50/10.0\n"
            " + Forced create sent to 2:50/50.0\n"
            " - Sent netmail/3.msg to Quorbel (2:50/50.0)\n"
            " + Create notification sent to HUB.NEWS\n"
            " - Pkt Sent netfile/00000001.PKT to All (2:50/1.0)\n"
            " + Create notification sent to 2:50/40.0\n"
            " - Sent netmail/4.msg to Sysop (2:50/40.0)\n");
  EXPECT_EQ(Netmail(2).subject, "Area available");
  TestMsg forced = Netmail(3);
  EXPECT_EQ(forced.fromName, "AutoCreateRequest");
  EXPECT_EQ(forced.subject, "FSecret");
  EXPECT_NE(forced.text.find("%CREATE NEW.ECHO\r"), std::string::npos) << forced.text;
  TestMsg announced = Netmail(4);
  EXPECT_EQ(announced.subject, "New area notification");
  EXPECT_NE(announced.text.find("New areas that are available at 2:50/1.0.\r\r NEW.ECHO\r"),
            std::string::npos)
      << announced.text;
}

}  // namespace
}  // namespace tolm
