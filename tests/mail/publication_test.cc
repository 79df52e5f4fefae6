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


// With a spool, held mail has no name at all until it is published: the directory shows
// nothing, the spool holds each file's bytes in order, and publication names them in that
// order, moving past a number that another program took meanwhile.
TEST_F(MailPublicationTest, HeldMailWithoutNamesIsInvisibleUntilPublished) {
  state.spool.path = dir.File("tolm.spl");
  Send("first\n");
  Send("second\n");
  Send("third\n");
  EXPECT_TRUE(Names("netmail").empty());
  ASSERT_EQ(state.staged.size(), 3u);
  ASSERT_TRUE(FlushSpool(ctx));
  std::string spooled;
  for (const StagedMail& mail : state.staged) {
    EXPECT_TRUE(mail.stagedPath.empty());
    EXPECT_EQ(mail.spoolOffset, static_cast<std::int64_t>(spooled.size()));
    spooled += ReadFile(dir.File("tolm.spl")).substr(spooled.size(), mail.spoolSize);
  }
  EXPECT_EQ(ReadFile(dir.File("tolm.spl")), spooled);
  WriteFile(dir.File("netmail/3.msg"), "the tosser's");
  PublishStaged(ctx);
  EXPECT_TRUE(state.NetmailWritten);
  EXPECT_EQ(Names("netmail"), (std::vector<std::string>{"2.msg", "3.msg", "5.msg", "6.msg"}));
  EXPECT_EQ(ReadFile(dir.File("netmail/3.msg")), "the tosser's");
  EXPECT_NE(ReadFile(dir.File("netmail/2.msg")).find("first"), std::string::npos);
  EXPECT_NE(ReadFile(dir.File("netmail/6.msg")).find("third"), std::string::npos);
  EXPECT_EQ(spooled, ReadFile(dir.File("netmail/2.msg")) + ReadFile(dir.File("netmail/5.msg")) +
                         ReadFile(dir.File("netmail/6.msg")));
  RemoveSpool(ctx);
  EXPECT_FALSE(std::filesystem::exists(dir.File("tolm.spl")));
}

// A run killed while it published: its files without names that were not named yet are gone
// with it, and the next run publishes them from the spool, each exactly once, however far the
// killed run got, also when a number was taken meanwhile and the published ones moved.
TEST_F(MailPublicationTest, SpooledMailOfAKilledRunIsPublishedOnceFromTheSpool) {
  for (bool taken : {false, true}) {
    for (size_t published = 0; published <= 4; ++published) {
      SCOPED_TRACE(testing::Message() << "published " << published << " taken " << taken);
      std::filesystem::remove_all(dir.File("netmail"));
      std::filesystem::create_directory(dir.File("netmail"));
      state.HighMsgNumber = 0;
      state.spool.path = dir.File("tolm.spl");
      for (const char* text : {"one\n", "two\n", "three\n", "four\n"}) Send(text);
      ASSERT_TRUE(FlushSpool(ctx));
      if (taken) WriteFile(dir.File("netmail/3.msg"), "the tosser's");
      std::vector<StagedMail> journal = state.staged;
      PublishMail(ctx, std::vector<StagedMail>(journal.begin(), journal.begin() + published));
      // The kill: every descriptor goes, and with it every file that had no name yet.
      state.staged.clear();
      for (StagedMail& mail : journal) mail.unnamed.reset();
      PublishMail(ctx, StageSpooled(ctx, state.spool.path, journal));
      std::vector<std::string> names = Names("netmail");
      std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) < std::stoi(b);
      });
      std::vector<std::string> texts;
      for (const std::string& name : names) {
        const std::string bytes = ReadFile(dir.File("netmail/" + name));
        if (bytes == "the tosser's") continue;
        for (const char* text : {"one", "two", "three", "four"}) {
          if (bytes.find(std::string("\r") + text + "\r") != std::string::npos) {
            texts.push_back(text);
          }
        }
      }
      // In order, unless the killed run had moved past a taken number: the rest then takes
      // the numbers they were written with.
      if (!taken) {
        EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "three", "four"}));
      }
      std::sort(texts.begin(), texts.end());
      EXPECT_EQ(texts, (std::vector<std::string>{"four", "one", "three", "two"}));
      EXPECT_EQ(Names("netmail").size(), taken ? 5u : 4u);
      RemoveSpool(ctx);
    }
  }
}

