// A run context over a temporary directory, a fixed clock and a log file the test can read.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "config/run_context.h"
#include "support/test_util.h"

namespace tolm::test {

class MailFixture : public ::testing::Test {
 protected:
  MailFixture() : clock(LocalTime{2024, 0, 2, 3, 4, 5}), log(nullptr, nullptr) {
    log.Open(dir.File("test.log"));
    log.Verbosity = -1;
    db.AddOwnAddress(NetAddress{2, 50, 1, 0});
    db.settings.NetMail = dir.File("netmail");
    db.settings.NetFile = dir.File("outbound");
    std::filesystem::create_directory(dir.File("netmail"));
    std::filesystem::create_directory(dir.File("outbound"));
  }

  // Everything logged so far.
  std::string Logged() const { return ReadFile(dir.File("test.log")); }

  // Writes a text file for the writers into the temporary directory and returns its path.
  std::string TextFile(const std::string& bytes, const std::string& name = "response.tmp") {
    WriteFile(dir.File(name), bytes);
    return dir.File(name);
  }

  // Runs call with files limited to limit bytes, so that writes beyond it fail, and a log
  // that keeps its lines in memory (beyond the limit's reach). Returns call's result; the
  // lines logged are left in logged.
  int WithFileSizeLimit(rlim_t limit, const std::function<int(RunContext&)>& call,
                        std::string& logged) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* err = open_memstream(&buffer, &size);
    int result = -2;
    {
      Log memoryLog(nullptr, err);
      memoryLog.Verbosity = 1;
      RunContext limited{db, memoryLog, clock, state};
      struct rlimit old {};
      getrlimit(RLIMIT_FSIZE, &old);
      auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit small = old;
      small.rlim_cur = limit;
      if (setrlimit(RLIMIT_FSIZE, &small) == 0) {
        result = call(limited);
        setrlimit(RLIMIT_FSIZE, &old);
      }
      std::signal(SIGXFSZ, oldHandler);
    }
    std::fclose(err);
    logged.assign(buffer, size);
    std::free(buffer);
    return result;
  }

  TempDir dir;
  AreaDatabase db;
  FixedClock clock;
  Log log;
  RunState state;
  RunContext ctx{db, log, clock, state};
};

}  // namespace tolm::test
