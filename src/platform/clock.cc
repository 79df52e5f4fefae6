// Local time through localtime_r; month names are fixed English, whatever the locale.
#include "platform/clock.h"

#include <ctime>

namespace tolm {

LocalTime SystemClock::Now() const {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

const char* MonthAbbreviation(int month) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return (month >= 0 && month < 12) ? kMonths[month] : "???";
}

}  // namespace tolm
