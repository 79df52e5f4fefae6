// A report that the built program writes as netmail is exported by an independent tosser
// (crashmail, Debian package crashmail) like any other stored message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/crashmail.h"
#include "support/fido_codec.h"
#include "support/test_util.h"

namespace tolm::test {
namespace {

TEST(InteropEndToEndTest, CrashmailExportsTheAvailableReportWeSent) {
  std::string crashmail = FindCrashmail();
  if (crashmail.empty()) {
    GTEST_SKIP() << "crashmail is not installed (Debian package crashmail; "
                    "scripts/install_deps installs it): interoperation not checked";
  }
  TempDir dir;
  std::vector<std::string> out = ExportAvailReport(crashmail, dir.path());
  ASSERT_EQ(out.size(), 1u) << CrashmailOutput(dir.path());
  TestPacket packet;
  ASSERT_TRUE(DecodePacket(ReadFile(out[0]), packet));
  ASSERT_EQ(packet.messages.size(), 1u) << CrashmailOutput(dir.path());
  const TestPackedMsg& m = packet.messages[0];
  EXPECT_EQ(m.fromName, "Quorbel");
  EXPECT_EQ(m.toName, "John Sysop");
  EXPECT_EQ(m.subject, "Available report");
  EXPECT_EQ(m.destNet, 50);
  EXPECT_EQ(m.destNode, 10);
  EXPECT_EQ(m.origNet, 50);
  EXPECT_EQ(m.origNode, 1);
  // The body as the tosser passes it on: our lines, then the tear line, perhaps followed by
  // the tosser's own trace lines.
  std::vector<std::string> lines = MsgLines(m.text);
  const std::vector<std::string> body = {
      "",
      "List of all areas available for node 2:50/10.0",
      "----------------------------------------------",
      "COMP.OS Linked   A Operating systems",
      "---",
      "Total available: 1",
      "Total linked:    1",
      "Total passive:   0",
      "",
      "--- Quorbel(OS/2) 0.42",
  };
  ASSERT_GE(lines.size(), body.size()) << m.text;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + body.size()), body)
      << m.text;
}

}  // namespace
}  // namespace tolm::test
