// Arbitrary bytes into every text helper and the address reader: nothing crashes, reads out of
// bounds or loops, and each result keeps its rule. The sanitizer build watches the memory side.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/net_address.h"
#include "base/text.h"

namespace tolm {
namespace {

// Random texts that favour the bytes the helpers treat specially.
class ByteSource {
 public:
  explicit ByteSource(unsigned seed) : random_(seed) {}
  std::string Text() {
    static const char kSpecial[] = " \t\r\n\"\0:/.@-+*,09aAzZ\x7f\x80\x94\xff";
    std::string text(random_() % 120, '\0');
    for (char& c : text) {
      c = random_() % 2 ? kSpecial[random_() % (sizeof kSpecial - 1)]
                        : static_cast<char>(random_() % 256);
    }
    return text;
  }
  unsigned Next() { return static_cast<unsigned>(random_()); }

 private:
  std::mt19937 random_;
};

TEST(RobustnessTest, TextHelpersKeepTheirRules) {
  ByteSource source(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string text = source.Text();
    SCOPED_TRACE(testing::PrintToString(text));

    std::string cut = text;
    CutLineEnd(cut);
    ASSERT_EQ(cut.find_first_of("\r\n"), std::string::npos);
    ASSERT_EQ(text.compare(0, cut.size(), cut), 0);

    std::string trimmed = text;
    TrimTrailing(trimmed);
    ASSERT_TRUE(trimmed.empty() ||
                (static_cast<unsigned char>(trimmed.back()) > 32 && trimmed.back() != 127));
    ASSERT_EQ(text.compare(0, trimmed.size(), trimmed), 0);

    size_t blank = SkipBlanks(text, source.Next() % 130);
    ASSERT_LE(blank, text.size());

    // Words: every call makes progress or ends the line, and holds no byte below 32 and no tab.
    size_t pos = 0;
    std::string word;
    int words = 0;
    for (;;) {
      size_t next = NextWord(text, pos, word);
      ASSERT_LE(next, text.size());
      for (char c : word) ASSERT_GE(static_cast<unsigned char>(c), 32u);
      if (next == pos && word.empty()) break;
      ASSERT_TRUE(next > pos || !word.empty());
      pos = next;
      ASSERT_LT(++words, 200);
      if (pos == text.size() && word.empty()) break;
    }

    std::string other = source.Text();
    int ab = CompareNames(text, other), ba = CompareNames(other, text);
    ASSERT_EQ(ab > 0, ba < 0);
    ASSERT_EQ(ab == 0, ba == 0);
    ASSERT_EQ(CompareNames(text, text), 0);
    ASSERT_EQ(CompareNames(AsciiLower(text), text), 0);
    size_t n = source.Next() % 130;
    ASSERT_EQ(CompareNamesN(text, other, n) == 0, CompareNamesN(other, text, n) == 0);

    GroupSet set = ParseGroups(text);
    if (text.empty() || text[0] != '*') {
      ASSERT_EQ(set & ~GroupSet{0x03FFFFFF}, 0u);
    }
    std::string letters = LetterText(set);
    ASSERT_LE(letters.size(), 32u);
    ASSERT_EQ(ParseGroups(letters), set & 0x03FFFFFFu);

    std::uint32_t crc = StringCrc32(text);
    ASSERT_EQ(crc, StringCrc32(text.c_str()));  // the zero-terminated form agrees

    (void)ReadNumber(text);
    std::string fill = TabFill(text, static_cast<int>(source.Next() % 200) - 50);
    ASSERT_FALSE(fill.empty());
  }
}

TEST(RobustnessTest, AddressReaderTakesAnyBytes) {
  ByteSource source(54321);
  for (int round = 0; round < 20000; ++round) {
    std::string text = source.Text();
    SCOPED_TRACE(testing::PrintToString(text));
    NetAddress a{1, 2, 3, 4};
    ASSERT_EQ(ParseAddress(text, a), 1);
    // Reading the printed form over any defaults gives the address back.
    NetAddress again{9, 9, 9, 9};
    ParseAddress(AddressText(a), again);
    ASSERT_EQ(again, a);
    // What lies behind the first blank, '@' or line end never counts.
    std::string tail = text + " 7:7/7.7";
    NetAddress b{1, 2, 3, 4};
    ParseAddress(tail, b);
    size_t lead = SkipBlanks(text);
    if (text.find_first_of(std::string(" @\r\n\0", 5), lead) != std::string::npos) {
      ASSERT_EQ(b, a);
    }
    RelativeAddressReader reader(a);
    (void)reader.Next(text);
  }
}

}  // namespace
}  // namespace tolm
