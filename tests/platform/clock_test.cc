// The clock, and the process services: sleep and priority.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/process.h"

namespace tolm {
namespace {

TEST(ClockTest, MonthAbbreviations) {
  std::string all;
  for (int month = 0; month < 12; ++month) all += MonthAbbreviation(month);
  EXPECT_EQ(all, "JanFebMarAprMayJunJulAugSepOctNovDec");
  EXPECT_STREQ(MonthAbbreviation(-1), "???");
  EXPECT_STREQ(MonthAbbreviation(12), "???");
}

TEST(ClockTest, FixedAndSystemClocks) {
  FixedClock fixed(LocalTime{1994, 1, 28, 23, 59, 7});
  LocalTime t = fixed.Now();
  EXPECT_EQ(t.year, 1994);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.second, 7);
  fixed.Set(LocalTime{2000, 0, 1, 0, 0, 0});
  EXPECT_EQ(fixed.Now().year, 2000);
  LocalTime now = SystemClock().Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 0);
  EXPECT_LE(now.month, 11);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
}

TEST(ProcessTest, SleepMillisSleeps) {
  auto start = std::chrono::steady_clock::now();
  platform::SleepMillis(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  platform::SleepMillis(0);
  platform::SleepMillis(-5);  // returns at once
}

// The nice value a child process has after SetPriority(priorityClass), or 100 on failure.
int NiceAfter(int priorityClass) {
  int fds[2];
  if (pipe(fds) != 0) return 100;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    platform::SetPriority(priorityClass);
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    if (write(fds[1], &nice, sizeof nice) != sizeof nice) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  int nice = 100;
  if (read(fds[0], &nice, sizeof nice) != sizeof nice) nice = 100;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return nice;
}

TEST(ProcessTest, PriorityClassesMapOntoNice) {
  int base = getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(NiceAfter(1), 19);     // idle
  EXPECT_EQ(NiceAfter(0), base);   // no change
  EXPECT_EQ(NiceAfter(77), base);  // unknown class: no change
  EXPECT_EQ(NiceAfter(-3), base);
  if (base == 0 && geteuid() != 0) {
    // Raising the priority needs privileges; the failure is ignored and nothing changes.
    EXPECT_EQ(NiceAfter(3), 0);
  }
}

}  // namespace
}  // namespace tolm
