// Creation of the areas that the BadArea scan or %CREATE put on the pending list.
#pragma once

#include <cstdio>

#include "config/run_context.h"
#include "request/uplink_queue.h"

namespace tolm {

// Appends the lines of every pending area to the new tosser and main configuration files and
// sends the notices. 1 when the pending list is empty, else 0.
int CreatePendingAreas(RunContext& ctx, UplinkQueue& queue, std::FILE* newSquish,
                       std::FILE* newMain);

}  // namespace tolm
