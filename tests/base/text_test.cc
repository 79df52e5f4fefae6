// Text helpers: the byte rules that configuration files and mail texts rely on.
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolm {
namespace {

using namespace std::string_literals;

TEST(StringCrc32Test, CheckValues) {
  EXPECT_EQ(StringCrc32("abc"), 0x352441c2u);
  EXPECT_EQ(StringCrc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(StringCrc32(""), 0u);
}

TEST(StringCrc32Test, AbsentTextAndZeroByteEnd) {
  EXPECT_EQ(StringCrc32(static_cast<const char*>(nullptr)), 0u);
  EXPECT_EQ(StringCrc32(std::string_view("abc\0def", 7)), 0x352441c2u);
  EXPECT_EQ(StringCrc32(std::string_view("\0abc", 4)), 0u);
  EXPECT_EQ(StringCrc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // Bytes from 128 up are taken unsigned.
  EXPECT_EQ(StringCrc32("\xff"), 0xFF000000u);
}

TEST(CutLineEndTest, Cases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ABC\r\n", "ABC"}, {"\nABC", ""},    {"AB\rC\n", "AB"}, {"ABC", "ABC"},
      {"", ""},           {"A\nB\rC", "A"}, {"\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    CutLineEnd(text);
    EXPECT_EQ(text, c.out);
  }
}

TEST(TrimTrailingTest, BlanksAndControlBytesGoEightBitLettersStay) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"text\r\n", "text"},
      {"text\x94", "text\x94"},  // a Cyrillic letter in CP866
      {"text\x94\r\n\xff\x80", "text\x94\r\n\xff\x80"},
      {"msg/c\xe9 \r\n", "msg/c\xe9"},
      {"text ", "text"},
      {"text \t", "text"},
      {"\x01\x02\r\n\t ", ""},
      {"a\001b", "a\001b"},  // only trailing bytes go
      {"ab\x7f", "ab"},      // DEL is a control byte
      {"caf\xe9 \xe9", "caf\xe9 \xe9"},
      {"ab\0\0"s, "ab"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    std::string& same = TrimTrailing(text);
    EXPECT_EQ(&same, &text);
    EXPECT_EQ(text, c.out);
  }
}

TEST(SkipBlanksTest, BlanksOnly) {
  EXPECT_EQ(SkipBlanks("   x"), 3u);
  EXPECT_EQ(SkipBlanks("\t x"), 0u);
  EXPECT_EQ(SkipBlanks(" \tx"), 1u);
  EXPECT_EQ(SkipBlanks("    "), 4u);
  EXPECT_EQ(SkipBlanks("ab  c", 2), 4u);
  EXPECT_EQ(SkipBlanks("ab", 10), 2u);  // never beyond the end
}

// Every word of a line with the position after each call.
std::vector<std::pair<std::string, size_t>> Words(std::string_view line) {
  std::vector<std::pair<std::string, size_t>> out;
  size_t pos = 0;
  std::string word;
  for (int i = 0; i < 20; ++i) {
    pos = NextWord(line, pos, word);
    out.emplace_back(word, pos);
    if (word.empty() && pos >= line.size()) break;
  }
  return out;
}

TEST(NextWordTest, WordsAndPositions) {
  using W = std::vector<std::pair<std::string, size_t>>;
  struct Case {
    std::string line;
    W words;
  } cases[] = {
      // Behind the ending blank; at the tab; at the end.
      {"EchoArea \tECHO.A", {{"EchoArea", 9}, {"ECHO.A", 16}, {"", 16}}},
      {"\"two words\" next", {{"two words", 11}, {"next", 16}, {"", 16}}},
      {"   ", {{"", 3}}},
      {"", {{"", 0}}},
      {"a\tb", {{"a", 1}, {"b", 3}, {"", 3}}},
      // A tab ends a quoted word too; the rest of the quote becomes words of its own.
      {"\"a b\tc d\"", {{"a b", 4}, {"c", 7}, {"d\"", 9}, {"", 9}}},
      // Two quotes in a row: an empty word, the position behind the closing quote.
      {"\"\" x", {{"", 2}, {"x", 4}, {"", 4}}},
      // An unclosed quote runs to the end.
      {"\"open end", {{"open end", 9}, {"", 9}}},
      // Bytes 0..31 are left out, bytes from 128 up are kept.
      {"a\001b\x7f\x94 c", {{"ab\x7f\x94", 6}, {"c", 7}, {"", 7}}},
      {"x\r\n", {{"x", 3}, {"", 3}}},
      // A quote inside a word is an ordinary character.
      {"ab\"cd ef", {{"ab\"cd", 6}, {"ef", 8}, {"", 8}}},
      // Blanks between words: each call skips the leading ones.
      {"a   b", {{"a", 2}, {"b", 5}, {"", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Words(c.line), c.words);
  }
}

TEST(NextWordTest, PositionBeyondTheEndIsTheEnd) {
  std::string word = "stale";
  EXPECT_EQ(NextWord("abc", 7, word), 3u);
  EXPECT_EQ(word, "");
}

TEST(NextWordTest, LongWordKeptWhole) {
  std::string longWord(5000, 'x');
  std::string word;
  size_t pos = NextWord(longWord + " y", 0, word);
  EXPECT_EQ(word, longWord);
  EXPECT_EQ(pos, 5001u);
}

TEST(TabFillTest, Widths) {
  struct Case {
    size_t length;
    int column;
    std::string fill;
  } cases[] = {
      {10, 31, "\t\t\t"}, {30, 31, " "},       {29, 31, "\t"}, {31, 31, " "},
      {40, 31, " "},      {0, 31, "\t\t\t\t"}, {23, 31, "\t"}, {22, 31, "\t\t"},
      {15, 24, "\t\t"},   {16, 24, "\t"},      {0, 1, " "},    {0, 2, "\t"},
      {0, 0, " "},        {5, -3, " "},        {0, 8, "\t"},   {0, 9, "\t\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " to " << c.column);
    EXPECT_EQ(TabFill(std::string(c.length, 'T'), c.column), c.fill);
  }
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareNamesTest, FoldingAndSignedBytes) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"comp.os", "COMP.OS", 0},
      {"ABC", "ABD", -1},
      {"abd", "ABC", 1},
      {"", "", 0},
      {"A", "", 1},  // the end of a text counts as 0
      {"", "a", -1},
      {"AB", "ABC", -1},
      {"\224ECHO", "ANY", -1},  // bytes from 128 up sort before plain ASCII
      {"\x80", "\x7f", -1},
      {"\xff", "\x80", 1},
      {"\xe4", "\xc4", 1},  // no folding outside a..z
      {"[", "a", 1},        // 'a' folds to 65, below '[' (91)
      {"_", "A", 1},
      {"a_", "A_", 0},
      // Longer names are compared eight bytes at a time where they are equal.
      {"comp.os.linux.misc", "COMP.OS.LINUX.MISC", 0},
      {"comp.os.linux.misc", "comp.os.linux.misd", -1},
      {"comp.os.Linux.misc", "comp.os.linux.misc", 0},
      {"comp.os.linux", "comp.os.linux.misc", -1},
      {"RU.SYSOP.\x94\x84NDERUNG", "RU.SYSOP.ANY", -1},
      {std::string("RU.SYSOP\0ABCDEFGH", 17), std::string("RU.SYSOP\0XYZ", 13), 0},
      {std::string("RU.SYS\0PABCDEFGH", 17), "RU.SYS", 0},  // a zero byte ends a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(Sign(CompareNames(c.a, c.b)), c.sign);
    EXPECT_EQ(Sign(CompareNames(c.b, c.a)), -c.sign);
  }
  // The result is the difference of the signed bytes.
  EXPECT_EQ(CompareNames("ABC", "ABD"), -1);
  EXPECT_EQ(CompareNames("\x94", "A"), -108 - 65);
  EXPECT_EQ(CompareNames("A", ""), 65);
}

TEST(CompareNamesTest, LengthLimited) {
  EXPECT_EQ(CompareNamesN("NodeGroupsABC", "NODEGROUPS", 10), 0);
  EXPECT_LT(CompareNamesN("Node", "NODEGROUPS", 10), 0);
  EXPECT_EQ(CompareNamesN("abcX", "ABCY", 3), 0);
  EXPECT_NE(CompareNamesN("abcX", "ABCY", 4), 0);
  EXPECT_EQ(CompareNamesN("ab", "AB", 10), 0);  // both end inside the limit
  EXPECT_EQ(CompareNamesN("x", "y", 0), 0);
  EXPECT_TRUE(StartsWithName("UplinkLog my.log", "uplinklog"));
  EXPECT_FALSE(StartsWithName("Uplink", "UplinkLog"));
  EXPECT_TRUE(StartsWithName("anything", ""));
  EXPECT_TRUE(EqualNames("Echo.Area", "ECHO.AREA"));
  EXPECT_FALSE(EqualNames("Echo.Area", "ECHO.AREA2"));
}

TEST(SortNamesTest, AscendingWithoutRegardToCaseStable) {
  std::vector<std::string> names = {"b.msg", "A.MSG", "\x94.msg", "a.msg", "10.MSG", "2.msg"};
  SortNames(names);
  std::vector<std::string> expected = {"\x94.msg", "10.MSG", "2.msg", "A.MSG", "a.msg", "b.msg"};
  EXPECT_EQ(names, expected);
}

// Hashed lookups stand in for CompareNames: two keys are equal exactly when the names are.
TEST(NameKeyTest, EqualExactlyWhenCompareNamesIsZero) {
  const std::string names[] = {"comp.os", "COMP.OS", "Comp.Os", "COMP.OSX", "COMP",
                               "\x84" "ber", "\xa4" "ber", "a[b", "A{B", std::string("COMP.OS\0x", 9)};
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      SCOPED_TRACE(a + " / " + b);
      EXPECT_EQ(NameKey(a) == NameKey(b), CompareNames(a, b) == 0);
    }
  }
}

