// Pieces follow the line-at-a-time reading of a fixed 2047-byte buffer: a long line is split
// instead of growing without bound.
#include "mail/text_pieces.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tolm {

TextPieceReader::~TextPieceReader() { std::free(buffer_); }

bool TextPieceReader::NextLine() {
  if (file_ == nullptr) {
    if (text_.empty()) return false;
    const size_t end = text_.find('\n');
    const size_t size = end == std::string_view::npos ? text_.size() : end + 1;
    line_ = text_.substr(0, size);
    text_.remove_prefix(size);
    return true;
  }
  ssize_t n = getdelim(&buffer_, &capacity_, '\n', file_);
  if (n <= 0) return false;
  line_ = std::string_view(buffer_, static_cast<size_t>(n));
  return true;
}

bool TextPieceReader::Next(std::string_view& line) {
  // Whole lines are read at once (a report runs to megabytes) and handed out in pieces of at
  // most kMaxTextPiece bytes, as reading byte by byte up to that many or a LF would give them.
  if (taken_ == line_.size()) {
    if (!NextLine()) return false;
    taken_ = 0;
  }
  std::string_view piece = line_.substr(taken_, kMaxTextPiece);
  taken_ += piece.size();
  position_ += static_cast<std::int64_t>(piece.size());
  // A LF can only end the line; a CR or a zero byte may stand anywhere.
  size_t end = piece.size();
  if (end > 0 && piece[end - 1] == '\n') --end;
  for (char stop : {'\r', '\0'}) {
    if (end == 0) break;
    if (const void* at = std::memchr(piece.data(), stop, end)) {
      end = static_cast<size_t>(static_cast<const char*>(at) - piece.data());
    }
  }
  line = piece.substr(0, end);
  return true;
}

bool TextPieceReader::Next(std::string& line) {
  std::string_view piece;
  if (!Next(piece)) {
    line.clear();
    return false;
  }
  line.assign(piece);
  return true;
}

}  // namespace tolm
