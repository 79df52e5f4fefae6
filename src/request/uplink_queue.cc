// Uplink queue (not built yet: reads and writes nothing).
#include "request/uplink_queue.h"

namespace tolm {

void ReadQueue(const std::string&, UplinkQueue&, RunContext&) {}

bool WriteQueue(const std::string&, UplinkQueue&, RunContext&) { return true; }

}  // namespace tolm
