// What one run's operations share: the database, the log, the clock and the run-wide state.
#pragma once

#include <cstdint>
#include <string>

#include "base/log.h"
#include "config/area_database.h"
#include "platform/clock.h"

namespace tolm {

// The MSGID serials handed out in a run (see mail/msgid_serial.h).
struct MsgIdSerialState {
  std::string file;              // keeps the last serial between runs; empty: none is kept
  bool started = false;          // the file was read (or found missing) in this run
  std::uint32_t last = 0;        // the last serial handed out, or read from the file
  std::uint32_t reserved = 0;    // the file says this serial; none above it is handed out
  bool handedOut = false;        // this run handed out a serial
  bool writeFailed = false;      // a write of the file failed and was logged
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
  MsgIdSerialState msgIds;
};

struct RunContext {
  AreaDatabase& db;
  Log& log;
  const Clock& clock;
  RunState& state;
};

}  // namespace tolm
