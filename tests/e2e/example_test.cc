// The bundled example hub run whole, on fresh copies and at a fixed time: the nightly
// AUTOCREATE and a second run over its result, SCAN alone, and a LINK from the command line.
// Every file that a run writes or changes is compared whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/expected_output.h"
#include "support/fake_time.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

const char kExample[] = TOLM_SOURCE_DIR "/examples/hub";
const char kWhen[] = "2026-03-05 07:08:09";
const char kHeaderDate[] = "05 Mar 26  07:08:09";
const char kTear[] = "\r--- Quorbel(OS/2) 0.42\r";

using Lines = std::vector<std::pair<std::string, std::string>>;

// Every regular file under dir, by path relative to it.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), dir).string()] = ReadFile(entry.path().string());
  }
  return files;
}

// text with each whole line first replaced by second; a line not found once fails the test.
std::string Replaced(const std::string& text, const Lines& lines) {
  std::string framed = "\n" + text;  // so that the first line too follows a line end
  for (const auto& [from, to] : lines) {
    std::string line = "\n" + from + "\n";
    size_t at = framed.find(line);
    if (at == std::string::npos || framed.find(line, at + 1) != std::string::npos) {
      ADD_FAILURE() << "no single line '" << from << "'";
      continue;
    }
    framed.replace(at, line.size(), "\n" + to + "\n");
  }
  return framed.substr(1);
}

// What the answered requests change in tolm.cfg: 2:5020/400 paused its links in group C.
const Lines kMainConfigLines = {
    {"EchoArea HUB.NEWAREAS\tC\t\"New areas at this hub\"",
     "EchoArea HUB.NEWAREAS\tC\t\"New areas at this hub\"\t\t 400"},
    {"EchoArea HUB.SYSOP\tC\t\"Sysops of this hub\"",
     "EchoArea HUB.SYSOP\tC\t\"Sysops of this hub\"\t\t 400"},
    {"EchoArea LOCAL.CHAT\tC\t\"Local chat\"", "EchoArea LOCAL.CHAT\tC\t\"Local chat\"\t\t 400"},
    {"EchoArea LOCAL.FORSALE\tC\t\"Buy and sell\"",
     "EchoArea LOCAL.FORSALE\tC\t\"Buy and sell\"\t\t 400"},
};

// ... and in Squish.cfg: the active links, written relative to 2:5020/100.
const Lines kSquishLines = {
    {"EchoArea COMP.OS.OS2\tmsgbase/comp-os-os2\t-$\t2:5020/1",
     "EchoArea COMP.OS.OS2\tmsgbase/comp-os-os2\t-$\t 1 200.1"},
    {"EchoArea HUB.NEWAREAS\tmsgbase/hub-newareas\t-$\t2:5020/400 800",
     "EchoArea HUB.NEWAREAS\tmsgbase/hub-newareas\t-$\t 800"},
    {"EchoArea HUB.SYSOP\tmsgbase/hub-sysop\t-$\t2:5020/400 800",
     "EchoArea HUB.SYSOP\tmsgbase/hub-sysop\t-$\t 800"},
    {"EchoArea LOCAL.CHAT\tmsgbase/local-chat\t-$\t2:5020/400 800",
     "EchoArea LOCAL.CHAT\tmsgbase/local-chat\t-$\t 800"},
    {"EchoArea LOCAL.FORSALE\tmsgbase/local-forsale\t-$\t2:5020/400",
     "EchoArea LOCAL.FORSALE\tmsgbase/local-forsale\t-$\t"},
    {"EchoArea RU.CHAINIK\tmsgbase/ru-chainik\t-$\t2:5020/1 200 200.1 600",
     "EchoArea RU.CHAINIK\tmsgbase/ru-chainik\t-$\t 1 200 600"},
    {"EchoArea RU.HUMOR\tmsgbase/ru-humor\t-$\t2:5020/1 200 700",
     "EchoArea RU.HUMOR\tmsgbase/ru-humor\t-$\t 1 700"},
    {"EchoArea RU.SCIENCE\tmsgbase/ru-science\t-$\t2:5020/1 500",
     "EchoArea RU.SCIENCE\tmsgbase/ru-science\t-$\t 1 200 500"},
};

// The lines of the two created areas: the %CREATE of the uplink 2:5020/1, linked to it and to
// the rule's 2:5020/800, and the area from the BadArea base, linked besides to the two nodes
// that had asked for it through the queue.
const char kFromUplinkMain[] = "EchoArea RU.NEW.FROM.UPLINK\t\tB\t\"\"\n";
const char kFromUplinkSquish[] =
    "EchoArea RU.NEW.FROM.UPLINK\t\tmsgbase/RU-NEW-FROM-UPLINK\t-$\t 1 800\n";
const char kBadAreaMain[] = "EchoArea RU.NEW.BADAREA\t\t\tB\t\"\"\n";
const char kBadAreaSquish[] =
    "EchoArea RU.NEW.BADAREA\t\t\tmsgbase/RU-NEW-BADAREA\t-$\t 1 400 600 800\n";

