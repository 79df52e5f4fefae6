// Reader of the main configuration file "tolm.cfg".
#pragma once

#include <string>
#include <string_view>

#include "base/log.h"
#include "config/area_database.h"

namespace tolm {

// Reads the main configuration at path into db and builds the area table; prints
// "reading %s ...\n" once the file is open. False when the file cannot be opened, with
// *openError (when given) set to the errno value.
bool ReadMainConfig(const std::string& path, AreaDatabase& db, Log& log, int* openError = nullptr);

// Reads main configuration text (lines ending in LF, CR LF accepted, each read whole) into db
// and builds the area table; a line that matches no keyword gets its error line on the console.
void ParseMainConfig(std::string_view text, AreaDatabase& db, Log& log);

// The keyword that the reader takes for a trimmed line that is no comment: the longest one
// the line begins with, without regard to case, as the keyword table writes it; empty for none.
std::string_view MainConfigKeyword(std::string_view line);

}  // namespace tolm
