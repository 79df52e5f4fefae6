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

bool MatchTagPattern(std::string_view pattern, std::string_view text) {
  constexpr size_t kNone = std::string_view::npos;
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

}  // namespace tolm