// The log of the netmail pass, the same in SCAN and AUTOCREATE: seven requests answered, the
// message to the sysop (6.msg) passed over without a word.
const char kRequestLog[] =
    "\n"
    "Request 05 Mar 26  07:08:09 by Ivan Petrov at 2:5020/200.0\n"
    " + Password accepted for 2:5020/200.0\n"
    " + RU.BOOKS  .......  Already linked\n"
    " + RU.HUMOR  .......  Unlinked\n"
    " + RU.SCIENCE  .....  Linked\n"
    " * Uplink of RU.DELPHI found in uplink2.lst\n"
    " + RU.DELPHI  ......  Requested from 2:5020/2.0\n"
    " + RU.NEW.THING  ...  Requested from 2:5020/1.0\n"
    " + List request\n"
    " - Sent netmail/9.msg to Ivan Petrov (2:5020/200.0)\n"
    " + %LIST  ..........  Report Created\n"
    " - Sent netmail/10.msg to Ivan Petrov (2:5020/200.0)\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Sergey Rescan at 2:5020/300.0\n"
    " + Password accepted for 2:5020/300.0\n"
    " + Query request\n"
    " - Sent netmail/11.msg to Sergey Rescan (2:5020/300.0)\n"
    " + %QUERY  .........  Report Created\n"
    " + RU.LINUX  .......  %RESCAN Accepted\n"
    " + RU.OS2  .........  Already linked\n"
    " + RU.OS2  .........  %RESCAN Accepted\n"
    " + LOCAL.CHAT  .....  %RESCAN Denied\n"
    " - Sent netmail/12.msg to Sergey Rescan (2:5020/300.0)\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Anna Subhub at 2:5020/400.0\n"
    " + Password accepted for 2:5020/400.0\n"
    " + HUB.NEWAREAS  ...  Passive\n"
    " + HUB.SYSOP  ......  Passive\n"
    " + LOCAL.CHAT  .....  Passive\n"
    " + LOCAL.FORSALE  ..  Passive\n"
    " + Queue request\n"
    " - Sent netmail/13.msg to Anna Subhub (2:5020/400.0)\n"
    " + %QUEUE  .........  Report Created\n"
    " + LOCAL.NEW  ......  %CREATE Denied\n"
    " + RU.CARS  ........  %DELETE Denied\n"
    " - Sent netmail/14.msg to Anna Subhub (2:5020/400.0)\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Pavel Typo at 2:5020/500.0\n"
    " * Password not accepted for 2:5020/500.0\n"
    " + Invalid password response\n"
    " - Sent netmail/15.msg to Pavel Typo (2:5020/500.0)\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Vasya Unknown at 2:5020/999.0\n"
    " + Unknown node response\n"
    " - Sent netmail/16.msg to Vasya Unknown (2:5020/999.0)\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Boris Uplink at 2:5020/1.0\n"
    " + Password accepted for 2:5020/1.0\n"
    " + RU.NEW.FROM.UPLINK   %CREATE Accepted\n"
    " - Sent netmail/17.msg to Boris Uplink (2:5020/1.0)\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Masha Point at 2:5020/200.1\n"
    " + Password accepted for 2:5020/200.1\n"
    " + Help request\n"
    " - Sent netmail/18.msg to Masha Point (2:5020/200.1)\n"
    " + %HELP  ..........  Report Created\n"
    " + COMP.OS.OS2  ....  Linked\n"
    " + RU.CHAINIK  .....  Unlinked\n"
    " - Sent netmail/19.msg to Masha Point (2:5020/200.1)\n";

// The same pass on the console: level 0 only.
const char kRequestConsole[] =
    "\n"
    "Request 05 Mar 26  07:08:09 by Ivan Petrov at 2:5020/200.0\n"
    " + Password accepted for 2:5020/200.0\n"
    " + RU.BOOKS  .......  Already linked\n"
    " + RU.HUMOR  .......  Unlinked\n"
    " + RU.SCIENCE  .....  Linked\n"
    " * Uplink of RU.DELPHI found in uplink2.lst\n"
    " + RU.DELPHI  ......  Requested from 2:5020/2.0\n"
    " + RU.NEW.THING  ...  Requested from 2:5020/1.0\n"
    " + %LIST  ..........  Report Created\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Sergey Rescan at 2:5020/300.0\n"
    " + Password accepted for 2:5020/300.0\n"
    " + %QUERY  .........  Report Created\n"
    " + RU.LINUX  .......  %RESCAN Accepted\n"
    " + RU.OS2  .........  Already linked\n"
    " + RU.OS2  .........  %RESCAN Accepted\n"
    " + LOCAL.CHAT  .....  %RESCAN Denied\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Anna Subhub at 2:5020/400.0\n"
    " + Password accepted for 2:5020/400.0\n"
    " + %QUEUE  .........  Report Created\n"
    " + LOCAL.NEW  ......  %CREATE Denied\n"
    " + RU.CARS  ........  %DELETE Denied\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Pavel Typo at 2:5020/500.0\n"
    " * Password not accepted for 2:5020/500.0\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Vasya Unknown at 2:5020/999.0\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Boris Uplink at 2:5020/1.0\n"
    " + Password accepted for 2:5020/1.0\n"
    " + RU.NEW.FROM.UPLINK   %CREATE Accepted\n"
    "\n"
    "Request 05 Mar 26  07:08:09 by Masha Point at 2:5020/200.1\n"
    " + Password accepted for 2:5020/200.1\n"
    " + %HELP  ..........  Report Created\n"
    " + COMP.OS.OS2  ....  Linked\n"
    " + RU.CHAINIK  .....  Unlinked\n";

