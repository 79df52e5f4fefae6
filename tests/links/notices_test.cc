// Refusals and notices: the composed texts, the log lines, the uplink log and what is sent.
#include "links/notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "links/response.h"
#include "platform/clock.h"
#include "support/fido_codec.h"
#include "links/links_fixture.h"
#include "support/test_util.h"

namespace tolm {
namespace {

// The four numbers are zone, net, node and point, so this address is written 2:201/100.0 in texts
// and logs, with the point shown even when it is 0.
constexpr NetAddress kAnn{2, 201, 100, 0};
constexpr NetAddress kUplinkPoint{2, 201, 5, 5};  // an uplink configured as a point

// Gives the tests one own address, two nodes and the mail directories. Since the working directory
// is new for every test, the first netmail written is 2.msg and later ones count up from there;
// the message numbers expected below rest on that.
class NoticesTest : public test::LinksFixture {
 protected:
  NoticesTest() {
    db_.AddOwnAddress({2, 201, 1, 0});
    // Ann has to be added first: the forced-create tests reach this node as db_.nodes[0].
    db_.AddNode({kAnn, "AnnSecret", ParseGroups("A"), ParseGroups("F"), std::string("Ann")});
    db_.AddNode({kUplinkPoint, "UpSecret", ParseGroups("A"), 0, std::nullopt});
    db_.BuildAreaTable();
    MakeMailDirectories();
  }
};

TEST_F(NoticesTest, UnknownNodeRefusalHasNoLineEnd) {
  RefuseUnknownNode(ctx_, "Stranger", {2, 201, 999, 0});
  // The whole text is compared, so a line end after "system" would fail here.
  EXPECT_EQ(Response(), "Node 2:201/999.0 is unknown to Quorbel at this system");
  EXPECT_EQ(LogFile(),
            " + Unknown node response\n"
            " - Sent netmail/2.msg to Stranger (2:201/999.0)\n");
  // Progress lines go to the log file but are not echoed on the console here, unlike the uplink
  // error tested further down.
  EXPECT_EQ(Console(), "");
  EXPECT_TRUE(state_.NetmailWritten);
}

TEST_F(NoticesTest, BadPasswordRefusalNamesTheNodeNeverThePassword) {
  RefuseBadPassword(ctx_, "Ann", kAnn);
  // The exact comparison also shows that neither the password on file nor a hint of it gets into
  // the answer.
  EXPECT_EQ(Response(), "The password given is invalid for node 2:201/100.0 at this system");
  EXPECT_EQ(LogFile(),
            " + Invalid password response\n"
            " - Sent netmail/2.msg to Ann (2:201/100.0)\n");
  EXPECT_TRUE(state_.NetmailWritten);
}

TEST_F(NoticesTest, AreaAvailableGivesTagDateAndUplink) {
  // The date is text that goes into the notice as it stands. The fixture's clock is fixed in 2026,
  // so the 1995 date in the reply can have come from the entry alone.
  QueueEntry entry{kAnn, {2, 201, 5, 0}, "NEW.AREA", "05-Jan-95@14:03:07", false};
  SendAreaAvailable(ctx_, entry);
  EXPECT_EQ(Response(),
            "Area NEW.AREA is available and linked at 2:201/1.0.\n"
            "Request was made at 05-Jan-95@14:03:07 from uplink 2:201/5.0.\n");
  EXPECT_EQ(LogFile(),
            " + Area available response\n"
            " - Sent netmail/2.msg to Sysop (2:201/100.0)\n");
}

// Mail that answers no request leaves from the own address its destination knows: the AKA of
// the destination's zone and net, then of its zone, else the main address.
TEST_F(NoticesTest, NoticesGoOutFromTheOwnAddressThatBestMatchesTheDestination) {
  // A second own address in zone 21. Without it there would be no better match for the zone-21
  // node than the main address.
  db_.AddOwnAddress({21, 2, 150, 0});
  const NetAddress zone21{21, 2, 151, 0};
  db_.AddNode({zone21, "ZoneSecret", ParseGroups("A"), 0, std::nullopt});
  // Stands for a request being answered from the zone-2 address. A notice that simply took this
  // address over would show origNet 201 below instead of 2.
  db_.SenderAddress = {2, 201, 1, 0};
  SendAreaAvailable(ctx_, QueueEntry{zone21, {2, 201, 5, 0}, "NEW.AREA", "x", false});
  // nodes.back() is the zone-21 node added above. The area comes from another address than that
  // node's, so it is not skipped and a message is written; otherwise the numbers in the loop would
  // not fit.
  SendForcedCreate(ctx_, db_.nodes.back(), CreatedAreaList{{"NEW.AREA", {2, 201, 5, 0}}});
  TagList tags;
  AppendTag(tags, "NEW.AREA", 0);
  AnnounceByNetmail(ctx_, zone21, tags);
  // Even with an empty list this call writes a message, the fourth, which the loop reads as 5.msg.
  SendRequestsDropped(ctx_, zone21, {}, 30);
  // Messages 2 to 5 belong to the four calls above, in their order.
  for (int number = 2; number <= 5; ++number) {
    SCOPED_TRACE(number);
    test::TestMsg msg = Netmail(number);
    EXPECT_EQ(msg.origNet, 2);
    EXPECT_EQ(msg.origNode, 150);
    // The INTL kludge names the destination first, then the origin, and must be the first line of
    // the text.
    EXPECT_EQ(test::MsgLines(msg.text)[0], "\x01INTL 21:2/151.0 21:2/150.0");
  }
  // The address of a request being answered is in force again afterwards.
  EXPECT_EQ(db_.SenderAddress, (NetAddress{2, 201, 1, 0}));
}

TEST_F(NoticesTest, UplinkRequestsGoToThePointItselfInListOrder) {
  TagList tags;
  // The value beside a tag tells what is asked: 1 links and is written as the bare tag, 0 unlinks
  // and gets a "-" in front, so Echo.Two becomes "-Echo.Two".
  AppendTag(tags, "ECHO.ONE", 1);
  AppendTag(tags, "Echo.Two", 0);
  AppendTag(tags, "ECHO.THREE", 1);
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  EXPECT_EQ(Response(), "ECHO.ONE\n-Echo.Two\nECHO.THREE\n");
  EXPECT_EQ(LogFile(),
            " + Auto link ECHO.ONE\n"
            " + Auto unlink Echo.Two\n"
            " + Auto link ECHO.THREE\n"
            " - Sent netmail/2.msg to Quorbel (2:201/5.5)\n");
  // The uplink log holds the tag in lower case, padded to 48 characters, then the address: 8
  // characters of "echo.one" leave 40 spaces, 10 of "echo.three" leave 38. The message and the
  // main log keep the tag's own case.
  std::string pad = std::string(48 - 8, ' ');
  EXPECT_EQ(test::ReadFile("tolm-upl.log"), "+echo.one" + pad + "2:201/5.5\n" + "-echo.two" + pad +
                                                "2:201/5.5\n" + "+echo.three" +
                                                std::string(48 - 10, ' ') + "2:201/5.5\n");
  EXPECT_TRUE(state_.NetmailWritten);
}

TEST_F(NoticesTest, UplinkLogIsAppendedAndItsFailureIsSilent) {
  // A line from an earlier run must still be there afterwards, ahead of the new one.
  test::WriteFile("tolm-upl.log", "+old.line\n");
  TagList tags;
  AppendTag(tags, "A", 1);
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  EXPECT_EQ(test::ReadFile("tolm-upl.log"), "+old.line\n+a" + std::string(47, ' ') + "2:201/5.5\n");

  // The directories in this path do not exist, so the log cannot be opened. The request must go
  // out all the same, as 3.msg, and the main log gets no line about the failure.
  db_.settings.UplinkLog = "no/such/dir/upl.log";
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  // The work file is written anew by each call; had the second call appended, this would be
  // "A\nA\n".
  EXPECT_EQ(Response(), "A\n");
  EXPECT_EQ(LogFile(),
            " + Auto link A\n - Sent netmail/2.msg to Quorbel (2:201/5.5)\n"
            " + Auto link A\n - Sent netmail/3.msg to Quorbel (2:201/5.5)\n");
}

TEST_F(NoticesTest, UplinkThatIsNoNodeGetsNothing) {
  TagList tags;
  AppendTag(tags, "ECHO.ONE", 1);
  // The point's node itself is not configured: the lookup uses the full address.
  SendUplinkRequests(ctx_, {2, 201, 5, 0}, tags);
  EXPECT_EQ(LogFile(), " * UPLINK ERROR: Node 2:201/5.0 dont exist in Node list\n");
  EXPECT_EQ(Console(), " * UPLINK ERROR: Node 2:201/5.0 dont exist in Node list\n");
  // Nothing may be left behind for an unknown uplink: no work file, no uplink log line and no
  // message.
  EXPECT_FALSE(test::FileExists(kResponseFile));
  EXPECT_FALSE(test::FileExists("tolm-upl.log"));
  EXPECT_FALSE(state_.NetmailWritten);
}

// A bare or "-" line is read by the uplink's robot as a command when the tag starts like one,
// and a line end inside a tag would add lines of its own.
TEST_F(NoticesTest, TagsThatWouldBeCommandsAreNotSent) {
  TagList tags;
  // Five tags start with a character that gives a line another meaning; "---" is also how a tear
  // line begins. The good tag stands last to show that refusals before it do not end the loop.
  for (const char* tag : {"%PASSIVE", "-ECHO.X", "+ECHO.Y", "&ECHO.Z", "---", "GOOD.ONE"}) {
    AppendTag(tags, tag, 1);
  }
  // Written as an unlink, this would become the lines "-BAD" and "LINE", and the second would ask
  // to link an area nobody named.
  tags.push_back({"BAD\nLINE", 0});
  tags.push_back({"", 1});
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  EXPECT_EQ(Response(), "GOOD.ONE\n");
  const std::string tail = "' not sent to 2:201/5.5: not an area tag\n";
  // Refusals and accepted tags are logged in list order. The line end inside the tag is shown as
  // "?", which keeps the entry on one log line, and the empty tag appears as ''.
  EXPECT_EQ(LogFile(), " * Request for '%PASSIVE" + tail + " * Request for '-ECHO.X" + tail +
                           " * Request for '+ECHO.Y" + tail + " * Request for '&ECHO.Z" + tail +
                           " * Request for '---" + tail + " + Auto link GOOD.ONE\n" +
                           " * Request for 'BAD?LINE" + tail + " * Request for '" + tail +
                           " - Sent netmail/2.msg to Quorbel (2:201/5.5)\n");
  // Refused tags must not be recorded as asked.
  EXPECT_EQ(test::ReadFile("tolm-upl.log"), "+good.one" + std::string(40, ' ') + "2:201/5.5\n");

  EXPECT_TRUE(state_.NetmailWritten);
}

// Tags longer than the tosser's word size are never asked: the netmail writer would break a
// long one into lines of 2046 bytes, and its rest would reach the uplink as a command.
TEST_F(NoticesTest, TagsLongerThanATosserWordAreNotSent) {
  // The longest tag that is still accepted; one character more, as in the second tag appended
  // below, is refused.
  const std::string longest(63, 'L');
  TagList tags;
  // Broken after 2046 bytes, this would leave "-%ALL" at the start of a line of its own.
  AppendTag(tags, std::string(2046, 'A') + "-%ALL", 1);
  AppendTag(tags, longest + "X", 0);
  AppendTag(tags, longest, 0);
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  EXPECT_EQ(Response(), "-" + longest + "\n");
  const std::string tail = "' not sent to 2:201/5.5: not an area tag\n";
  EXPECT_EQ(LogFile(), " * Request for '" + std::string(2046, 'A') + "-%ALL" + tail +
                           " * Request for '" + longest + "X" + tail + " + Auto unlink " +
                           longest + "\n - Sent netmail/2.msg to Quorbel (2:201/5.5)\n");
}

TEST_F(NoticesTest, NoRequestLeftSendsNothing) {
  TagList tags;
  AppendTag(tags, "%LIST", 1);
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  // With every tag refused the work file has no lines, and an empty request must not be mailed.
  EXPECT_EQ(Response(), "");
  EXPECT_EQ(LogFile(), " * Request for '%LIST' not sent to 2:201/5.5: not an area tag\n");
  EXPECT_FALSE(test::FileExists("netmail/2.msg"));
  EXPECT_FALSE(state_.NetmailWritten);
}

TEST_F(NoticesTest, ForcedCreateSkipsTheNodesOwnAreas) {
  // Each entry pairs a tag with the address the area came from. NEW.TWO came from Ann, who has it
  // already, so her message must leave it out.
  CreatedAreaList created{
      {"NEW.ONE", {2, 201, 5, 0}}, {"NEW.TWO", kAnn}, {"NEW.THREE", {2, 201, 5, 0}}};
  SendForcedCreate(ctx_, db_.nodes[0], created);
  EXPECT_EQ(Response(), "%CREATE NEW.ONE\n%CREATE NEW.THREE\n");
  // One line is logged for the whole list, not one for each area.
  EXPECT_EQ(LogFile(),
            " + Forced create sent to 2:201/100.0\n"
            " - Sent netmail/2.msg to Quorbel (2:201/100.0)\n");
  EXPECT_TRUE(state_.NetmailWritten);
}

TEST_F(NoticesTest, ForcedCreateOfOnlyTheNodesOwnAreasIsEmpty) {
  CreatedAreaList created{{"NEW.TWO", kAnn}};
  SendForcedCreate(ctx_, db_.nodes[0], created);
  EXPECT_EQ(Response(), "");
  // This line is logged although no message follows; the "Sent" line is the one that tells of a
  // message written.
  EXPECT_EQ(LogFile(), " + Forced create sent to 2:201/100.0\n");
  EXPECT_FALSE(test::FileExists("netmail/2.msg"));
}

TEST_F(NoticesTest, BothAnnouncementsCarryTheSameText) {
  TagList areas;
  AppendTag(areas, "NEW.ONE", 0);
  AppendTag(areas, "NEW.TWO", 0);
  // A blank line follows the heading, and each tag is indented by one space. The values given with
  // the tags play no part in this text.
  const std::string text = "New areas that are available at 2:201/1.0.\n\n NEW.ONE\n NEW.TWO\n";
  AnnounceInEcho(ctx_, "LOCAL.NEWS", areas);
  EXPECT_EQ(Response(), text);
  EXPECT_TRUE(state_.PacketWritten);
  // Must be checked before AnnounceByNetmail runs, since that call sets the flag.
  EXPECT_FALSE(state_.NetmailWritten);
  AnnounceByNetmail(ctx_, kAnn, areas);
  EXPECT_EQ(Response(), text);
  EXPECT_TRUE(state_.NetmailWritten);
  EXPECT_EQ(LogFile(),
            " + Create notification sent to LOCAL.NEWS\n"
            " - Pkt Sent netfile/00000001.PKT to All (2:201/1.0)\n"
            " + Create notification sent to 2:201/100.0\n"
            " - Sent netmail/2.msg to Sysop (2:201/100.0)\n");
}

TEST_F(NoticesTest, WorkFileFailureLevels) {
  // A directory under the work file's name makes creating the file fail in every call below.
  ASSERT_TRUE(std::filesystem::create_directory(kResponseFile));
  TagList tags;
  AppendTag(tags, "ECHO.ONE", 1);
  RefuseUnknownNode(ctx_, "Stranger", {2, 201, 999, 0});
  RefuseBadPassword(ctx_, "Ann", kAnn);
  SendAreaAvailable(ctx_, QueueEntry{kAnn, {2, 201, 5, 0}, "NEW.AREA", "date", false});
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  SendForcedCreate(ctx_, db_.nodes[0], CreatedAreaList{{"NEW.ONE", {2, 201, 5, 0}}});
  AnnounceInEcho(ctx_, "LOCAL.NEWS", tags);
  AnnounceByNetmail(ctx_, kAnn, tags);
  const std::string failed = "fail(create) response.tmp\n";
  // Level 0 for the refusals and the area-available notice, level 1 for the rest.
  EXPECT_EQ(Console(), failed + failed + failed);
  std::string all;
  // All seven calls log the failure, while the console shows three of them. As the log holds
  // nothing else, no "Auto link" or "sent" line may be written once the work file has failed.
  for (int i = 0; i < 7; ++i) all += failed;
  EXPECT_EQ(LogFile(), all);
  EXPECT_FALSE(state_.NetmailWritten);
  EXPECT_FALSE(state_.PacketWritten);
  // The tag itself was good, so this shows that the uplink log is left alone when the request
  // cannot be composed.
  EXPECT_FALSE(test::FileExists("tolm-upl.log"));
}

// The message text a work file becomes: an empty line, its lines, the tear line.
std::vector<std::string> Body(std::vector<std::string> lines) {
  // For example, {"X"} becomes "", "X", "", and the tear line, the form in which MsgLines returns
  // a message without kludges.
  lines.insert(lines.begin(), "");
  lines.push_back("");
  lines.push_back("--- Quorbel(OS/2) 0.42");
  return lines;
}

TEST_F(NoticesTest, RefusalsGoToTheSenderUnderTheirSubjects) {
  RefuseUnknownNode(ctx_, "Stranger", {2, 201, 999, 0});
  RefuseBadPassword(ctx_, "Ann", kAnn);
  test::TestMsg unknown = Netmail(2);
  EXPECT_EQ(unknown.fromName, "Quorbel");
  EXPECT_EQ(unknown.toName, "Stranger");
  EXPECT_EQ(unknown.subject, "Request failed -- unknown node");
  // The refusal goes back to the address that wrote, though no such node is configured.
  EXPECT_EQ(unknown.destNode, 999);
  EXPECT_EQ(test::MsgLines(unknown.text),
            Body({"Node 2:201/999.0 is unknown to Quorbel at this system"}));
  test::TestMsg bad = Netmail(3);
  EXPECT_EQ(bad.toName, "Ann");
  EXPECT_EQ(bad.subject, "Request failed -- invalid password");
  EXPECT_EQ(bad.destNode, 100);
  EXPECT_EQ(test::MsgLines(bad.text),
            Body({"The password given is invalid for node 2:201/100.0 at this system"}));
  // Searches the raw bytes of the stored message, so the header fields are covered as well as the
  // text.
  EXPECT_EQ(test::ReadFile("netmail/3.msg").find("AnnSecret"), std::string::npos);
}

TEST_F(NoticesTest, AreaAvailableGoesToTheRequester) {
  SendAreaAvailable(ctx_,
                    QueueEntry{kAnn, {2, 201, 5, 0}, "NEW.AREA", "05-Jan-95@14:03:07", false});
  test::TestMsg msg = Netmail(2);
  // A queue entry holds no person's name, so the notice is addressed to Sysop.
  EXPECT_EQ(msg.toName, "Sysop");
  EXPECT_EQ(msg.subject, "Area available");
  EXPECT_EQ(msg.destNode, 100);
  EXPECT_EQ(test::MsgLines(msg.text),
            Body({"Area NEW.AREA is available and linked at 2:201/1.0.",
                  "Request was made at 05-Jan-95@14:03:07 from uplink 2:201/5.0."}));
}

TEST_F(NoticesTest, UplinkRequestCarriesThePasswordOnlyInItsSubject) {
  TagList tags;
  AppendTag(tags, "ECHO.ONE", 1);
  AppendTag(tags, "ECHO.TWO", 0);
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  test::TestMsg msg = Netmail(2);
  EXPECT_EQ(msg.fromName, "AutoLinkRequest");
  EXPECT_EQ(msg.toName, "Quorbel");
  // The uplink's own password from its node entry, which the robot at the other end expects in the
  // subject.
  EXPECT_EQ(msg.subject, "UpSecret");
  EXPECT_EQ(msg.destNet, 201);
  // The header gives the boss node 5; the point number travels in the TOPT kludge checked below.
  EXPECT_EQ(msg.destNode, 5);
  // To the point itself through its boss, as replies to points go.
  const std::vector<std::string> lines = test::MsgLines(msg.text);
  // Stops the test on an empty text, where lines[0] and begin() + 1 would be undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "\x01TOPT 5");
  // The kludge is left out before comparing. Both addresses are in zone 2, and no INTL line stands
  // beside it.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            Body({"ECHO.ONE", "-ECHO.TWO"}));
}

// A repeat of the request last written for a tag asks nothing new, whatever route put it on
// the list twice; a change between link and unlink is written, so the order of intent stays.
TEST_F(NoticesTest, RepeatedRequestsForATagAreWrittenOnce) {
  TagList tags;
  // Of these seven, four are written. The second repeats the first, as case does not count; the
  // fifth repeats the unlink before it; the last repeats the earlier link of ECHO.TWO, although
  // requests for another tag stand between. What counts is the last request for the same tag, not
  // the line before.
  for (const auto& [tag, value] : std::vector<std::pair<const char*, int>>{
           {"ECHO.ONE", 1}, {"echo.one", 1}, {"ECHO.TWO", 1}, {"ECHO.ONE", 0}, {"ECHO.ONE", 0},
           {"ECHO.ONE", 1}, {"ECHO.TWO", 1}}) {
    AppendTag(tags, tag, value);
  }
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  EXPECT_EQ(Response(), "ECHO.ONE\nECHO.TWO\n-ECHO.ONE\nECHO.ONE\n");
}

TEST_F(NoticesTest, UplinkRequestGoesToTheNameItsRobotAnswersTo) {
  const NetAddress second{2, 201, 6, 0};
  db_.AddNode({second, "SecondSecret", ParseGroups("A"), 0, std::nullopt});
  // This line gives no robot name, so the search has to go on past it. Stopping here would address
  // message 4 to AreaFix.
  db_.uplinks.push_back(UplinkEntry{"!list", kUplinkPoint});
  db_.uplinks.push_back(UplinkEntry{"*", kUplinkPoint, std::string("PointFix")});
  db_.uplinks.push_back(UplinkEntry{"*", second});
  TagList tags;
  AppendTag(tags, "ECHO.ONE", 1);
  // Without a keyword the robot's own default name stands.
  SendUplinkRequests(ctx_, second, tags);
  EXPECT_EQ(Netmail(2).toName, "Quorbel");
  // Set between the calls to show the order of choice: a name on the uplink's own line comes
  // first, then this setting, then the default.
  db_.settings.UplinkRobot = "AreaFix";
  SendUplinkRequests(ctx_, second, tags);
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  EXPECT_EQ(Netmail(3).toName, "AreaFix");
  EXPECT_EQ(Netmail(4).toName, "PointFix");  // the first of its Uplink lines that names one
  EXPECT_TRUE(LogFile().ends_with(" - Sent netmail/4.msg to PointFix (2:201/5.5)\n")) << LogFile();
}

TEST_F(NoticesTest, ForcedCreateCarriesTheNodesPassword) {
  SendForcedCreate(ctx_, db_.nodes[0], CreatedAreaList{{"NEW.ONE", {2, 201, 5, 0}}});
  test::TestMsg msg = Netmail(2);
  EXPECT_EQ(msg.fromName, "AutoCreateRequest");
  EXPECT_EQ(msg.toName, "Quorbel");
  EXPECT_EQ(msg.subject, "AnnSecret");
  EXPECT_EQ(msg.destNode, 100);
  EXPECT_EQ(test::MsgLines(msg.text), Body({"%CREATE NEW.ONE"}));

  // An area that came from Ann herself leaves nothing to ask, so the numbering stops at 2.msg.
  SendForcedCreate(ctx_, db_.nodes[0], CreatedAreaList{{"NEW.TWO", kAnn}});
  EXPECT_FALSE(test::FileExists("netmail/3.msg"));
}

TEST_F(NoticesTest, AnnouncementsByNetmailAndByPacket) {
  TagList areas;
  AppendTag(areas, "NEW.ONE", 0);
  AnnounceByNetmail(ctx_, kAnn, areas);
  test::TestMsg msg = Netmail(2);
  EXPECT_EQ(msg.toName, "Sysop");
  EXPECT_EQ(msg.subject, "New area notification");
  EXPECT_EQ(test::MsgLines(msg.text),
            Body({"New areas that are available at 2:201/1.0.", "", " NEW.ONE"}));

  AnnounceInEcho(ctx_, "LOCAL.NEWS", areas);
  std::string packet = test::ReadFile("netfile/00000001.PKT");
  // The length is given because the text holds zero bytes; built from the pointer alone, the
  // string would end after "All". The fields follow each other as to, from, subject and text.
  const std::string names("All\0Quorbel\0New area notification\0AREA:LOCAL.NEWS\r", 49);
  EXPECT_NE(packet.find(names), std::string::npos);
  // In the packet lines end in a carriage return, so the blank line after the heading shows up as
  // two in a row.
  EXPECT_NE(packet.find("\rNew areas that are available at 2:201/1.0.\r\r NEW.ONE\r"),
            std::string::npos);
}

// A password reaches only the subject of a request to that node's own robot: never the log,
// the console or a message text.
TEST_F(NoticesTest, PasswordsNeverReachLogConsoleOrTexts) {
  log_.Verbosity = 1;
  TagList tags;
  AppendTag(tags, "ECHO.ONE", 1);
  RefuseUnknownNode(ctx_, "Stranger", {2, 201, 999, 0});
  RefuseBadPassword(ctx_, "Ann", kAnn);
  SendAreaAvailable(ctx_, QueueEntry{kAnn, {2, 201, 5, 0}, "NEW.AREA", "date", false});
  SendUplinkRequests(ctx_, kUplinkPoint, tags);
  SendForcedCreate(ctx_, db_.nodes[0], CreatedAreaList{{"NEW.ONE", {2, 201, 5, 0}}});
  AnnounceByNetmail(ctx_, kAnn, tags);
  // "Secret" is the common part of both nodes' passwords, so one search finds either.
  for (const std::string& text : {LogFile(), Console(), test::ReadFile("tolm-upl.log")}) {
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  }
  // The six calls above write one message each, numbered 2 to 7; another call added there needs
  // this range widened.
  for (int number = 2; number <= 7; ++number) {
    test::TestMsg msg = Netmail(number);
    EXPECT_EQ(msg.text.find("Secret"), std::string::npos) << number;
    bool request = msg.fromName == "AutoLinkRequest" || msg.fromName == "AutoCreateRequest";
    // Compares both ways: a request without a password in its subject fails just as a notice with
    // one does.
    EXPECT_EQ(msg.subject.find("Secret") != std::string::npos, request) << number;
  }
}

}  // namespace
}  // namespace tolm
