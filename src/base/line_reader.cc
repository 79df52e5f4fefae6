// getline() keeps whole lines of any length and tolerates NUL bytes inside them.
#include "base/line_reader.h"

#include <cstdlib>

namespace tolm {

LineReader::~LineReader() { std::free(buffer_); }

bool LineReader::Next(std::string& line) {
  if (file_ == nullptr) return false;
  ssize_t n = getline(&buffer_, &capacity_, file_);
  if (n < 0) return false;
  size_t length = static_cast<size_t>(n);
  if (length > 0 && buffer_[length - 1] == '\n') --length;
  line.assign(buffer_, length);
  return true;
}

}  // namespace tolm