// The first save makes the backups: one that does not exist yet is not worth a line.
const char kFirstSaveErrors[] = "";

// The requests of the first run marked Received, after the save.
const char kMarkLog[] =
    " + netmail/1.msg (Rcv)\n"
    " + netmail/2.msg (Rcv)\n"
    " + netmail/3.msg (Rcv)\n"
    " + netmail/4.msg (Rcv)\n"
    " + netmail/5.msg (Rcv)\n"
    " + netmail/7.msg (Rcv)\n"
    " + netmail/8.msg (Rcv)\n";

// The BadArea base as every AUTOCREATE logs it before the save.
const char kBadAreaScanLog[] =
    "Scanning badarea\n"
    "fido: MSGID:  2:5020/1.0\n"
    " ! BadMsg 2:5020/1.0 RU.NEW.BADAREA\n";
const char kStrayLog[] =
    "fido: MSGID:  2:5020/2.0\n"
    " ! BadMsg 2:5020/2.0 RU.STRAY.ECHO\n";

const char kQueueBefore[] =
    "2:5020/600.0 2:5020/1.0 RU.NEW.BADAREA 18-Dec-26@21:14:03\n"
    "2:5020/400.0 2:5020/1.0 RU.NEW.BADAREA 19-Dec-26@08:02:41\n"
    "2:5020/800.0 2:5020/2.0 RU.UNIX.BSD 22-Dec-26@12:30:00\n";
const char kQueueAdded[] =
    "2:5020/200.0 2:5020/2.0 RU.DELPHI 05-Mar-26@07:08:09\n"
    "2:5020/200.0 2:5020/1.0 RU.NEW.THING 05-Mar-26@07:08:09\n";
const char kRequestLogFile[] =
    "ru.delphi                                       2:5020/2.0\n"
    "ru.new.thing                                    2:5020/1.0\n";
const char kUplinkLogFile[] =
    "+ru.delphi                                       2:5020/2.0\n"
    "+ru.new.thing                                    2:5020/1.0\n";
const char kRescanCmd[] =
    "sqrescan RU.LINUX 2:5020/300.0\n"
    "sqrescan RU.OS2 2:5020/300.0\n";

// One netmail the run wrote: always from 2:5020/100 (point 1 only through FMPT), at kWhen.
struct Sent {
  int number;
  std::string from;
  std::string to;
  std::string subject;
  std::uint16_t destNode;
  std::uint16_t attribute;
  std::string text;  // the whole text up to its zero byte
};

constexpr std::uint16_t kPrivateLocal = 0x0101;  // every node here has flag H
constexpr std::uint16_t kPrivate = 0x0001;       // no configured node at the destination

