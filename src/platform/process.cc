// POSIX sleep, nice and signal dispositions.
#include "platform/process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace tolm::platform {

void SleepMillis(int milliseconds) {
  struct timespec ts {};
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void SetPriority(int priorityClass) {
  // Class 1 idle, 2 regular, 3 time-critical, 4 foreground server; the delta of +2 within the
  // class is folded in. Anything else leaves the priority alone.
  int nice = 0;
  switch (priorityClass) {
    case 1: nice = 19; break;
    case 2: nice = 0; break;
    case 3: nice = -10; break;
    case 4: nice = -5; break;
    default: return;
  }
  setpriority(PRIO_PROCESS, 0, nice);
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

int ProcessId() { return static_cast<int>(getpid()); }

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace tolm::platform
