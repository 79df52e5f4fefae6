// FidoNet addresses: reading over defaults, the text forms, ordering and relative lists.
#include "base/net_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tolm {
namespace {

using namespace std::string_literals;

NetAddress A(int zone, int net, int node, int point) {
  return NetAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net),
                    static_cast<std::int16_t>(node), static_cast<std::int16_t>(point)};
}

NetAddress Parsed(std::string_view text, NetAddress defaults) {
  EXPECT_EQ(ParseAddress(text, defaults), 1);
  return defaults;
}

// Over defaults whose every part differs from what the texts give, each form shows exactly
// which parts it sets.
TEST(ParseAddressTest, FormTable) {
  const NetAddress d = A(9, 99, 999, 9999);
  struct Case {
    std::string text;
    NetAddress expected;
  } cases[] = {
      {"1:2/3.4", A(1, 2, 3, 4)},
      {"1:2/3", A(1, 2, 3, 9999)},
      {"2/3.4", A(9, 2, 3, 4)},
      {"2/3", A(9, 2, 3, 9999)},
      {"3.4", A(9, 99, 3, 4)},
      {"3", A(9, 99, 3, 9999)},
      {"1:2", A(1, 2, 999, 9999)},
      {"1:2.4", A(1, 2, 999, 4)},
      {".4", A(9, 99, 999, 4)},
      {"/3", A(9, 99, 3, 9999)},
      {":2/3", A(0, 2, 3, 9999)},
      {"", d},
      {"   ", d},
      {"1:", A(1, 0, 999, 9999)},
      {"1:2/", A(1, 2, 0, 9999)},
      {"3.", A(9, 99, 3, 0)},
      {"x", A(9, 99, 0, 9999)},
      {"1:2/3.4.5", A(1, 2, 3, 4)},
      {"1:2:3/4", A(1, 2, 4, 9999)},  // net is read up to the second ':'
      {"2/3:7", A(9, 2, 3, 9999)},    // a ':' behind the '/' belongs to the node's text
      {"-1:-2/-3.-4", A(-1, -2, -3, -4)},
      {"+1:+2/+3.+4", A(1, 2, 3, 4)},
      {"1: 2/ 3. 4", A(1, 0, 999, 9999)},  // the blank cuts: "1:" is left
      {"1:\t2/\t3.\t4", A(1, 2, 3, 4)},    // white space in front of a number is skipped
      {"1a:2b/3c.4d", A(1, 2, 3, 4)},
      // Separators behind the point's '.' belong to the point's text.
      {"1.2/3", A(9, 99, 1, 2)},
      {"4.5:6/7", A(9, 99, 4, 5)},
      {"5/6.7:8", A(9, 5, 6, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Parsed(c.text, d), c.expected);
  }
}

TEST(ParseAddressTest, CommonDefaults) {
  const NetAddress main = A(2, 50, 1, 0);
  EXPECT_EQ(Parsed("60/100", main), A(2, 60, 100, 0));
  EXPECT_EQ(Parsed("100", main), A(2, 50, 100, 0));
  EXPECT_EQ(Parsed("100.2", main), A(2, 50, 100, 2));
  EXPECT_EQ(Parsed(".7", main), A(2, 50, 1, 7));
  EXPECT_EQ(Parsed("3:1", main), A(3, 1, 1, 0));
  // The point is a default like the others.
  EXPECT_EQ(Parsed("2:50/100", A(2, 50, 1, 3)), A(2, 50, 100, 3));
}

TEST(ParseAddressTest, CutsAndLeadingBlanks) {
  const NetAddress d = A(1, 1, 1, 1);
  const NetAddress want = A(2, 50, 10, 1);
  for (std::string text :
       {"2:50/10.1@fidonet"s, "2:50/10.1 more words 3:3/3.3"s, "   2:50/10.1"s, "2:50/10.1\r\n"s,
        "2:50/10.1\n.5"s, "2:50/10.1@fido.net/7"s, "2:50/10.1\0.9"s, "  2:50/10.1 @x"s}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Parsed(text, d), want);
  }
  // Everything behind the '@' is gone, even the separators of the address itself.
  EXPECT_EQ(Parsed("2:50@x/10.1", d), A(2, 50, 1, 1));
  EXPECT_EQ(Parsed("@2:50/10.1", d), d);
  // A tab is not a leading blank; the tab is read as part of the node number's white space.
  EXPECT_EQ(Parsed("\t7", d), A(1, 1, 7, 1));
}

TEST(ParseAddressTest, AbsentAndEmptyText) {
  NetAddress a = A(2, 50, 1, 3);
  EXPECT_EQ(ParseAddress(nullptr, a), 0);
  EXPECT_EQ(a, A(2, 50, 1, 3));
  EXPECT_EQ(ParseAddress(static_cast<const char*>(nullptr), a), 0);
  EXPECT_EQ(a, A(2, 50, 1, 3));
  EXPECT_EQ(ParseAddress("", a), 1);
  EXPECT_EQ(a, A(2, 50, 1, 3));
  EXPECT_EQ(ParseAddress(std::string(), a), 1);
  EXPECT_EQ(a, A(2, 50, 1, 3));
}