// The answers to the seven requests, 9.msg to 19.msg, the same in SCAN and AUTOCREATE: each
// report before the receipt of its request, every receipt quoting the request.
std::vector<Sent> RequestAnswers(const std::string& helpFile) {
  std::string help =
      "\x01TOPT 1\r\x01"
      "FMPT 1\r\r";
  for (char c : helpFile) help += c == '\n' ? '\r' : c;
  std::vector<Sent> answers = {
      {9, "Quorbel", "Ivan Petrov", "Remote request operation report", 200, kPrivateLocal,
       "\r"
       "List of all areas available for node 2:5020/200.0\r"
       "-------------------------------------------------\r"
       "COMP.LANG.C .... Linked   A The C programming language\r"
       "COMP.LANG.CPP .. Unlinked A C++\r"
       "COMP.OS.LINUX .. Unlinked A Linux discussions\r"
       "COMP.OS.OS2 .... Unlinked A OS/2 and its friends\r"
       "FIDO.BBS ....... Unlinked A BBS software\r"
       "FIDO.NEWS ...... Unlinked A FidoNet news\r"
       "FIDO.SYSOP ..... Unlinked A Sysop talk\r"
       "RU.ANEKDOT ..... Linked   B Jokes\r"
       "RU.BOOKS ....... Linked   B Books\r"
       "RU.CARS ........ Unlinked B Cars\r"
       "RU.CHAINIK ..... Linked   B Questions of beginners\r"
       "RU.COMPRESS .... Unlinked B Archivers\r"
       "RU.FIDONET.TODAY Linked   B Fidonet today\r"
       "RU.FTN.DEVELOP . Linked   B FTN software development\r"
       "RU.GAMES ....... Unlinked B Games\r"
       "RU.HARDWARE .... Unlinked B Hardware\r"
       "RU.HUMOR ....... Unlinked B Humour\r"
       "RU.LINUX ....... Unlinked B Linux in Russian\r"
       "RU.MUSIC ....... Unlinked B Music\r"
       "RU.NETMAIL ..... Unlinked B Netmail questions\r"
       "RU.OS2 ......... Unlinked B OS/2 in Russian\r"
       "RU.PASCAL ...... Unlinked B Pascal\r"
       "RU.SCIENCE ..... Linked   B Science\r"
       "RU.SPORT ....... Unlinked B Sport\r"
       "RU.TRANSIT ..... Unlinked B Pass-through feed\r"
       "---\r"
       "Total available: 25\r"
       "Total linked:    7\r"
       "Total passive:   0\r"},
      {10, "Quorbel", "Ivan Petrov", "Recipe of Request", 200, kPrivateLocal,
       "\r\r\r"
       "RU.BOOKS  .......  Already linked\r"
       "RU.HUMOR  .......  Unlinked\r"
       "RU.SCIENCE  .....  Linked\r"
       "RU.DELPHI  ......  Requested from 2:5020/2.0\r"
       "RU.NEW.THING  ...  Requested from 2:5020/1.0\r"
       "%LIST  ..........  Report Created\r"
       "\r"
       " ---- Original message follows ----\r"
       "+RU.BOOKS\r"
       "-RU.HUMOR\r"
       "RU.SCIENCE\r"
       "+RU.DELPHI\r"
       "+RU.NEW.THING\r"
       "%LIST\r"
       " ---- End of original message ----\r"},
      {11, "Quorbel", "Sergey Rescan", "Remote request operation report", 300, kPrivateLocal,
       "\r"
       "List of all areas linked to node 2:5020/300.0\r"
       "---------------------------------------------\r"
       "RU.ANEKDOT ..... Linked   B Jokes\r"
       "RU.FIDONET.TODAY Passive  B Fidonet today\r"
       "RU.FTN.DEVELOP . Linked   B FTN software development\r"
       "RU.HARDWARE .... Linked   B Hardware\r"
       "RU.LINUX ....... Linked   B Linux in Russian\r"
       "RU.OS2 ......... Linked   B OS/2 in Russian\r"
       "---\r"
       "Total available: 25\r"
       "Total linked:    5\r"
       "Total passive:   1\r"},
      // LOCAL.CHAT lies outside the groups of 2:5020/300: no rescan, though it may rescan.
      {12, "Quorbel", "Sergey Rescan", "Recipe of Request", 300, kPrivateLocal,
       "\r\r\r"
       "%QUERY  .........  Report Created\r"
       "RU.LINUX  .......  %RESCAN Accepted\r"
       "RU.OS2  .........  Already linked\r"
       "RU.OS2  .........  %RESCAN Accepted\r"
       "LOCAL.CHAT  .....  %RESCAN Denied\r"
       "\r"
       " ---- Original message follows ----\r"
       "%RESCAN RU.LINUX\r"
       "&RU.OS2\r"
       "#LOCAL.CHAT\r"
       " ---- End of original message ----\r"},
      {13, "Quorbel", "Anna Subhub", "Remote request operation report", 400, kPrivateLocal,
       "\r"
       "List of all queue areas for node 2:5020/400.0\r"
       "---------------------------------------------\r"
       "RU.NEW.BADAREA at 2:5020/1.0 - 19-Dec-26@08:02:41\r"},
      // Only the uplink's rule admits a %CREATE; %DELETE is never carried out.
      {14, "Quorbel", "Anna Subhub", "Recipe of Request", 400, kPrivateLocal,
       "\r\r\r"
       "HUB.NEWAREAS  ...  Passive\r"
       "HUB.SYSOP  ......  Passive\r"
       "LOCAL.CHAT  .....  Passive\r"
       "LOCAL.FORSALE  ..  Passive\r"
       "%QUEUE  .........  Report Created\r"
       "LOCAL.NEW  ......  %CREATE Denied\r"
       "RU.CARS  ........  %DELETE Denied\r"
       "\r"
       " ---- Original message follows ----\r"
       "%PASSIVE C\r"
       "%QUEUE\r"
       "%CREATE LOCAL.NEW\r"
       "%DELETE RU.CARS\r"
       " ---- End of original message ----\r"},
      {15, "Quorbel", "Pavel Typo", "Request failed -- invalid password", 500, kPrivateLocal,
       "\rThe password given is invalid for node 2:5020/500.0 at this system\r"},
      {16, "Quorbel", "Vasya Unknown", "Request failed -- unknown node", 999, kPrivate,
       "\rNode 2:5020/999.0 is unknown to Quorbel at this system\r"},
      // The tag is longer than every configured one: no dots.
      {17, "Quorbel", "Boris Uplink", "Recipe of Request", 1, kPrivateLocal,
       "\r\r\r"
       "RU.NEW.FROM.UPLINK   %CREATE Accepted\r"
       "\r"
       " ---- Original message follows ----\r"
       "%CREATE RU.NEW.FROM.UPLINK\r"
       " ---- End of original message ----\r"},
      // The point wrote to the hub's point address: both answers leave from 2:5020/100.1.
      {18, "Quorbel", "Masha Point", "Remote request operation report", 200, kPrivateLocal, help},
      {19, "Quorbel", "Masha Point", "Recipe of Request", 200, kPrivateLocal,
       "\x01TOPT 1\r\x01"
       "FMPT 1\r"
       "\r\r\r"
       "%HELP  ..........  Report Created\r"
       "COMP.OS.OS2  ....  Linked\r"
       "RU.CHAINIK  .....  Unlinked\r"
       "\r"
       " ---- Original message follows ----\r"
       "+COMP.OS.OS2\r"
       "-RU.CHAINIK\r"
       " ---- End of original message ----\r"},
  };
  // ReplyKludge is on: each answer threads under the MSGID of the request it answers.
  const std::map<int, std::string> replyTo = {
      {9, "2:5020/200 65a1b2c3"},   {10, "2:5020/200 65a1b2c3"}, {11, "2:5020/300 65a1b2c4"},
      {12, "2:5020/300 65a1b2c4"},  {13, "2:5020/400 65a1b2c5"}, {14, "2:5020/400 65a1b2c5"},
      {15, "2:5020/500 65a1b2c6"},  {16, "2:5020/999 65a1b2c7"}, {17, "2:5020/1 65a1b2c9"},
      {18, "2:5020/200.1 65a1b2ca"}, {19, "2:5020/200.1 65a1b2ca"},
  };
  for (Sent& answer : answers) {
    answer.text = "\x01REPLY: " + replyTo.at(answer.number) + "\r" + answer.text;
  }
  return answers;
}

