// The tag pattern matcher: '*' and '?', letter case, whole-text matching, and long inputs
// that a backtracking matcher would take exponential time on.
#include "base/tag_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace tolm {
namespace {

TEST(TagPatternTest, Matches) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"COMP.*", "COMP.OS", true},
      {"COMP.*", "COMP.", true},  // '*' takes no character too
      {"COMP.*", "COMP", false},
      {"COMP.*", "XCOMP.OS", false},  // anchored at the start
      {"*.GER", "FIDO.GER", true},
      {"*.GER", "FIDO.GER.X", false},  // and at the end
      {"*.GER", ".GER", true},
      {"*.GER", "GER", false},
      {"R?.LINUX", "RU.LINUX", true},
      {"R?.LINUX", "R.LINUX", false},  // '?' is exactly one
      {"R?.LINUX", "RUS.LINUX", false},
      {"comp.*", "COMP.OS", true},  // letters alike in either case
      {"COMP.*", "comp.os", true},
      {"*", "", true},
      {"*", "ANY", true},
      {"?", "", false},
      {"", "", true},
      {"", "A", false},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYYCB", false},
      {"A*B*C", "ABCABC", true},  // the last '*' takes "CAB"
      {"*A*A*", "BAB", false},
      {"**OS", "COMP.OS", true},
      {"*?", "", false},
      {"*?", "X", true},
      {"?*?", "XY", true},
      {"C*.O?", "COMP.OS", true},
      {"C*.O?", "COMP.OSX", false},
      {"\xe4*", "\xe4X", true},  // bytes above 127 compare as they are
      {"\xc4*", "\xe4X", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    EXPECT_EQ(MatchTagPattern(c.pattern, c.text), c.match);
  }
}

TEST(TagPatternTest, IsTagPattern) {
  EXPECT_TRUE(IsTagPattern("COMP.*"));
  EXPECT_TRUE(IsTagPattern("R?.LINUX"));
  EXPECT_FALSE(IsTagPattern("COMP.OS"));
  EXPECT_FALSE(IsTagPattern(""));
}

// Patterns of many stars against texts that almost match: a matcher that tries every way of
// splitting the text among the stars would not finish. (Their cost on a whole hub is measured
// by bench/pattern_bench.)
TEST(TagPatternTest, ManyStarsOnALongTextFinish) {
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*A";
  pattern += "*B";
  const std::string text(20000, 'A');
  EXPECT_FALSE(MatchTagPattern(pattern, text));
  EXPECT_TRUE(MatchTagPattern(pattern, text + "B"));
  // Runs of stars stand for one; more characters than the text has can never match.
  const TagPattern stars(std::string(16000, '*') + "B?");
  EXPECT_TRUE(stars.Matches("AB!"));
  EXPECT_TRUE(stars.Matches("B!"));
  EXPECT_FALSE(stars.Matches("B"));
  EXPECT_FALSE(stars.Matches("AAB"));
}

}  // namespace
}  // namespace tolm
