// What one run's operations share: the database, the log, the clock and the run-wide state.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "config/area_database.h"
#include "platform/clock.h"

namespace tolm {

// A netmail kept back instead of written, with what its writer needs to write it later.
struct HeldNetmail {
  std::string fromName;  // empty: the robot's name
  std::string toName;
  std::string subject;
  NetAddress origin;  // the SenderAddress it would have gone out from
  NetAddress destination;
  std::string text;
};

// While a run points at one, netmail to its destination is kept here instead of written.
struct NetmailHold {
  NetAddress destination;
  std::vector<HeldNetmail> messages;
};

// Run-wide flags and counters; set from the command line or by the writers.
struct RunState {
  bool CheckLinks = false;      // -c
  bool SyncMainConfig = false;  // -s
  bool NetmailWritten = false;  // set by the netmail writer on entry
  bool PacketWritten = false;   // set by the packet writer on entry
  bool squishConfigRead = false;  // the tosser configuration was read in this run
  std::int32_t HighMsgNumber = 0;   // highest message number known in the netmail directory
  std::int32_t packetCounter = 0;   // last packet number tried in this run
  NetmailHold* hold = nullptr;      // set while a request's answer waits out a lockout
  bool createLimitLogged = false;   // CreateLimit bit in this run and was logged
  // The requests carried out in this run by each sender (AddressOrderKey).
  std::unordered_map<std::uint64_t, std::int32_t> requestsOfSender;
};

struct RunContext {
  AreaDatabase& db;
  Log& log;
  const Clock& clock;
  RunState& state;
};

}  // namespace tolm
