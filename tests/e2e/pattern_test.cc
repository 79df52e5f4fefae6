// Pattern requests: '*' and '?' in request lines and in LINK/UNLINK -a, what they act on, the
// limit on one pattern's changes, and that without the switch they are answered as before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/e2e_fixture.h"
#include "support/expected_output.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

// Node 2:50/10 (groups A and B, may rescan) is active in COMP.AI, RU.LINUX and COMP.SECRET (outside its
// groups, linked by the sysop) and passive in COMP.OS; node 2:50/20 has group A only.
// COMP.SEEN is visible to every node but lies in group C, so the nodes see it as Blocked.
// The uplink's mask admits every tag, so anything that reached it would be asked of it.
const char kMainConfigHead[] =
    "Address 2:50/1\n"
    "Alias Tolm\n"
    "NetMail netmail\n"
    "NetFile netfile\n"
    "SquishCfg Squish.cfg\n";

const char kMainConfigBody[] =
    "Node 2:50/10 secret AB +R \"Joe Sysop\"\n"
    "Node 2:50/20 other A\n"
    "Node 2:50/99 uppw ABC\n"
    "Uplink 2:50/99 *\n"
    "EchoArea COMP.AI A \"\"\n"
    "EchoArea COMP.LANG B \"\"\n"
    "EchoArea COMP.OS A \"\" 10\n"
    "EchoArea COMP.SECRET C \"\"\n"
    "EchoArea COMP.SEEN C \"\" +V\n"
    "EchoArea FIDO.GER A \"\"\n"
    "EchoArea LINUX.GER B \"\"\n"
    "EchoArea RU.LINUX A \"\"\n"
    "EchoArea SU.LINUX A \"\"\n";

const std::vector<std::string> kSquishLines = {
    "EchoArea COMP.AI /msg/ai 2:50/10",
    "EchoArea COMP.LANG /msg/lang",
    "EchoArea COMP.OS /msg/os",
    "EchoArea COMP.SECRET /msg/secret 2:50/10",
    "EchoArea COMP.SEEN /msg/seen",
    "EchoArea FIDO.GER /msg/fidoger",
    "EchoArea LINUX.GER /msg/linuxger",
    "EchoArea RU.LINUX /msg/rulinux 2:50/10",
    "EchoArea SU.LINUX /msg/sulinux 2:50/20",
};

// The Squish.cfg lines joined, each line whose area has a replacement taken from changed.
std::string SquishFile(const std::vector<std::string>& changed = {}) {
  std::string file;
  for (const std::string& line : kSquishLines) {
    std::string tag = line.substr(9, line.find(' ', 9) - 9);
    std::string shown = line;
    for (const std::string& replacement : changed) {
      if (replacement.compare(0, 9 + tag.size() + 1, "EchoArea " + tag + " ") == 0) {
        shown = replacement;
      }
    }
    file += shown + "\n";
  }
  return file;
}

TestMsg Request(std::uint16_t node, const std::string& subject, const std::string& text) {
  return RequestMsg({.net = 50, .node = node, .from = "Joe Sysop", .subject = subject,
                     .dateTime = "24 Dec 26  10:00:00", .text = text});
}

// One hub in a fresh directory, with the given switch lines between the head of tolm.cfg
// and its nodes.
class Hub : public HubDir {
 public:
  explicit Hub(const std::string& switches)
      : mainConfig_(std::string(kMainConfigHead) + switches + kMainConfigBody) {
    WriteFile(dir_.File("tolm.cfg"), mainConfig_);
    WriteFile(dir_.File("Squish.cfg"), SquishFile());
    WriteFile(dir_.File("netfile/.keep"), "");
    mkdir(dir_.File("netmail").c_str(), 0755);
  }

  const std::string& mainConfig() const { return mainConfig_; }
  // Nothing was asked of the uplink or queued: no message to it, no queue, no request log.
  void ExpectNothingForTheUplink() const {
    EXPECT_FALSE(Exists("netmail/3.msg"));
    EXPECT_FALSE(Exists("tolm.que"));
    EXPECT_FALSE(Exists("tolm-req.log"));
  }

 private:
  std::string mainConfig_;
};

const char kSwitches[] = "Patterns Yes\nPatternLimit 2\n";

