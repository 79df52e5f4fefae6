// The work file "response.tmp" and the shared pieces of report text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/log.h"
#include "config/area_database.h"

namespace tolm {

constexpr const char* kResponseFile = "response.tmp";

// Creates "response.tmp" anew; on failure logs "fail(create) %s" at failLevel and returns
// nullptr.
std::FILE* CreateResponseFile(Log& log, int failLevel);

}  // namespace tolm
