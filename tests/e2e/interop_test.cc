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
  // Flag H gives the 0x0100 bit, by which the tosser knows the message as written here.
  WriteFile(dir.File("tolm.cfg"),
            "Address 2:50/1\n"
            "NetMail netmail\n"
            "SquishCfg Squish.cfg\n"
            "Node 2:50/10 secret A +H \"John Sysop\"\n"
            "EchoArea COMP.OS A \"Operating systems\"\n");
  WriteFile(dir.File("Squish.cfg"), "EchoArea COMP.OS msg/compos -$ 10\n");
  std::filesystem::create_directory(dir.File("netmail"));
  ASSERT_EQ(RunTolm(dir.path(), {"AVAIL", "2:50/10"}).exitCode, 1);

  WriteCrashmailConfig(dir.path(), "2:50/1.0");
  ASSERT_EQ(RunIn(dir.path(), {crashmail, "SETTINGS", dir.File("crashmail.prefs"), "SCAN"}), 0)
      << CrashmailOutput(dir.path());
  std::vector<std::string> out = FilesEndingIn(dir.File("outb"), ".out");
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
