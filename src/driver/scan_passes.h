// The two directory walks of SCAN and AUTOCREATE.
#pragma once

#include "config/run_context.h"
#include "request/uplink_queue.h"

namespace tolm {

// Offers every message of the netmail directory to the request processor.
void ScanNetmail(RunContext& ctx, UplinkQueue& queue);

// Offers every message of the BadArea base to the area auto-creation.
void ScanBadArea(RunContext& ctx, UplinkQueue& queue);

}  // namespace tolm
