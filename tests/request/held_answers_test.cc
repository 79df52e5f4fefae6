// The holding folder of answers that wait out a lockout: the file of one held netmail, storing
// a request's answers, and their release once due, oldest first.
#include "request/held_answers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "links/links_fixture.h"
#include "request/request_guard.h"

namespace tolm::test {
namespace {

namespace fs = std::filesystem;

// 22 Dec 2026 plus the given hours.
std::int64_t Hour(int hours) {
  // Months count from 0, so 11 is December. Hours may pass 24: Hour(40) is 23 Dec 16:00.
  return LocalSeconds(LocalTime{2026, 11, 22, 0, 0, 0}) + hours * 3600;
}

HeldAnswer Answer(int heldHour, int releaseHour, const std::string& subject,
                  const std::string& text) {
  return HeldAnswer{Hour(heldHour), Hour(releaseHour),
                    HeldNetmail{"", "Joe Sysop", subject, {2, 50, 1, 0}, {2, 50, 10, 0}, text}};
}

// A missing folder gives an empty list, where directory_iterator would throw. The names are sorted
// because the iterator's order is unspecified.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HeldAnswerTextTest, ReadsBackWhatIsWrittenAndRefusesAnythingElse) {
  HeldAnswer answer = Answer(1, 2, "Recipe of Request", "\n\nECHO.B   Linked\n\x01odd\r\n");
  // The name mixes a control byte, a literal percent sign and bytes above 127. In the file 0x01
  // becomes %01 and the percent sign %25, so "%20" is written "%2520" and cannot read back as a
  // blank; blanks and the high bytes stay as they are.
  answer.mail.toName = "Jo\x01 %20 \xe9t\xe9";
  const std::string text = HeldAnswerText(answer);
  // Only the lines before the text's size are compared here; an empty name still keeps its "from "
  // line.
  EXPECT_EQ(text.substr(0, text.find("text ")),
            "held 2026-12-22T01:00:00\nrelease 2026-12-22T02:00:00\norigin 2:50/1.0\n"
            "destination 2:50/10.0\nfrom \nto Jo%01 %2520 \xe9t\xe9\nsubject Recipe of Request\n");
  HeldAnswer back;
  ASSERT_TRUE(ParseHeldAnswer(text, back));
  EXPECT_EQ(back.held, answer.held);
  EXPECT_EQ(back.release, answer.release);
  EXPECT_EQ(back.mail.fromName, "");
  EXPECT_EQ(back.mail.toName, answer.mail.toName);
  EXPECT_EQ(back.mail.subject, answer.mail.subject);
  EXPECT_EQ(back.mail.origin, answer.mail.origin);
  EXPECT_EQ(back.mail.destination, answer.mail.destination);
  EXPECT_EQ(back.mail.text, answer.mail.text);

