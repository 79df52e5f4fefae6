// The main configuration reader: keyword matching, value kinds, defaults in file order, the
// structured lines, error lines, and input that is long or broken.
#include "config/main_config.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <vector>

#include "support/captured.h"
#include "support/test_util.h"

namespace tolm {
namespace {

using test::A;
using test::Texts;

// Feeds short configuration texts to the main configuration reader and compares the AreaDatabase
// it fills with the expected settings, nodes, areas, uplinks and rules. The fixture gives a test
// an empty database and a captured log; Parse reads a text into that database, and capture.out()
// then shows the error lines the reader printed. Tests that read several texts start from a new
// AreaDatabase each time, so that one text's values do not show up in the next. The ReadMainConfig
// tests go through real files in a temporary directory instead, and the keyword tests call the
// lookup functions without a database.
class MainConfigTest : public ::testing::Test {
 protected:
  // The text may be a temporary string, as in the tests that join pieces together: db is examined
  // after it is gone, so what the reader stores must not point into it.
  void Parse(std::string_view text) { ParseMainConfig(text, db, capture.log); }

  test::CapturedLog capture;
  AreaDatabase db;
};

TEST_F(MainConfigTest, KeywordsMatchTheLongestPrefixWithoutRegardToCase) {
  // No blank is needed behind a keyword: NodeGroupsABC carries the value ABC and MaxMsgLine72 the
  // value 72. That is why the longest match has to win; with the shorter one, NodeGroupsABC would
  // be a Node line and UplinkLog an Uplink line.
  Parse(
      "Address 2:50/1\n"
      "NodeGroupsABC\n"
      "nodeflags +v\n"
      "Nodes 100 pw\n"
      "UplinkLog my.log\n"
      "UPLINK 2:5/5 *\n"
      "ECHOAREA COMP.OS A\n"
      "MaxMsgLine72\n");
  // Lines that match no keyword are printed, so an empty output shows that all eight were taken.
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(db.settings.NodeGroups, ParseGroups("ABC"));
  EXPECT_EQ(db.settings.NodeFlags, ParseGroups("V"));
  // "Nodes" is a Node line whose first word is "s": no digits, node 0.
  ASSERT_EQ(db.nodes.size(), 1u);
  // Zone and net come from the Address line above, 2:50/1; the node number does not.
  EXPECT_EQ(db.nodes[0].address, A("2:50/0"));
  EXPECT_EQ(db.nodes[0].password, "100");
  // The words of the line are "s", "100" and "pw", taken as address, password and groups. The
  // groups P and W are added to the default ABC of the NodeGroups line.
  EXPECT_EQ(db.nodes[0].groups, ParseGroups("ABCPW"));
  EXPECT_EQ(db.settings.UplinkLog, "my.log");
  ASSERT_EQ(db.uplinks.size(), 1u);
  EXPECT_EQ(db.uplinks[0].address, A("2:5/5"));
  EXPECT_EQ(db.uplinks[0].areaMask, "*");
  ASSERT_EQ(db.areaCount(), 1);
  EXPECT_EQ(db.areas[0].tag, "COMP.OS");
  EXPECT_EQ(db.settings.MaxMsgLine, 72);
}

// A rescan count of 0 would answer "Accepted" and send nothing: only a whole number above 0
// is taken; anything else is noted with its line and leaves the built-in default.
TEST_F(MainConfigTest, RescanCountsAboveZeroOnly) {
  const struct {
    const char* line;
    std::int32_t cap;
    // Tested for its sign alone; the number the reader names is compared through text.
    std::int32_t fallbackShown;  // -1: the value is taken
    const char* text;
  } cases[] = {
      {"RescanCap 50", 50, -1, ""},
      {"RescanCap 0", 100, 100, "RescanCap 0: not a number above 0, 100 is used"},
      {"RescanCap -5", 100, 100, "RescanCap -5: not a number above 0, 100 is used"},
      {"RescanCap many", 100, 100, "RescanCap many: not a number above 0, 100 is used"},
      {"RescanCap 12x", 100, 100, "RescanCap 12x: not a number above 0, 100 is used"},
      {"RescanCap", 100, 100, "RescanCap without a value: not a number above 0, 100 is used"},
      {"RescanCap 9999999999", 100, 100,
       "RescanCap 9999999999: not a number above 0, 100 is used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Without a new database the refused values of earlier cases would pile up and the size check
    // of 1 would fail.
    db = AreaDatabase();
    // The 70 shows where a refused value leads: back to the built-in 100, not to the last accepted
    // value. The two lines in front also put the tested line at number 3.
    Parse(std::string("Address 2:50/1\nRescanCap 70\n") + c.line + "\n");
    EXPECT_EQ(db.settings.RescanCap, c.cap);
    if (c.fallbackShown < 0) {
      EXPECT_TRUE(db.settings.refusedValues.empty());
      continue;
    }
    ASSERT_EQ(db.settings.refusedValues.size(), 1u);
    EXPECT_EQ(db.settings.refusedValues[0].line, 3);
    EXPECT_EQ(RefusedValueText(db.settings.refusedValues[0]), c.text);
  }
  db = AreaDatabase();
  Parse("RescanDefault 0\nRescanDefault 7\n");
  EXPECT_EQ(db.settings.RescanDefault, 7);
  ASSERT_EQ(db.settings.refusedValues.size(), 1u);
  EXPECT_EQ(RefusedValueText(db.settings.refusedValues[0]),
            "RescanDefault 0: not a number above 0, 100 is used");
  EXPECT_EQ(db.settings.refusedValues[0].line, 1);
}

TEST(MainConfigKeywordTest, NamesTheKeywordTheReaderTakes) {
  // The answer has the keyword's own spelling, whatever the case in the line. A blank in front of
  // the keyword makes it unknown, just as the reader reports an indented line as an error.
  const std::pair<const char*, const char*> cases[] = {
      {"Nodes 100 pw", "Node"},          {"NodeGroupsABC", "NodeGroups"},
      {"uplinklog my.log", "UplinkLog"}, {"UPLINK 2:5/5 *", "Uplink"},
      {"echoarea X A", "EchoArea"},      {"AutoCreate 2:5/5 A *", "AutoCreate"},
      {" EchoArea X A", ""},             {"Frobnicate 7", ""},
  };
  for (const auto& [line, keyword] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(MainConfigKeyword(line), keyword);
  }
}

TEST_F(MainConfigTest, SettingsKeepTheirInitialValuesWithoutLines) {
  Parse("");
  const Settings& s = db.settings;
  // Unset is not the same as empty here: a bare Test line sets Test to an empty text, which
  // ValueKinds checks.
  EXPECT_FALSE(s.NetMail || s.NetFile || s.SquishCfg || s.Test);
  EXPECT_EQ(s.Rescan, "");
  EXPECT_EQ(s.LogFile, "tolm.log");
  EXPECT_EQ(s.RequestLog, "tolm-req.log");
  EXPECT_EQ(s.UplinkLog, "tolm-upl.log");
  EXPECT_EQ(s.Origin, "");
  EXPECT_EQ(s.MaxMsgLine, 80);
  EXPECT_EQ(s.MsgLineIndent, 40);
  EXPECT_EQ(s.MaxMsgPart, 11500);
  EXPECT_FALSE(s.KeepFailed || s.SortByGroup || s.UseMSGID || s.ForceINTL || s.UseFullAddr ||
               s.QuoteOriginal || s.SortSquish);
  // With no Address line the main address stays null, and abbreviated addresses are then completed
  // with zeros.
  EXPECT_EQ(db.MainAddress, NullAddress);
  // A null argument asks for the first area, so null comes back when there is none.
  EXPECT_EQ(db.NextArea(nullptr), nullptr);
}

TEST_F(MainConfigTest, ValueKinds) {
  // Three kinds of value are mixed here. A switch is turned on by its line, whatever word follows,
  // so "KeepFailed no" gives true. A number is read as far as its digits go: -12x gives -12, and
  // abc gives 0 in place of the default 11500, unlike the RescanCap lines, which refuse such
  // words. A text takes the rest of the line with its inner blanks and quotes. Where a keyword
  // comes twice, as MaxMsgLine does, the later line wins.
  Parse(
      "NetMail  \t/fido/net mail \n"
      "NetFile /fido/out\n"
      "SquishCfg squish.cfg\n"
      "Rescan SQUISH RESCAN\n"
      "LogFile log/tolm.log\n"
      "KeepFailed no\n"
      "SortByGroup\n"
      "MsgLineIndent -12x\n"
      "MaxMsgPart abc\n"
      "Origin  \"My System\" here\n"
      "LogLevel 5\n"
      "UseMSGID\nForceINTL\nUseFullAddr\nQuoteOriginal\nSortSquish\n"
      "RequestLog req.log\n"
      "Test\n"
      "MaxMsgLine 60\nMaxMsgLine 61\n");
  EXPECT_EQ(capture.out(), "");
  const Settings& s = db.settings;
  EXPECT_EQ(s.NetMail, "/fido/net mail");  // the trailing blank is trimmed
  EXPECT_EQ(s.NetFile, "/fido/out");
  EXPECT_EQ(s.SquishCfg, "squish.cfg");
  EXPECT_EQ(s.Rescan, "SQUISH RESCAN");
  EXPECT_EQ(s.LogFile, "log/tolm.log");
  EXPECT_TRUE(s.KeepFailed);
  EXPECT_TRUE(s.SortByGroup);
  EXPECT_EQ(s.MsgLineIndent, -12);
  EXPECT_EQ(s.MaxMsgPart, 0);
  EXPECT_EQ(s.Origin, "\"My System\" here");
  EXPECT_TRUE(s.UseMSGID && s.ForceINTL && s.UseFullAddr && s.QuoteOriginal && s.SortSquish);
  EXPECT_EQ(s.RequestLog, "req.log");
  // The line has no value, so the setting is present but empty.
  EXPECT_EQ(s.Test, "");
  EXPECT_EQ(s.MaxMsgLine, 61);
}

// Patterns does look at its word, unlike the plain switches: "No" in either case turns it off and
// a bare line turns it on. Setting a limit does not turn the patterns on.
TEST_F(MainConfigTest, PatternSwitchAndLimit) {
  struct Case {
    const char* text;
    bool patterns;
    std::int32_t limit;
  } cases[] = {
      {"", false, 50},
      {"Patterns Yes\n", true, 50},
      {"patterns\n", true, 50},
      {"Patterns No\n", false, 50},
      {"Patterns Yes\nPATTERNS no\n", false, 50},
      {"Patterns Yes\nPatternLimit 200\n", true, 200},
      {"PatternLimit7\n", false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AreaDatabase fresh;
    ParseMainConfig(c.text, fresh, capture.log);
    EXPECT_EQ(fresh.settings.Patterns, c.patterns);
    EXPECT_EQ(fresh.settings.PatternLimit, c.limit);
  }
  // The log is shared by all the cases, so one check behind the loop covers them.
  EXPECT_EQ(capture.out(), "");
  // The keyword reader of CHECK knows both, so neither line is a finding there.
  EXPECT_EQ(MainConfigKeyword("Patterns Yes"), "Patterns");
  EXPECT_EQ(MainConfigKeyword("PatternLimit 10"), "PatternLimit");
}

TEST_F(MainConfigTest, WorkBoundsHaveDefaultsAndTheirOwnKeywords) {
  struct Case {
    const char* text;
    std::int32_t lines, create, queue, requests;
  } cases[] = {
      {"", 1000, 100, 200, 20},
      {"RequestLines 20\nCreateLimit 3\nQueueLimit 0\nNodeRequests 50\n", 20, 3, 0, 50},
      // RequestLog is a keyword of its own, not the start of RequestLines; nor is Node the
      // start of NodeRequests.
      {"requestlines 5\nRequestLog req.log\nqueuelimit 7\nQueueDays 4\nnoderequests 2\n", 5, 100, 7,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AreaDatabase fresh;
    ParseMainConfig(c.text, fresh, capture.log);
    EXPECT_EQ(fresh.settings.RequestLines, c.lines);
    EXPECT_EQ(fresh.settings.CreateLimit, c.create);
    EXPECT_EQ(fresh.settings.QueueLimit, c.queue);
    EXPECT_EQ(fresh.settings.NodeRequests, c.requests);
  }
  EXPECT_EQ(capture.out(), "");
  for (const char* keyword : {"RequestLines", "CreateLimit", "QueueLimit", "NodeRequests"}) {
    EXPECT_EQ(MainConfigKeyword(std::string(keyword) + " 1"), keyword);
  }
}

TEST_F(MainConfigTest, PeerCommandKeywordsAreOffWithoutTheirLines) {
  AreaDatabase off;
  ParseMainConfig("Node 2:50/10 pw A\n", off, capture.log);
  EXPECT_FALSE(off.settings.AnswerUnknown || off.settings.PasswordChange ||
               off.settings.InfoReport);
  EXPECT_TRUE(off.settings.Mandatory.empty());
  EXPECT_FALSE(off.settings.RulesPath);

  // Mandatory lines add up, and one line may name several masks, with the quotes removed. The Node
  // line between the two does not start the list again. RulesPath takes the rest of the line,
  // blank included.
  Parse("Address 2:50/1\nanswerunknown\nPasswordChange\nInfoReport\n"
        "Mandatory HUB.NEWS \"RU.*\"\nNode 50/10 pw A\nMandatory LOCAL.?\n"
        "RulesPath /fido/rules dir\n");
  EXPECT_TRUE(db.settings.AnswerUnknown && db.settings.PasswordChange && db.settings.InfoReport);
  EXPECT_EQ(db.settings.Mandatory, (std::vector<std::string>{"HUB.NEWS", "RU.*", "LOCAL.?"}));
  EXPECT_EQ(db.settings.RulesPath, "/fido/rules dir");
  ASSERT_EQ(db.nodes.size(), 1u);
  EXPECT_EQ(db.nodes[0].configLine, 6);  // the line a changed password is written back to
  EXPECT_FALSE(db.nodes[0].filePassword);
  EXPECT_EQ(capture.out(), "");
}

TEST_F(MainConfigTest, PeerFeatureKeywordsAndTheirForms) {
  // Hides the database of the fixture; the three texts of this test go into three separate
  // databases.
  AreaDatabase db;
  ParseMainConfig(
      "Address 2:50/1\n"
      "RemoteMaintenance 10 20.1\n"
      "RemoteMaintenance 2:60/5 *\n"
      "RemoteMaintenance 30\n"  // no target: allows nothing
      "RefusalNotice 3\n"
      "AvailCommand\n"
      "LogStamp\n",
      db, capture.log);
  EXPECT_EQ(capture.out(), "");
  const Settings& s = db.settings;
  // Three lines give two entries. A target of "*" is stored as an entry without a target, so the
  // line that names no target must be dropped: kept, it would look the same as "*" and allow
  // everything.
  ASSERT_EQ(s.RemoteMaintenance.size(), 2u);
  EXPECT_EQ(s.RemoteMaintenance[0].sender, (NetAddress{2, 50, 10, 0}));
  EXPECT_EQ(s.RemoteMaintenance[0].target, (NetAddress{2, 50, 20, 1}));
  EXPECT_EQ(s.RemoteMaintenance[1].sender, (NetAddress{2, 60, 5, 0}));
  EXPECT_FALSE(s.RemoteMaintenance[1].target.has_value());
  ASSERT_TRUE(s.RefusalNotice.has_value());
  // The address is completed from 2:50/1, and the name falls back to "Sysop" when the line gives
  // none.
  EXPECT_EQ(s.RefusalNotice->address, (NetAddress{2, 50, 3, 0}));
  EXPECT_EQ(s.RefusalNotice->name, "Sysop");
  // A bare line means 1000, a number replaces it, and 0 stands for no line at all.
  EXPECT_EQ(s.AvailCommand, 1000);
  // A bare LogStamp line is present but empty, which differs from the unset value a configuration
  // without the line has.
  EXPECT_EQ(s.LogStamp, std::string());

  AreaDatabase other;
  ParseMainConfig("AvailCommand 25\nLogStamp \"%Y %H\"\nRefusalNotice 1:2/3 \"Hub Sysop\"\n", other,
                  capture.log);
  EXPECT_EQ(other.settings.AvailCommand, 25);
  EXPECT_EQ(other.settings.LogStamp, "%Y %H");
  EXPECT_EQ(other.settings.RefusalNotice->name, "Hub Sysop");
  // Off without the lines.
  AreaDatabase none;
  ParseMainConfig("Address 2:50/1\n", none, capture.log);
  EXPECT_TRUE(none.settings.RemoteMaintenance.empty());
  EXPECT_FALSE(none.settings.RefusalNotice || none.settings.LogStamp);
  EXPECT_EQ(none.settings.AvailCommand, 0);
}

TEST_F(MainConfigTest, ValuesLongerThanTheOldFieldsAreKeptWhole) {
  std::string longPath(300, 'p');
  std::string longName(60, 'n');
  // The same 60-character name is used quoted for the alias, unquoted for the ignored sender and
  // quoted for the sysop, so the one that is cut stands out against the two that are kept.
  Parse("LogFile " + longPath + "\nRescan " + longPath + "\nAlias \"" + longName +
        "\"\nIgnoreFrom " + longName +
        "\nAutoCreate 1 A * -0 /base NAMING-TOO-LONG\n"
        "Node 1 pw A \"" +
        longName + "\"\n");
  EXPECT_EQ(db.settings.LogFile, longPath);
  EXPECT_EQ(db.settings.Rescan, longPath);
  ASSERT_EQ(db.aliases.size(), 1u);
  EXPECT_EQ(db.aliases[0].name, longName);
  EXPECT_EQ(db.ignores[0].name, longName);
  EXPECT_EQ(db.autoCreateRules[0].naming, "NAMING-TOO-LONG");
  // The sysop name alone is cut to its 35 characters.
  EXPECT_EQ(db.nodes[0].sysopName, std::string(35, 'n'));
}

TEST_F(MainConfigTest, ErrorLinesCarryTheLineNumberAndTrimmedText) {
  Parse(
      "; a comment\n"
      "\n"
      " ; indented comment\r\n"
      "\tAddress 2:50/1\n"
      "Bogus line here\t\x01\r\n"
      "Address 2:50/1\n"
      "  EchoArea X A\n"
      "\n");
  // A semicolon starts a comment in the first column only, and keywords must stand there too, so
  // the indented lines are errors. Trimming works at the end of a line: the tab, the \x01 and the
  // carriage return behind "here" go, while leading blanks stay. Empty lines and comments print
  // nothing but are counted, which makes the last error number 7.
  EXPECT_EQ(capture.out(),
            "error in tolm.cfg (3)  ; indented comment\n"
            "error in tolm.cfg (4) \tAddress 2:50/1\n"
            "error in tolm.cfg (5) Bogus line here\n"
            "error in tolm.cfg (7)   EchoArea X A\n");
  EXPECT_EQ(db.ownAddresses.size(), 1u);
  EXPECT_EQ(db.areaCount(), 0);
}

TEST_F(MainConfigTest, DefaultsApplyOnlyToTheLinesThatFollow) {
  Parse(
      "Address 2:50/10\n"
      "EchoArea BEFORE A\n"
      "Node 1 pw\n"
      "AreaFlags +U +V\n"
      "NodeFlags +V -C\n"
      "NodeGroups A\n"
      "EchoArea AFTER A \"\" -V +X\n"
      "Node 2:50/1 secret B +K Operator -V Ignored\n"
      "NodeGroups B\n"
      "AreaFlags xV\n"
      "EchoArea LAST A\n");
  // Defaults are applied while an area line is read, so the AreaFlags line below this area does
  // not reach back to it.
  EXPECT_EQ(db.FindArea("BEFORE")->flags, 0u);
  // The defaults U and V apply first, then the words of the line: -V takes V away and +X adds X.
  EXPECT_EQ(db.FindArea("AFTER")->flags, ParseGroups("UX"));
  // "xV" names V by its second character and has no plus in front, so it clears V from the
  // defaults and leaves U.
  EXPECT_EQ(db.FindArea("LAST")->flags, ParseGroups("U"));
  ASSERT_EQ(db.nodes.size(), 2u);
  EXPECT_EQ(db.nodes[0].flags, 0u);
  EXPECT_EQ(db.nodes[0].groups, 0u);
  EXPECT_EQ(db.nodes[0].sysopName, std::nullopt);
  const NodeEntry& node = db.nodes[1];
  EXPECT_EQ(node.address, A("2:50/1"));
  EXPECT_EQ(node.password, "secret");
  // The default group A is joined with the B of the line; the NodeGroups line further down plays
  // no part.
  EXPECT_EQ(node.groups, ParseGroups("AB"));
  // Default V, then +K, then -V behind the name: flag words count on both sides of the sysop name.
  EXPECT_EQ(node.flags, ParseGroups("K"));
  // The first word that is no flag word is the name; a further one, "Ignored", is dropped.
  EXPECT_EQ(node.sysopName, "Operator");
}

TEST_F(MainConfigTest, FlagWordsSetWithPlusAndClearOtherwise) {
  // Every word names its letter by its second character; a one-character word names bit 31,
  // the bit of the zero byte behind it.
  Parse("NodeFlags +a +B +\nNodeFlags Zap\nAreaFlags + +c\nAreaFlags V\n");
  // The first line sets A, B and bit 31. "Zap" has no plus and its second character is a, so it
  // clears A.
  EXPECT_EQ(db.settings.NodeFlags, ParseGroups("B") | (GroupSet{1} << 31));
  // "+" sets bit 31 and "+c" sets C; the lone "V" is a one-character word without a plus, so it
  // clears bit 31 again and not V.
  EXPECT_EQ(db.settings.AreaFlags, ParseGroups("C"));
}

TEST_F(MainConfigTest, EchoAreaLinksAreRelativeToThePreviousAddress) {
  Parse(
      "Address 2:50/10\n"
      "EchoArea X A \"\" 20 3:30/5 7 .1\n"
      "EchoArea Y b \"Y area\" +U 20 -V 5\n"
      "EchoArea Z\n");
  const AreaEntry* x = db.FindArea("X");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->description, "");
  // A missing part is taken from the address before it on the line: 20 becomes 2:50/20, but 7
  // comes after 3:30/5 and becomes 3:30/7, and .1 is a point of that node.
  EXPECT_EQ(Texts(x->passiveLinks),
            (std::vector<std::string>{"2:50/20.0", "3:30/5.0", "3:30/7.0", "3:30/7.1"}));
  EXPECT_EQ(x->group, ParseGroups("A"));
  // Tags are found without regard to case, and the lower-case group b of this line counts as B.
  const AreaEntry* y = db.FindArea("y");
  EXPECT_EQ(y->group, ParseGroups("B"));
  EXPECT_EQ(y->description, "Y area");
  EXPECT_EQ(y->flags, ParseGroups("U"));
  // "-V" after the first address is an address word: no digits, node 0.
  EXPECT_EQ(Texts(y->passiveLinks),
            (std::vector<std::string>{"2:50/0.0", "2:50/5.0", "2:50/20.0"}));
  const AreaEntry* z = db.FindArea("Z");
  // No group word is there, so the zero byte of the empty word gives bit 31, as with one-character
  // flag words.
  EXPECT_EQ(z->group, GroupSet{1} << 31);
  EXPECT_TRUE(z->passiveLinks.empty());
  EXPECT_EQ(z->state, 0u);
  // Path and options come from the tosser configuration, which this reader does not touch.
  EXPECT_FALSE(z->squishPath || z->squishOptions);
  EXPECT_EQ(z->feedAddress, NullAddress);
}

TEST_F(MainConfigTest, AddressLinesAndCompletionBeforeAndAfterThem) {
  Parse(
      "Node 50/1 pw\n"
      "Address 2:50/10.3\n"
      "Address 3:1/1\n"
      "Address 100\n"
      "Node 60/1.2 pw\n"
      "Uplink 7 FOO.\n");
  // This line stands before the first Address line, so the missing zone is 0. Addresses already
  // read are not completed again later.
  EXPECT_EQ(db.nodes[0].address, A("0:50/1.0"));
  // The first Address line sets the main and the sender address; later ones are added to
  // ownAddresses alone. Hence "Address 100" becomes 2:50/100 and not 3:1/100.
  EXPECT_EQ(db.MainAddress, A("2:50/10.3"));
  EXPECT_EQ(db.SenderAddress, A("2:50/10.3"));
  // A partial Address word is completed from MainAddress like every other address word.
  EXPECT_EQ(Texts(db.ownAddresses),
            (std::vector<std::string>{"2:50/10.3", "3:1/1.0", "2:50/100.0"}));
  EXPECT_EQ(db.nodes[1].address, A("2:60/1.2"));
  // Zone and net are taken over from 2:50/10.3, but the point 3 is not.
  EXPECT_EQ(db.uplinks[0].address, A("2:50/7.0"));
  EXPECT_EQ(db.uplinks[0].areaMask, "FOO.");
}

TEST_F(MainConfigTest, AutoCreateListsCompleteEachItemFromMainAddress) {
  Parse(
      "Address 2:50/10\n"
      "AutoCreate 2:5/5 b NEW.* \"-0 -$\" /msg/base HPFS \"3:30/5 6\" \"7 Announce .2 "
      "local.news 7\"\n"
      "AutoCreate 9 C * \"\" base CRC \"\" \"ANNOUNCE\"\n");
  ASSERT_EQ(db.autoCreateRules.size(), 2u);
  const AutoCreateRule& rule = db.autoCreateRules[0];
  EXPECT_EQ(rule.uplink, A("2:5/5"));
  EXPECT_EQ(rule.group, ParseGroups("B"));
  EXPECT_EQ(rule.areaMask, "NEW.*");
  EXPECT_EQ(rule.squishOptions, "-0 -$");
  EXPECT_EQ(rule.basePath, "/msg/base");
  EXPECT_EQ(rule.naming, "HPFS");
  // Here 6 becomes 2:50/6 although 3:30/5 stands before it; on an EchoArea line it would become
  // 3:30/6.
  EXPECT_EQ(Texts(rule.autoLinks), (std::vector<std::string>{"2:50/6.0", "3:30/5.0"}));
  // Addresses and area names share one quoted list. The rule keeps node 7 twice, as written, in
  // address order, and .2 is a point of the main address. "local.news" contains a dot but is a
  // name.
  EXPECT_EQ(Texts(rule.notifyNodes),
            (std::vector<std::string>{"2:50/7.0", "2:50/7.0", "2:50/10.2"}));
  ASSERT_EQ(rule.announceAreas.size(), 2u);
  EXPECT_EQ(rule.announceAreas[0].text, "Announce");
  EXPECT_EQ(rule.announceAreas[1].text, "local.news");
  EXPECT_TRUE(db.autoCreateRules[1].autoLinks.empty());
  EXPECT_EQ(db.autoCreateRules[1].uplink, A("2:50/9"));
  // The registers hold each node and each name once, in order of first appearance.
  ASSERT_EQ(db.NotifyNode.size(), 2u);
  EXPECT_EQ(db.NotifyNode[0].address, A("2:50/7"));
  EXPECT_EQ(db.NotifyNode[1].address, A("2:50/10.2"));
  // "ANNOUNCE" of the second rule is the same name as "Announce" of the first, and the spelling
  // read first is kept.
  ASSERT_EQ(db.AnnounceArea.size(), 2u);
  EXPECT_EQ(db.AnnounceArea[0].name, "Announce");
  EXPECT_EQ(db.AnnounceArea[1].name, "local.news");
  EXPECT_TRUE(db.AnnounceArea[0].tags.empty());
}

TEST_F(MainConfigTest, AliasesIgnoresAndNodeNamesWithBlanks) {
  // Quotes keep a name with blanks together. Without them the name is one word, so "extra" is not
  // part of the second alias.
  Parse(
      "Alias \"Area Robot\"\n"
      "Alias Quorbel extra\n"
      "IgnoreFrom \"Mailer Daemon\"\n"
      "Node 1 pw A +C \"John Q. Sysop\"\n");
  ASSERT_EQ(db.aliases.size(), 2u);
  EXPECT_EQ(db.aliases[0].name, "Area Robot");
  EXPECT_EQ(db.aliases[1].name, "Quorbel");
  EXPECT_NE(db.FindIgnore("mailer daemon"), nullptr);
  EXPECT_EQ(db.nodes[0].sysopName, "John Q. Sysop");
  EXPECT_EQ(db.nodes[0].flags, ParseGroups("C"));
}

TEST_F(MainConfigTest, TheSortByGroupInForceAtTheEndDecidesTheOrder) {
  // The switch is on the last line, behind the areas it sorts. Group A comes first with A2, then
  // group B with A1 before B1; by tag alone A1 would lead.
  Parse("EchoArea B1 B\nEchoArea A2 A\nEchoArea A1 B\nSortByGroup\n");
  std::vector<std::string> tags;
  // Passing null starts the chain, and null comes back behind the last area.
  for (const AreaEntry* a = db.NextArea(nullptr); a; a = db.NextArea(a)) tags.push_back(a->tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"A2", "A1", "B1"}));
  EXPECT_EQ(db.LongestTag, 2);
}

TEST_F(MainConfigTest, LongLinesAreReadWhole) {
  std::string line = "EchoArea HUB.ECHO A \"\"";
  // The numbers 1 to 20000 with their blanks make a line of more than 108000 characters.
  for (int i = 1; i <= 20000; ++i) line += " " + std::to_string(i);
  Parse("Address 2:50/0\n" + line + "\nEchoArea NEXT A\n");
  EXPECT_EQ(capture.out(), "");
  ASSERT_NE(db.FindArea("HUB.ECHO"), nullptr);
  const LinkList& links = db.FindArea("HUB.ECHO")->passiveLinks;
  ASSERT_EQ(links.size(), 20000u);
  EXPECT_EQ(links.front(), A("2:50/1"));
  EXPECT_EQ(links.back(), A("2:50/20000"));
  // The area behind the long line shows that reading goes on at the right place.
  EXPECT_NE(db.FindArea("NEXT"), nullptr);
}

TEST_F(MainConfigTest, BrokenInputIsReadWithoutHarm) {
  std::string garbage("EchoArea \"unterminated quote A\n");
  // The length must be given because the literal contains zero bytes; without it the string would
  // end after "Node". Its 13 bytes include the newline.
  garbage += std::string("Node\0\0\x01 1 pw\n", 13);
  garbage += "\x89PNG\r\n\x1a\n\xff\xfe\n";
  garbage += "MaxMsgPart 99999999999999999999999\n";
  garbage += "Node \"\n";
  garbage += "AutoCreate\n";
  garbage += "Address\n";
  garbage += std::string(100000, 'x') + "\n";
  garbage += "EchoArea\n";
  garbage += "EchoArea OK A\n";
  Parse(garbage);
  EXPECT_NE(db.FindArea("OK"), nullptr);
  // A quote that is not closed runs to the end of its line, so the group letter becomes part of
  // the tag.
  EXPECT_NE(db.FindArea("unterminated quote A"), nullptr);
  EXPECT_EQ(db.nodes.size(), 2u);
  EXPECT_EQ(db.autoCreateRules.size(), 1u);
  // Line 4 holds only bytes that trimming removes; lines 3 and 5 and the long line match no
  // keyword.
  std::string expected =
      "error in tolm.cfg (3) \x89PNG\n"
      "error in tolm.cfg (5) \xff\xfe\n"
      "error in tolm.cfg (10) " +
      std::string(100000, 'x') + "\n";
  // Compared as a bool with a short excerpt, since EXPECT_EQ would print the 100000 characters on
  // a failure.
  EXPECT_TRUE(capture.out() == expected) << capture.out().substr(0, 200);
}

TEST(ReadMainConfigTest, FileIsOpenedReadAndAnnounced) {
  test::TempDir dir;
  test::WriteFile(dir.File("tolm.cfg"), "Address 2:50/1\r\nEchoArea A.B A\r\nWhat\r\n");
  test::CapturedLog capture;
  AreaDatabase db;
  EXPECT_TRUE(ReadMainConfig(dir.File("tolm.cfg"), db, capture.log));
  // The first line shows the path as it was passed, the error line the fixed name tolm.cfg. No
  // carriage return of the \r\n line ends is left in the text.
  EXPECT_EQ(capture.out(),
            "reading " + dir.File("tolm.cfg") + " ...\nerror in tolm.cfg (3) What\n");
  EXPECT_EQ(db.MainAddress, A("2:50/1"));
  EXPECT_NE(db.FindArea("a.b"), nullptr);
}

TEST(NearestMainConfigKeywordTest, SlipsOfTheFingerOnly) {
  // Case does not count as a difference, and the answer has the keyword's own spelling. Words too
  // far from all keywords give an empty text, and so does a single letter.
  const std::pair<const char*, const char*> cases[] = {
      {"QuoteOrignal", "QuoteOriginal"},  // a letter dropped
      {"squishcgf", "SquishCfg"},         // two neighbours swapped, another case
      {"NetMial", "NetMail"},
      {"KeepFailled", "KeepFailed"},  // a letter doubled
      {"ReplyDays", "ReplayDays"},    // an extension's keyword too
      {"Frobnicate", ""},
      {"Xyz", ""},  // half of a short word changed is no slip
      {"X", ""},
  };
  for (const auto& [word, expected] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(NearestMainConfigKeyword(word), expected);
  }
  EXPECT_EQ(NearestMainConfigKeyword(std::string(100000, 'x')), "");
}

// The reader names the lines it could not take, for the log file that opens after it.
TEST(ReadMainConfigTest, ProblemsGiveTheOpenErrorAndTheErrorLines) {
  test::TempDir dir;
  test::WriteFile(dir.File("tolm.cfg"), "Address 2:50/1\nQuoteOrignal\n Alias Tolm\n");
  test::CapturedLog capture;
  AreaDatabase db;
  MainConfigProblems problems;
  EXPECT_TRUE(ReadMainConfig(dir.File("tolm.cfg"), db, capture.log, &problems));
  EXPECT_EQ(problems.openError, 0);
  // The same texts as on the console, without the newline; the blank in front of Alias is kept, as
  // it is the reason the line was refused.
  EXPECT_EQ(problems.errorLines, (std::vector<std::string>{"error in tolm.cfg (2) QuoteOrignal",
                                                           "error in tolm.cfg (3)  Alias Tolm"}));
  // A separate object, so that the error lines of the first reading cannot be mistaken for results
  // of this one.
  MainConfigProblems missing;
  EXPECT_FALSE(ReadMainConfig(dir.File("missing.cfg"), db, capture.log, &missing));
  EXPECT_EQ(missing.openError, ENOENT);
}

TEST(ReadMainConfigTest, MissingFileOrDirectoryFailsSilently) {
  test::TempDir dir;
  test::CapturedLog capture;
  AreaDatabase db;
  EXPECT_FALSE(ReadMainConfig(dir.File("missing.cfg"), db, capture.log));
  // On Linux a directory can be opened for reading and fails only when it is read, so a successful
  // open alone does not prove that there is a file. The "reading" line must not appear in this
  // case either.
  EXPECT_FALSE(ReadMainConfig(dir.path(), db, capture.log));
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

}  // namespace
}  // namespace tolm