TEST(ParseAddressTest, SixteenBitWrap) {
  const NetAddress d = A(2, 50, 1, 0);
  EXPECT_EQ(Parsed("2:65537/1", d), A(2, 1, 1, 0));
  EXPECT_EQ(Parsed("32767", d).node, 32767);
  EXPECT_EQ(Parsed("32768", d).node, -32768);
  EXPECT_EQ(Parsed("65535", d).node, -1);
  EXPECT_EQ(Parsed("65536", d).node, 0);
  EXPECT_EQ(Parsed("-32769", d).node, 32767);
  EXPECT_EQ(Parsed("99999999999999999999.4294967297", d), A(2, 50, -1, 1));
  EXPECT_EQ(AddressText(Parsed("40000:50000/60000.65535", d)), "-25536:-15536/-5536.-1");
}

TEST(ParseAddressTest, LongTextKeptWhole) {
  // Far beyond 79 characters: the parts are still found where they stand.
  std::string text = std::string(200, ' ') + "2:50/" + std::string(300, '0') + "10.1";
  EXPECT_EQ(Parsed(text, A(0, 0, 0, 0)), A(2, 50, 10, 1));
  std::string digits(1000, '9');
  // 10^1000 - 1 wraps to -1 in 16 bits.
  EXPECT_EQ(Parsed(digits + ":" + digits + "/" + digits + "." + digits, A(0, 0, 0, 0)),
            A(-1, -1, -1, -1));
}

// The one-pass reading of plain link words must give what the general reading gives, for
// plain words and for every near miss (empty parts, separators twice or out of order, cuts).
TEST(ParseAddressTest, PlainWordsReadAsTheGeneralReadingReadsThem) {
  std::mt19937 random(20261224);
  const std::string alphabet = "0123456789:/.@ -+\t\r\n";
  const NetAddress d = A(9, 99, 999, 9999);
  for (int round = 0; round < 200000; ++round) {
    std::string word;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) {
      // Mostly digits, so that plain words and their near misses both come up often.
      word.push_back(random() % 3 != 0 ? static_cast<char>('0' + random() % 10)
                                       : alphabet[random() % alphabet.size()]);
    }
    NetAddress fast = d, general = d;
    ASSERT_EQ(ParseAddress(word, fast), ParseAddressGeneral(word, general)) << word;
    ASSERT_EQ(fast, general) << "'" << word << "'";
    // Read in place from a line, a plain word ends at a blank or a tab and reads as Next
    // reads it alone; a word that is not plain is left to Next.
    if (word.find_first_of(" \t") != std::string::npos) continue;
    for (const char* behind : {"", " 5", "\t5"}) {
      const std::string line = "1 " + word + behind;
      RelativeAddressReader inPlace(d), alone(d);
      size_t end = 0;
      NetAddress read;
      if (inPlace.NextPlain(line, 2, end, read)) {
        ASSERT_EQ(end, 2 + word.size()) << "'" << line << "'";
        ASSERT_EQ(read, alone.Next(word)) << "'" << line << "'";
        ASSERT_EQ(inPlace.Next("7"), alone.Next("7")) << "'" << line << "'";
      }
    }
  }
  for (const char* word : {"94", "5020/94", "2:5020/94.1", ".1", "/94", "2:5020", "2:.1",
                           "5020/.1", ":5020/1", "5020/", "2:", "1.2/3", "4294967297"}) {
    NetAddress fast = d, general = d;
    EXPECT_EQ(ParseAddress(word, fast), ParseAddressGeneral(word, general)) << word;
    EXPECT_EQ(fast, general) << word;
  }
}

TEST(AddressTextTest, Forms) {
  EXPECT_EQ(AddressText(A(2, 50, 10, 0)), "2:50/10.0");
  EXPECT_EQ(AddressText(A(2, 50, 10, 3)), "2:50/10.3");
  EXPECT_EQ(AddressText2(A(1, 2, 3, 4)), "1:2/3.4");
  EXPECT_EQ(NetNodeText(A(2, 50, 10, 3)), "50/10");
  EXPECT_EQ(AddressText(A(-1, -32768, 32767, -5)), "-1:-32768/32767.-5");
  EXPECT_EQ(AddressText(NullAddress), "0:0/0.0");
  // Two different addresses in one line.
  std::string line = AddressText(A(1, 1, 1, 0)) + " " + AddressText2(A(2, 2, 2, 2));
  EXPECT_EQ(line, "1:1/1.0 2:2/2.2");
}