// The request netmail to each uplink, sent after the save.
Sent UplinkRequest(int number, std::uint16_t node, const std::string& password,
                   const std::string& tag) {
  return {number, "AutoLinkRequest", "AreaFix", password, node, kPrivateLocal, "\r" + tag + "\r"};
}

// The new-area announcement: "Sysop" at 2:5020/200 by netmail, or the echo text.
std::string Announcement(const std::vector<std::string>& tags) {
  std::string text = "New areas that are available at 2:5020/100.0.\r\r";
  for (const std::string& tag : tags) text += " " + tag + "\r";
  return text;
}

// Standard output of a SCAN or AUTOCREATE run that ends with code.
std::string ScanConsole(int code) {
  return std::string(kBanner) +
         "reading tolm.cfg ...\n"
         "reading Squish.cfg ...\n"
         "Scanning netmail ...\n"
         "Scanning done ...\n"
         "exit code = " +
         std::to_string(code) + "\n";
}

class ExampleTest : public testing::Test {
 protected:
  void SetUp() override {
    if (FakeTimeLibrary().empty()) {
      GTEST_SKIP() << "libfaketime is not installed (Debian package faketime; "
                      "scripts/install_deps installs it): the example runs are not checked";
    }
    fs::copy(kExample, dir_.path(), fs::copy_options::recursive);
  }

  RunResult Run(const std::vector<std::string>& args, const std::string& when = kWhen) {
    return RunTolm(dir_.path(), args, FakeTimeEnv(when), lock_.path());
  }
  std::string File(const std::string& name) const { return ReadFile(dir_.File(name)); }
  static std::string Original(const std::string& name) {
    return ReadFile(std::string(kExample) + "/" + name);
  }

  void ExpectSent(const Sent& m) const {
    SCOPED_TRACE("netmail/" + std::to_string(m.number) + ".msg");
    std::string bytes = File("netmail/" + std::to_string(m.number) + ".msg");
    TestMsg got;
    ASSERT_TRUE(DecodeMsg(bytes, got));
    EXPECT_EQ(got.fromName, m.from);
    EXPECT_EQ(got.toName, m.to);
    EXPECT_EQ(got.subject, m.subject);
    EXPECT_EQ(got.dateTime, kHeaderDate);
    EXPECT_EQ(got.origNet, 5020);
    EXPECT_EQ(got.origNode, 100);
    EXPECT_EQ(got.destNet, 5020);
    EXPECT_EQ(got.destNode, m.destNode);
    EXPECT_EQ(got.attribute, m.attribute);
    const std::uint16_t unused[] = {got.timesRead, got.cost,      got.destZone, got.origZone,
                                    got.destPoint, got.origPoint, got.replyTo,  got.nextReply};
    for (std::uint16_t word : unused) EXPECT_EQ(word, 0);
    EXPECT_EQ(got.text, m.text + kTear);
    EXPECT_TRUE(got.terminated);
    EXPECT_EQ(bytes.size(), 190 + got.text.size() + 1) << "bytes behind the end of the text";
  }

  // The requests 1 to 8 as they came, the Received bit (0x0004) set on the listed ones.
  void ExpectRequestsMarked(const std::vector<int>& marked) const {
    for (int n = 1; n <= 8; ++n) {
      std::string name = "netmail/" + std::to_string(n) + ".msg";
      SCOPED_TRACE(name);
      std::string expected = Original(name);
      if (std::find(marked.begin(), marked.end(), n) != marked.end()) expected[186] |= 0x04;
      EXPECT_EQ(File(name), expected);
    }
  }

  // The netmail directory holds 1.msg to last.msg and nothing else.
  void ExpectNetmailUpTo(int last) const {
    std::vector<std::string> expected;
    for (int n = 1; n <= last; ++n) expected.push_back("netmail/" + std::to_string(n) + ".msg");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names;
    for (const auto& [path, bytes] : Snapshot(dir_.path())) {
      if (path.rfind("netmail/", 0) == 0) names.push_back(path);
    }
    EXPECT_EQ(names, expected);
  }