TEST(PatternRequestTest, LinesActOnTheMatchesTheNodeMayUse) {
  struct Case {
    const char* name;
    std::uint16_t node;
    const char* line;
    std::vector<std::string> receipt;
    std::vector<std::string> squishChanged;
  } cases[] = {
      {"prefix, across groups, passive and already linked", 10, "+COMP.*",
       {"COMP.AI  ...  Already linked", "COMP.LANG  .  Linked", "COMP.OS  ...  Linked"},
       {"EchoArea COMP.LANG /msg/lang\t 10", "EchoArea COMP.OS /msg/os\t 10"}},
      {"the same prefix for a node that lacks group B", 20, "comp.*",
       {"COMP.AI  ...  Linked", "COMP.OS  ...  Linked"},
       {"EchoArea COMP.AI /msg/ai\t 10 20", "EchoArea COMP.OS /msg/os\t 20"}},
      {"suffix", 10, "*.ger",
       {"FIDO.GER  ..  Linked", "LINUX.GER  .  Linked"},
       {"EchoArea FIDO.GER /msg/fidoger\t 10",
        "EchoArea LINUX.GER /msg/linuxger\t 10"}},
      {"one character", 10, "+?U.LINUX",
       {"RU.LINUX  ..  Already linked", "SU.LINUX  ..  Linked"},
       {"EchoArea SU.LINUX /msg/sulinux\t 10 20"}},
      {"no match", 10, "+NOPE.*", {"NOPE.*  ....  Unknown"}, {}},
      {"only areas outside the node's groups", 10, "+COMP.SEC*", {"COMP.SEC*  .  Unknown"}, {}},
      {"only a Blocked area", 10, "+COMP.SEE?", {"COMP.SEE?  .  Unknown"}, {}},
      {"exactly at the limit: already linked areas do not count", 10, "+*LINUX*",
       {"LINUX.GER  .  Linked", "RU.LINUX  ..  Already linked", "SU.LINUX  ..  Linked"},
       {"EchoArea LINUX.GER /msg/linuxger\t 10",
        "EchoArea SU.LINUX /msg/sulinux\t 10 20"}},
      {"one over the limit", 10, "+*i*", {"*i*  .......  Denied: 3 areas, limit 2"}, {}},
      {"everything", 10, "+*", {"*  .........  Denied: 5 areas, limit 2"}, {}},
      {"unlink of a partial set: the passive link and the area outside the groups stay", 10,
       "-COMP.*", {"COMP.AI  ...  Unlinked", "COMP.OS  ...  Already unlinked"},
       {"EchoArea COMP.AI /msg/ai\t"}},
      {"unlink at the limit: the passive link does not count", 10, "-*",
       {"COMP.AI  ...  Unlinked", "COMP.OS  ...  Already unlinked", "RU.LINUX  ..  Unlinked"},
       {"EchoArea COMP.AI /msg/ai\t", "EchoArea RU.LINUX /msg/rulinux\t"}},
      {"unlink where the node links no match", 10, "-*.GER", {"*.GER  .....  Unknown"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.line);
    Hub hub(kSwitches);
    hub.Put("1.msg", Request(c.node, c.node == 10 ? "secret" : "other",
                             std::string(c.line) + "\r"));
    RunResult r = hub.Run({"SCAN"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Body(hub.Netmail("2.msg")), Receipt(c.receipt));
    EXPECT_EQ(hub.File("Squish.cfg"), SquishFile(c.squishChanged));
    // Passive links are neither added nor removed by a link or unlink by tag.
    EXPECT_EQ(hub.File("tolm.cfg"), hub.mainConfig());
    hub.ExpectNothingForTheUplink();
  }
}

// A rescan names one area: the rescan part of an '&' pattern line is decided for the pattern
// as for a tag that no area has, while its link part acts on the matches.
TEST(PatternRequestTest, RescanOfAPatternIsDeniedAndItsLinkCarriedOut) {
  Hub hub(kSwitches);
  hub.Put("1.msg", Request(10, "secret", "&*.GER\r#COMP.A?\r%RESCAN\rCOMP.*\r"));
  RunResult r = hub.Run({"SCAN"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Body(hub.Netmail("2.msg")), Receipt({"FIDO.GER  ..  Linked",
                                                 "LINUX.GER  .  Linked",
                                                 "*.GER  .....  %RESCAN Denied",
                                                 "COMP.A?  ...  %RESCAN Denied",
                                                 "COMP.*  ....  %RESCAN Denied"}));
  EXPECT_FALSE(hub.Exists("rescan.cmd"));
  EXPECT_EQ(Undated(hub.File("tolm.log")),
            "\nRequest DATE by Joe Sysop at 2:50/10.0\n"
            " + Password accepted for 2:50/10.0\n"
            " + FIDO.GER  ..  Linked\n"
            " + LINUX.GER  .  Linked\n"
            " + *.GER  .....  %RESCAN Denied\n"
            " + COMP.A?  ...  %RESCAN Denied\n"
            " + COMP.*  ....  %RESCAN Denied\n"
            " - Sent netmail/2.msg to Joe Sysop (2:50/10.0)\n"
            " + netmail/1.msg (Rcv)\n");
  hub.ExpectNothingForTheUplink();
}

// The whole console output of a LINK or UNLINK run that showed the given lines.
std::string Shown(const std::string& lines) {
  return std::string(kBanner) + "reading tolm.cfg ...\nreading Squish.cfg ...\n\n" + lines +
         "exit code = 0\n";
}

TEST(PatternCommandLineTest, LinkAndUnlinkWithPatternsInTheAreaList) {
  Hub hub(kSwitches);
  RunResult r = hub.Run({"LINK", "10", "-aCOMP.*,*.ger,NOPE.*,RU.LINUX"});
  EXPECT_EQ(r.exitCode, 0);
  // The first pattern's two changes and the second's two are each within the limit.
  EXPECT_EQ(r.out, Shown("COMP.AI  ...  Already linked\n"
                         "COMP.LANG  .  Linked\n"
                         "COMP.OS  ...  Linked\n"
                         "FIDO.GER  ..  Linked\n"
                         "LINUX.GER  .  Linked\n"
                         "NOPE.*  ....  Unknown\n"
                         "RU.LINUX  ..  Already linked\n"));
  EXPECT_EQ(hub.File("Squish.cfg"), SquishFile({"EchoArea COMP.LANG /msg/lang\t 10",
                                                "EchoArea COMP.OS /msg/os\t 10",
                                                "EchoArea FIDO.GER /msg/fidoger\t 10",
                                                "EchoArea LINUX.GER /msg/linuxger\t 10"}));
  hub.ExpectNothingForTheUplink();

  const std::string squish = hub.File("Squish.cfg");
  r = hub.Run({"UNLINK", "10", "-a*"});
  EXPECT_EQ(r.out, Shown("*  .........  Denied: 6 areas, limit 2\n"));
  EXPECT_EQ(hub.File("Squish.cfg"), squish);

  r = hub.Run({"UNLINK", "10", "-a*.GER"});
  EXPECT_EQ(r.out, Shown("FIDO.GER  ..  Unlinked\nLINUX.GER  .  Unlinked\n"));
  EXPECT_EQ(hub.File("Squish.cfg"), SquishFile({"EchoArea COMP.LANG /msg/lang\t 10",
                                                "EchoArea COMP.OS /msg/os\t 10",
                                                "EchoArea FIDO.GER /msg/fidoger\t",
                                                "EchoArea LINUX.GER /msg/linuxger\t"}));
  EXPECT_EQ(hub.File("tolm.cfg"), hub.mainConfig());
}

// Without the switch (or switched off) a pattern is a tag that no area has, as it always was:
// every byte written is that of such a run.
TEST(PatternSwitchOffTest, PatternLinesAreAnsweredAsUnknownTags) {
  const char* switches[] = {"", "Patterns No\nPatternLimit 2\n"};
  for (const char* lines : switches) {
    SCOPED_TRACE(lines);
    Hub hub(lines);
    hub.Put("1.msg", Request(10, "secret", "+COMP.*\r-*.LINUX\r?U.LINUX\r&COMP.?I\r"));
    RunResult r = hub.Run({"SCAN"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, std::string(kBanner) +
                         "reading tolm.cfg ...\nreading Squish.cfg ...\n"
                         "Scanning netmail ...\nScanning done ...\nexit code = 1\n");
    EXPECT_EQ(Body(hub.Netmail("2.msg")), Receipt({"COMP.*  ....  Unknown",
                                                   "*.LINUX  ...  Unknown",
                                                   "?U.LINUX  ..  Unknown",
                                                   "COMP.?I  ...  Unknown",
                                                   "COMP.?I  ...  %RESCAN Denied"}));
    EXPECT_EQ(Undated(hub.File("tolm.log")),
              "\nRequest DATE by Joe Sysop at 2:50/10.0\n"
              " + Password accepted for 2:50/10.0\n"
              " + COMP.*  ....  Unknown\n"
              " + *.LINUX  ...  Unknown\n"
              " + ?U.LINUX  ..  Unknown\n"
              " + COMP.?I  ...  Unknown\n"
              " + COMP.?I  ...  %RESCAN Denied\n"
              " - Sent netmail/2.msg to Joe Sysop (2:50/10.0)\n"
              " + netmail/1.msg (Rcv)\n");
    EXPECT_EQ(hub.File("Squish.cfg"), SquishFile());
    EXPECT_EQ(hub.File("tolm.cfg"), hub.mainConfig());
    hub.ExpectNothingForTheUplink();

    r = hub.Run({"LINK", "10", "-aCOMP.*,*"});
    EXPECT_EQ(r.out, Shown("COMP.*  ....  Unknown\n*  .........  Unknown\n"));
    EXPECT_EQ(hub.File("Squish.cfg"), SquishFile());
    EXPECT_FALSE(hub.Exists("tolm.que"));
  }
}

}  // namespace
}  // namespace tolm::test
