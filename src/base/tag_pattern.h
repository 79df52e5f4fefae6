// Tag patterns: '*' for any run of characters and '?' for one, matched as names compare.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolm {

// True when the tag holds '*' or '?'.
bool IsTagPattern(std::string_view tag);

// A pattern prepared once for matching against many tags.
class TagPattern {
 public:
  explicit TagPattern(std::string_view pattern);

  // True when the whole text matches: '*' stands for any run of characters (also none), '?'
  // for exactly one, every other character for itself with a..z and A..Z alike, as
  // CompareNames folds them. At most about length(text) * (2 * length(text) + 1) steps,
  // whatever the pattern's length.
  bool Matches(std::string_view text) const;

 private:
  std::string pattern_;   // runs of '*' collapsed into one
  size_t minLength_ = 0;  // the characters that are not '*': no shorter text can match
};

// TagPattern(pattern).Matches(text).
bool MatchTagPattern(std::string_view pattern, std::string_view text);

}  // namespace tolm
