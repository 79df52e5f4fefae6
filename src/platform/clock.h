// The one clock that every date text comes from; tests fix it.
#pragma once

namespace tolm {

// A broken-down local time.
struct LocalTime {
  int year = 1970;  // full year
  int month = 0;    // 0..11, January being 0
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The source of the current local time.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current local time.
  virtual LocalTime Now() const = 0;
};

// The system's local time.
class SystemClock : public Clock {
 public:
  LocalTime Now() const override;
};

// Always the same moment, for tests.
class FixedClock : public Clock {
 public:
  explicit FixedClock(LocalTime time) : time_(time) {}
  LocalTime Now() const override { return time_; }
  void Set(LocalTime time) { time_ = time; }

 private:
  LocalTime time_;
};

// English three-letter month abbreviation for month 0..11 ("???" outside).
const char* MonthAbbreviation(int month);

}  // namespace tolm
