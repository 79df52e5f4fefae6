// The tosser's base options: "-$" and its variants with arguments, and "-f".
#include "mail/base_format.h"

namespace tolm {

bool IsSquishBaseOptions(std::string_view options) {
  bool squish = false;
  size_t at = 0;
  while (at < options.size()) {
    const size_t start = options.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = options.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = options.size();
    const std::string_view word = options.substr(start, end - start);
    at = end;
    if (word.size() < 2 || (word[0] != '-' && word[0] != '/')) continue;
    if (word[1] == '$') {
      squish = true;  // "-$" alone or with its arguments: "-$m500", "-$d30", "-$s"
    } else if (word.size() == 2 && (word[1] == 'f' || word[1] == 'F')) {
      squish = false;
    }
  }
  return squish;
}

}  // namespace tolm
