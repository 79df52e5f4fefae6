// The tosser's configuration as the tosser reads it, seen from outside: a run that changes an
// area rebuilds its lines so that the tosser reads the same areas, links and comments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace tolm::test {
namespace {

const char kMain[] =
    "Address 2:50/1\n"
    "SquishCfg Squish.cfg\n"
    "NetMail netmail\n"
    "Node 2:50/10 pw10 A\n"
    "Node 2:50/20 pw20 A\n"
    "EchoArea RU.CAFE A \"Cafe\"\n"
    "EchoArea RU.NEWS A\n";

class SquishFidelityTest : public testing::Test {
 protected:
  SquishFidelityTest() {
    WriteFile(dir_.File("tolm.cfg"), kMain);
    WriteFile(dir_.File("tolm.use"), "Help\n");
    std::filesystem::create_directory(dir_.File("netmail"));
  }
  RunResult Run(const std::vector<std::string>& args) { return RunTolm(dir_.path(), args); }
  std::string Read(const char* name) { return ReadFile(dir_.File(name)); }
  void Put(const char* name, const std::string& text) { WriteFile(dir_.File(name), text); }

  TempDir dir_;
};

// Bytes from 128 up at the end of a line are letters, not line ends.
TEST_F(SquishFidelityTest, EightBitBytesAtTheEndOfALineStay) {
  Put("Squish.cfg",
      "EchoArea RU.CAFE msg/c\xE9\n"
      "EchoArea RU.NEWS msg/news 10\n");
  ASSERT_EQ(Run({"LINK", "2:50/20", "-aRU.CAFE"}).exitCode, 0);
  EXPECT_EQ(Read("Squish.cfg"),
            "EchoArea RU.CAFE msg/c\xE9\t 20\n"
            "EchoArea RU.NEWS msg/news 10\n");

  // A description ending in a Cyrillic letter (CP866) keeps it.
  Put("areas.lst", "RU.NEWS \x8D\xAE\xA2\xAE\xE1\xE2\xA8 \xE1\xA5\xE2\xA8\n");
  ASSERT_EQ(Run({"-Kareas.lst"}).exitCode, 0);
  EXPECT_EQ(Read("tolm.cfg"),
            "Address 2:50/1\n"
            "SquishCfg Squish.cfg\n"
            "NetMail netmail\n"
            "Node 2:50/10 pw10 A\n"
            "Node 2:50/20 pw20 A\n"
            "EchoArea RU.CAFE A \"Cafe\"\n"
            "EchoArea RU.NEWS A\t\"\x8D\xAE\xA2\xAE\xE1\xE2\xA8 \xE1\xA5\xE2\xA8\"\t\t\n");
}

// The tosser reads nothing behind a ';'; a rebuilt line keeps the comment at its end.
TEST_F(SquishFidelityTest, CommentBehindTheLinksGivesNoLinkAndIsKept) {
  Put("tolm.cfg",
      "Address 2:5020/100\n"
      "SquishCfg Squish.cfg\n"
      "NetMail netmail\n"
      "Node 2:450/1 pw A\n"
      "Node 2:450/101 pw A\n"
      "Node 2:450/102 pw A\n"
      "Node 2:450/103 pw A\n"
      "EchoArea SYSOP.450 A\n");
  Put("Squish.cfg",
      "; areas of region 45\n"
      "EchoArea SYSOP.450 msg/sys -f 2:450/1 101 102 ; regional sysops\n");
  RunResult check = Run({"CHECK"});
  EXPECT_EQ(check.out.substr(check.out.find("reading Squish.cfg ...\n")),
            "reading Squish.cfg ...\n0 error(s), 0 warning(s)\nexit code = 0\n");
  ASSERT_EQ(Run({"LINK", "2:450/103", "-aSYSOP.450"}).exitCode, 0);
  const std::string linked =
      "; areas of region 45\n"
      "EchoArea SYSOP.450 msg/sys -f\t 450/1 101 102 103 ; regional sysops\n";
  EXPECT_EQ(Read("Squish.cfg"), linked);
  ASSERT_EQ(Run({"UNLINK", "2:450/101", "-aSYSOP.450"}).exitCode, 0);
  EXPECT_EQ(Read("Squish.cfg"),
            "; areas of region 45\n"
            "EchoArea SYSOP.450 msg/sys -f\t 450/1 102 103 ; regional sysops\n");
  EXPECT_EQ(Read("Squish.Old"), linked);
}

// A -p<address> completes the abbreviated links behind it from that address, as the tosser
// reads them, in another net or zone; links in front of it keep the main address.
TEST_F(SquishFidelityTest, LinksOfALineWithAPrimaryAddress) {
  Put("tolm.cfg",
      "Address 2:5020/100\n"
      "Address 3:30/1\n"
      "SquishCfg Squish.cfg\n"
      "NetMail netmail\n"
      "Node 2:5020/1 pw A\n"
      "Node 2:5020/200 pw A\n"
      "Node 2:5020/500 pw A\n"
      "Node 2:5020/7 pw A\n"
      "Node 2:5020/8 pw A\n"
      "Node 3:30/9 pw A\n"
      "EchoArea X A\n"
      "EchoArea Z A\n");
  Put("Squish.cfg",
      "EchoArea X msg/x -$ -p2:5021/50 2:5020/1 2:5020/200\n"
      "EchoArea Z msg/z 7 8 -p3:30/1\n");
  RunResult check = Run({"CHECK"});
  EXPECT_EQ(check.out.substr(check.out.find("reading Squish.cfg ...\n")),
            "reading Squish.cfg ...\n0 error(s), 0 warning(s)\nexit code = 0\n");
  ASSERT_EQ(Run({"LINK", "2:5020/500", "-aX"}).exitCode, 0);
  ASSERT_EQ(Run({"LINK", "3:30/9", "-aZ"}).exitCode, 0);
  EXPECT_EQ(Read("Squish.cfg"),
            "EchoArea X msg/x -$ -p2:5021/50\t 2:5020/1 200 500\n"
            "EchoArea Z msg/z -p3:30/1\t 2:5020/7 8 3:30/9\n");
  // And read back the same: nothing to unlink twice, nothing unknown.
  ASSERT_EQ(Run({"UNLINK", "2:5020/1", "-aX"}).exitCode, 0);
  EXPECT_EQ(Read("Squish.cfg"),
            "EchoArea X msg/x -$ -p2:5021/50\t 2:5020/200 500\n"
            "EchoArea Z msg/z -p3:30/1\t 2:5020/7 8 3:30/9\n");
}

std::string NodeList(int from, int to) {
  std::string list;
  for (int node = from; node < to; ++node) list += " " + std::to_string(node);
  return list;
}

// The tosser reads at most 128 words of at most 63 bytes a line, in pieces of 4095 bytes, and
// lines of one tag, path and options as one area: long lists continue on such lines.
TEST_F(SquishFidelityTest, LongLinkListsContinueOnLinesOfTheSameHead) {
  std::string main = "Address 2:50/1\nSquishCfg Squish.cfg\nNetMail netmail\n";
  for (int node = 1000; node <= 1150; ++node)
    main += "Node 2:50/" + std::to_string(node) + " pw A\n";
  main += "EchoArea HUB A\nEchoArea LONG A\n";
  Put("tolm.cfg", main);
  const std::string path(70, 'p');
  const std::string longLine = "EchoArea LONG " + path + NodeList(1000, 1130) + "\n";
  Put("Squish.cfg", "EchoArea HUB msg/hub -$" + NodeList(1000, 1080) + "\n" +
                        "EchoArea HUB msg/hub -$" + NodeList(1080, 1150) + "\n" + longLine);
  RunResult check = Run({"CHECK"});
  EXPECT_EQ(check.out.substr(check.out.find("reading Squish.cfg ...\n")),
            "reading Squish.cfg ...\n"
            "Squish.cfg:3: warning: the line has 133 words: the tosser reads at most 128; "
            "continue the links on another line of the same tag, path and options\n"
            "Squish.cfg:3: warning: the word \"" +
                path +
                "\" has 70 bytes: the tosser reads at most 63 bytes of a word\n"
                "0 error(s), 2 warning(s)\nexit code = 4\n");

  ASSERT_EQ(Run({"LINK", "2:50/1150", "-aHUB"}).exitCode, 0);
  const std::string linked = "EchoArea HUB msg/hub -$\t" + NodeList(1000, 1096) + "\n" +
                             "EchoArea HUB msg/hub -$\t" + NodeList(1096, 1151) + "\n" + longLine;
  EXPECT_EQ(Read("Squish.cfg"), linked);
  // Read back as one area: the unlink finds the link on the second line, and the lines are
  // written anew, not doubled.
  ASSERT_EQ(Run({"UNLINK", "2:50/1120", "-aHUB"}).exitCode, 0);
  EXPECT_EQ(Read("Squish.cfg"), "EchoArea HUB msg/hub -$\t" + NodeList(1000, 1096) + "\n" +
                                    "EchoArea HUB msg/hub -$\t" + NodeList(1096, 1120) +
                                    NodeList(1121, 1151) + "\n" + longLine);
  EXPECT_EQ(Read("Squish.Old"), linked);
}

// Include lines are read as if the file stood there; a changed area is saved into the file its
// line stands in, with that file's own backup, and the other files are left alone.
TEST_F(SquishFidelityTest, IncludedFilesAreReadAndSavedInPlace) {
  const std::string main =
      "Address 2:5020/100\n"
      "SquishCfg Squish.cfg\n"
      "NetMail netmail\n"
      "Node 2:450/1 pw A\n"
      "Node 2:450/101 pw A\n"
      "EchoArea LOCAL A\n"
      "EchoArea SYSOP.450 A\n"
      "EchoArea INNER A\n";
  Put("tolm.cfg", main);
  const std::string squish =
      "BadArea BAD bad\n"
      "Include areas/regional.inc ; region 45\n"
      "EchoArea LOCAL msg/local 2:450/1\n";
  const std::string regional =
      "; regional areas\n"
      "EchoArea SYSOP.450 msg/sys 2:450/1 ; sysops\n"
      "Include areas/inner.inc\n";
  const std::string inner = "EchoArea INNER msg/inner 2:450/1 2:450/7\n";
  Put("Squish.cfg", squish);
  Put("areas/regional.inc", regional);
  Put("areas/inner.inc", inner);
  Put("bad/.keep", "");  // the BadArea directory, which CHECK looks at

  RunResult check = Run({"CHECK"});
  EXPECT_EQ(check.out.substr(check.out.find("reading Squish.cfg ...\n")),
            "reading Squish.cfg ...\n"
            "areas/inner.inc:1: warning: link 2:450/7.0 of INNER: no Node line defines the "
            "address\n"
            "0 error(s), 1 warning(s)\nexit code = 4\n");

  ASSERT_EQ(Run({"LINK", "2:450/101", "-aSYSOP.450"}).exitCode, 0);
  EXPECT_EQ(Read("areas/regional.inc"),
            "; regional areas\n"
            "EchoArea SYSOP.450 msg/sys\t 450/1 101 ; sysops\n"
            "Include areas/inner.inc\n");
  EXPECT_EQ(Read("areas/regional.inc.Old"), regional);
  EXPECT_EQ(Read("Squish.cfg"), squish);
  EXPECT_EQ(Read("areas/inner.inc"), inner);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("Squish.Old")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("areas/inner.inc.Old")));

  // With -s the areas of included files are areas of the tosser: none is removed.
  ASSERT_EQ(Run({"LIST", "2:450/1", "-s"}).exitCode, 0);
  EXPECT_EQ(Read("tolm.cfg"), main);
  EXPECT_EQ(Read("tolm.Old"), main);  // rewritten, as -s always does

  ASSERT_EQ(Run({"UNLINK", "2:450/1", "-aINNER"}).exitCode, 0);
  EXPECT_EQ(Read("areas/inner.inc"), "EchoArea INNER msg/inner\t 450/7\n");
  EXPECT_EQ(Read("areas/inner.inc.Old"), inner);
  EXPECT_EQ(Read("Squish.cfg"), squish);
}

