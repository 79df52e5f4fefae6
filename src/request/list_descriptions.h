// Descriptions of created areas taken from the area lists of the uplinks they came from.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "config/area_database.h"

namespace tolm {

// The longest description taken from an area list; the rest of a longer one is left out.
constexpr size_t kMaxListDescription = 255;

// With UplinkDescriptions, the description an area list gives behind a tag: the lists of the
// Uplink lines of the rule's uplink (their "!", "#" and "%" masks, in file order), then the
// rule's own list mask. Each list is read once.
class ListDescriptions {
 public:
  explicit ListDescriptions(const AreaDatabase& db) : db_(db) {}

  // The description of tag as it stands between the double quotes of its main configuration
  // line: 8-bit bytes kept, control bytes and double quotes left out, blanks around it
  // trimmed, at most kMaxListDescription bytes. Empty without the keyword or a list naming it.
  std::string For(const AutoCreateRule& rule, std::string_view tag);

 private:
  // NameKey of each tag of the list -> its first description.
  using List = std::unordered_map<std::string, std::string>;
  const List& Read(const std::string& mask);

  const AreaDatabase& db_;
  std::unordered_map<std::string, List> lists_;  // by mask
};

// The text as a quoted word of the main configuration may hold it (see ListDescriptions::For).
std::string QuotableDescription(std::string_view text);

}  // namespace tolm
