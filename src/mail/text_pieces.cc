// Pieces follow the line-at-a-time reading of a fixed 2047-byte buffer: a long line is split
// instead of growing without bound.
#include "mail/text_pieces.h"

namespace tolm {

bool TextPieceReader::Next(std::string& line) {
  line.clear();
  size_t count = 0;
  bool cut = false;  // the piece ended at a CR, LF or zero byte; the rest is not kept
  while (count < kMaxTextPiece) {
    // One thread owns the stream: no lock per byte (a report is read back byte by byte).
    int c = getc_unlocked(file_);
    if (c == EOF) break;
    ++count;
    if (!cut && (c == '\r' || c == '\n' || c == 0)) cut = true;
    if (!cut) line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  position_ += static_cast<std::int64_t>(count);
  return count > 0;
}

}  // namespace tolm