TEST(AsciiLowerTest, OnlyAToZ) {
  EXPECT_EQ(AsciiLower("ABC xyz [\xc4\x94]"), "abc xyz [\xc4\x94]");
}

TEST(LetterSetTest, BitsOfLetters) {
  struct Case {
    char letter;
    int bit;
  } cases[] = {{'A', 0},  {'a', 0},  {'Z', 25},    {'z', 25},    {'[', 26}, {'`', 31},
               {'@', 31}, {'0', 15}, {'\x80', 31}, {'\xff', 30}, {'\0', 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.letter)));
    EXPECT_EQ(LetterBit(c.letter), c.bit);
  }
}

TEST(LetterSetTest, SetClearTestHasLetter) {
  GroupSet set = 0;
  SetBit(2, set);
  SetBit(33, set);  // reduced to bit 1
  SetBit(-1, set);  // reduced to bit 31
  EXPECT_EQ(set, 0x80000006u);
  EXPECT_EQ(TestBit(2, set), 4u);
  EXPECT_EQ(TestBit(34, set), 4u);
  EXPECT_EQ(TestBit(0, set), 0u);
  ClearBit(1, set);
  ClearBit(63, set);
  EXPECT_EQ(set, 4u);
  EXPECT_NE(HasLetter('c', set), 0u);
  EXPECT_EQ(HasLetter('c', set), HasLetter('C', set));
  EXPECT_EQ(HasLetter('d', set), 0u);
}

