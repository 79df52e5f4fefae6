// Pieces follow the line-at-a-time reading of a fixed 2047-byte buffer: a long line is split
// instead of growing without bound.
#include "mail/text_pieces.h"

namespace tolm {

bool TextPieceReader::Next(std::string& line) {
  line.clear();
  size_t count = 0;
  size_t end = std::string::npos;  // where the line is cut
  while (count < kMaxTextPiece) {
    int c = std::getc(file_);
    if (c == EOF) break;
    ++count;
    if (end == std::string::npos && (c == '\r' || c == '\n' || c == 0)) end = line.size();
    if (end == std::string::npos) line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  position_ += static_cast<std::int64_t>(count);
  return count > 0;
}

}  // namespace tolm
