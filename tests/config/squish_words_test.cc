// The tosser's reading of the words of an area line: options, address completion and the base
// format that the options choose.
#include "config/squish_words.h"

#include <gtest/gtest.h>

#include <string>

#include "base/net_address.h"
#include "support/captured.h"

namespace tolm {
namespace {

using test::A;

// The first character settles most words: - / # and + make an option whatever follows, so /5 is no
// address. Digits further on do not count, which leaves zz300 and :5 ignored. A dot needs a digit
// behind it: .7 is an address, a lone dot is nothing.
TEST(SquishWordsTest, KindOfEachWord) {
  struct Case {
    const char* word;
    SquishWordKind kind;
  } cases[] = {
      {"-0", SquishWordKind::Option},      {"/0", SquishWordKind::Option},
      {"#", SquishWordKind::Option},       {"/5", SquishWordKind::Option},
      {"-$m500", SquishWordKind::Option},  {"/p2:5021/50", SquishWordKind::Option},
      {"+P", SquishWordKind::Option},      {"5", SquishWordKind::Address},
      {"300/", SquishWordKind::Address},   {".7", SquishWordKind::Address},
      {"2:5020", SquishWordKind::Address}, {"x", SquishWordKind::Ignored},
      {":5", SquishWordKind::Ignored},     {"=300", SquishWordKind::Ignored},
      {"\\300", SquishWordKind::Ignored},  {"@fidonet", SquishWordKind::Ignored},
      {".", SquishWordKind::Ignored},      {"zz300", SquishWordKind::Ignored},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfSquishWord(c.word), c.kind) << c.word;
}

// Parts missing on the left come from the address before, here 2:5020/1.3, and its point 3 is not
// carried over. So .5 changes the point alone, and 300/ replaces the net but keeps node 1. A
// number after the colon with no slash is a node, not a net: 3:40 gives 3:5020/40. Reading stops
// at the first character that does not fit, as in 7x.
TEST(SquishWordsTest, AddressesAreCompletedFromTheOneBefore) {
  const NetAddress previous = A("2:5020/1.3");
  struct Case {
    const char* word;
    const char* address;
  } cases[] = {
      {"200", "2:5020/200"},    {"5021/7", "2:5021/7"},
      {"1:10/2.4", "1:10/2.4"}, {".5", "2:5020/1.5"},
      {"300/", "2:300/1"},      {"2:5020", "2:5020/5020"},
      {"3:40", "3:5020/40"},    {"2:5020/9@fidonet", "2:5020/9"},
      {"7x", "2:5020/7"},
  };
  for (const Case& c : cases) EXPECT_EQ(TosserAddress(c.word, previous), A(c.address)) << c.word;
}

TEST(SquishWordsTest, PrimaryAddressOption) {
  NetAddress primary;
  // The last word names no zone and takes 2 from the address passed in.
  for (const char* word : {"-p2:5021/50", "-P2:5021/50", "/p2:5021/50", "/P5021/50"}) {
    EXPECT_TRUE(ReadPrimaryOption(word, A("2:5020/100"), primary)) << word;
    EXPECT_EQ(primary, A("2:5021/50")) << word;
  }
  // A bare p needs a - or / before it, and # does not serve as that sign here although
  // KindOfSquishWord calls it an option.
  for (const char* word : {"-0", "p2:5021/50", "#p", "-x"}) {
    EXPECT_FALSE(ReadPrimaryOption(word, A("2:5020/100"), primary)) << word;
  }
}

// The last base option decides; without one the tosser stores *.MSG files.
TEST(SquishWordsTest, TheLastBaseOptionDecidesTheFormat) {
  struct Case {
    const char* options;
    bool squish;
  } cases[] = {
      {"", false},
      {"-$", true},
      {"/$", true},
      {"-$m500 -$d30", true},
      {"-0 -$s -x300", true},
      {"-$ -f", false},
      {"-f -$m500", true},
      {"-x300 -0", false},
      {"x -$", true},
      {"-0", false},
      {"-$M", true},
      {"/$m500", true},
      {"-0 -$m500 -p2:50/1", true},
      {"-$\t-x", true},
      {"-$m500 /f", false},
      {"-F", false},
      {"-$ -fx", true},  // no base option
      {"x-$", false},
      {"-", false},
      {"$", false},
  };
  // A $ option may carry more letters, as in -$m500, but f must stand alone: -$ -fx stays Squish
  // while -$ -f does not. The sign has to open the word, so x-$ and a bare $ choose nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(SquishOptionsStoreSquishBase(c.options), c.squish) << c.options;
  }
}

}  // namespace
}  // namespace tolm
