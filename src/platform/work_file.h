// A work file that stays open from one use to the next.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tolm::platform {

// A work file rewritten from its start for every use (a request's receipt, say) and kept open
// in between: opening and closing it for each of a thousand requests cost more than what is
// written to it. A stream that failed is closed, so that the next use opens the file anew.
class WorkFile {
 public:
  explicit WorkFile(std::string path) : path_(std::move(path)) {}
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile() { Close(); }

  // The stream positioned at the start for writing, opened (and made) on first use; null with
  // errno set when the file cannot be opened.
  std::FILE* Rewrite();
  // Ends a rewrite: flushes and cuts the file where writing stopped; 0 or the errno value, and
  // on failure the stream is closed.
  int Finish();
  // The stream positioned at the start for reading what the last rewrite wrote; null when none
  // is open.
  std::FILE* ReadFromStart();
  void Close();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  // The file's size after the last rewrite, or -1 when not known (as when just opened): a
  // rewrite that ends there or beyond need not cut the file.
  std::int64_t size_ = -1;
};

}  // namespace tolm::platform