  // The one announcement packet, in HUB.NEWAREAS, from and to the hub's main address.
  void ExpectAnnouncementPacket(const std::vector<std::string>& tags,
                                const std::string& serial) const {
    std::string bytes = File("outbound/00000001.PKT");
    TestPacket packet;
    ASSERT_TRUE(DecodePacket(bytes, packet));
    const std::string& h = packet.header;
    // origin and destination node, year, month (0-based), day, hour, minute, second, baud,
    // type, origin and destination net
    const std::uint16_t head[] = {100, 100, 2026, 2, 5, 7, 8, 9, 0, 2, 5020, 5020};
    for (size_t i = 0; i < std::size(head); ++i) EXPECT_EQ(WordAt(h, 2 * i), head[i]) << i;
    EXPECT_EQ(h.substr(24, 10), std::string(10, '\0'));  // product, revision, no password
    EXPECT_EQ(WordAt(h, 34), 2);
    EXPECT_EQ(WordAt(h, 36), 2);
    EXPECT_EQ(WordAt(h, 38), 0);
    EXPECT_EQ(WordAt(h, 40), 0x0100);
    EXPECT_EQ(WordAt(h, 42), 0);
    EXPECT_EQ(WordAt(h, 44), 0x0001);
    const std::uint16_t zones[] = {2, 2, 0, 0};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(WordAt(h, 46 + 2 * i), zones[i]) << i;
    EXPECT_EQ(h.substr(54), "XPKT");
    ASSERT_EQ(packet.messages.size(), 1u);
    const TestPackedMsg& m = packet.messages[0];
    EXPECT_EQ(m.type, 2);
    EXPECT_EQ(m.origNode, 100);
    EXPECT_EQ(m.destNode, 100);
    EXPECT_EQ(m.origNet, 5020);
    EXPECT_EQ(m.destNet, 5020);
    EXPECT_EQ(m.attribute, 0);
    EXPECT_EQ(m.cost, 0);
    EXPECT_EQ(m.dateTime, kHeaderDate);
    EXPECT_EQ(m.toName, "All");
    EXPECT_EQ(m.fromName, "Quorbel");
    EXPECT_EQ(m.subject, "New area notification");
    EXPECT_EQ(m.text, "AREA:HUB.NEWAREAS\r\x01MSGID: 2:5020/100.0 " + serial + "\r\r" +
                          Announcement(tags) + kTear +
                          " * Origin: Example hub, Moscow (2:5020/100.0)\r"
                          "SEEN-BY: 5020/100\r");
    EXPECT_TRUE(packet.terminated);
    EXPECT_EQ(bytes.size(), 58 + 34 + 4 + 8 + 22 + m.text.size() + 1 + 2);
  }

  TempDir dir_;
  TempDir lock_;
};

