// A Log whose console and echo streams are collected in memory, for reader tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"

namespace tolm::test {

class CapturedLog {
 public:
  CapturedLog()
      : out_(open_memstream(&outBuffer_, &outSize_)),
        err_(open_memstream(&errBuffer_, &errSize_)),
        log(out_, err_) {}
  ~CapturedLog() {
    std::fclose(out_);
    std::fclose(err_);
    std::free(outBuffer_);
    std::free(errBuffer_);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  // What reached standard output so far (the plain console lines).
  std::string out() {
    std::fflush(out_);
    return std::string(outBuffer_, outSize_);
  }
  // What reached standard error so far (log lines at level 0 and Verbosity 0).
  std::string err() {
    std::fflush(err_);
    return std::string(errBuffer_, errSize_);
  }

 private:
  char* outBuffer_ = nullptr;
  size_t outSize_ = 0;
  char* errBuffer_ = nullptr;
  size_t errSize_ = 0;
  std::FILE* out_;
  std::FILE* err_;

 public:
  Log log;
};

}  // namespace tolm::test
