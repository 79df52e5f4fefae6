// A run context in a fresh working directory, for the tests of reports and notices.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/run_context.h"
#include "links/response.h"
#include "platform/clock.h"
#include "support/captured.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {

class LinksFixture : public ::testing::Test {
 protected:
  LinksFixture() { log_.Open("test.log"); }
  ~LinksFixture() override { log_.Close(); }

  // Gives the run a netmail and an outbound directory.
  void MakeMailDirectories() {
    db_.settings.NetMail = "netmail";
    db_.settings.NetFile = "netfile";
    std::filesystem::create_directory("netmail");
    std::filesystem::create_directory("netfile");
  }

  std::string Response() const { return ReadFile(kResponseFile); }
  std::string LogFile() const { return ReadFile("test.log"); }
  // The console echo of log lines so far.
  std::string Console() { return err_.Text(); }
  // The stored message netmail/<number>.msg, decoded.
  TestMsg Netmail(int number) const {
    TestMsg msg;
    std::string path = "netmail/" + std::to_string(number) + ".msg";
    EXPECT_TRUE(DecodeMsg(ReadFile(path), msg)) << path;
    return msg;
  }

  TempDir dir_;
  ScopedChdir chdir_{dir_.path()};
  CapturedStream err_;
  Log log_{nullptr, err_.file()};
  AreaDatabase db_;
  FixedClock clock_{LocalTime{2026, 11, 22, 3, 4, 5}};
  RunState state_;
  RunContext ctx_{db_, log_, clock_, state_};
};

}  // namespace tolm::test