// An included file that cannot be read, or one that includes itself, means the tosser
// configuration was not read: nothing is saved from it.
TEST_F(SquishFidelityTest, MissingOrLoopingIncludeIsAnError) {
  Put("tolm.cfg", kMain);
  const std::string squish = "Include more.inc\nEchoArea RU.CAFE msg/cafe 10\n";
  Put("Squish.cfg", squish);
  for (const char* more : {"", "Include Squish.cfg\n"}) {
    SCOPED_TRACE(more);
    std::filesystem::remove(dir_.File("more.inc"));
    if (*more != '\0') Put("more.inc", more);
    Run({"LINK", "2:50/20", "-aRU.CAFE"});
    EXPECT_EQ(Read("Squish.cfg"), squish);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("Squish.Old")));
    const std::string error = *more == '\0'
                                  ? "ERROR: Include 'more.inc' cannot be read: No such file or "
                                    "directory\n"
                                  : "ERROR: Include 'Squish.cfg' refused: it includes itself\n";
    EXPECT_NE(Read("tolm.log").find(error), std::string::npos) << Read("tolm.log");
  }
}

// The tosser also carries the areas of an AreasBBS file, whose lines are not rewritten here: such
// an area is not removed by -s, a LINK of it is refused instead of answered "Linked", and CHECK
// names it. Indented lines are read as the tosser reads them.
TEST_F(SquishFidelityTest, AreasOfAnAreasBbsFileAreKeptAndNotLinked) {
  Put("tolm.cfg", std::string(kMain) + "EchoArea BBS.AREA A\n");
  const std::string squish =
      "EchoArea RU.CAFE msg/cafe 10\n  AreasBBS areas.bbs\n\tEchoArea RU.NEWS msg/news 10\n";
  Put("Squish.cfg", squish);
  const std::string bbs =
      "My Hub ! Sysop\nmsg/bbs BBS.AREA 2:50/10\n; a comment\nmsg/only ONLY.BBS 10\n";
  Put("areas.bbs", bbs);
  RunResult check = Run({"CHECK"});
  EXPECT_EQ(check.out.substr(check.out.find("reading Squish.cfg ...\n")),
            "reading Squish.cfg ...\n"
            "tolm.cfg:8: warning: area BBS.AREA stands in the AreasBBS file areas.bbs "
            "(Squish.cfg:2): its links are not read there, and LINK and UNLINK of it are refused\n"
            "0 error(s), 1 warning(s)\nexit code = 4\n");
  RunResult link = Run({"LINK", "2:50/20", "-aBBS.AREA", "-s"});
  EXPECT_EQ(link.exitCode, 0);
  EXPECT_EQ(Read("Squish.cfg"), squish);
  EXPECT_EQ(Read("areas.bbs"), bbs);
  const std::string log = Read("tolm.log");
  EXPECT_EQ(log.find("undefined in Squish.Cfg"), std::string::npos) << log;
  EXPECT_EQ(log.find("REMOVED"), std::string::npos) << log;
  EXPECT_NE(log.find(" * AREA BBS.AREA stands in the tosser's AreasBBS file, its links are not "
                     "changed"),
            std::string::npos)
      << log;
  EXPECT_NE(link.out.find("Link denied"), std::string::npos) << link.out;
  EXPECT_NE(Read("tolm.cfg").find("EchoArea BBS.AREA A"), std::string::npos);
  EXPECT_NE(Read("tolm.cfg").find("EchoArea RU.NEWS A"), std::string::npos);
  // The indented area's links change as any other's, and its line keeps the indent.
  ASSERT_EQ(Run({"LINK", "2:50/20", "-aRU.NEWS"}).exitCode, 0);
  EXPECT_EQ(
      Read("Squish.cfg"),
      "EchoArea RU.CAFE msg/cafe 10\n  AreasBBS areas.bbs\n\tEchoArea RU.NEWS msg/news\t 10 20\n");
}

