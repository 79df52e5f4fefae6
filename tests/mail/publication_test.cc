#include "mail/publication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/mail_fixture.h"
#include "mail/netmail_writer.h"

namespace tolm::test {
namespace {

class MailPublicationTest : public MailFixture {
 protected:
  MailPublicationTest() { state.holdMail = true; }

  std::vector<std::string> Names(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.File(sub))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void Send(const std::string& text) {
    ASSERT_EQ(SendNetmailText(ctx, "", "John Sysop", "Report", NetAddress{2, 50, 10, 0}, text), 1);
  }
};

// Held mail is invisible to the mailer until it is published; a number that another program
// took meanwhile moves that message and every later one past it, so that the numbers keep the
// order in which the run wrote them; nothing is ever overwritten.
TEST_F(MailPublicationTest, HeldMailAppearsOnlyWhenPublishedInTheOrderWritten) {
  Send("first\n");
  Send("second\n");
  Send("third\n");
  EXPECT_EQ(Names("netmail"), (std::vector<std::string>{"tolm1.stg", "tolm2.stg", "tolm3.stg"}));
  EXPECT_FALSE(state.NetmailWritten);
  WriteFile(dir.File("netmail/3.msg"), "the tosser's");
  PublishStaged(ctx);
  EXPECT_TRUE(state.NetmailWritten);
  EXPECT_TRUE(state.staged.empty());
  EXPECT_EQ(Names("netmail"), (std::vector<std::string>{"2.msg", "3.msg", "5.msg", "6.msg"}));
  EXPECT_EQ(ReadFile(dir.File("netmail/3.msg")), "the tosser's");
  EXPECT_NE(ReadFile(dir.File("netmail/5.msg")).find("second"), std::string::npos);
  EXPECT_NE(ReadFile(dir.File("netmail/6.msg")).find("third"), std::string::npos);
  const std::string n = dir.File("netmail/");
  EXPECT_EQ(Logged(), " - Sent " + n + "2.msg to John Sysop (2:50/10.0)\n"
                      " - Sent " + n + "3.msg to John Sysop (2:50/10.0)\n"
                      " - Sent " + n + "4.msg to John Sysop (2:50/10.0)\n"
                      " * " + n + "3.msg was taken meanwhile: published as " + n + "5.msg\n"
                      " * " + n + "4.msg was taken meanwhile: published as " + n + "6.msg\n");
}

// A failed save discards the held mail: nothing of it is ever published.
TEST_F(MailPublicationTest, DiscardedMailIsRemoved) {
  Send("first\n");
  DiscardStaged(ctx);
  EXPECT_TRUE(Names("netmail").empty());
  EXPECT_FALSE(state.NetmailWritten);
  EXPECT_NE(Logged().find(" * Nothing saved: 1 netmail and 0 packets of this run not sent\n"),
            std::string::npos);
}

// Publishing a journal a second time (the run that wrote it was killed halfway) passes over
// what is already published and publishes the rest once.
TEST_F(MailPublicationTest, PublishingAgainPassesOverWhatIsPublished) {
  Send("first\n");
  Send("second\n");
  const std::vector<StagedMail> journal = state.staged;
  PublishMail(ctx, {journal[0]});
  state.NetmailWritten = false;
  PublishMail(ctx, journal);
  EXPECT_EQ(Names("netmail"), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_TRUE(state.NetmailWritten);
}

}  // namespace
}  // namespace tolm::test
