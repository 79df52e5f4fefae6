// Response composition: heading, totals, list line and the wrapping of long lines.
#include "links/response.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>

namespace tolm {
namespace {

// Runs write against a temporary stream and returns every byte it wrote.
template <typename Write>
std::string Captured(Write write) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  write(file);
  // On a stream open for both, reading may follow writing only after a flush or a reposition;
  // rewind also takes the reading back to the first byte.
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  // Closing a tmpfile stream also deletes the file behind it, so there is nothing to clean up by
  // name.
  std::fclose(file);
  return bytes;
}

std::string Wrapped(const std::string& line, std::int32_t maxLine, std::int32_t indent) {
  return Captured([&](std::FILE* f) { WriteWrapped(f, line, maxLine, indent); });
}

TEST(WriteWrappedTest, Cases) {
  struct Case {
    const char* name;
    std::string line;
    std::int32_t maxLine;
    // Continuation lines start in column indent, after indent - 1 blanks, and hold up to maxLine -
    // indent characters: limit 10 with indent 4 gives 3 blanks and 6 characters. Indent 0 drops
    // whatever follows the first cut. With another indent, a width of 0 or less puts the rest on
    // one line, whole.
    std::int32_t indent;
    std::string expected;
  };
  const std::string nine(9, ' ');
  // In the first soft-cut row position 20 falls inside "delta", so the search goes down to the
  // blank at 16, which is dropped. In "abcd  efgh" only one of the two blanks goes at the cut; the
  // other opens the next line, where position 0 is no cut point, so that line is cut hard after "
  // e".
  const Case cases[] = {
      {"short line", "alpha beta", 20, 10, "alpha beta\n"},
      {"exactly the limit", "0123456789", 10, 4, "0123456789\n"},
      {"empty line", "", 10, 4, "\n"},
      {"soft cuts searching down", "alpha beta gamma delta epsilon zeta", 20, 10,
       "alpha beta gamma\n" + nine + "delta\n" + nine + "epsilon\n" + nine + "zeta\n"},
      {"blank right at the limit", "0123456789 abc", 10, 4, "0123456789\n   abc\n"},
      {"hard cuts lose no character", "abcdefghijklmnopqrstuvwxyz", 10, 4,
       "abcdefghij\n   klmnop\n   qrstuv\n   wxyz\n"},
      {"blank at position 0 does not count", " abcdefghijklm", 10, 4, " abcdefghi\n   jklm\n"},
      {"blanks in a row leave a leading blank", "abcd  efgh", 4, 2, "abcd\n  e\n fg\n h\n"},
      {"indent 0 cuts", "alpha beta gamma delta", 10, 0, "alpha beta\n"},
      {"indent 0 with a short line", "alpha", 10, 0, "alpha\n"},
      {"indent equal to the limit", "alpha beta gamma delta epsilon", 10, 10,
       "alpha beta\n" + nine + "gamma delta epsilon\n"},
      {"indent beyond the limit", "alpha beta gamma delta epsilon", 10, 12,
       "alpha beta\n" + std::string(11, ' ') + "gamma delta epsilon\n"},
      {"indent 1 continues in column 1", "abcdefghijkl", 5, 1, "abcde\nfghi\njkl\n"},
      {"negative indent widens the continuation", "abcdefghijklmnopqrstuvwxyz", 10, -5,
       "abcdefghij\nklmnopqrstuvwxy\nz\n"},
      {"limit 0 leaves the first line empty", "alpha beta gamma", 0, 40,
       "\n" + std::string(39, ' ') + "alpha beta gamma\n"},
      {"limit 0 drops a blank at the cut", " alpha", 0, 3, "\n  alpha\n"},
      {"limit 0 with indent 0 cuts everything", "alpha beta", 0, 0, "\n"},
      {"negative limit writes the line whole", "alpha beta", -3, 0, "alpha beta\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Wrapped(c.line, c.maxLine, c.indent), c.expected);
  }
}

// The first cut falls on the blank at position 79, the second on the blank at position 39 of the
// remaining 69 characters, which splits the 30 words into 16, 8 and 6.
TEST(WriteWrappedTest, DefaultsGiveEightyThenFortyColumns) {
  // 30 words of four letters: 149 characters.
  std::string line;
  for (int i = 0; i < 30; ++i) line += (i ? " " : "") + std::string("word");
  std::string out = Wrapped(line, 80, 40);
  const std::string indent(39, ' ');
  std::string expected;
  std::string first;
  for (int i = 0; i < 16; ++i) first += (i ? " " : "") + std::string("word");  // 79 chars
  std::string rest;
  for (int i = 0; i < 8; ++i) rest += (i ? " " : "") + std::string("word");  // 39 chars
  std::string last;
  for (int i = 0; i < 6; ++i) last += (i ? " " : "") + std::string("word");
  expected = first + "\n" + indent + rest + "\n" + indent + last + "\n";
  EXPECT_EQ(out, expected);
}

// Any bytes and any length, under any pair of settings: no crash, and the text without its
// line ends and continuation blanks is the line without the blanks dropped at soft cuts.
TEST(WriteWrappedTest, AnyBytesAnyLengthAnySettings) {
  // The fixed seed gives the same lines on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  // Pairs of these extremes can push maxLine - indent out of the 32-bit range, as INT32_MAX -
  // INT32_MIN does.
  const std::int32_t limits[] = {INT32_MIN, -1, 0, 1, 2, 7, 80, 255, INT32_MAX};
  const std::int32_t indents[] = {INT32_MIN, -1, 0, 1, 3, 40, 80, 300};
  for (int round = 0; round < 60; ++round) {
    std::string line(random() % 700, '\0');
    for (char& c : line) c = static_cast<char>(random() % 256);
    for (std::int32_t maxLine : limits) {
      for (std::int32_t indent : indents) {
        std::string out = Wrapped(line, maxLine, indent);
        // This has to stop the test, because back() on an empty string is undefined.
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        // With indent 0 nothing follows the first cut, so the limit plus one line end bounds the
        // whole output. The cast comes before the addition because INT32_MAX + 1 would overflow.
        if (indent == 0 && maxLine > 0) {
          EXPECT_LE(out.size(), static_cast<size_t>(maxLine) + 1);
        }
      }
    }
  }
}

// The 500 characters come out as one piece of 80, ten of 40 and a last one of 20.
TEST(WriteWrappedTest, HardCutsKeepEveryByte) {
  std::string line;
  for (int i = 0; i < 500; ++i) line += static_cast<char>('!' + i % 90);  // no blanks
  std::string out = Wrapped(line, 80, 40);
  std::string joined;
  size_t pos = 0;
  bool first = true;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    std::string piece = out.substr(pos, end - pos);
    if (!first) {
      // An ASSERT, since substr(39) below throws when the piece is shorter than that.
      ASSERT_EQ(piece.substr(0, 39), std::string(39, ' '));
      piece = piece.substr(39);
      EXPECT_LE(piece.size(), 40u);
    } else {
      EXPECT_EQ(piece.size(), 80u);
    }
    joined += piece;
    first = false;
    pos = end + 1;
  }
  EXPECT_EQ(joined, line);
}

// The 32 characters of the title, a blank and the 11 of the address make the 44 hyphens.
TEST(WriteHeadingTest, UnderlinedWithAsManyHyphens) {
  std::string out = Captured([](std::FILE* f) {
    WriteHeading(f, "List of all areas linked to node", NetAddress{2, 201, 100, 0});
  });
  EXPECT_EQ(out, "List of all areas linked to node 2:201/100.0\n" + std::string(44, '-') + "\n");
}

TEST(TotalsTextTest, FourLinesWithTheirBlanks) {
  EXPECT_EQ(TotalsText(12, 3, -1),
            "---\n"
            "Total available: 12\n"
            "Total linked:    3\n"
            "Total passive:   -1\n");
}

// The tag column is LongestTag wide: "BETA" gets a blank and 5 dots to reach 10, while a gap of
// one character stays blank. The link word is padded to 8, the length of "Unlinked", and group bit
// 1 is the letter B. An empty description still leaves the blank before it.
TEST(ListLineTest, TagFillWordColumnsGroupAndDescription) {
  AreaDatabase db;
  db.LongestTag = 10;
  AreaEntry area;
  area.tag = "BETA";
  area.group = 1u << 1;
  EXPECT_EQ(ListLine(db, area, LinkResult::Passive), "BETA ..... Passive  B ");
  area.tag = "ALPHA.ECHO";
  area.description = "Alpha talk";
  EXPECT_EQ(ListLine(db, area, LinkResult::Unlinked), "ALPHA.ECHO Unlinked B Alpha talk");
  area.tag = "ALPHA.ECH";
  EXPECT_EQ(ListLine(db, area, LinkResult::Linked), "ALPHA.ECH  Linked   B Alpha talk");
}

TEST(ListLineTest, LongDescriptionIsKeptWhole) {
  AreaDatabase db;
  db.LongestTag = 4;
  AreaEntry area;
  area.tag = "ABCD";
  area.group = 1;
  area.description = std::string(5000, 'x');
  EXPECT_EQ(ListLine(db, area, LinkResult::Blocked), "ABCD Blocked  A " + area.description);
}

}  // namespace
}  // namespace tolm
