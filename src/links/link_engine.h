// The link engine: the one place where a node's subscriptions change.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "config/run_context.h"
#include "queue/uplink_queue.h"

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
// The words of LinkResultWord, each view ending where its zero-terminated literal ends.
inline constexpr std::string_view kLinkResultWords[8] = {
    "Linked",         "Unlinked",         "Passive",     "Blocked",
    "Already linked", "Already unlinked", "Link denied", "Unknown"};
// LinkResultWord with its length, for text built by hand (inline: a list report has a line
// for each of a hub's areas).
inline std::string_view LinkResultText(LinkResult result) {
  return kLinkResultWords[static_cast<int>(result)];
}

// The result word of a request that would unlink or passivate a mandatory area.
constexpr const char* kMandatoryWord = "Mandatory";

// True when a node's request may not unlink or passivate the area: a node's request is being
// carried out and a Mandatory tag or pattern names the area.
bool HeldMandatory(const RunContext& ctx, const AreaEntry& area);

// The filler that pads text to LongestTag: n - 1 full stops and a blank for a text n >= 1
// characters shorter, else empty.
std::string TagFill(const AreaDatabase& db, std::string_view text);

// The result line "%s  %s %s": tag, two blanks, TagFill of the tag, a blank, text.
std::string ResultLine(const AreaDatabase& db, std::string_view tag, std::string_view text);

// Appends "%-48s%s\n" (the tag in lower case, the uplink) to the request log, once the run's
// mail is published (AppendLogText); a log that cannot be opened loses the line silently.
void AppendRequestLog(RunContext& ctx, std::string_view tag, const NetAddress& uplink);

// Links or unlinks a node by tag (TagItem value nonzero links); a link request for an area
// that is not carried goes to the uplink that carries it, the queue and the request log. With
// the Patterns setting a tag holding '*' or '?' acts on every matching area of the node's
// groups (up to PatternLimit changes) and is never passed on.
// Result lines go to out (and to the log), or to a new "response.tmp" when out is nullptr.
void LinkByTags(RunContext& ctx, UplinkQueue& queue, std::string_view sysopName,
                const NetAddress& node, const TagList& tags, std::FILE* out);

// Links or unlinks a node to every area of the groups in mask that it has access to; one line
// per changed area, to out (and to the log) or to a new "response.tmp".
void LinkGroups(RunContext& ctx, std::string_view sysopName, const NetAddress& node, bool link,
                GroupSet mask, std::FILE* out);

// Passivates (activate false) or reactivates a node's links in the groups of mask; one line
// per changed area, to out or to a new "response.tmp", and always to the log at level 1.
void SetGroupsActive(RunContext& ctx, std::string_view sysopName, const NetAddress& node,
                     bool activate, GroupSet mask, std::FILE* out);

}  // namespace tolm
