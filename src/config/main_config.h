// Reader of the main configuration file "tolm.cfg".
#pragma once

#include <string>

#include "base/log.h"
#include "config/area_database.h"

namespace tolm {

// Reads the main configuration at path into db and builds the area table; false when the
// file cannot be opened.
bool ReadMainConfig(const std::string& path, AreaDatabase& db, Log& log);

}  // namespace tolm
