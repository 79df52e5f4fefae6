// The link engine: the one place where a node's subscriptions change.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "config/run_context.h"
#include "request/uplink_queue.h"

namespace tolm {

// The result words of link operations and reports, indexed as LinkResult.
enum class LinkResult {
  Linked = 0,
  Unlinked = 1,
  Passive = 2,
  Blocked = 3,
  AlreadyLinked = 4,
  AlreadyUnlinked = 5,
  LinkDenied = 6,
  Unknown = 7,
};

// "Linked", "Unlinked", "Passive", "Blocked", "Already linked", "Already unlinked",
// "Link denied", "Unknown".
const char* LinkResultWord(LinkResult result);

// The filler that pads text to LongestTag: n - 1 full stops and a blank for a text n >= 1
// characters shorter, else empty.
std::string TagFill(const AreaDatabase& db, std::string_view text);

// Links or unlinks a node by tag (TagItem value nonzero links). Result lines go to out, or to
// a new "response.tmp" when out is nullptr.
void LinkByTags(RunContext& ctx, UplinkQueue& queue, std::string_view sysopName,
                const NetAddress& node, const TagList& tags, std::FILE* out);

// Links or unlinks a node to every area of the groups in mask that it has access to.
void LinkGroups(RunContext& ctx, std::string_view sysopName, const NetAddress& node, bool link,
                GroupSet mask, std::FILE* out);

// Passivates (activate false) or reactivates a node's links in the groups of mask.
void SetGroupsActive(RunContext& ctx, std::string_view sysopName, const NetAddress& node,
                     bool activate, GroupSet mask, std::FILE* out);

}  // namespace tolm
