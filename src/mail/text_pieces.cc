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
    const char* start = text_.data();
    const void* end = std::memchr(start, '\n', text_.size());
    const size_t size = end == nullptr
                            ? text_.size()
                            : static_cast<size_t>(static_cast<const char*>(end) - start) + 1;
    line_ = std::string_view(start, size);
    text_ = std::string_view(start + size, text_.size() - size);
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
  // Pointers and sizes rather than checked substrings: a report hands out a piece for each of
  // a hub's areas.
  const char* piece = line_.data() + taken_;
  const size_t size = std::min(line_.size() - taken_, kMaxTextPiece);
  taken_ += size;
  position_ += static_cast<std::int64_t>(size);
  // A LF can only end the line; a CR or a zero byte may stand anywhere.
  size_t end = size;
  if (end > 0 && piece[end - 1] == '\n') --end;
  for (char stop : {'\r', '\0'}) {
    if (end == 0) break;
    if (const void* at = std::memchr(piece, stop, end)) {
      end = static_cast<size_t>(static_cast<const char*>(at) - piece);
    }
  }
  line = std::string_view(piece, end);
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
