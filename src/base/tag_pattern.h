// Tag patterns: '*' for any run of characters and '?' for one, matched as names compare.
#pragma once

#include <string_view>

namespace tolm {

// True when the tag holds '*' or '?'.
bool IsTagPattern(std::string_view tag);

// True when the whole text matches the pattern: '*' stands for any run of characters (also
// none), '?' for exactly one, every other character for itself with a..z and A..Z alike, as
// CompareNames folds them. At most length(pattern) * length(text) steps.
bool MatchTagPattern(std::string_view pattern, std::string_view text);

}  // namespace tolm