TEST_F(ExampleTest, AutoCreateAnswersEveryRequestAndCreatesTheNewAreas) {
  RunResult r = Run({"AUTOCREATE"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.out, ScanConsole(3));
  EXPECT_EQ(r.err, std::string(kRequestConsole) +
                       "Scanning badarea\n"
                       " + Created Area RU.NEW.BADAREA for 2:5020/1.0\n" +
                       kFirstSaveErrors);
  // After the save: the two queued nodes told in queue order, the sub-hub with flag F asked to
  // create both areas, the announcements, then the uplink requests in order of first use.
  EXPECT_EQ(File("tolm.log"), std::string(kRequestLog) + kBadAreaScanLog +
                                  " + Created Area RU.NEW.BADAREA for 2:5020/1.0\n" + kStrayLog +
                                  kFirstSaveErrors +
                                  " + Area available response\n"
                                  " - Sent netmail/20.msg to Sysop (2:5020/600.0)\n"
                                  " + Area available response\n"
                                  " - Sent netmail/21.msg to Sysop (2:5020/400.0)\n"
                                  " + Forced create sent to 2:5020/400.0\n"
                                  " - Sent netmail/22.msg to AreaFix (2:5020/400.0)\n"
                                  " + Create notification sent to HUB.NEWAREAS\n"
                                  " - Pkt Sent outbound/00000001.PKT to All (2:5020/100.0)\n"
                                  " + Create notification sent to 2:5020/200.0\n"
                                  " - Sent netmail/23.msg to Sysop (2:5020/200.0)\n"
                                  " + Auto link RU.DELPHI\n"
                                  " - Sent netmail/24.msg to AreaFix (2:5020/2.0)\n"
                                  " + Auto link RU.NEW.THING\n"
                                  " - Sent netmail/25.msg to AreaFix (2:5020/1.0)\n" +
                                  kMarkLog);

  for (const Sent& m : RequestAnswers(Original("tolm.use"))) ExpectSent(m);
  const std::vector<Sent> afterSave = {
      {20, "Quorbel", "Sysop", "Area available", 600, kPrivateLocal,
       "\rArea RU.NEW.BADAREA is available and linked at 2:5020/100.0.\r"
       "Request was made at 18-Dec-26@21:14:03 from uplink 2:5020/1.0.\r"},
      {21, "Quorbel", "Sysop", "Area available", 400, kPrivateLocal,
       "\rArea RU.NEW.BADAREA is available and linked at 2:5020/100.0.\r"
       "Request was made at 19-Dec-26@08:02:41 from uplink 2:5020/1.0.\r"},
      {22, "AutoCreateRequest", "AreaFix", "subhub", 400, kPrivateLocal,
       "\r%CREATE RU.NEW.FROM.UPLINK\r%CREATE RU.NEW.BADAREA\r"},
      {23, "Quorbel", "Sysop", "New area notification", 200, kPrivateLocal,
       "\r" + Announcement({"RU.NEW.FROM.UPLINK", "RU.NEW.BADAREA"})},
      UplinkRequest(24, 2, "SecondUp", "RU.DELPHI"),
      UplinkRequest(25, 1, "UpLinkPw", "RU.NEW.THING"),
  };
  for (const Sent& m : afterSave) ExpectSent(m);
  ExpectNetmailUpTo(25);
  ExpectRequestsMarked({1, 2, 3, 4, 5, 7, 8});
  ExpectAnnouncementPacket({"RU.NEW.FROM.UPLINK", "RU.NEW.BADAREA"}, "c50aece2");

  EXPECT_EQ(File("tolm.cfg"),
            Replaced(Original("tolm.cfg"), kMainConfigLines) + kFromUplinkMain + kBadAreaMain);
  EXPECT_EQ(File("Squish.cfg"),
            Replaced(Original("Squish.cfg"), kSquishLines) + kFromUplinkSquish + kBadAreaSquish);
  EXPECT_EQ(File("tolm.Old"), Original("tolm.cfg"));
  EXPECT_EQ(File("Squish.Old"), Original("Squish.cfg"));
  // Both entries for the created area are closed; the new requests follow the old ones.
  EXPECT_EQ(File("tolm.que"),
            std::string("2:5020/800.0 2:5020/2.0 RU.UNIX.BSD 22-Dec-26@12:30:00\n") + kQueueAdded);
  EXPECT_EQ(File("tolm-req.log"), kRequestLogFile);
  EXPECT_EQ(File("tolm-upl.log"), kUplinkLogFile);
  EXPECT_EQ(File("rescan.cmd"), kRescanCmd);
  // Both BadArea messages came from nodes, not points: neither is deleted.
  EXPECT_EQ(File("badarea/1.msg"), Original("badarea/1.msg"));
  EXPECT_EQ(File("badarea/2.msg"), Original("badarea/2.msg"));

  // Nothing else is left behind: no work file, no temporary, no message base.
  std::map<std::string, std::string> before = Snapshot(kExample);
  std::vector<std::string> added;
  for (const auto& [path, bytes] : Snapshot(dir_.path())) {
    if (!before.count(path) && path.rfind("netmail/", 0) != 0) added.push_back(path);
  }
  EXPECT_EQ(added,
            (std::vector<std::string>{"Squish.Old", "outbound/00000001.PKT", "rescan.cmd",
                                      "tolm-req.log", "tolm-upl.log", "tolm.Old", "tolm.log"}));
}

TEST_F(ExampleTest, ASecondAutoCreateChangesNothingAndAnswersNothing) {
  ASSERT_EQ(Run({"AUTOCREATE"}).exitCode, 3);
  std::map<std::string, std::string> before = Snapshot(dir_.path());

  RunResult r = Run({"AUTOCREATE"}, "2026-03-06 08:00:00");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, ScanConsole(0));
  // The BadArea message of the created area stays and now finds its area existing.
  EXPECT_EQ(r.err, "Scanning badarea\n + Area RU.NEW.BADAREA allready exists\n");
  std::map<std::string, std::string> after = Snapshot(dir_.path());
  EXPECT_EQ(after["tolm.log"], before["tolm.log"] + kBadAreaScanLog +
                                   " + Area RU.NEW.BADAREA allready exists\n" + kStrayLog);
  after.erase("tolm.log");
  before.erase("tolm.log");
  EXPECT_EQ(after, before);
}

TEST_F(ExampleTest, ScanAloneAnswersTheRequestsAndCreatesOnlyTheRequestedArea) {
  RunResult r = Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.out, ScanConsole(3));
  EXPECT_EQ(r.err, std::string(kRequestConsole) + kFirstSaveErrors);
  // The %CREATE of the uplink still takes effect with the save; the BadArea base is not read,
  // so its area is neither created nor its queue entries answered.
  EXPECT_EQ(File("tolm.log"), std::string(kRequestLog) + kFirstSaveErrors +
                                  " + Forced create sent to 2:5020/400.0\n"
                                  " - Sent netmail/20.msg to AreaFix (2:5020/400.0)\n"
                                  " + Create notification sent to HUB.NEWAREAS\n"
                                  " - Pkt Sent outbound/00000001.PKT to All (2:5020/100.0)\n"
                                  " + Create notification sent to 2:5020/200.0\n"
                                  " - Sent netmail/21.msg to Sysop (2:5020/200.0)\n"
                                  " + Auto link RU.DELPHI\n"
                                  " - Sent netmail/22.msg to AreaFix (2:5020/2.0)\n"
                                  " + Auto link RU.NEW.THING\n"
                                  " - Sent netmail/23.msg to AreaFix (2:5020/1.0)\n" +
                                  kMarkLog);
  for (const Sent& m : RequestAnswers(Original("tolm.use"))) ExpectSent(m);
  const std::vector<Sent> afterSave = {
      {20, "AutoCreateRequest", "AreaFix", "subhub", 400, kPrivateLocal,
       "\r%CREATE RU.NEW.FROM.UPLINK\r"},
      {21, "Quorbel", "Sysop", "New area notification", 200, kPrivateLocal,
       "\r" + Announcement({"RU.NEW.FROM.UPLINK"})},
      UplinkRequest(22, 2, "SecondUp", "RU.DELPHI"),
      UplinkRequest(23, 1, "UpLinkPw", "RU.NEW.THING"),
  };
  for (const Sent& m : afterSave) ExpectSent(m);
  ExpectNetmailUpTo(23);
  ExpectRequestsMarked({1, 2, 3, 4, 5, 7, 8});
  ExpectAnnouncementPacket({"RU.NEW.FROM.UPLINK"}, "c50aece2");

  EXPECT_EQ(File("tolm.cfg"), Replaced(Original("tolm.cfg"), kMainConfigLines) + kFromUplinkMain);
  EXPECT_EQ(File("Squish.cfg"), Replaced(Original("Squish.cfg"), kSquishLines) + kFromUplinkSquish);
  EXPECT_EQ(File("tolm.Old"), Original("tolm.cfg"));
  EXPECT_EQ(File("Squish.Old"), Original("Squish.cfg"));
  EXPECT_EQ(File("tolm.que"), std::string(kQueueBefore) + kQueueAdded);
  EXPECT_EQ(File("tolm-req.log"), kRequestLogFile);
  EXPECT_EQ(File("tolm-upl.log"), kUplinkLogFile);
  EXPECT_EQ(File("rescan.cmd"), kRescanCmd);
  EXPECT_EQ(File("badarea/1.msg"), Original("badarea/1.msg"));
  EXPECT_EQ(File("badarea/2.msg"), Original("badarea/2.msg"));
}

