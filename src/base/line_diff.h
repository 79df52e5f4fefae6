// Unified diffs of two texts, line by line, for showing what a run would change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolm {

// The LF-separated lines of text (a last line without LF included when not empty).
std::vector<std::string> SplitLines(std::string_view text);

// The unified diff (three lines of context) that turns before into after, headed
// "--- oldLabel" and "+++ newLabel"; empty when the texts are equal. A text that does not end
// in LF gets the marker line "\ No newline at end of file" as diff(1) writes it.
std::string UnifiedDiff(std::string_view before, std::string_view after,
                        std::string_view oldLabel, std::string_view newLabel);

}  // namespace tolm
