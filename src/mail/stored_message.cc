// Stored messages (only the date text is built yet).
#include "mail/stored_message.h"

#include "base/format.h"

namespace tolm {

std::string DateStamp(const LocalTime& t) {
  return Format("%2.2d %s %2.2d  %2.2d:%2.2d:%2.2d", t.day, MonthAbbreviation(t.month),
                t.year % 100, t.hour, t.minute, t.second);
}

int MarkReceived(const std::string&, Log&) { return 1; }

}  // namespace tolm
