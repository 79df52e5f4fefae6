// Pieces follow the line-at-a-time reading of a fixed 2047-byte buffer: a long line is split
// instead of growing without bound.
#include "mail/text_pieces.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace tolm {

TextPieceReader::~TextPieceReader() { std::free(buffer_); }

bool TextPieceReader::Next(std::string& line) {
  line.clear();
  // Whole lines are read at once (a report runs to megabytes) and handed out in pieces of at
  // most kMaxTextPiece bytes, as reading byte by byte up to that many or a LF would give them.
  if (taken_ == filled_) {
    ssize_t n = getdelim(&buffer_, &capacity_, '\n', file_);
    if (n <= 0) return false;
    taken_ = 0;
    filled_ = static_cast<size_t>(n);
  }
  std::string_view piece(buffer_ + taken_, std::min(filled_ - taken_, kMaxTextPiece));
  taken_ += piece.size();
  position_ += static_cast<std::int64_t>(piece.size());
  // A plain loop: find_first_of calls memchr on its set once per byte of the text.
  size_t end = 0;
  while (end < piece.size() && piece[end] != '\r' && piece[end] != '\n' && piece[end] != 0) ++end;
  line.assign(piece.substr(0, end));
  return true;
}

}  // namespace tolm
