// Reader of the tosser's configuration file: active links, paths and options of the areas.
#pragma once

#include <string>
#include <string_view>

#include "config/run_context.h"

namespace tolm {

// Merges the tosser configuration at path into the database and records that it was read;
// prints "fail open %s\n" and returns false when it cannot be opened (*openError, when given,
// then holds the errno value; it is left alone otherwise), and logs the error and returns false
// (not read) when reading it fails midway.
bool ReadSquishConfig(const std::string& path, RunContext& ctx, int* openError = nullptr);

// Merges tosser configuration text (lines ending in LF, CR LF accepted, each read whole) into
// the database, logs the areas that either file lacks, and records that it was read.
void ParseSquishConfig(std::string_view text, RunContext& ctx);

}  // namespace tolm