  const std::string length = "text " + std::to_string(answer.mail.text.size());
  // Works on a fresh copy, so each broken case has a single defect. The from part must occur in
  // text: otherwise find gives npos and replace throws.
  auto replaced = [&text](const std::string& from, const std::string& to) {
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  // Besides wrong lengths, these cover month 13, an address without its point, an escape with one
  // hex digit, a raw control byte that should have been escaped, a size that is no number, a
  // keyword in the wrong case and an empty file.
  const std::string broken[] = {
      text.substr(0, text.size() - 1),  // cut short
      text + "x",                       // bytes behind the text
      replaced("held 2026-12-22T01", "held 2026-13-22T01"),
      replaced("origin 2:50/1.0", "origin 2:50/1"),
      replaced("to Jo%01", "to Jo%0"),
      replaced("to Jo%01", std::string("to Jo\x01", 6)),
      replaced(length, "text x"),
      replaced("release ", "Release "),
      "",
  };
  for (const std::string& bytes : broken) {
    SCOPED_TRACE(bytes.substr(0, 40));
    HeldAnswer ignored;
    EXPECT_FALSE(ParseHeldAnswer(bytes, ignored));
  }
}

class HeldAnswersTest : public LinksFixture {
 protected:
  // Releasing an answer writes a netmail, so the mail folders must exist before a test starts.
  HeldAnswersTest() { MakeMailDirectories(); }
};

// Stores the answers staged and publishes them, as a run with its save does.
bool StoreAndPublish(const std::string& folder, const std::vector<HeldAnswer>& answers,
                     std::vector<StagedHeldAnswer>& written, Log& log) {
  if (!StoreHeldAnswers(folder, answers, written, log)) return false;
  PublishHeldAnswers(written, log);
  return true;
}

TEST_F(HeldAnswersTest, StoredInOrderAndReleasedOnceDueOldestFirst) {
  std::vector<StagedHeldAnswer> written;
  // Stored by two runs: their names sort as their requests came.
  ASSERT_TRUE(StoreAndPublish("cfg/tolm.hld", {Answer(3, 3, "Later", "later\n")}, written,
                              log_) == false);  // no folder "cfg" to make it in
  EXPECT_TRUE(written.empty());
  fs::create_directory("cfg");
  ASSERT_TRUE(StoreAndPublish("cfg/tolm.hld", {Answer(3, 3, "Later", "later\n")}, written, log_));
  ASSERT_TRUE(StoreAndPublish(
      "cfg/tolm.hld",
      {Answer(1, 2, "Report", "report\n"), Answer(1, 2, "Recipe of Request", "receipt\n"),
       Answer(1, 40, "Not yet", "not yet\n")},
      written, log_));
  EXPECT_EQ(written.size(), 3u);
  EXPECT_EQ(Names("cfg/tolm.hld"),
            (std::vector<std::string>{"20261222T010000-0001.hld", "20261222T010000-0002.hld",
                                      "20261222T010000-0003.hld", "20261222T030000-0001.hld"}));
  fs::create_directory("cfg/tolm.hld/sub.hld");  // no file: never taken
  WriteFile("cfg/tolm.hld/20261222T000000-0001.hld", "garbage");

  // The clock stands at 22 Dec 03:04:05: the first three are due.
  db_.SenderAddress = {2, 60, 1, 0};
  ReleaseHeldAnswers(ctx_, "cfg/tolm.hld");
  EXPECT_EQ(Netmail(2).subject, "Report");
  EXPECT_EQ(Netmail(3).subject, "Recipe of Request");
  EXPECT_EQ(Netmail(4).subject, "Later");
  EXPECT_FALSE(test::FileExists("netmail/5.msg"));
  EXPECT_EQ(Netmail(3).origNet, 50);  // from the address the request came to
  EXPECT_EQ(db_.SenderAddress, (NetAddress{2, 60, 1, 0}));
  EXPECT_TRUE(state_.NetmailWritten);
  EXPECT_EQ(Names("cfg/tolm.hld"),
            (std::vector<std::string>{"20261222T000000-0001.hld", "20261222T010000-0003.hld",
                                      "sub.hld"}));
  EXPECT_EQ(LogFile(),
            "fail(create) cfg/tolm.hld\n"
            " * Held answer cfg/tolm.hld/20261222T000000-0001.hld cannot be read: left as it is\n"
            " - Sent netmail/2.msg to Joe Sysop (2:50/10.0)\n"
            " * Answer to 2:50/10.0 held since 22 Dec 26  01:00:00 sent\n"
            " - Sent netmail/3.msg to Joe Sysop (2:50/10.0)\n"
            " * Answer to 2:50/10.0 held since 22 Dec 26  01:00:00 sent\n"
            " - Sent netmail/4.msg to Joe Sysop (2:50/10.0)\n"
            " * Answer to 2:50/10.0 held since 22 Dec 26  03:00:00 sent\n");
}

TEST_F(HeldAnswersTest, AnAnswerThatCannotBeWrittenWaitsForTheNextRun) {
  std::vector<StagedHeldAnswer> written;
  ASSERT_TRUE(StoreAndPublish("tolm.hld", {Answer(1, 2, "Recipe of Request", "receipt\n")},
                              written, log_));
  db_.settings.NetMail = "missing";
  ReleaseHeldAnswers(ctx_, "tolm.hld");
  EXPECT_EQ(Names("tolm.hld").size(), 1u);
  db_.settings.NetMail = "netmail";
  state_.HighMsgNumber = 0;  // as at the start of the next run
  ReleaseHeldAnswers(ctx_, "tolm.hld");
  EXPECT_EQ(Netmail(2).subject, "Recipe of Request");
  EXPECT_TRUE(Names("tolm.hld").empty());
}

// Staged answers are released by no run until they are published; published again (a journal
// finished twice) they stay one file each, and a final name taken meanwhile moves one along.
// What no journal names is removed as the leftover of a killed run.
TEST_F(HeldAnswersTest, StagedAnswersAreNamedOnceAndStrayOnesRemoved) {
  std::vector<StagedHeldAnswer> staged;
  ASSERT_TRUE(StoreHeldAnswers(
      "tolm.hld", {Answer(1, 2, "Report", "report\n"), Answer(1, 2, "Receipt", "receipt\n")},
      staged, log_));
  EXPECT_EQ(Names("tolm.hld"), (std::vector<std::string>{"20261222T010000-0001.stg",
                                                         "20261222T010000-0002.stg"}));
  ReleaseHeldAnswers(ctx_, "tolm.hld");
  EXPECT_FALSE(test::FileExists("netmail/2.msg"));
  WriteFile("tolm.hld/20261222T010000-0002.hld", ReadFile("tolm.hld/20261222T010000-0001.stg"));
  PublishHeldAnswers(staged, log_);
  PublishHeldAnswers(staged, log_);
  EXPECT_EQ(Names("tolm.hld"),
            (std::vector<std::string>{"20261222T010000-0001.hld", "20261222T010000-0002.hld",
                                      "20261222T010000-0003.hld"}));
  WriteFile("tolm.hld/20261222T050000-0001.stg", "left by a kill");
  WriteFile("tolm.hld/20261222T050000.tmp", "left by a kill");
  std::vector<StagedHeldAnswer> kept;
  ASSERT_TRUE(StoreHeldAnswers("tolm.hld", {Answer(4, 5, "Kept", "kept\n")}, kept, log_));
  RemoveStrayHeldAnswers("tolm.hld", kept, log_);
  EXPECT_EQ(Names("tolm.hld"),
            (std::vector<std::string>{"20261222T010000-0001.hld", "20261222T010000-0002.hld",
                                      "20261222T010000-0003.hld", "20261222T040000-0001.stg"}));
}

}  // namespace
}  // namespace tolm::test
