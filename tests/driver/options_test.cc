// The command line: options in argument order and in every position, command words, usage.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tolm {
namespace {

// Only for argument lists that are valid throughout. The check is an EXPECT, so a rejected list is
// reported and the options set up to that point are still returned to the caller's own checks.
RunOptions Applied(const std::vector<std::string>& args) {
  RunOptions options;
  EXPECT_EQ(ApplyOptions(args, options), std::nullopt);
  return options;
}

// Neither argument starts with '-', so ApplyOptions leaves them alone and what shows is the state
// of a fresh RunOptions. The unset area list and import file differ from empty ones, which
// EmptyValues covers.
TEST(ApplyOptionsTest, Defaults) {
  RunOptions o = Applied({"SCAN", "2:50/1"});
  EXPECT_EQ(o.ConfigPath, "tolm.cfg");
  EXPECT_FALSE(o.importFile);
  EXPECT_FALSE(o.importReplaces);
  EXPECT_FALSE(o.areaList);
  EXPECT_EQ(o.groupMask, 0u);
  EXPECT_EQ(o.Verbosity, 0);
  EXPECT_FALSE(o.CheckLinks);
  EXPECT_FALSE(o.SyncMainConfig);
  EXPECT_FALSE(o.priority);
}

TEST(ApplyOptionsTest, LaterOptionsWin) {
  // Values are overwritten, not added up: -v sets the verbosity to 1 whatever stood before, and a
  // later -x0 takes it back to 0.
  EXPECT_EQ(Applied({"-v", "-x0"}).Verbosity, 0);
  EXPECT_EQ(Applied({"-x0", "-v"}).Verbosity, 1);
  EXPECT_EQ(Applied({"-x5", "-x-2"}).Verbosity, -2);
  EXPECT_EQ(Applied({"-fa.cfg", "-fb.cfg"}).ConfigPath, "b.cfg");
  EXPECT_EQ(Applied({"-aECHO.A", "-aECHO.B,ECHO.C"}).areaList, "ECHO.B,ECHO.C");
  // -gAB gives bits 0 and 1, that is 3; -gc then replaces the mask with bit 2 alone, 4. Merged
  // masks would give 7.
  EXPECT_EQ(Applied({"-gAB", "-gc"}).groupMask, 4u);
  EXPECT_EQ(Applied({"-y1", "-y3"}).priority, 3);
}

// Both letters store the file name, but only -K sets importReplaces and -k does not clear it. So
// -K followed by -k imports the second file and still replaces.
TEST(ApplyOptionsTest, ImportReplaceSticks) {
  RunOptions o = Applied({"-Kfile1", "-kfile2"});
  EXPECT_EQ(o.importFile, "file2");
  EXPECT_TRUE(o.importReplaces);
  o = Applied({"-kfile1"});
  EXPECT_EQ(o.importFile, "file1");
  EXPECT_FALSE(o.importReplaces);
  o = Applied({"-kfile1", "-Kfile2"});
  EXPECT_EQ(o.importFile, "file2");
  EXPECT_TRUE(o.importReplaces);
}

// One sign and a leading blank are accepted, then digits up to the first other character; no
// digits at all give 0. A second sign ends the number, so --1 is 0. Values wrap at 32 bits:
// 4294967297 is 2^32 + 1 and comes out as 1.
TEST(ApplyOptionsTest, SignedNumbers) {
  struct Case {
    std::string arg;
    std::int32_t value;
  } cases[] = {{"-x", 0},      {"-x3", 3},   {"-x-1", -1}, {"-x+4", 4},        {"-xabc", 0},
               {"-x12ab", 12}, {"-x--1", 0}, {"-x 7", 7},  {"-x4294967297", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_EQ(Applied({c.arg}).Verbosity, c.value);
    // The same text goes behind -y: substr(2) drops the "-x", so "-x12ab" is tried again as
    // "-y12ab". Both options must read numbers alike.
    std::string y = "-y" + c.arg.substr(2);
    EXPECT_EQ(Applied({y}).priority, c.value);
  }
}

// Only the letter after '-' counts for these three, so -s0 switches the sync on, not off, and
// -vextra is a plain -v.
TEST(ApplyOptionsTest, FlagsIgnoreTheirRest) {
  RunOptions o = Applied({"-vextra", "-cxyz", "-s0"});
  EXPECT_EQ(o.Verbosity, 1);
  EXPECT_TRUE(o.CheckLinks);
  EXPECT_TRUE(o.SyncMainConfig);
}

// Each letter, in either case, sets the bit of its place in the alphabet, and other characters are
// skipped: "ab-C" gives 1 + 2 + 4 = 7, and "123" gives 0. A later -g starts from an empty mask
// even after the star, which leaves bit 25 alone for z.
TEST(ApplyOptionsTest, Groups) {
  EXPECT_EQ(Applied({"-g*"}).groupMask, kAllGroups);
  EXPECT_EQ(Applied({"-gab-C"}).groupMask, 7u);
  EXPECT_EQ(Applied({"-g123"}).groupMask, 0u);
  EXPECT_EQ(Applied({"-g"}).groupMask, 0u);
  EXPECT_EQ(Applied({"-g*", "-gz"}).groupMask, 1u << 25);
}

TEST(ApplyOptionsTest, EveryPositionCounts) {
  // First (also matched in vain as the command word), second (also read as the address),
  // and anywhere after.
  RunOptions o = Applied({"-v", "-aECHO.A", "SCAN", "2:50/1", "-fx.cfg"});
  EXPECT_EQ(o.Verbosity, 1);
  EXPECT_EQ(o.areaList, "ECHO.A");
  EXPECT_EQ(o.ConfigPath, "x.cfg");
  // The option in first place is still looked up as a command word, and must come out as none
  // rather than as a near match.
  EXPECT_EQ(MatchCommand("-v"), Command::None);
  // Arguments without a leading '-' are no options, wherever they stand.
  o = Applied({"x-v", "v", ""});
  EXPECT_EQ(o.Verbosity, 0);
}

TEST(ApplyOptionsTest, LongValuesKeptWhole) {
  std::string path(4000, 'p');
  std::string tags;
  for (int i = 0; i < 300; ++i) tags += "ECHO.AREA." + std::to_string(i) + ",";
  RunOptions o = Applied({"-f" + path, "-a" + tags, "-k" + path, "-g" + std::string(500, 'b')});
  EXPECT_EQ(o.ConfigPath, path);
  // The list is kept as typed, with its trailing comma; cutting it into tags is left to
  // SplitAreaList.
  EXPECT_EQ(o.areaList, tags);
  EXPECT_EQ(o.importFile, path);
  // Five hundred times the same letter still sets one bit, 1 << 1 = 2.
  EXPECT_EQ(o.groupMask, 2u);
}

// An option without a value sets an empty string. -f therefore replaces the default tolm.cfg, and
// -a leaves a list that is present but empty, unlike a run without -a.
TEST(ApplyOptionsTest, EmptyValues) {
  RunOptions o = Applied({"-f", "-a", "-k"});
  EXPECT_EQ(o.ConfigPath, "");
  EXPECT_EQ(o.areaList, "");
  EXPECT_EQ(o.importFile, "");
}

// The result is the character behind the '-', and case counts: -V is refused although -v is valid.
// A lone '-' gives '\0', which is still a value and not the nullopt that means success. Of several
// invalid options the first is reported.
TEST(ApplyOptionsTest, InvalidOptionStopsWithItsLetter) {
  struct Case {
    std::vector<std::string> args;
    char letter;
  } cases[] = {
      {{"-z"}, 'z'},
      {{"-V"}, 'V'},
      {{"-F"}, 'F'},
      {{"-k1", "-q", "-z"}, 'q'},
      {{"-"}, '\0'},
      {{"--x"}, '-'},
      {{"SCAN", "-\x94"}, '\x94'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunOptions o;
    EXPECT_EQ(ApplyOptions(c.args, o), c.letter);
  }
  // The options in front of the invalid one are applied, those behind it are not.
  RunOptions o;
  // The stop comes at -z, so the verbosity keeps the -1 of the option before it; had -v been
  // applied as well, it would be 1.
  EXPECT_EQ(ApplyOptions({"-x-1", "-z", "-v"}, o), 'z');
  EXPECT_EQ(o.Verbosity, -1);
}

// The whole word must match: neither a shortened word, a longer one nor one with a trailing blank
// is taken for a command.
TEST(MatchCommandTest, WordsWithoutRegardToCase) {
  struct Case {
    std::string word;
    Command command;
  } cases[] = {
      {"scan", Command::Scan},         {"Scan", Command::Scan},
      {"SCAN", Command::Scan},         {"autocreate", Command::AutoCreate},
      {"Link", Command::Link},         {"unLINK", Command::Unlink},
      {"list", Command::List},         {"Query", Command::Query},
      {"linked", Command::Linked},     {"UNLINKED", Command::Unlinked},
      {"Passive", Command::Passive},   {"active", Command::Active},
      {"help", Command::Help},         {"Report", Command::Report},
      {"notify", Command::Notify},     {"AVAIL", Command::Avail},
      {"connect", Command::Connect},   {"LINKS", Command::None},
      {"LIN", Command::None},          {"", Command::None},
      {"SCAN ", Command::None},        {"-v", Command::None},
      {"Query,Linked", Command::None}, {std::string(3000, 'S'), Command::None},
      {"check", Command::Check},       {"CHECKS", Command::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(MatchCommand(c.word), c.command);
  }
}

// Nothing here walks the enum, so a new command has to be entered in one of the two lists by hand
// to be covered.
TEST(MatchCommandTest, WhichCommandsTakeANode) {
  std::vector<Command> withNode = {Command::Link,    Command::Unlink, Command::List,
                                   Command::Query,   Command::Linked, Command::Unlinked,
                                   Command::Passive, Command::Active, Command::Help,
                                   Command::Report,  Command::Avail};
  std::vector<Command> without = {Command::None, Command::Scan, Command::AutoCreate,
                                  Command::Notify, Command::Connect, Command::Check};
  for (Command c : withNode) EXPECT_TRUE(NeedsNodeAddress(c)) << static_cast<int>(c);
  for (Command c : without) EXPECT_FALSE(NeedsNodeAddress(c)) << static_cast<int>(c);
}

// Arguments are compared whole and with case, in their order, so --version before --help wins. The
// search does not stop at an invalid option such as -z, and "-f--help" is a file option, not a
// request.
TEST(FindInfoRequestTest, FirstExactArgumentWins) {
  struct Case {
    std::vector<std::string> args;
    InfoRequest request;
  } cases[] = {
      {{"--help"}, InfoRequest::Help},
      {{"LINK", "2:50/1", "--version"}, InfoRequest::Version},
      {{"--version", "--help"}, InfoRequest::Version},
      {{"-z", "--help"}, InfoRequest::Help},
      {{"--helpme", "-f--help", "--HELP", "-", "--"}, InfoRequest::None},
      {{}, InfoRequest::None},
  };
  for (const Case& c : cases) {
    // The last case has no arguments, and args[0] on an empty vector would be undefined.
    SCOPED_TRACE(c.args.empty() ? std::string() : c.args[0]);
    EXPECT_EQ(FindInfoRequest(c.args), c.request);
  }
}

TEST(UsageTextTest, ColumnsLineUp) {
  // The whole text is compared in the end-to-end test; here the layout rule: the left column
  // is 13 wide, "- " follows in columns 14 and 15, the options begin at column 54.
  std::string text = UsageText();
  size_t start = 0;
  int lines = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Each line, the last included, must end in a newline. Without this stop, npos + 1 would wrap
    // start to 0 and the loop would never end.
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lines;
    if (line.empty() || line.rfind("Tolm ", 0) == 0) continue;
    // Has to stop the test, since substr(13, 2) throws on a line shorter than 13 characters.
    ASSERT_GT(line.size(), 15u) << line;
    EXPECT_EQ(line.substr(13, 2), "- ") << line;
    EXPECT_NE(line[12], '-') << line;
    // Indexes count from 0, so column 54 is line[53]. Shorter lines have no option part and are
    // checked for the left columns only.
    if (line.size() > 53) {
      EXPECT_EQ(line[53], '-') << line;
      EXPECT_EQ(line[52], ' ') << line;
    }
  }
  // Title and empty lines are counted too, because the counter runs before they are skipped.
  EXPECT_EQ(lines, 18);
}

// The casts are needed because brace initialization refuses to narrow an int variable to 16 bits.
NetAddress A(int zone, int net, int node, int point) {
  return NetAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                    static_cast<std::int16_t>(node), static_cast<std::int16_t>(point)};
}

// The second argument is read as the address, and parts it leaves out come from the main address.
// Over 2:50/1.3, "2:50/100" becomes 2:50/100.3, so the node itself must be written with ".0". A
// missing or empty argument gives the main address unchanged.
TEST(CommandNodeAddressTest, CompletedOverMainAddress) {
  struct Case {
    std::vector<std::string> args;
    NetAddress main, expected;
  } cases[] = {
      {{"LINK", "50/100", "-aECHO.A"}, A(2, 50, 1, 0), A(2, 50, 100, 0)},
      {{"LINK", "100"}, A(2, 50, 1, 0), A(2, 50, 100, 0)},
      {{"LIST", "2:50/100"}, A(2, 50, 1, 3), A(2, 50, 100, 3)},  // the point is kept too
      {{"LIST", "2:50/100.0"}, A(2, 50, 1, 3), A(2, 50, 100, 0)},
      {{"LIST"}, A(2, 50, 1, 3), A(2, 50, 1, 3)},
      {{"LIST", ".4"}, A(2, 50, 1, 3), A(2, 50, 1, 4)},
      // An option second is read as the address as well.
      {{"LINK", "-aECHO.A", "2:50/100"}, A(2, 50, 1, 0), A(2, 50, 0, 0)},
      {{"LINK", "-v"}, A(2, 50, 1, 0), A(2, 50, 0, 0)},
      {{"LINK", ""}, A(2, 50, 1, 0), A(2, 50, 1, 0)},
      {{"LINK", "3:1@fidonet", "x"}, A(2, 50, 1, 0), A(3, 1, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(CommandNodeAddress(c.args, c.main), c.expected);
  }
}

// Empty pieces are dropped, so leading, doubled and trailing commas do no harm, and a list of
// commas alone gives no tags rather than empty ones.
TEST(SplitAreaListTest, CutAtEveryComma) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitAreaList("ECHO.A"), V{"ECHO.A"});
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // further macro arguments.
  EXPECT_EQ(SplitAreaList("ECHO.A,ECHO.B,C"), (V{"ECHO.A", "ECHO.B", "C"}));
  EXPECT_EQ(SplitAreaList(",A,,B,"), (V{"A", "B"}));
  EXPECT_EQ(SplitAreaList(""), V{});
  EXPECT_EQ(SplitAreaList(",,,"), V{});
  EXPECT_EQ(SplitAreaList("A B,C"), (V{"A B", "C"}));  // AppendTag cuts at the blank
}

TEST(ApplyOptionsTest, ArbitraryArgumentsAreSafe) {
  // The fixed seed makes each run try the same arguments, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> args(random() % 5);
    for (std::string& arg : args) {
      arg.resize(random() % 40);
      for (char& c : arg) c = static_cast<char>(random() % 256);
      // A random first byte would be '-' only once in 256 times; forcing it on about half of the
      // arguments gets them past the test for an option.
      if (!arg.empty() && random() % 2) arg[0] = '-';
    }
    RunOptions options;
    std::optional<char> bad = ApplyOptions(args, options);
    if (bad) {
      // A refused letter must not be one of the valid ones. The '\0' of a lone '-' passes as well,
      // since find does not see the terminator.
      EXPECT_EQ(std::string("fvxcsgakKy").find(*bad), std::string::npos);
    }
    (void)MatchCommand(args.empty() ? std::string() : args[0]);
    (void)CommandNodeAddress(args, NetAddress{2, 50, 1, 0});
    // Also run after a refusal, when the list may come from an option in front of the invalid one.
    for (const std::string& tag : SplitAreaList(options.areaList.value_or(""))) {
      EXPECT_FALSE(tag.empty());
      EXPECT_EQ(tag.find(','), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tolm
