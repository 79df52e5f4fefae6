// The link engine: linking, unlinking, passivating and reactivating a node's areas, with the
// result lines and the hand-over of unknown tags to the uplink queue.
#include "links/link_engine.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/format.h"
#include "base/tag_pattern.h"
#include "base/text.h"
#include "links/response.h"
#include "mail/publication.h"
#include "platform/fs.h"

namespace tolm {

const char* LinkResultWord(LinkResult result) { return LinkResultText(result).data(); }

bool HeldMandatory(const RunContext& ctx, const AreaEntry& area) {
  if (!ctx.state.nodeRequest) return false;
  const std::vector<std::string>& mandatory = ctx.db.settings.Mandatory;
  return std::any_of(mandatory.begin(), mandatory.end(), [&area](const std::string& tag) {
    return IsTagPattern(tag) ? MatchTagPattern(tag, area.tag) : EqualNames(tag, area.tag);
  });
}

namespace {

// True when the node is linked to the area, actively or passively: a passive link is a link
// the node keeps (an unlink of its groups removes it), so a mandatory area holds it too.
bool LinkedAtAll(const NetAddress& node, const AreaEntry& area) {
  return FindLink(node, area.activeLinks) != nullptr ||
         FindLink(node, area.passiveLinks) != nullptr;
}

}  // namespace

std::string TagFill(const AreaDatabase& db, std::string_view text) {
  long long shortBy = static_cast<long long>(db.LongestTag) - static_cast<long long>(text.size());
  if (shortBy < 1) return std::string();
  std::string fill(static_cast<size_t>(shortBy - 1), '.');
  fill.push_back(' ');
  return fill;
}

std::string ResultLine(const AreaDatabase& db, std::string_view tag, std::string_view text) {
  // "%s  %s %s" put together by hand (a group command writes a line per area); each text ends
  // at a zero byte, as it would as a C string.
  auto cText = [](std::string_view t) { return t.substr(0, t.find('\0')); };
  const long long shortBy = static_cast<long long>(db.LongestTag) - static_cast<long long>(tag.size());
  std::string line;
  line.reserve(tag.size() + text.size() + (shortBy > 0 ? static_cast<size_t>(shortBy) : 0) + 4);
  line.append(cText(tag));
  line.append("  ");
  if (shortBy >= 1) {
    line.append(static_cast<size_t>(shortBy - 1), '.');
    line.push_back(' ');
  }
  line.push_back(' ');
  line.append(cText(text));
  return line;
}

namespace {

// Where one operation's result lines go: the caller's stream, or "response.tmp" made for it.
class ResultOutput {
 public:
  ResultOutput(Log& log, std::FILE* out, int failLevel) : log_(log), file_(out) {
    if (file_ == nullptr) {
      file_ = CreateResponseFile(log, failLevel);
      owned_ = true;
    }
  }
  ~ResultOutput() {
    if (!owned_ || file_ == nullptr) return;
    bool failed = std::ferror(file_) != 0;
    errno = 0;
    if (std::fclose(file_) != 0) failed = true;
    if (failed) {
      log_.LogMessage(0, "ERROR: write '%s' %s", kResponseFile,
                      platform::ErrorText(errno ? errno : EIO).c_str());
    }
  }
  ResultOutput(const ResultOutput&) = delete;
  ResultOutput& operator=(const ResultOutput&) = delete;

  bool ok() const { return file_ != nullptr; }
  bool toCaller() const { return !owned_; }

  void Write(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
  }

