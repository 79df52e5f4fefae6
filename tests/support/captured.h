// Test-side capture of what the program writes to streams, and small value helpers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/net_address.h"

namespace tolm::test {

// A stream whose bytes the test reads back.
class CapturedStream {
 public:
  CapturedStream() : file_(open_memstream(&buffer_, &size_)) {}
  ~CapturedStream() {
    std::fclose(file_);
    std::free(buffer_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* file() const { return file_; }
  // Everything written so far.
  std::string Text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// A Log whose console and echo streams are collected in memory.
class CapturedLog {
 public:
  CapturedLog() : log(out_.file(), err_.file()) {}
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // What reached standard output so far (the plain console lines).
  std::string out() { return out_.Text(); }
  // What reached standard error so far (log lines up to Verbosity).
  std::string err() { return err_.Text(); }

 private:
  CapturedStream out_;
  CapturedStream err_;

 public:
  Log log;
};

// The whole content of a seekable stream (a temporary file), read from its start.
inline std::string StreamText(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

// An address parsed over 0:0/0.0.
inline NetAddress A(const char* text) {
  NetAddress address;
  ParseAddress(text, address);
  return address;
}

// The four-part texts of a list of addresses, for readable comparisons.
inline std::vector<std::string> Texts(const std::vector<NetAddress>& list) {
  std::vector<std::string> texts;
  for (const NetAddress& a : list) texts.push_back(AddressText(a));
  return texts;
}

}  // namespace tolm::test