TEST_F(ExampleTest, LinkFromTheCommandLineLinksQueuesAndAsksTheUplinks) {
  RunResult r = Run({"LINK", "200", "-aRU.CARS,LOCAL.CHAT,RU.BOOKS,RU.UNIX.BSD,RU.NEW.THING"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // RU.UNIX.BSD waits in the queue for 2:5020/800 already; 2:5020/200 gets an entry of its own,
  // and 2:5020/2, asked for it then, is not asked again.
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "reading tolm.cfg ...\n"
                       "reading Squish.cfg ...\n"
                       "\n"
                       "RU.CARS  ........  Linked\n"
                       "LOCAL.CHAT  .....  Link denied\n"
                       "RU.BOOKS  .......  Already linked\n"
                       "RU.UNIX.BSD  ....  Requested from 2:5020/2.0\n"
                       "RU.NEW.THING  ...  Requested from 2:5020/1.0\n"
                       "exit code = 1\n");
  EXPECT_EQ(r.err,
            " * Uplink of RU.UNIX.BSD found in uplink2.lst\n");
  EXPECT_EQ(File("tolm.log"),
            " * Uplink of RU.UNIX.BSD found in uplink2.lst\n"
            " + Auto link RU.NEW.THING\n"
            " - Sent netmail/9.msg to AreaFix (2:5020/1.0)\n");
  ExpectSent(UplinkRequest(9, 1, "UpLinkPw", "RU.NEW.THING"));
  ExpectNetmailUpTo(9);
  ExpectRequestsMarked({});
  // Only active links changed: tolm.cfg is neither rewritten nor backed up.
  EXPECT_EQ(File("tolm.cfg"), Original("tolm.cfg"));
  EXPECT_FALSE(FileExists(dir_.File("tolm.Old")));
  EXPECT_EQ(File("Squish.cfg"),
            Replaced(Original("Squish.cfg"), {{"EchoArea RU.CARS\tmsgbase/ru-cars\t-$\t2:5020/1",
                                               "EchoArea RU.CARS\tmsgbase/ru-cars\t-$\t 1 200"}}));
  EXPECT_EQ(File("Squish.Old"), Original("Squish.cfg"));
  const std::string queue = std::string(kQueueBefore) +
                            "2:5020/200.0 2:5020/2.0 RU.UNIX.BSD 05-Mar-26@07:08:09\n"
                            "2:5020/200.0 2:5020/1.0 RU.NEW.THING 05-Mar-26@07:08:09\n";
  EXPECT_EQ(File("tolm.que"), queue);
  // Only the requests that went out: RU.UNIX.BSD was asked for 2:5020/800 before.
  const char requestLog[] = "ru.new.thing                                    2:5020/1.0\n";
  EXPECT_EQ(File("tolm-req.log"), requestLog);
  const std::string uplinkLog = "+ru.new.thing                                    2:5020/1.0\n";
  EXPECT_EQ(File("tolm-upl.log"), uplinkLog);
  EXPECT_FALSE(FileExists(dir_.File("outbound/00000001.PKT")));

  // The same request again: the queue refuses the second entry, and the uplink is not asked.
  r = Run({"LINK", "200", "-aRU.UNIX.BSD,RU.CARS"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "reading tolm.cfg ...\n"
                       "reading Squish.cfg ...\n"
                       "\n"
                       "RU.UNIX.BSD  ....  Request exist at 2:5020/2.0\n"
                       "RU.CARS  ........  Already linked\n"
                       "exit code = 0\n");
  ExpectNetmailUpTo(9);
  EXPECT_EQ(File("tolm.que"), queue);
  EXPECT_EQ(File("tolm-req.log"), requestLog);
  EXPECT_EQ(File("tolm-upl.log"), uplinkLog);
  // Nothing changed in the configurations: no save, the first backup stays.
  EXPECT_EQ(File("Squish.Old"), Original("Squish.cfg"));
}

}  // namespace
}  // namespace tolm::test
