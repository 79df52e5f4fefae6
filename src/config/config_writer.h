// Writes the changes of a run back into both configuration files.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "config/run_context.h"

namespace tolm {

// Appends the lines of pending areas to the new tosser and main configuration files, both open
// and positioned at their end (either may be nullptr when it is not being rewritten).
using PendingAreaWriter = std::function<void(std::FILE* newSquish, std::FILE* newMain)>;

// Rewrites what changed; squishPath empty means the tosser configuration is left alone.
// False when a file that had to be rewritten could not be replaced (the old one then stays).
bool SaveConfig(const std::string& mainPath, const std::string& squishPath, RunContext& ctx,
                const PendingAreaWriter& createPending);

}  // namespace tolm
