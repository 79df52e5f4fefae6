// The password and replay guards: lockouts and their 24 hours, the once-a-day log line, the
// MSGIDs of accepted requests and their days, the state file's text, its reading of garbled
// lines and its writing; then both guards at work in the request processor.
#include "request/request_guard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "config/main_config.h"
#include "links/links_fixture.h"
#include "request/request_processor.h"

namespace tolm::test {
namespace {

const NetAddress kNode{2, 50, 10, 0};
const NetAddress kOther{2, 50, 20, 0};

// 24 Dec 2026 plus the given hours and minutes.
LocalTime At(int hours, int minutes = 0) {
  return LocalTimeOf(LocalSeconds(LocalTime{2026, 11, 24, 0, 0, 0}) + hours * 3600 + minutes * 60);
}

// Lines of text that contain part.
int CountLines(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) {
    ++count;
  }
  return count;
}

TEST(LocalTimeTest, SecondsAndBackAcrossMonthsYearsAndLeapDays) {
  struct Case {
    LocalTime time;
    std::int64_t plusSeconds;
    LocalTime expected;
  };
  const Case cases[] = {
      {{1970, 0, 1, 0, 0, 0}, 0, {1970, 0, 1, 0, 0, 0}},
      {{2026, 11, 31, 23, 0, 0}, 2 * 3600, {2027, 0, 1, 1, 0, 0}},
      {{2024, 1, 28, 12, 0, 0}, 86400, {2024, 1, 29, 12, 0, 0}},  // leap day
      {{2023, 1, 28, 12, 0, 0}, 86400, {2023, 2, 1, 12, 0, 0}},
      {{2000, 1, 29, 23, 59, 59}, 1, {2000, 2, 1, 0, 0, 0}},
      {{1969, 11, 31, 23, 59, 59}, 0, {1969, 11, 31, 23, 59, 59}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.year * 10000 + c.expected.month * 100 + c.expected.day);
    LocalTime t = LocalTimeOf(LocalSeconds(c.time) + c.plusSeconds);
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
              std::vector<int>({c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                                c.expected.minute, c.expected.second}));
  }
  EXPECT_EQ(LocalSeconds(LocalTime{1970, 0, 2, 0, 0, 0}), 86400);
}

