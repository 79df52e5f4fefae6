// Imports area descriptions from an area list text file (options -k and -K).
#pragma once

#include <string>

#include "base/log.h"
#include "config/area_database.h"

namespace tolm {

// Fills (replace off) or replaces (replace on) descriptions of the areas the file names and
// marks them ConfigChanged. -1 when the file cannot be opened, else 0.
int ImportDescriptions(const std::string& path, bool replace, AreaDatabase& db, Log& log);

}  // namespace tolm
