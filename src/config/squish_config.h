// Reader of the tosser's configuration file: active links, paths and options of the areas.
#pragma once

#include <string>

#include "config/run_context.h"

namespace tolm {

// Merges the tosser configuration at path into the database; false when it cannot be opened.
bool ReadSquishConfig(const std::string& path, RunContext& ctx);

}  // namespace tolm
