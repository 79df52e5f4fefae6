// A run context over a temporary directory, a fixed clock and a log file the test can read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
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

  TempDir dir;
  AreaDatabase db;
  FixedClock clock;
  Log log;
  RunState state;
  RunContext ctx{db, log, clock, state};
};

}  // namespace tolm::test
