// The run frame seen from outside: usage, options, exit codes.
#include <gtest/gtest.h>

#include "support/test_util.h"

namespace tolm::test {
namespace {

TEST(FrameTest, InvalidOptionEndsWithNine) {
  TempDir dir;
  RunResult r = RunTolm(dir.path(), {"-z"});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_EQ(r.err, "Invalid option -z\n");
  EXPECT_FALSE(FileExists(dir.File("tolm.log")));
}

}  // namespace
}  // namespace tolm::test
