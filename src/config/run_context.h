// What one run's operations share: the database, the log, the clock and the run-wide state.
#pragma once

#include <cstdint>

#include "base/log.h"
#include "config/area_database.h"
#include "platform/clock.h"

namespace tolm {

// Run-wide flags and counters; set from the command line or by the writers.
struct RunState {
  bool CheckLinks = false;      // -c
  bool SyncMainConfig = false;  // -s
  bool NetmailWritten = false;  // set by the netmail writer on entry
  bool PacketWritten = false;   // set by the packet writer on entry
  bool squishConfigRead = false;  // the tosser configuration was read in this run
  std::int32_t HighMsgNumber = 0;   // highest message number known in the netmail directory
  std::int32_t packetCounter = 0;   // last packet number tried in this run
  bool createLimitLogged = false;   // CreateLimit bit in this run and was logged
};

struct RunContext {
  AreaDatabase& db;
  Log& log;
  const Clock& clock;
  RunState& state;
};

}  // namespace tolm
