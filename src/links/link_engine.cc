// Link engine (not built yet: changes nothing).
#include "links/link_engine.h"

namespace tolm {

void LinkByTags(RunContext&, UplinkQueue&, std::string_view, const NetAddress&, const TagList&,
                std::FILE*) {}

void LinkGroups(RunContext&, std::string_view, const NetAddress&, bool, GroupSet, std::FILE*) {}

void SetGroupsActive(RunContext&, std::string_view, const NetAddress&, bool, GroupSet,
                     std::FILE*) {}

}  // namespace tolm
