// The tag pattern matcher: a two-pointer glob walk that keeps only the last '*' to fall back to.
#include "base/tag_pattern.h"

#include "base/text.h"

namespace tolm {
namespace {

bool SameLetter(char a, char b) {
  return CompareNamesN(std::string_view(&a, 1), std::string_view(&b, 1), 1) == 0;
}

}  // namespace

bool IsTagPattern(std::string_view tag) {
  return tag.find_first_of("*?") != std::string_view::npos;
}

TagPattern::TagPattern(std::string_view pattern) {
  // "**" matches what "*" matches; collapsed, a pattern that can match a text is at most about
  // twice as long as it, so a request line of thousands of stars costs no more than one.
  for (char c : pattern) {
    if (c == '*' && !pattern_.empty() && pattern_.back() == '*') continue;
    pattern_.push_back(c);
    if (c != '*') ++minLength_;
  }
}

bool TagPattern::Matches(std::string_view text) const {
  if (text.size() < minLength_) return false;
  constexpr size_t kNone = std::string_view::npos;
  const std::string_view pattern = pattern_;
  size_t p = 0, t = 0;
  // Where the last '*' stood and the text position it is matched up to so far. Falling back
  // only to the last one is enough: whatever an earlier '*' took, the later one can take
  // instead, so no search over earlier choices (and no exponential blow-up) is needed.
  size_t star = kNone, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starText = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (star != kNone) {
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchTagPattern(std::string_view pattern, std::string_view text) {
  return TagPattern(pattern).Matches(text);
}

}  // namespace tolm
