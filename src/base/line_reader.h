// Reads text files line by line, each line whole whatever its length.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tolm {

// Lines of an open text stream, one Next() at a time.
class LineReader {
 public:
  // Reads from an open stream that stays owned by the caller.
  explicit LineReader(std::FILE* file) : file_(file) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its LF (a CR before it stays); false at the end of the file.
  bool Next(std::string& line);

 private:
  std::FILE* file_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
};

// Calls handle(line) for every LF-ended line of text (the last one may lack its LF), with the
// LF removed, as LineReader gives the lines of a file.
template <typename Handler>
void ForEachLine(std::string_view text, Handler&& handle) {
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    line.assign(text.substr(start, end - start));
    handle(line);
    start = end + 1;
  }
}

}  // namespace tolm
