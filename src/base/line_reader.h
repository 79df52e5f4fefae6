// Reads text files line by line, each line whole whatever its length.
#pragma once

#include <cstdio>
#include <string>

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

}  // namespace tolm
