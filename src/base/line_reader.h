// Reads text files line by line, each line whole whatever its length.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace tolm {

// Lines of an open text stream, one Next() at a time.
class LineReader {
 public:
  // Reads from an open stream that stays owned by the caller. The stream is read ahead in large
  // pieces (the files read so run to megabytes), so it is read only through this reader.
  explicit LineReader(std::FILE* file) : file_(file) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its LF (a CR before it stays); false at the end of the file.
  bool Next(std::string& line);

 private:
  std::FILE* file_;
  std::unique_ptr<char[]> chunk_;  // read ahead: chunk_[taken_, filled_) is not handed out yet
  size_t taken_ = 0;
  size_t filled_ = 0;
  bool ended_ = false;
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
