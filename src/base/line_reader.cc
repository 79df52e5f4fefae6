// Lines are kept whole whatever their length, and NUL bytes inside them stay.
#include "base/line_reader.h"

#include <cstring>

namespace tolm {
namespace {

constexpr size_t kChunk = 64 * 1024;

}  // namespace

bool LineReader::Next(std::string& line) {
  if (file_ == nullptr) return false;
  line.clear();
  bool any = false;
  for (;;) {
    if (taken_ == filled_) {
      if (ended_) return any;
      if (chunk_ == nullptr) chunk_ = std::make_unique_for_overwrite<char[]>(kChunk);
      filled_ = std::fread(chunk_.get(), 1, kChunk, file_);
      taken_ = 0;
      // A short read is the end of the file or an error; ferror on the stream tells which.
      if (filled_ < kChunk) ended_ = true;
      if (filled_ == 0) return any;
    }
    const char* start = chunk_.get() + taken_;
    const size_t left = filled_ - taken_;
    const void* lf = std::memchr(start, '\n', left);
    if (lf != nullptr) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
      line.append(start, length);
      taken_ += length + 1;
      return true;
    }
    line.append(start, left);
    taken_ = filled_;
    any = true;
  }
}

}  // namespace tolm
