// The pieces of a text file: what a byte-by-byte reading of at most 2046 bytes through the next
// LF, cut at its first CR, LF or zero byte, gives, and how far it has read.
#include "mail/text_pieces.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tolm {
namespace {

using namespace std::string_literals;

struct Read {
  std::vector<std::string> pieces;
  std::vector<std::int64_t> positions;
};

Read ReadPieces(TextPieceReader& reader) {
  Read read;
  std::string piece;
  while (reader.Next(piece)) {
    read.pieces.push_back(piece);
    read.positions.push_back(reader.position());
  }
  return read;
}

Read ReadAll(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  TextPieceReader reader(file);
  Read read = ReadPieces(reader);
  std::fclose(file);
  return read;
}

// The same text handed over in memory must give the same pieces as its file.
Read ReadAllInMemory(const std::string& bytes) {
  TextPieceReader reader{std::string_view(bytes)};
  return ReadPieces(reader);
}

TEST(TextPieceReaderTest, PiecesAndPositions) {
  const std::string longLine(2046 + 2046 + 10, 'x');
  struct Case {
    std::string bytes;
    std::vector<std::string> pieces;
    std::vector<std::int64_t> positions;
  } cases[] = {
      {"", {}, {}},
      {"one\ntwo\n", {"one", "two"}, {4, 8}},
      {"no end", {"no end"}, {6}},
      {"\n\n", {"", ""}, {1, 2}},
      {"cr\r\nand\rmore\n", {"cr", "and"}, {4, 13}},
      {"zero\0byte\nnext\n"s, {"zero", "next"}, {10, 15}},
      {longLine + "\nend\n", {std::string(2046, 'x'), std::string(2046, 'x'), std::string(10, 'x'), "end"},
       {2046, 4092, 4103, 4107}},
      {std::string(2046, 'y') + "\n", {std::string(2046, 'y'), ""}, {2046, 2047}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    for (const Read& read : {ReadAll(c.bytes), ReadAllInMemory(c.bytes)}) {
      EXPECT_EQ(read.pieces, c.pieces);
      EXPECT_EQ(read.positions, c.positions);
    }
  }
}

}  // namespace
}  // namespace tolm
