// Whole lines of any length, whatever bytes they hold.
#include "base/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace tolm {
namespace {

std::vector<std::string> Lines(const std::string& bytes) {
  test::TempDir dir;
  std::string path = dir.File("lines.txt");
  test::WriteFile(path, bytes);
  std::FILE* file = std::fopen(path.c_str(), "r");
  EXPECT_NE(file, nullptr);
  std::vector<std::string> lines;
  {
    LineReader reader(file);
    std::string line;
    while (reader.Next(line)) lines.push_back(line);
  }
  std::fclose(file);
  return lines;
}

TEST(LineReaderTest, Lines) {
  using V = std::vector<std::string>;
  using namespace std::string_literals;
  EXPECT_EQ(Lines(""), V{});
  EXPECT_EQ(Lines("a\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(Lines("a\nlast"), (V{"a", "last"}));  // a last line without its LF
  EXPECT_EQ(Lines("\n\n"), (V{"", ""}));
  EXPECT_EQ(Lines("crlf\r\nnext\r\n"), (V{"crlf\r", "next\r"}));  // TrimTrailing takes the CR
  EXPECT_EQ(Lines("nul\0inside\n"s), V{"nul\0inside"s});
  std::string longLine(100000, 'L');
  EXPECT_EQ(Lines(longLine + "\nshort\n"), (V{longLine, "short"}));
  // The file is read ahead in pieces of 64 KiB: lines and line ends on every side of a piece's
  // end, and a file that ends exactly there.
  constexpr size_t kPiece = 64 * 1024;
  for (size_t before : {kPiece - 2, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece - 1}) {
    SCOPED_TRACE(before);
    const std::string first(before, 'a');
    EXPECT_EQ(Lines(first + "\nb\n"), (V{first, "b"}));
    EXPECT_EQ(Lines(first + "\n"), V{first});
    EXPECT_EQ(Lines(first), V{first});
    EXPECT_EQ(Lines(first + "\n\n"), (V{first, ""}));
  }
  std::vector<std::string> many;
  std::string text;
  for (int i = 0; i < 30000; ++i) {
    many.push_back(std::string(static_cast<size_t>(i % 17), 'x') + std::to_string(i));
    text += many.back() + "\n";
  }
  EXPECT_EQ(Lines(text), many);
}

TEST(LineReaderTest, NoStream) {
  LineReader reader(nullptr);
  std::string line;
  EXPECT_FALSE(reader.Next(line));
}

}  // namespace
}  // namespace tolm