TEST(CompareAddressTest, Ordering) {
  EXPECT_GT(CompareAddress(A(2, 50, 10, 1), A(2, 50, 10, 0)), 0);
  EXPECT_LT(CompareAddress(A(1, 99, 99, 0), A(2, 50, 10, 0)), 0);
  EXPECT_LT(CompareAddress(A(1, 99, 99, 0), A(2, 50, 10, 1)), 0);
  EXPECT_EQ(CompareAddress(A(2, 50, 10, 1), A(2, 50, 10, 1)), 0);
  // The difference of the first unequal field, as signed numbers.
  EXPECT_EQ(CompareAddress(A(2, 50, 10, 0), A(2, 53, 1, 9)), -3);
  EXPECT_EQ(CompareAddress(A(2, 50, 12, 0), A(2, 50, 10, 9)), 2);
  EXPECT_EQ(CompareAddress(A(-1, 0, 0, 0), A(1, 0, 0, 0)), -2);
  EXPECT_EQ(CompareAddress(A(32767, 0, 0, 0), A(-32768, 0, 0, 0)), 65535);
  // Zone before net before node before point.
  EXPECT_GT(CompareAddress(A(3, 1, 1, 1), A(2, 99, 99, 99)), 0);
  EXPECT_GT(CompareAddress(A(2, 51, 1, 1), A(2, 50, 99, 99)), 0);
  EXPECT_GT(CompareAddress(A(2, 50, 11, 0), A(2, 50, 10, 99)), 0);
  // Equality has no wildcards: point 0 does not match another point.
  EXPECT_FALSE(A(2, 50, 10, 0) == A(2, 50, 10, 1));
  EXPECT_TRUE(AddressLess()(A(2, 50, 10, 0), A(2, 50, 10, 1)));
}

std::vector<NetAddress> ReadList(const std::string& text, const NetAddress& main) {
  std::vector<NetAddress> out;
  RelativeAddressReader reader(main);
  std::istringstream words(text);
  std::string word;
  while (words >> word) out.push_back(reader.Next(word));
  return out;
}

TEST(AddressListTextTest, WorkedExample) {
  const NetAddress main = A(2, 50, 1, 0);
  std::vector<NetAddress> list = {A(2, 50, 10, 0), A(2, 50, 10, 1), A(2, 50, 20, 0), A(2, 60, 5, 0),
                                  A(3, 1, 1, 2)};
  std::string text = AddressListText(list, main);
  EXPECT_EQ(text, " 10 .1 20 60/5 3:1/1.2");
  EXPECT_EQ(ReadList(text, main), list);
}

TEST(AddressListTextTest, Items) {
  const NetAddress main = A(2, 50, 1, 0);
  struct Case {
    std::vector<NetAddress> list;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{A(2, 50, 10, 0), A(2, 50, 10, 0)}, " 10 10"},
      {{A(2, 50, 1, 0)}, " 1"},  // the first equal to MainAddress
      {{A(2, 50, 1, 4)}, " .4"},
      {{A(2, 50, 1, 4), A(2, 50, 1, 4)}, " .4 .4"},
      {{A(3, 50, 1, 0)}, " 3:50/1"},
      {{A(3, 50, 1, 7)}, " 3:50/1.7"},
      {{A(2, 51, 1, 0), A(2, 51, 2, 3)}, " 51/1 2.3"},
      {{A(2, 51, 1, 3), A(2, 51, 1, 0)}, " 51/1.3 1"},
      // An item never begins with '-', which the readers take for an option word.
      {{A(-2, -50, -1, -3)}, " 65534:-50/-1.-3"},
      {{A(2, -50, 1, 0)}, " 65486/1"},
      {{A(2, 50, -1, 0)}, " 65535"},
      {{A(2, 50, 1, -1)}, " .-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AddressListText(c.list, main), c.text);
    EXPECT_EQ(ReadList(c.text, main), c.list);
  }
}

TEST(AddressListTextTest, MainAddressWithPoint) {
  // The list starts relative to MainAddress as it is; the reader clears its point.
  const NetAddress main = A(2, 50, 1, 3);
  std::vector<NetAddress> list = {A(2, 50, 1, 0), A(2, 50, 1, 3), A(2, 50, 2, 0)};
  std::string text = AddressListText(list, main);
  EXPECT_EQ(text, " 1 .3 2");
  EXPECT_EQ(ReadList(text, main), list);
}

TEST(AddressListTextTest, RandomRoundTrip) {
  std::mt19937 random(20261222);
  // Small ranges make equal zones, nets and nodes frequent; some values reach the 16-bit ends.
  auto part = [&random]() -> int {
    switch (random() % 8) {
      case 0:
        return -32768 + static_cast<int>(random() % 3);
      case 1:
        return 32767 - static_cast<int>(random() % 3);
      case 2:
        return -static_cast<int>(random() % 3);
      default:
        return static_cast<int>(random() % 3);
    }
  };
  for (int round = 0; round < 500; ++round) {
    NetAddress main = A(part(), part(), part(), part());
    std::vector<NetAddress> list(random() % 12);
    for (NetAddress& a : list) a = A(part(), part(), part(), random() % 2 ? 0 : part());
    if (round % 2 == 0) std::sort(list.begin(), list.end(), AddressLess());
    std::string text = AddressListText(list, main);
    SCOPED_TRACE(AddressText(main) + " :" + text);
    ASSERT_EQ(ReadList(text, main), list);
  }
}

}  // namespace
}  // namespace tolm