TEST(MsgIdTest, OriginAndSerialOrNothing) {
  struct Case {
    std::string value;
    bool found;
    std::string origin;
    std::string serial;
  };
  const Case cases[] = {
      {" 2:50/10 1234abcd", true, "2:50/10", "1234abcd"},
      {"2:50/10@fidonet   1234ABCD trailing words", true, "2:50/10@fidonet", "1234ABCD"},
      {" 2:50/10", false, "", ""},  // no serial: such an id would make every request a replay
      {"   ", false, "", ""},
      {"", false, "", ""},
      {" " + std::string(kMaxMsgIdWord + 1, 'x') + " 1", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::optional<MsgId> id = ParseMsgId(c.value);
    ASSERT_EQ(id.has_value(), c.found);
    if (!id) continue;
    EXPECT_EQ(id->origin, c.origin);
    EXPECT_EQ(id->serial, c.serial);
  }
}

class RequestGuardTest : public LinksFixture {
 protected:
  // The guard's file written at now and read into a fresh guard, as the next run does.
  RequestGuard NextRun(const RequestGuard& guard, const LocalTime& now) {
    RequestGuard next(3, 7);
    next.Parse(guard.Text(now), "tolm.sta", now, log_);
    return next;
  }
};

TEST_F(RequestGuardTest, LockoutAfterTheLimitWithin24HoursWhateverThePassword) {
  RequestGuard guard(3, 0);
  guard.RecordWrongPassword(kNode, At(0), log_);
  guard.RecordWrongPassword(kNode, At(1), log_);
  EXPECT_FALSE(guard.RefuseLocked(kNode, false, At(2), log_));
  guard.RecordWrongPassword(kNode, At(2), log_);  // the third: answered, then locked out
  EXPECT_EQ(LogFile(),
            " * Requests from 2:50/10.0 locked out until 25 Dec 26  02:00:00 after 3 wrong "
            "passwords\n");
  EXPECT_TRUE(guard.RefuseLocked(kNode, false, At(3), log_));  // the right password
  EXPECT_FALSE(guard.RefuseLocked(kOther, true, At(3), log_));
  EXPECT_TRUE(guard.RefuseLocked(kNode, false, At(25, 59), log_));
  EXPECT_FALSE(guard.RefuseLocked(kNode, false, At(26), log_));  // 24 hours after the last
  // Lifted, the count starts again from nothing.
  guard.RecordWrongPassword(kNode, At(27), log_);
  EXPECT_FALSE(guard.RefuseLocked(kNode, false, At(27), log_));
}

TEST_F(RequestGuardTest, WrongPasswordsFurtherApartThan24HoursNeverAddUp) {
  RequestGuard guard(2, 0);
  guard.RecordWrongPassword(kNode, At(0), log_);
  guard.RecordWrongPassword(kNode, At(24), log_);
  guard.RecordWrongPassword(kNode, At(48, 30), log_);
  EXPECT_FALSE(guard.RefuseLocked(kNode, false, At(49), log_));
  guard.RecordWrongPassword(kNode, At(72), log_);  // 23.5 hours after the one before
  EXPECT_TRUE(guard.RefuseLocked(kNode, false, At(73), log_));
}

TEST_F(RequestGuardTest, AWrongPasswordWhileLockedOutExtendsTheLockout) {
  RequestGuard guard(1, 0);
  guard.RecordWrongPassword(kNode, At(0), log_);
  EXPECT_TRUE(guard.RefuseLocked(kNode, true, At(20), log_));
  EXPECT_TRUE(guard.RefuseLocked(kNode, false, At(43), log_));
  EXPECT_FALSE(guard.RefuseLocked(kNode, false, At(44), log_));
}

TEST_F(RequestGuardTest, ALockoutCountStopsWhereTheFileCanStillHoldIt) {
  RequestGuard guard(1, 0);
  guard.Parse("lock 2:50/10.0 2026-12-25T00:00:00 999999 2026-12-24\n", "tolm.sta", At(0), log_);
  EXPECT_TRUE(guard.RefuseLocked(kNode, true, At(1), log_));
  const std::string text = "lock 2:50/10.0 2026-12-25T01:00:00 999999 2026-12-24\n";
  EXPECT_EQ(guard.Text(At(1)), text);
  EXPECT_EQ(NextRun(guard, At(1)).Text(At(1)), text);
}

TEST_F(RequestGuardTest, TheLockoutLineIsLoggedOncePerAddressAndDay) {
  log_.Verbosity = -1;  // only the file
  RequestGuard guard(1, 0);
  guard.RecordWrongPassword(kNode, At(10), log_);  // 24 Dec, line 1
  for (int hour : {11, 12, 23}) EXPECT_TRUE(guard.RefuseLocked(kNode, true, At(hour), log_));
  // The next day the state comes from the file, as in a later run.
  RequestGuard later = NextRun(guard, At(23));
  EXPECT_TRUE(later.RefuseLocked(kNode, false, At(24, 5), log_));  // 25 Dec, line 2
  EXPECT_TRUE(later.RefuseLocked(kNode, false, At(30), log_));
  const std::string log = LogFile();
  EXPECT_EQ(CountLines(log, "locked out until"), 2 + 5);  // two daily lines, five requests
  EXPECT_EQ(CountLines(log, " * Requests from 2:50/10.0 locked out until"), 2);
  EXPECT_NE(log.find(" * Requests from 2:50/10.0 locked out until 25 Dec 26  23:00:00 after 4 "
                     "wrong passwords\n"),
            std::string::npos);
  EXPECT_NE(log.find(" * Request from 2:50/10.0 not answered: locked out until 25 Dec 26  "
                     "23:00:00\n"),
            std::string::npos);
}

TEST_F(RequestGuardTest, StateTextKeepsWhatMattersAndDropsWhatExpired) {
  RequestGuard guard(3, 2);
  guard.RecordWrongPassword(kOther, At(0), log_);
  guard.RecordWrongPassword(kOther, At(20), log_);
  for (int hour : {10, 11, 12}) guard.RecordWrongPassword(kNode, At(hour), log_);
  guard.RememberAccepted(kNode, {"2:50/10", "0000abcd"}, At(0), "netmail/1.msg");
  guard.RememberAccepted(kOther, {"2:50/20@fido net", "100%\x01"}, At(20), "netmail/2.msg");
  const std::string lock = "lock 2:50/10.0 2026-12-25T12:00:00 3 2026-12-24\n";
  const std::string firstWrong = "wrong 2:50/20.0 2026-12-24T00:00:00\n";
  const std::string secondWrong = "wrong 2:50/20.0 2026-12-24T20:00:00\n";
  const std::string firstId = "msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 0000abcd\n";
  const std::string secondId = "msgid 2:50/20.0 2026-12-24T20:00:00 2:50/20@fido%20net 100%25%01\n";
  EXPECT_EQ(guard.Text(At(23)), lock + firstWrong + secondWrong + firstId + secondId);
  EXPECT_EQ(guard.Text(At(30)), lock + secondWrong + firstId + secondId);
  // What the file held reads back as the same state.
  EXPECT_EQ(NextRun(guard, At(30)).Text(At(30)), lock + secondWrong + firstId + secondId);
  // Two days on the first MSGID is forgotten; the lockout and the wrong passwords are over.
  EXPECT_EQ(guard.Text(At(48)), secondId);
  EXPECT_EQ(guard.Text(At(68)), "");
}

TEST_F(RequestGuardTest, AcceptedMsgIdsAreKnownBySenderAndIdForTheirDays) {
  RequestGuard guard(0, 3);
  const MsgId id{"2:50/10", "0000ABCD"};
  EXPECT_FALSE(guard.AcceptedAt(kNode, id, At(0)));
  guard.RememberAccepted(kNode, id, At(0), "netmail/1.msg");
  EXPECT_EQ(guard.AcceptedAt(kNode, id, At(1)), LocalSeconds(At(0)));
  EXPECT_TRUE(guard.AcceptedAt(kNode, {"2:50/10", "0000abcd"}, At(1)));  // hex in any case
  EXPECT_FALSE(guard.AcceptedAt(kNode, {"2:50/10", "0000abce"}, At(1)));
  EXPECT_FALSE(guard.AcceptedAt(kNode, {"2:50/1", "00000ABCD"}, At(1)));
  EXPECT_FALSE(guard.AcceptedAt(kOther, id, At(1)));
  EXPECT_TRUE(guard.AcceptedAt(kNode, id, At(71)));
  EXPECT_FALSE(guard.AcceptedAt(kNode, id, At(72)));  // three days on: forgotten
  RequestGuard off(3, 0);
  off.RememberAccepted(kNode, id, At(0), "netmail/1.msg");
  EXPECT_FALSE(off.AcceptedAt(kNode, id, At(0)));
}

TEST_F(RequestGuardTest, MsgIdsOfRequestsLeftUnmarkedAreForgotten) {
  RequestGuard guard(0, 3);
  guard.Parse("msgid 2:50/20.0 2026-12-24T00:00:00 2:50/20 1\n", "tolm.sta", At(1), log_);
  guard.RememberAccepted(kNode, {"2:50/10", "1"}, At(1), "netmail/1.msg");
  guard.RememberAccepted(kNode, {"2:50/10", "2"}, At(1), "netmail/2.msg");
  guard.KeepAcceptedOf({"netmail/2.msg"});
  EXPECT_TRUE(guard.AcceptedAt(kOther, {"2:50/20", "1"}, At(2)));  // from the file: kept
  EXPECT_FALSE(guard.AcceptedAt(kNode, {"2:50/10", "1"}, At(2)));
  EXPECT_TRUE(guard.AcceptedAt(kNode, {"2:50/10", "2"}, At(2)));
}

TEST_F(RequestGuardTest, GarbledLinesAreSkippedWithALogLineAndTheRestIsRead) {
  const std::string head =
      "wrong 2:50/20.0 2026-12-24T00:00:00\n"
      "lock 2:50/10.0 2026-12-25T03:00:00 3 2026-12-24\n";
  const std::string tail = "msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 0000abcd\n";
  struct Case {
    std::string line;
    std::string reason;
  };
  const Case cases[] = {
      {"wrong 2:50/20.0", "wrong number of words"},
      {"wrong 2:50/20 2026-12-24T00:00:00", "bad address"},
      {"wrong 2:50/20.0 2026-13-24T00:00:00", "bad time"},
      {"wrong 2:50/20.0 2026-12-24 00:00:00", "wrong number of words"},
      {"wrong 2:50/20.0 2026-12-24T24:00:00", "bad time"},
      {"wrong 2:50/20.0 2026-12-24T00:00:0x", "bad time"},
      {"lock 2:50/10.0 2026-12-25T03:00:00 0 2026-12-24", "bad count"},
      {"lock 2:50/10.0 2026-12-25T03:00:00 x 2026-12-24", "bad count"},
      {"lock 2:50/10.0 2026-12-25T03:00:00 3 24-Dec-26", "bad day"},
      {"msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 %4", "bad MSGID"},
      {"msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 %zz", "bad MSGID"},
      {"Msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 1", "unknown record"},
      {std::string("\x01\xff garbage", 10), "unknown record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::remove("test.log");
    log_.Close();
    log_.Open("test.log");
    RequestGuard guard(3, 2);
    guard.Parse(head + c.line + "\n\n  \n" + tail, "tolm.sta", At(3), log_);
    EXPECT_EQ(LogFile(), " * State line 3 of tolm.sta skipped (" + c.reason + ")\n");
    EXPECT_EQ(guard.Text(At(3)),
              "lock 2:50/10.0 2026-12-25T03:00:00 3 2026-12-24\n"
              "wrong 2:50/20.0 2026-12-24T00:00:00\n" +
                  tail);
  }
}

TEST_F(RequestGuardTest, AClockPutBackDoesNotLockForMonths) {
  RequestGuard guard(3, 0);
  guard.Parse("lock 2:50/10.0 2027-06-01T00:00:00 3 2027-05-31\n", "tolm.sta", At(0), log_);
  EXPECT_TRUE(guard.RefuseLocked(kNode, false, At(23), log_));
  EXPECT_FALSE(guard.RefuseLocked(kNode, false, At(24), log_));
}

TEST_F(RequestGuardTest, RecordsFromAClockPutBackLastNoLongerThanFromNow) {
  WriteFile("tolm.sta",
            "wrong 2:50/20.0 2027-06-01T00:00:00\n"
            "lock 2:50/10.0 2027-06-01T00:00:00 3 2027-05-31\n"
            "msgid 2:50/10.0 2027-06-01T00:00:00 2:50/10 1\n");
  // A run that changes nothing else still writes the records down to the clock's time: read
  // anew by each later run, they would otherwise count from that run's time again.
  RequestGuard first(2, 3);
  first.Read("tolm.sta", At(0), log_);
  ASSERT_TRUE(first.Write("tolm.sta", At(0), log_));
  EXPECT_EQ(ReadFile("tolm.sta"),
            "lock 2:50/10.0 2026-12-25T00:00:00 3 2027-05-31\n"
            "wrong 2:50/20.0 2026-12-24T00:00:00\n"
            "msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 1\n");

  RequestGuard later(2, 3);
  later.Read("tolm.sta", At(25), log_);
  EXPECT_FALSE(later.RefuseLocked(kNode, false, At(25), log_));
  // The wrong password from the clock's future no longer adds up with a new one.
  later.RecordWrongPassword(kOther, At(25), log_);
  EXPECT_FALSE(later.RefuseLocked(kOther, false, At(25), log_));
  EXPECT_TRUE(later.AcceptedAt(kNode, {"2:50/10", "1"}, At(71)));
  EXPECT_FALSE(later.AcceptedAt(kNode, {"2:50/10", "1"}, At(72)));
  EXPECT_EQ(LogFile(), "");
}

// The state file's form of a word whose bytes above 126 are all written %XX.
std::string EscapeForTest(const std::string& word) {
  std::string out;
  for (unsigned char c : word) out += c > 126 ? Format("%%%2.2X", c) : std::string(1, char(c));
  return out;
}

// A word of length bytes that the state file must write as %XX but for its number n.
std::string EscapedWord(size_t length, size_t n) {
  std::string word = Format("%zu", n);
  word.resize(length, '\xe9');
  return word;
}

// 45,000 accepted requests from one node whose MSGID words take 250 bytes, written %XX, once
// made a file bigger than its reader takes; every later run then marked nothing.
TEST_F(RequestGuardTest, TheWrittenFileStaysWithinItsBoundsAndReadsBack) {
  RequestGuard guard(3, 30);
  size_t n = 0;
  for (; n < 45000; ++n) {
    guard.RememberAccepted(kNode, {EscapedWord(250, n), EscapedWord(250, n)}, At(0),
                           "netmail/x.msg");
  }
  // The same node with words short enough to keep: its newest ones stay.
  for (size_t i = 0; i < 45000; ++i, ++n) {
    guard.RememberAccepted(kNode, {"2:50/10", EscapedWord(kMaxKeptMsgIdWord, n)}, At(1),
                           "netmail/x.msg");
  }
  ASSERT_TRUE(guard.Write("tolm.sta", At(2), log_));
  const std::string written = ReadFile("tolm.sta");
  EXPECT_LE(written.size(), kMaxStateText);
  EXPECT_EQ(CountLines(written, "msgid "), static_cast<int>(kMaxAcceptedPerSender));
  EXPECT_EQ(LogFile(), " * tolm.sta: 89000 records dropped to keep the file within its bounds\n");
  RequestGuard next(3, 30);
  next.Read("tolm.sta", At(2), log_);
  EXPECT_EQ(next.readError, 0);
  EXPECT_TRUE(next.AcceptedAt(kNode, {"2:50/10", EscapedWord(kMaxKeptMsgIdWord, n - 1)}, At(2)));
  EXPECT_FALSE(
      next.AcceptedAt(kNode, {"2:50/10", EscapedWord(kMaxKeptMsgIdWord, n - 1001)}, At(2)));
  EXPECT_EQ(next.Text(At(2)), written);

  // Many senders within their own bound pass the bound of the whole file: the oldest go first,
  // wrong passwords among them, but never a lockout.
  RequestGuard many(2, 30);
  many.RecordWrongPassword(kOther, At(0), log_);
  many.RecordWrongPassword(kOther, At(0), log_);
  many.RecordWrongPassword(kNode, At(0), log_);
  for (std::int16_t node = 100; node < 130; ++node) {
    for (size_t i = 0; i < kMaxAcceptedPerSender; ++i, ++n) {
      many.RememberAccepted({2, 50, node, 0},
                            {EscapedWord(kMaxKeptMsgIdWord, n), EscapedWord(kMaxKeptMsgIdWord, n)},
                            At(1, static_cast<int>(i % 60)), "netmail/x.msg");
    }
  }
  size_t dropped = 0;
  const std::string text = many.Text(At(2), &dropped);
  EXPECT_LE(text.size(), kMaxStateText);
  EXPECT_GT(dropped, 0u);
  EXPECT_NE(text.find("lock 2:50/20.0 2026-12-25T00:00:00 2 2026-12-24\n"), std::string::npos);
  EXPECT_EQ(text.find("wrong 2:50/10.0"), std::string::npos);  // the oldest record of all
  EXPECT_NE(text.find(EscapeForTest(EscapedWord(kMaxKeptMsgIdWord, n - 1))), std::string::npos);
  RequestGuard back(2, 30);
  log_.Close();
  std::remove("test.log");
  log_.Open("test.log");
  back.Parse(text, "tolm.sta", At(2), log_);
  EXPECT_EQ(back.Text(At(2)), text);
  EXPECT_EQ(LogFile(), "");
}

// A file written before the bound may hold longer MSGID words: they are left out without a
// skipped-line report, and the file is written anew without them.
TEST_F(RequestGuardTest, MsgIdsTooLongToKeepAreDroppedFromAnOldFile) {
  const std::string kept = "msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 1\n";
  WriteFile("tolm.sta", "msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 " +
                            std::string(kMaxKeptMsgIdWord + 1, 'x') + "\n" + kept);
  RequestGuard guard(0, 3);
  guard.Read("tolm.sta", At(1), log_);
  EXPECT_FALSE(
      guard.AcceptedAt(kNode, {"2:50/10", std::string(kMaxKeptMsgIdWord + 1, 'x')}, At(1)));
  ASSERT_TRUE(guard.Write("tolm.sta", At(1), log_));
  EXPECT_EQ(ReadFile("tolm.sta"), kept);
  EXPECT_EQ(LogFile(), " * tolm.sta: 1 records dropped to keep the file within its bounds\n");
}

TEST_F(RequestGuardTest, WrittenOnlyWhenChangedThroughATemporaryKeepingPermissions) {
  RequestGuard unchanged(3, 3);
  unchanged.Read("tolm.sta", At(0), log_);  // missing: an empty state
  EXPECT_EQ(unchanged.readError, 0);
  EXPECT_TRUE(unchanged.Write("tolm.sta", At(0), log_));
  EXPECT_FALSE(FileExists("tolm.sta"));

  WriteFile("tolm.sta", "msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 1\n");
  chmod("tolm.sta", 0640);
  RequestGuard guard(3, 3);
  guard.Read("tolm.sta", At(1), log_);
  EXPECT_TRUE(guard.Write("tolm.sta", At(1), log_));  // nothing changed: left as it is
  guard.RememberAccepted(kNode, {"2:50/10", "2"}, At(1), "netmail/1.msg");
  EXPECT_TRUE(guard.Write("tolm.sta", At(1), log_));
  EXPECT_EQ(ReadFile("tolm.sta"),
            "msgid 2:50/10.0 2026-12-24T00:00:00 2:50/10 1\n"
            "msgid 2:50/10.0 2026-12-24T01:00:00 2:50/10 2\n");
  struct stat st {};
  ASSERT_EQ(stat("tolm.sta", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(FileExists("tolm.sta.tmp"));
  EXPECT_EQ(LogFile(), "");
}

TEST_F(RequestGuardTest, AStateFileThatCannotBeReadIsNeverWrittenOver) {
  std::filesystem::create_directory("tolm.sta");  // there, but no file to read
  RequestGuard guard(3, 3);
  guard.Read("tolm.sta", At(0), log_);
  EXPECT_NE(guard.readError, 0);
  EXPECT_NE(LogFile().find("ERROR: read 'tolm.sta' "), std::string::npos);
  guard.RecordWrongPassword(kNode, At(0), log_);
  EXPECT_FALSE(guard.Write("tolm.sta", At(0), log_));
  EXPECT_TRUE(std::filesystem::is_directory("tolm.sta"));
}

// The processor with a guard: node 2:50/10 (password "secret") asks to link AAA.
class GuardedRequestTest : public LinksFixture {
 protected:
  GuardedRequestTest() {
    MakeMailDirectories();
    WriteFile("tolm.cfg",
              "Address 2:50/1\nAlias Tolm\nNetMail netmail\nNode 2:50/10 secret A Joe\n"
              "EchoArea AAA A \"\"\n");
    EXPECT_TRUE(ReadMainConfig("tolm.cfg", db_, log_));
  }

  // Processes a request of node 2:50/10 with the subject and text at the given hour; the
  // result and whether it wrote any netmail.
  std::pair<int, bool> Process(const std::string& subject, const std::string& text, int hour) {
    TestMsg m;
    m.fromName = "Joe";
    m.toName = "Tolm";
    m.subject = subject;
    m.origNet = 50;
    m.origNode = 10;
    m.destNet = 50;
    m.destNode = 1;
    m.text = text;
    const std::string path = "in" + std::to_string(++count_) + ".msg";
    WriteFile(path, EncodeMsg(m));
    clock_.Set(At(hour));
    effects_ = RequestEffects();
    const std::int32_t before = state_.HighMsgNumber;
    int result = ProcessRequest(ctx_, queue_, path, effects_, &guard_);
    return {result, state_.HighMsgNumber != before};
  }

  RequestEffects effects_;  // of the last request processed
  UplinkQueue queue_;
  RequestGuard guard_{2, 3};
  int count_ = 0;
};

// A forger without the password cannot stop the real node: during a lockout only requests
// that fail authentication go unanswered; one with the right password is carried out and its
// whole answer, reports and receipt, is held until the lockout in force then ends.
TEST_F(GuardedRequestTest, DuringALockoutTheRightPasswordIsCarriedOutAndItsAnswerHeld) {
  const std::pair<int, bool> refused{2, true};
  const std::pair<int, bool> ignored{2, false};
  const std::pair<int, bool> heldBack{1, false};
  EXPECT_EQ(Process("guess1", "+AAA\r", 0), refused);
  EXPECT_EQ(Process("guess2", "+AAA\r", 1), refused);  // the second: refused, then locked out
  EXPECT_EQ(Process("secret", "+AAA\r%LIST\r", 2), heldBack);
  EXPECT_EQ(db_.FindArea("AAA")->activeLinks.size(), 1u);
  ASSERT_EQ(effects_.heldAnswers.size(), 2u);
  EXPECT_EQ(effects_.heldAnswers[1].mail.subject, "Recipe of Request");
  for (const HeldAnswer& answer : effects_.heldAnswers) {
    EXPECT_EQ(answer.held, LocalSeconds(At(2)));
    EXPECT_EQ(answer.release, LocalSeconds(At(25)));
    EXPECT_EQ(answer.mail.destination, kNode);
    EXPECT_EQ(answer.mail.origin, (NetAddress{2, 50, 1, 0}));
    EXPECT_EQ(answer.mail.toName, "Joe");
    EXPECT_EQ(HeldAnswerText(answer).find("secret"), std::string::npos);
  }
  EXPECT_NE(effects_.heldAnswers[1].mail.text.find("AAA"), std::string::npos);
  EXPECT_EQ(Process("guess3", "+AAA\r", 3), ignored);  // extends the lockout to hour 27
  EXPECT_TRUE(effects_.heldAnswers.empty());
  EXPECT_EQ(Process("secret", "-AAA\r", 26), heldBack);
  ASSERT_EQ(effects_.heldAnswers.size(), 1u);
  EXPECT_EQ(effects_.heldAnswers[0].release, LocalSeconds(At(27)));
  EXPECT_TRUE(db_.FindArea("AAA")->activeLinks.empty());
  EXPECT_EQ(Process("secret", "+AAA\r", 27), (std::pair<int, bool>{1, true}));
  EXPECT_TRUE(effects_.heldAnswers.empty());
  const std::string log = LogFile();
  for (const char* password : {"secret", "guess"}) {
    EXPECT_EQ(log.find(password), std::string::npos) << password;
  }
  EXPECT_EQ(CountLines(log, " * Request from 2:50/10.0 not answered: locked out until "), 1);
  EXPECT_EQ(CountLines(log, " * Answer to 2:50/10.0 held until 25 Dec 26  01:00:00: locked out\n"),
            1);
  EXPECT_EQ(CountLines(log, " * Answer to 2:50/10.0 held until 25 Dec 26  03:00:00: locked out\n"),
            1);
}

TEST_F(GuardedRequestTest, AReplayedMsgIdIsNotCarriedOutAgain) {
  const std::string first = "\x01MSGID: 2:50/10 0000abcd\r+AAA\r";
  EXPECT_EQ(Process("secret", first, 0), (std::pair<int, bool>{1, true}));
  db_.FindArea("AAA")->activeLinks.clear();  // the node unlinked by other means meanwhile
  EXPECT_EQ(Process("secret", first, 1), (std::pair<int, bool>{2, false}));
  EXPECT_TRUE(db_.FindArea("AAA")->activeLinks.empty());
  EXPECT_NE(LogFile().find(" * Request from 2:50/10.0 not carried out: MSGID 2:50/10 0000abcd "
                           "was accepted on 24 Dec 26  00:00:00\n"),
            std::string::npos);
  // A new MSGID, or none at all, is carried out.
  EXPECT_EQ(Process("secret", "\x01MSGID: 2:50/10 0000abce\r+AAA\r", 2).first, 1);
  EXPECT_EQ(Process("secret", "-AAA\r", 3).first, 1);
  EXPECT_EQ(Process("secret", "-AAA\r", 4).first, 1);
  // A replay with a wrong password is refused as any wrong password is.
  EXPECT_EQ(Process("wrong", first, 5), (std::pair<int, bool>{2, true}));
  // ReplayDays later the MSGID is forgotten.
  EXPECT_EQ(Process("secret", first, 72).first, 1);
}

}  // namespace
}  // namespace tolm::test
