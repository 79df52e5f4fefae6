// The log: file and console by level, plain console lines, and the logged file operations.
#include "base/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_util.h"

namespace tolm {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A stream whose whole content a test can read back.
class Capture {
 public:
  // tmpfile returns null when it fails, which is why the destructor checks before closing; the
  // file itself vanishes once closed.
  Capture() : file_(std::tmpfile()) {}
  ~Capture() {
    if (file_ != nullptr) std::fclose(file_);
  }
  std::FILE* file() const { return file_; }
  // Can be called between writes: the flush brings buffered output into the file, and reading up
  // to EOF leaves the position at the end, where the next write continues.
  std::string Text() const {
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    // c is an int so that a 0xFF byte is not taken for EOF.
    for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
  }

 private:
  std::FILE* file_;
};

class LogTest : public testing::Test {
 protected:
  // The order of these members matters: log_ is built from the two captures and logPath_ from
  // dir_. Destruction runs backwards, so the log goes before its streams are closed and the
  // directory is removed.
  Capture out_, err_;
  TempDir dir_;
  Log log_{out_.file(), err_.file()};
  std::string logPath_ = dir_.File("tolm.log");
};

// A line reaches the console when its level is not above Verbosity: 0 shows level 0 alone, 1 and 9
// show both lines, and negative values show neither. The lowest 32-bit value is there to catch an
// overflow in that comparison.
TEST_F(LogTest, LevelsAgainstVerbosity) {
  struct Case {
    std::int32_t verbosity;
    std::string console;
  } cases[] = {
      {0, "level 0\n"}, {1, "level 0\nlevel 1\n"}, {9, "level 0\nlevel 1\n"},
      {-1, ""},         {-2147483647 - 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verbosity);
    Capture err;
    Log log(nullptr, err.file());
    // Each case needs a file of its own, because Open appends and the lines of earlier cases would
    // otherwise remain.
    std::string path = dir_.File("v" + std::to_string(c.verbosity) + ".log");
    ASSERT_TRUE(log.Open(path));
    log.Verbosity = c.verbosity;
    log.LogMessage(0, "level %d", 0);
    log.LogMessage(1, "level %d", 1);
    log.Close();
    EXPECT_EQ(err.Text(), c.console);
    // The file gets every line, whatever the console shows.
    EXPECT_EQ(ReadFile(path), "level 0\nlevel 1\n");
  }
}

// Three lines are logged, before Open, while the file is open and after Close; the console gets
// all three and the file just the middle one.
TEST_F(LogTest, ConsoleOnlyUntilOpenedAndAfterClosed) {
  log_.LogMessage(0, "Invalid option -%c", 'z');
  ASSERT_TRUE(log_.Open(logPath_));
  EXPECT_TRUE(log_.IsOpen());
  log_.LogMessage(0, " + %s (Rcv)", "1.msg");
  log_.Close();
  EXPECT_FALSE(log_.IsOpen());
  log_.LogMessage(0, "after");
  EXPECT_EQ(err_.Text(), "Invalid option -z\n + 1.msg (Rcv)\nafter\n");
  EXPECT_EQ(ReadFile(logPath_), " + 1.msg (Rcv)\n");
}

TEST_F(LogTest, AppendsNeverTruncates) {
  WriteFile(logPath_, "old line\n");
  ASSERT_TRUE(log_.Open(logPath_));
  log_.LogMessage(1, "new line");
  log_.Close();
  // Opening the same path again on the same Log stands for the next run of the program.
  ASSERT_TRUE(log_.Open(logPath_));
  log_.LogMessage(1, "next run");
  log_.Close();
  EXPECT_EQ(ReadFile(logPath_), "old line\nnew line\nnext run\n");
}

// The newline in front belongs to the message, so the blank line appears in the file and on the
// console alike.
TEST_F(LogTest, LeadingNewlineGivesAnEmptyLine) {
  ASSERT_TRUE(log_.Open(logPath_));
  log_.LogMessage(0, "first");
  log_.LogMessage(0, "\n * Request from %s", "2:50/10.0");
  log_.Close();
  EXPECT_EQ(ReadFile(logPath_), "first\n\n * Request from 2:50/10.0\n");
  EXPECT_EQ(err_.Text(), "first\n\n * Request from 2:50/10.0\n");
}

TEST_F(LogTest, FormatsAndLongLines) {
  ASSERT_TRUE(log_.Open(logPath_));
  std::string longText(3000, 'x');
  log_.LogMessage(0, "%-6s|%2.2d|%8.8x|%s", "ab", 7, 0xbeefu, longText.c_str());
  // The length is given because the string holds a zero byte; the expected text needs its length
  // of 4 for the same reason.
  log_.LogText(0, std::string("a\0b", 3));
  log_.Close();
  std::string expected = "ab    |07|0000beef|" + longText + "\n" + std::string("a\0b\n", 4);
  EXPECT_EQ(ReadFile(logPath_), expected);
}

// Follows held lines through the events that must write them out: opening a file, Print, Flush, a
// large amount of text, Close, and the end of holding. After each one the order on the shared
// stream has to be the order of the calls.
TEST_F(LogTest, HeldLinesComeOutWholeAndInOrder) {
  // One stream for both console streams, as on a terminal: the order must survive holding.
  Capture console;
  Log log(console.file(), console.file());
  log.HoldLines(true);
  log.LogMessage(0, "before open");
  ASSERT_TRUE(log.Open(logPath_));
  log.LogMessage(0, "first");
  log.LogMessage(1, "quiet");
  EXPECT_EQ(console.Text(), "before open\n");  // opening a file writes out what was held
  // Two lines have been logged since Open, yet the file is still empty: they are being held.
  EXPECT_EQ(ReadFile(logPath_), "");
  // Print is not held itself, so it must first write out the waiting lines, or "first" would
  // appear behind it. "quiet" has level 1 and goes to the file alone.
  log.Print("reading %s ...\n", "Squish.cfg");
  EXPECT_EQ(console.Text(), "before open\nfirst\nreading Squish.cfg ...\n");
  EXPECT_EQ(ReadFile(logPath_), "first\nquiet\n");
  log.LogMessage(0, "second");
  log.Flush();
  EXPECT_EQ(ReadFile(logPath_), "first\nquiet\nsecond\n");
  // A long run's lines do not all wait in memory.
  std::string line(1000, 'x');
  for (int i = 0; i < 100; ++i) log.LogText(1, line);
  // The loop logs 100 lines of 1001 bytes, 100100 in all. More than 65536 of them must be in the
  // file before any Flush or Close.
  EXPECT_GT(ReadFile(logPath_).size(), 64u * 1024);
  log.LogMessage(0, "last");
  log.Close();
  log.LogMessage(0, "after close");
  // "after close" was logged while holding was still on, so holding ends before the console is
  // compared.
  log.HoldLines(false);
  std::string expected = "first\nquiet\nsecond\n";
  for (int i = 0; i < 100; ++i) expected += line + "\n";
  EXPECT_EQ(ReadFile(logPath_), expected + "last\n");
  EXPECT_EQ(console.Text(), "before open\nfirst\nreading Squish.cfg ...\nsecond\nlast\nafter close\n");
}

TEST_F(LogTest, OpenFailureLeavesConsoleOnly) {
  // Open does not create directories, so a path below a missing one fails.
  EXPECT_FALSE(log_.Open(dir_.File("missing/dir/tolm.log")));
  EXPECT_FALSE(log_.IsOpen());
  log_.LogMessage(0, "still shown");
  EXPECT_EQ(err_.Text(), "still shown\n");
}

// Verbosity -5 would hide even level 0 lines, but Print and PrintText still write, and to the
// first stream, not the one that log lines use.
TEST_F(LogTest, PlainConsoleLinesIgnoreVerbosityAndTheFile) {
  ASSERT_TRUE(log_.Open(logPath_));
  log_.Verbosity = -5;
  log_.Print("reading %s ...\n", "tolm.cfg");
  log_.PrintText("exit code = 0\n");
  log_.Close();
  EXPECT_EQ(out_.Text(), "reading tolm.cfg ...\nexit code = 0\n");
  EXPECT_EQ(err_.Text(), "");
  EXPECT_EQ(ReadFile(logPath_), "");
}

TEST_F(LogTest, RemoveFile) {
  ASSERT_TRUE(log_.Open(logPath_));
  std::string path = dir_.File("work.tmp");
  WriteFile(path, "x");
  EXPECT_EQ(RemoveFile(log_, path), 0);
  EXPECT_FALSE(FileExists(path));
  // The second removal finds nothing and must both return an error and log it; the first one,
  // which worked, leaves no line.
  EXPECT_NE(RemoveFile(log_, path), 0);
  log_.Close();
  std::string line = "ERROR: remove '" + path + "' No such file or directory\n";
  EXPECT_EQ(ReadFile(logPath_), line);
  EXPECT_EQ(err_.Text(), line);
}

// A backup that was never made is no error; a removal that fails for any other reason is.
TEST_F(LogTest, RemoveIfPresentLogsAllButAMissingFile) {
  ASSERT_TRUE(log_.Open(logPath_));
  std::string path = dir_.File("tolm.Old");
  WriteFile(path, "x");
  EXPECT_EQ(RemoveIfPresent(log_, path), 0);
  EXPECT_FALSE(FileExists(path));
  // A missing file still returns an error code, only without a log line, so callers can tell that
  // nothing was removed.
  EXPECT_NE(RemoveIfPresent(log_, path), 0);
  // A directory under the same name makes the removal fail for another reason. The C library's
  // remove would delete an empty directory on POSIX systems, so this also requires that
  // directories are left alone.
  std::filesystem::create_directory(path);
  EXPECT_NE(RemoveIfPresent(log_, path), 0);
  log_.Close();
  std::string line = "ERROR: remove '" + path + "' Is a directory\n";
  EXPECT_EQ(ReadFile(logPath_), line);
  EXPECT_EQ(err_.Text(), line);
}

TEST_F(LogTest, RenameFile) {
  ASSERT_TRUE(log_.Open(logPath_));
  std::string from = dir_.File("a.tmp"), to = dir_.File("b.cfg");
  WriteFile(from, "new");
  EXPECT_EQ(RenameFile(log_, from, to), 0);
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(ReadFile(to), "new");
  EXPECT_EQ(ReadFile(logPath_), "");

  // Never replaces a target: both files stay as they were.
  WriteFile(from, "newer");
  // A plain POSIX rename would silently replace the target, so this refusal has to come from
  // RenameFile itself.
  EXPECT_NE(RenameFile(log_, from, to), 0);
  EXPECT_EQ(ReadFile(from), "newer");
  EXPECT_EQ(ReadFile(to), "new");

  std::string missing = dir_.File("missing");
  EXPECT_NE(RenameFile(log_, missing, dir_.File("c")), 0);
  log_.Close();
  // One pair of quotes encloses both names with " to " between them. The successful rename adds no
  // line, so only the two failures show.
  EXPECT_EQ(ReadFile(logPath_), "ERROR: rename '" + from + " to " + to + "' File exists\n" +
                                    "ERROR: rename '" + missing + " to " + dir_.File("c") +
                                    "' No such file or directory\n");
}

TEST(StampTextTest, FixedFieldsOnlyAndNothingElseIsAFormat) {
  // Months count from 0, so 11 is December.
  const LocalTime time{2026, 11, 5, 7, 3, 9};
  // Control characters in the form come out as '?', and "%%" as a single '%'. The literal with
  // \x01 is split in two because a hex escape would otherwise take the following b as another
  // digit.
  struct Case {
    const char* form;
    std::string stamp;
  } cases[] = {
      {kDefaultStampForm, "05 Dec 26 07:03:09"},
      {"%Y-%m-%d %H:%M:%S", "2026-12-05 07:03:09"},
      // Unknown fields, a lone '%', and what printf would act on stand as written.
      {"%s%n%x %q 100%% %", "%s%n%x %q 100% %"},
      {"a\x01"
       "b\x7f",
       "a?b?"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(StampText(time, c.form), c.stamp);
  }
}

TEST_F(LogTest, StampedLinesInTheFileAloneBehindLeadingNewlines) {
  FixedClock clock(LocalTime{2026, 11, 24, 10, 0, 1});
  ASSERT_TRUE(log_.Open(logPath_));
  // Logged before StampLines, so this line stays without a stamp.
  log_.LogToFileOnly("before");
  log_.StampLines(&clock, kDefaultStampForm);
  EXPECT_TRUE(log_.Stamping());
  // The stamp ends in a blank that separates it from the message.
  EXPECT_EQ(log_.Stamp(), "24 Dec 26 10:00:01 ");
  log_.LogMessage(0, "first");
  log_.HoldLines(true);
  // The stamp goes behind the leading newline: the empty line stays empty and the stamp stands
  // directly before "Request". Holding is on by now, and the held lines must be stamped too.
  log_.LogMessage(0, "\nRequest by %s", "Joe");
  log_.LogToFileOnly("error in tolm.cfg (3) X");
  log_.Close();
  EXPECT_EQ(ReadFile(logPath_),
            "before\n24 Dec 26 10:00:01 first\n\n24 Dec 26 10:00:01 Request by Joe\n"
            "24 Dec 26 10:00:01 error in tolm.cfg (3) X\n");
  // The console shows neither stamps nor the lines meant for the file alone.
  EXPECT_EQ(err_.Text(), "first\n\nRequest by Joe\n");
}

}  // namespace
}  // namespace tolm
