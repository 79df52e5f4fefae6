// Link engine (not built yet: changes nothing).
#include "links/link_engine.h"

namespace tolm {

const char* LinkResultWord(LinkResult result) {
  static const char* const kWords[8] = {"Linked",         "Unlinked",         "Passive",
                                        "Blocked",        "Already linked",   "Already unlinked",
                                        "Link denied",    "Unknown"};
  return kWords[static_cast<int>(result)];
}

std::string TagFill(const AreaDatabase& db, std::string_view text) {
  long long shortBy = static_cast<long long>(db.LongestTag) - static_cast<long long>(text.size());
  if (shortBy < 1) return std::string();
  std::string fill(static_cast<size_t>(shortBy - 1), '.');
  fill.push_back(' ');
  return fill;
}

void LinkByTags(RunContext&, UplinkQueue&, std::string_view, const NetAddress&, const TagList&,
                std::FILE*) {}

void LinkGroups(RunContext&, std::string_view, const NetAddress&, bool, GroupSet, std::FILE*) {}

void SetGroupsActive(RunContext&, std::string_view, const NetAddress&, bool, GroupSet,
                     std::FILE*) {}

}  // namespace tolm
