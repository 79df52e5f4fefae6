// Reads the text file of an outgoing message in line pieces of bounded length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tolm {

// Longest piece in bytes, so that a piece and its terminator fill at most 2047 bytes: a longer
// line becomes several message lines.
constexpr size_t kMaxTextPiece = 2046;

class TextPieceReader {
 public:
  // Reads from an open binary stream that stays owned by the caller.
  explicit TextPieceReader(std::FILE* file) : file_(file) {}
  // Reads the same pieces from text in memory, which must outlive the reader.
  explicit TextPieceReader(std::string_view text) : text_(text) {}
  ~TextPieceReader();
  TextPieceReader(const TextPieceReader&) = delete;
  TextPieceReader& operator=(const TextPieceReader&) = delete;

  // The next piece: bytes through the next LF, at most kMaxTextPiece of them, then cut at its
  // first CR, LF or zero byte. False at the end of the file.
  bool Next(std::string& line);
  // Next without the copy: the piece stays valid until the next call.
  bool Next(std::string_view& line);

  // Bytes read from the file so far.
  std::int64_t position() const { return position_; }

 private:
  // The next whole line (through its LF) into line_; false at the end.
  bool NextLine();

  std::FILE* file_ = nullptr;
  std::string_view text_;  // the text when there is no stream, and what is left of it
  std::int64_t position_ = 0;
  // The line being handed out in pieces, in getdelim's buffer or in text_, and how much of it
  // is taken.
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  std::string_view line_;
  size_t taken_ = 0;
};

}  // namespace tolm