 private:
  Log& log_;
  std::FILE* file_;
  bool owned_ = false;
};

}  // namespace

// Queue ageing writes the same line when it asks another uplink.
void AppendRequestLog(RunContext& ctx, std::string_view tag, const NetAddress& uplink) {
  // Stamped logs keep the tag as the node wrote it, beside the date.
  const std::string shown = ctx.log.Stamping() ? std::string(tag) : AsciiLower(tag);
  AppendLogText(ctx, ctx.db.settings.RequestLog,
                ctx.log.Stamp() + Format("%-48s%s\n", shown.c_str(), AddressText(uplink).c_str()));
}

namespace {

// The line for a tag that no area has: the request goes to an uplink that carries the area.
std::string RequestFromUplink(RunContext& ctx, UplinkQueue& queue, const NetAddress& node,
                              const TagItem& item) {
  const std::string& tag = item.text;
  const char* unknown = LinkResultWord(LinkResult::Unknown);
  const UplinkEntry* uplink = FindUplink(ctx, queue, tag);
  if (item.value == 0 || uplink == nullptr) return ResultLine(ctx.db, tag, unknown);
  // A node at its QueueLimit asks nothing more of an uplink until some of its areas arrive.
  if (!queue.Holds(node, tag) && QueueLimitReached(ctx, queue, node)) {
    return ResultLine(ctx.db, tag,
                      Format("Not queued: limit of %d requests",
                             std::max<std::int32_t>(ctx.db.settings.QueueLimit, 0)));
  }
  const NetAddress uplinkAddress = uplink->address;
  // A tag queued at the uplink was asked of it already, by this run or an earlier one: its
  // request names each tag once, and a later requester only joins the queue.
  const bool asked = queue.OpenAt(uplinkAddress, tag);
  if (!asked) ctx.db.AddUplinkRequest(uplinkAddress, tag, 1);
  const std::string where = AddressText(uplinkAddress);
  if (!AddQueueEntry(ctx, queue, node, uplinkAddress, tag)) {
    return Format("%s  %s Request exist at %s", tag.c_str(), TagFill(ctx.db, tag).c_str(),
                  where.c_str());
  }
  // Logged once the request went out (SendUplinkRequests).
  if (!asked) ctx.db.AddRequestLogTag(uplinkAddress, tag);
  return Format("%s  %s Requested from %s", tag.c_str(), TagFill(ctx.db, tag).c_str(),
                where.c_str());
}

// A link made by a node's request asks for the area's rules, once the line is done.
void NoteRequestLink(RunContext& ctx, const AreaEntry& area) {
  if (!ctx.state.nodeRequest || !ctx.db.settings.RulesPath) return;
  ctx.state.requestLinks.push_back(static_cast<int>(&area - ctx.db.areas.data()));
}

// The result of one request by tag on an area that exists.
LinkResult LinkKnownArea(RunContext& ctx, AreaEntry& area, const NodeEntry* node, bool link) {
  AreaDatabase& db = ctx.db;
  if (node == nullptr || !AreaDatabase::HasGroupAccess(area, *node)) {
    return LinkResult::LinkDenied;
  }
  // An area that only an AreasBBS file carries has no line here to save a change into.
  if ((area.state & (kInAreasBbs | kInSquish)) == kInAreasBbs) {
    ctx.log.LogMessage(0,
                       " * AREA %s stands in the tosser's AreasBBS file, its links are not changed",
                       area.tag.c_str());
    return LinkResult::LinkDenied;
  }
  const NetAddress& address = node->address;
  if (link) {
    if (FindLink(address, area.activeLinks) != nullptr) return LinkResult::AlreadyLinked;
    InsertLink(address, area.activeLinks);
    db.NoteLink(area, address);
    area.state |= kSquishChanged;
    NoteRequestLink(ctx, area);
    return LinkResult::Linked;
  }
  if (!RemoveLink(address, area.activeLinks)) return LinkResult::AlreadyUnlinked;
  area.state |= kSquishChanged;
  return LinkResult::Unlinked;
}

// The result lines of a pattern request: one line per area of the node's groups that the
// pattern matches (for an unlink, only those the node is linked to, actively or passively), in
// iteration order, each as a request by that area's tag would give it. Areas outside the
// node's groups stay out of sight, as in its list of areas. A pattern that would change more
// areas than PatternLimit changes nothing and gets one line saying so.
std::vector<std::string> LinkByPattern(RunContext& ctx, const NodeEntry& node,
                                       const TagItem& item) {
  AreaDatabase& db = ctx.db;
  const bool link = item.value != 0;
  const TagPattern pattern(item.text);
  std::vector<AreaEntry*> matches;
  int changes = 0;
  for (AreaEntry* area = db.NextArea(nullptr); area != nullptr; area = db.NextArea(area)) {
    if (!AreaDatabase::HasGroupAccess(*area, node) || !pattern.Matches(area->tag)) {
      continue;
    }
    const bool active = FindLink(node.address, area->activeLinks) != nullptr;
    if (!link && !active && FindLink(node.address, area->passiveLinks) == nullptr) continue;
    matches.push_back(area);
    if (active != link && (link || !HeldMandatory(ctx, *area))) ++changes;
  }
  if (matches.empty()) return {ResultLine(db, item.text, LinkResultWord(LinkResult::Unknown))};
  const std::int32_t limit = std::max<std::int32_t>(db.settings.PatternLimit, 0);
  if (changes > limit) {
    return {ResultLine(db, item.text, Format("Denied: %d areas, limit %d", changes, limit))};
  }
  std::vector<std::string> lines;
  for (AreaEntry* area : matches) {
    if (!link && LinkedAtAll(node.address, *area) && HeldMandatory(ctx, *area)) {
      lines.push_back(ResultLine(db, area->tag, kMandatoryWord));
      continue;
    }
    LinkResult result = LinkKnownArea(ctx, *area, &node, link);
    lines.push_back(ResultLine(db, area->tag, LinkResultWord(result)));
  }
  return lines;
}

// True when the area lies in the groups of both the node and the mask.
bool InGroups(const AreaEntry& area, const NodeEntry& node, GroupSet mask) {
  return (area.group & node.groups & mask) != 0;
}

}  // namespace

void LinkByTags(RunContext& ctx, UplinkQueue& queue, std::string_view, const NetAddress& node,
                const TagList& tags, std::FILE* out) {
  ResultOutput output(ctx.log, out, 1);
  if (!output.ok()) return;
  const NodeEntry* nodeEntry = ctx.db.FindNode(node);
  auto emit = [&](const std::string& text) {
    // Request tags come from outside: neither the receipt (where a leading 0x01 would start a
    // kludge), the console nor the log gets their control bytes.
    const std::string line = LoggableText(text);
    output.Write(line);
    if (output.toCaller()) ctx.log.LogMessage(0, " + %s", line.c_str());
  };
  for (const TagItem& item : tags) {
    if (ctx.db.settings.Patterns && nodeEntry != nullptr && WellFormedTag(item.text) &&
        IsTagPattern(item.text)) {
      for (const std::string& line : LinkByPattern(ctx, *nodeEntry, item)) emit(line);
      continue;
    }
    std::string line;
    // A tag that could break the queue's fields or a configuration line is never looked up
    // or passed on; one that areas have already links and unlinks, whatever its length.
    if (!WellFormedTag(item.text)) {
      line = ResultLine(ctx.db, item.text, LinkResultWord(LinkResult::Unknown));
    } else if (AreaEntry* area = ctx.db.FindArea(item.text); area != nullptr) {
      if (item.value == 0 && nodeEntry != nullptr &&
          AreaDatabase::HasGroupAccess(*area, *nodeEntry) &&
          LinkedAtAll(node, *area) && HeldMandatory(ctx, *area)) {
        // Answered as an unlink of its groups is: the node stays linked, if passively.
        line = ResultLine(ctx.db, item.text, kMandatoryWord);
      } else {
        LinkResult result = LinkKnownArea(ctx, *area, nodeEntry, item.value != 0);
        line = ResultLine(ctx.db, item.text, LinkResultWord(result));
      }
    } else if (nodeEntry != nullptr && RequestableTag(item.text)) {
      // A tag that the uplink's robot would read as a command is never asked of it.
      line = RequestFromUplink(ctx, queue, node, item);
    } else {
      line = ResultLine(ctx.db, item.text, LinkResultWord(LinkResult::Unknown));
    }
    emit(line);
  }
}

void LinkGroups(RunContext& ctx, std::string_view, const NetAddress& node, bool link,
                GroupSet mask, std::FILE* out) {
  ResultOutput output(ctx.log, out, 0);
  if (!output.ok()) return;
  const NodeEntry* nodeEntry = ctx.db.FindNode(node);
  if (nodeEntry == nullptr) return;
  auto report = [&](const std::string& line) {
    output.Write(line);
    if (output.toCaller()) ctx.log.LogMessage(0, " + %s", line.c_str());
  };
  if (link) {
    // Linking looks at every area, in iteration order, skipping those the node is active in
    // already: those are found among the areas that link it.
    std::vector<bool> active(ctx.db.areas.size(), false);
    for (int index : ctx.db.AreasLinking(node)) {
      const AreaEntry& area = ctx.db.areas[static_cast<size_t>(index)];
      if (FindLink(node, area.activeLinks) != nullptr) active[static_cast<size_t>(index)] = true;
    }
    for (AreaEntry* area = ctx.db.NextArea(nullptr); area != nullptr;
         area = ctx.db.NextArea(area)) {
      if (!InGroups(*area, *nodeEntry, mask) ||
          active[static_cast<size_t>(area - ctx.db.areas.data())]) {
        continue;
      }
      // Its line stands in the tosser's AreasBBS file, where no change is saved.
      if ((area->state & (kInAreasBbs | kInSquish)) == kInAreasBbs) continue;
      InsertLink(node, area->activeLinks);
      ctx.db.NoteLink(*area, node);
      area->state |= kSquishChanged;
      NoteRequestLink(ctx, *area);
      report(ResultLine(ctx.db, area->tag, LinkResultWord(LinkResult::Linked)));
    }
    return;
  }
  // Unlinking looks only at the areas that link the node.
  for (AreaEntry* area : ctx.db.AreasLinkingInOrder(node)) {
    if (!InGroups(*area, *nodeEntry, mask)) continue;
    if (HeldMandatory(ctx, *area)) {
      if (FindLink(node, area->activeLinks) == nullptr &&
          FindLink(node, area->passiveLinks) == nullptr) {
        continue;
      }
      report(ResultLine(ctx.db, area->tag, kMandatoryWord));
      continue;
    }
    bool wasActive = RemoveLink(node, area->activeLinks);
    bool wasPassive = RemoveLink(node, area->passiveLinks);
    if (wasActive) area->state |= kSquishChanged;
    if (wasPassive) area->state |= kConfigChanged;
    if (!wasActive && !wasPassive) continue;
    report(ResultLine(ctx.db, area->tag, LinkResultWord(LinkResult::Unlinked)));
  }
}

namespace {

// Moves a passive link back into the active links; false when the node had none. (The node
// stood in one of the area's lists already, so AreasLinking knows the area.)
bool Reactivate(AreaEntry& area, const NetAddress& node) {
  if (FindLink(node, area.passiveLinks) == nullptr) return false;
  if (FindLink(node, area.activeLinks) == nullptr) {
    InsertLink(node, area.activeLinks);
    area.state |= kSquishChanged;
  }
  RemoveLink(node, area.passiveLinks);
  area.state |= kConfigChanged;
  return true;
}

// Moves an active link into the passive links; false when the node had none.
bool Passivate(AreaEntry& area, const NetAddress& node) {
  if (FindLink(node, area.activeLinks) == nullptr) return false;
  RemoveLink(node, area.activeLinks);
  area.state |= kSquishChanged;
  if (FindLink(node, area.passiveLinks) == nullptr) {
    InsertLink(node, area.passiveLinks);
    area.state |= kConfigChanged;
  }
  return true;
}

}  // namespace

void SetGroupsActive(RunContext& ctx, std::string_view, const NetAddress& node, bool activate,
                     GroupSet mask, std::FILE* out) {
  ResultOutput output(ctx.log, out, 0);
  if (!output.ok()) return;
  const NodeEntry* nodeEntry = ctx.db.FindNode(node);
  if (nodeEntry == nullptr) return;
  const char* word = LinkResultWord(activate ? LinkResult::Linked : LinkResult::Passive);
  // Only an area that links the node can change.
  for (AreaEntry* area : ctx.db.AreasLinkingInOrder(node)) {
    if (!InGroups(*area, *nodeEntry, mask)) continue;
    // Without a tosser line the active link could not be saved, and the passive one would go.
    if (activate && (area->state & kInSquish) == 0) continue;
    // A mandatory area stays active: passive, it would be left as surely as unlinked.
    if (!activate && FindLink(node, area->activeLinks) != nullptr && HeldMandatory(ctx, *area)) {
      const std::string line = ResultLine(ctx.db, area->tag, kMandatoryWord);
      output.Write(line);
      ctx.log.LogMessage(1, " + %s", line.c_str());
      continue;
    }
    if (!(activate ? Reactivate(*area, node) : Passivate(*area, node))) continue;
    std::string line = ResultLine(ctx.db, area->tag, word);
    output.Write(line);
    ctx.log.LogMessage(1, " + %s", line.c_str());
  }
}

}  // namespace tolm