TEST(LetterSetTest, LetterText) {
  EXPECT_EQ(LetterText(0), "");
  EXPECT_EQ(LetterText((1u << 0) | (1u << 2) | (1u << 26)), "AC[");
  EXPECT_EQ(LetterText(kAllGroups), "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`");
  EXPECT_EQ(LetterText(1u << 31), "`");
}

TEST(LetterSetTest, ParseGroups) {
  struct Case {
    std::string text;
    GroupSet set;
  } cases[] = {
      {"*", kAllGroups},
      {"*abc", kAllGroups},
      {"a*", 1u},
      {"ab-c", 7u},
      {"123", 0u},
      {"", 0u},
      {"zZ", 1u << 25},
      {"[`@\x94\xe1", 0u},                             // only A..Z count, in either case
      {std::string(200, 'x') + "B", (1u << 23) | 2u},  // a long text counts whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseGroups(c.text), c.set);
  }
}

TEST(ReadNumberTest, LikeAtoiWithWrap) {
  struct Case {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {"  \t\n12x", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"--5", 0},
      {"2147483647", 2147483647},
      {"2147483648", -2147483647 - 1},  // wraps modulo 2^32
      {"4294967297", 1},
      {"-4294967295", 1},
      {"99999999999999999999999", static_cast<std::int32_t>(4135583743u)},
      {"12 34", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadNumber(c.text), c.value);
  }
}

TEST(TextTest, PercentEscapesReadBackAndRefuseBrokenEscapes) {
  auto control = [](unsigned char u) { return u < 32 || u == '%'; };
  const std::string text = std::string("a%b\x01\r\n\xff", 7);
  const std::string escaped = PercentEscaped(text, control);
  EXPECT_EQ(escaped, "a%25b%01%0D%0A\xff");
  std::string back;
  EXPECT_TRUE(PercentUnescaped(escaped, back));
  EXPECT_EQ(back, text);
  EXPECT_TRUE(PercentUnescaped("%0d%7E", back));  // either case of hex digits
  EXPECT_EQ(back, "\r~");
  for (const char* broken : {"%", "%4", "%G1", "a%1"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(PercentUnescaped(broken, back));
  }
}

}  // namespace
}  // namespace tolm