// CHECK tells how the tosser reads the words of a line that look otherwise.
TEST_F(SquishFidelityTest, CheckTellsTheWordsTheTosserReadsOtherwise) {
  Put("tolm.cfg",
      "Address 2:5020/100\nSquishCfg Squish.cfg\nNetMail netmail\nNode 2:5020/1 pw A\n"
      "Node 2:300/1 pw A\nNode 2:300/5020 pw A\nEchoArea RU.CAFE A\n");
  Put("Squish.cfg", "\tEchoArea RU.CAFE msg/cafe /0 1 x 300/ 2:5020 @fidonet\n");
  RunResult check = Run({"CHECK"});
  EXPECT_EQ(check.out.substr(check.out.find("reading Squish.cfg ...\n")),
            "reading Squish.cfg ...\n"
            "Squish.cfg:1: warning: the tosser reads no link and no option in \"x\", "
            "\"@fidonet\" (a rebuilt line keeps them as they stand)\n"
            "Squish.cfg:1: warning: the tosser reads \"300/\" as the link 2:300/1.0 (a rebuilt "
            "line writes it so)\n"
            "Squish.cfg:1: warning: the tosser reads \"2:5020\" as the link 2:300/5020.0 (a "
            "rebuilt line writes it so)\n"
            "0 error(s), 3 warning(s)\nexit code = 4\n");
}

}  // namespace
}  // namespace tolm::test
