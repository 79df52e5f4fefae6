// Unified diffs: the forms diff(1) writes for the usual cases, and on random texts a diff that
// really turns the old text into the new one.
#include "base/line_diff.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tolm {
namespace {

TEST(UnifiedDiffTest, WritesTheFormsOfDiff) {
  struct Case {
    const char* name;
    std::string before, after, expected;
  };
  const Case cases[] = {
      {"equal texts", "a\nb\n", "a\nb\n", ""},
      {"two hunks with context, a line added at the end",
       "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\n", "a\nB\nc\nd\ne\nf\ng\nh\ni\nj\nk\nL\nm\nn\n",
       "--- A\n+++ B\n@@ -1,5 +1,5 @@\n a\n-b\n+B\n c\n d\n e\n"
       "@@ -9,5 +9,6 @@\n i\n j\n k\n-l\n+L\n m\n+n\n"},
      {"changes six lines apart share one hunk", "1\n2\n3\n4\n5\n6\n7\n8\n",
       "X\n2\n3\n4\n5\n6\n7\nY\n",
       "--- A\n+++ B\n@@ -1,8 +1,8 @@\n-1\n+X\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+Y\n"},
      {"a last line without its line end", "x\ny", "x\ny\n",
       "--- A\n+++ B\n@@ -1,2 +1,2 @@\n x\n-y\n\\ No newline at end of file\n+y\n"},
      {"a new file", "", "x\ny\n", "--- A\n+++ B\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"a file emptied", "x\n", "", "--- A\n+++ B\n@@ -1 +0,0 @@\n-x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnifiedDiff(c.before, c.after, "A", "B"), c.expected);
  }
}

// Applies a unified diff of whole-line texts (every text ending in LF) to before.
std::string Apply(const std::string& before, const std::string& diff) {
  // Walks the old text with next while reading the diff: unchanged lines outside the hunks are
  // copied, and hunk lines are checked against the old text as they are used up.
  std::vector<std::string> in = SplitLines(before);
  std::vector<std::string> lines = SplitLines(diff);
  std::string out;
  size_t next = 0;  // first line of before not yet copied
  // Starts at 2 to skip the "---" and "+++" lines.
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("@@ -", 0) == 0) {
      // stoul stops at the first character that is no digit, so "9,5 +9,6 @@" gives 9.
      size_t start = std::stoul(line.substr(4));
      size_t comma = line.find(',');
      size_t blank = line.find(' ', 4);
      // The comma counts only in front of the blank that ends the old range: in "@@ -1 +0,0 @@" it
      // belongs to the new range, so the old count is 1.
      size_t count = comma != std::string::npos && comma < blank
                         ? std::stoul(line.substr(comma + 1)) : 1;
      // Line numbers start at 1, so "-9,5" leaves eight lines to copy first. With a count of 0 the
      // number names the line before the insertion, and that many lines are copied.
      size_t first = count == 0 ? start : start - 1;
      while (next < first) out += in[next++] + "\n";
      continue;
    }
    if (line[0] == ' ' || line[0] == '-') {
      // at() throws when a faulty diff runs past the old text, instead of reading beyond it.
      EXPECT_EQ(in.at(next), line.substr(1));
      if (line[0] == ' ') out += line.substr(1) + "\n";
      // Kept and removed lines both use up an old line; only the kept one was written out.
      ++next;
    } else if (line[0] == '+') {
      out += line.substr(1) + "\n";
    }
  }
  while (next < in.size()) out += in[next++] + "\n";
  return out;
}

TEST(UnifiedDiffTest, RandomTextsAreTurnedIntoEachOther) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(20261224);
  for (int round = 0; round < 300; ++round) {
    auto text = [&](int lines) {
      std::string t;
      // Only the letters a to d occur, so lines repeat often and the diff has many possible
      // matches to choose from.
      for (int i = 0; i < lines; ++i) t += std::string(1, static_cast<char>('a' + random() % 4)) + "\n";
      return t;
    };
    // 0 to 39 lines, so empty texts come up too.
    std::string before = text(static_cast<int>(random() % 40));
    std::string after = text(static_cast<int>(random() % 40));
    std::string diff = UnifiedDiff(before, after, "A", "B");
    SCOPED_TRACE(before + "=>\n" + after + diff);
    // Checked both ways: equal texts give no diff, and different texts never give an empty one.
    EXPECT_EQ(diff.empty(), before == after);
    if (!diff.empty()) {
      EXPECT_EQ(Apply(before, diff), after);
    }
  }
}

TEST(UnifiedDiffTest, HugeChangesStayCorrect) {
  std::string before, after;
  for (int i = 0; i < 5000; ++i) {
    before += "old " + std::to_string(i) + "\n";
    after += "new " + std::to_string(i) + "\n";
  }
  std::string diff = UnifiedDiff(before, after, "A", "B");
  // The two texts share no line. Applying the diff checks the result and not its form, so a diff
  // that is longer than necessary would pass as well.
  EXPECT_EQ(Apply(before, diff), after);
}

}  // namespace
}  // namespace tolm