// A spool that cannot be made leaves held mail with staging names, published as ever.
TEST_F(MailPublicationTest, WithoutASpoolHeldMailGetsStagingNames) {
  state.spool.path = dir.File("missing/tolm.spl");
  Send("first\n");
  Send("second\n");
  EXPECT_EQ(Names("netmail"), (std::vector<std::string>{"tolm1.stg", "tolm2.stg"}));
  EXPECT_NE(Logged().find("fail(create) " + dir.File("missing/tolm.spl") + "\n"),
            std::string::npos);
  EXPECT_TRUE(FlushSpool(ctx));
  PublishStaged(ctx);
  EXPECT_EQ(Names("netmail"), (std::vector<std::string>{"2.msg", "3.msg"}));
  EXPECT_NE(ReadFile(dir.File("netmail/2.msg")).find("first"), std::string::npos);
}

// A spool that cannot be written whole (a file-size limit that each message keeps within, a
// full disk) leaves the held mail with staging names, which the journal can name: the run
// still saves and publishes it all.
TEST_F(MailPublicationTest, ASpoolThatCannotBeWrittenLeavesTheMailStagedUnderNames) {
  state.spool.path = dir.File("tolm.spl");
  std::string logged;
  const int flushed = WithFileSizeLimit(
      400,
      [](RunContext& limited) {
        for (const char* text : {"first\n", "second\n", "third\n"}) {
          if (SendNetmailText(limited, "", "John Sysop", "Report", NetAddress{2, 50, 10, 0},
                              text) != 1) {
            return -1;
          }
        }
        return FlushSpool(limited) ? 1 : 0;
      },
      logged);
  ASSERT_EQ(flushed, 1) << logged;
  ASSERT_GT(state.spool.size, 400) << "each message must keep within the limit";
  EXPECT_NE(logged.find(" * " + dir.File("tolm.spl") +
                        " could not be written: the run's mail is staged under names\n"),
            std::string::npos)
      << logged;
  ASSERT_EQ(state.staged.size(), 3u);
  for (const StagedMail& mail : state.staged) EXPECT_FALSE(mail.stagedPath.empty());
  PublishStaged(ctx);
  RemoveSpool(ctx);
  EXPECT_EQ(Names("netmail"), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  EXPECT_NE(ReadFile(dir.File("netmail/4.msg")).find("third"), std::string::npos);
}

// Bytes that the spool lacks (a file cut short, a journal's figures beyond it) cannot be
// published: logged, the rest goes.
TEST_F(MailPublicationTest, MailMissingFromTheSpoolIsLoggedAndTheRestPublished) {
  state.spool.path = dir.File("tolm.spl");
  Send("one\n");
  Send("two\n");
  ASSERT_TRUE(FlushSpool(ctx));
  std::vector<StagedMail> journal = state.staged;
  state.staged.clear();
  for (StagedMail& mail : journal) mail.unnamed.reset();
  std::filesystem::resize_file(dir.File("tolm.spl"),
                               static_cast<std::uintmax_t>(journal[1].spoolOffset));
  // And a journal whose figures lie beyond any spool (written by hand, say) changes nothing.
  StagedMail forged = journal[1];
  forged.spoolSize = INT64_MAX;
  journal.push_back(forged);
  forged.spoolOffset = INT64_MAX;
  forged.spoolSize = 1;
  journal.push_back(forged);
  PublishMail(ctx, StageSpooled(ctx, state.spool.path, journal));
  EXPECT_EQ(Names("netmail"), (std::vector<std::string>{"2.msg"}));
  EXPECT_NE(Logged().find(" * " + dir.File("netmail/3.msg") + " lost: its bytes are missing from " +
                          dir.File("tolm.spl") + "\n"),
            std::string::npos)
      << Logged();
}

}  // namespace
}  // namespace tolm::test
