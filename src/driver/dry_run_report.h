// What a dry run shows instead of changing files: the mail it would send, the changes to text
// files as unified diffs, and the files it would delete.
#pragma once

#include <string>
#include <vector>

#include "platform/dry_run.h"

namespace tolm {

// The report of the changes, in the order the run first touched the files: a new message or
// packet as its dump, a changed one as the attribute change when that is all, a text file as a
// unified diff (a new one against /dev/null), a removed file by name.
std::string DryRunReport(const std::vector<platform::DryRunChange>& changes);

}  // namespace tolm
