// The node reports: each is composed in "response.tmp" (a list that is sent, in memory) and,
// when asked, sent as netmail.
#include "links/reports.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "links/link_engine.h"
#include "links/response.h"
#include "mail/netmail_writer.h"
#include "platform/fs.h"

namespace tolm {
namespace {

constexpr size_t kReportBuffer = 64 * 1024;

// Closes the work file, logs the report's line and sends the report when asked.
// False when a report to be sent was not written as netmail.
bool FinishReport(RunContext& ctx, std::FILE* out, const char* logLine, bool send,
                  std::string_view requester, const NetAddress& node, std::string_view subject) {
  platform::FinishRewrite(out);
  ctx.log.LogMessage(1, "%s", logLine);
  if (!send) return true;
  if (subject.empty()) subject = kDefaultReportSubject;
  return SendNetmail(ctx, "", requester, subject, node, kResponseFile) > 0;
}

// A list report on its way. One that is sent is composed whole in memory and sent from there,
// since it would only be read back at once; "response.tmp" is still made for it (and left
// empty), so that a work file that cannot be made stops the report as it always has. A report
// for the console, or one whose MsgLineIndent could make it too large to hold, goes through
// the work file.
class ListReport {
 public:
  ListReport(RunContext& ctx, bool send)
      : ctx_(ctx),
        send_(send),
        inMemory_(send && ctx.db.settings.MsgLineIndent <= kIndentHeldInMemory) {}

  // Makes the work file; false (logged) when it cannot be made. lines tells how many lines the
  // report may have, when that is known.
  bool Open(std::string_view title, const NetAddress& node, size_t lines = 0) {
    out_ = RewriteResponseFile(ctx_.log, 0);
    if (out_ == nullptr) return false;
    if (inMemory_) {
      text_.emplace();
      // Most lines are a tag, its filler, a word, a few letters and a short description.
      text_->Reserve(lines * (static_cast<size_t>(std::max(ctx_.db.LongestTag, 0)) + 40));
    } else {
      // A list of a hub's areas runs to megabytes: written in large pieces.
      buffer_.resize(kReportBuffer);
      std::setvbuf(out_, buffer_.data(), _IOFBF, buffer_.size());
      text_.emplace(out_);
    }
    text_->Append(HeadingText(title, node));
    return true;
  }

  // Appends one list line, wrapped.
  void Line(const AreaEntry& area, LinkResult word) {
    const AreaDatabase& db = ctx_.db;
    text_->AppendLine([&](std::string& out) { AppendListLine(out, db, area, word); },
                      db.settings.MaxMsgLine, db.settings.MsgLineIndent);
  }

  // Appends one line of text, wrapped.
  void Text(std::string_view line) {
    const AreaDatabase& db = ctx_.db;
    text_->AppendLine([&](std::string& out) { out.append(line); }, db.settings.MaxMsgLine,
                      db.settings.MsgLineIndent);
  }

  void Totals(int available, int linked, int passive) {
    text_->Append(TotalsText(available, linked, passive));
  }

  // Closes the work file, logs the report's line and sends the report when asked; false when
  // a report to be sent was not written as netmail.
  bool Finish(const char* logLine, std::string_view requester, const NetAddress& node,
              std::string_view subject) {
    if (!inMemory_) {
      text_->Flush();
      return FinishReport(ctx_, out_, logLine, send_, requester, node, subject);
    }
    platform::FinishRewrite(out_);
    ctx_.log.LogMessage(1, "%s", logLine);
    if (subject.empty()) subject = kDefaultReportSubject;
    return SendNetmailText(ctx_, "", requester, subject, node, text_->text()) > 0;
  }

 private:
  // Continuation lines begin with MsgLineIndent - 1 blanks: held in memory only while that
  // stays within reason.
  static constexpr std::int32_t kIndentHeldInMemory = 4096;

  RunContext& ctx_;
  const bool send_;
  const bool inMemory_;
  std::FILE* out_ = nullptr;
  std::vector<char> buffer_;  // the stream's buffer; outlives it, which Finish closes
  std::optional<BufferedText> text_;
};

// The node's state in every area of the table, from the areas that link it: a report then
// never searches the links of the areas the node has nothing to do with.
std::vector<LinkState> StatesOf(const AreaDatabase& db, const NetAddress& node) {
  std::vector<LinkState> states(db.areas.size(), LinkState::Unlinked);
  for (int index : db.AreasLinking(node)) {
    states[static_cast<size_t>(index)] =
        AreaDatabase::GetLinkState(db.areas[static_cast<size_t>(index)], node);
  }
  return states;
}

size_t IndexOf(const AreaDatabase& db, const AreaEntry& area) {
  return static_cast<size_t>(&area - db.areas.data());
}

// True when the node's groups admit a tag that the uplink offers: the group of the uplink's
// first AutoCreate rule whose mask admits the tag decides (the group the area will get here);
// an uplink without rules gets its areas a group by hand, so every group of the node admits.
bool UplinkTagAdmitted(const AreaDatabase& db, UplinkQueue& queue, const NodeEntry& node,
                       const NetAddress& uplink, bool uplinkHasRule, std::string_view tag) {
  if (!uplinkHasRule) return true;
  for (const AutoCreateRule& rule : db.autoCreateRules) {
    if (!(rule.uplink == uplink) || !AreaMaskAdmits(queue, rule.areaMask, tag)) continue;
    return (rule.group & node.groups) != 0;
  }
  return false;
}

bool UplinkHasRule(const AreaDatabase& db, const NetAddress& uplink) {
  return std::any_of(db.autoCreateRules.begin(), db.autoCreateRules.end(),
                     [&](const AutoCreateRule& rule) { return rule.uplink == uplink; });
}

}  // namespace

std::string ReportName(const NodeEntry& node) { return node.sysopName.value_or("Sysop"); }

bool IsVisible(const AreaEntry& area, const NodeEntry& node) {
  return HasLetter('V', area.flags) != 0 || HasLetter('V', node.flags) != 0 ||
         AreaDatabase::HasGroupAccess(area, node);
}

bool SendHelp(RunContext& ctx, std::string_view requester, const NetAddress& node) {
  ctx.log.LogMessage(1, " + Help request");
  return SendNetmail(ctx, "", requester, kDefaultReportSubject, node, kHelpFile) > 0;
}

bool ListAvailable(RunContext& ctx, std::string_view requester, const NetAddress& node, bool send,
                   std::string_view subject) {
  const NodeEntry* entry = ctx.db.FindNode(node);
  if (entry == nullptr) return false;
  ListReport report(ctx, send);
  if (!report.Open("List of all areas available for node", node, ctx.db.areas.size())) {
    return false;
  }
  int available = 0, linked = 0, passive = 0;
  const std::vector<LinkState> states = StatesOf(ctx.db, node);
  const bool seesAll = HasLetter('V', entry->flags) != 0;
  // The states are known already: the walk need not read any area's links.
  for (AreaWalk walk(ctx.db, false); walk.area() != nullptr; walk.Next()) {
    const AreaEntry* area = walk.area();
    if (!seesAll && !IsVisible(*area, *entry)) continue;
    // Areas seen only through a V flag cannot be linked, so they count nowhere.
    LinkResult word = LinkResult::Blocked;
    if (AreaDatabase::HasGroupAccess(*area, *entry)) {
      ++available;
      switch (states[IndexOf(ctx.db, *area)]) {
        case LinkState::Linked:
          word = LinkResult::Linked;
          ++linked;
          break;
        case LinkState::Passive:
          word = LinkResult::Passive;
          ++passive;
          break;
        case LinkState::Unlinked:
          word = LinkResult::Unlinked;
          break;
      }
    }
    report.Line(*area, word);
  }
  report.Totals(available, linked, passive);
  return report.Finish(" + List request", requester, node, subject);
}

bool ListLinked(RunContext& ctx, std::string_view requester, const NetAddress& node, bool send,
                std::string_view subject) {
  const NodeEntry* entry = ctx.db.FindNode(node);
  if (entry == nullptr) return false;
  ListReport report(ctx, send);
  if (!report.Open("List of all areas linked to node", node)) return false;
  // Available counts every area of the node's groups, listed or not.
  int available = ctx.db.CountInGroups(entry->groups), linked = 0, passive = 0;
  // Only the areas that link the node are looked at.
  for (const AreaEntry* area : ctx.db.AreasLinkingInOrder(node)) {
    LinkState state = AreaDatabase::GetLinkState(*area, node);
    if (state == LinkState::Linked) {
      ++linked;
      report.Line(*area, LinkResult::Linked);
    } else if (state == LinkState::Passive) {
      ++passive;
      report.Line(*area, LinkResult::Passive);
    }
  }
  report.Totals(available, linked, passive);
  return report.Finish(" + Query request", requester, node, subject);
}

bool ListUnlinked(RunContext& ctx, std::string_view requester, const NetAddress& node, bool send) {
  const NodeEntry* entry = ctx.db.FindNode(node);
  if (entry == nullptr) return false;
  ListReport report(ctx, send);
  if (!report.Open("List of all unlinked/passive areas for node", node)) return false;
  const std::vector<LinkState> states = StatesOf(ctx.db, node);
  const bool seesAll = HasLetter('V', entry->flags) != 0;
  for (AreaWalk walk(ctx.db, false); walk.area() != nullptr; walk.Next()) {
    const AreaEntry* area = walk.area();
    if ((!seesAll && !IsVisible(*area, *entry)) ||
        states[IndexOf(ctx.db, *area)] == LinkState::Linked) {
      continue;
    }
    report.Line(*area, LinkResult::Unlinked);
  }
  return report.Finish(" + Unlinked request", requester, node, "");
}

bool ListUplinkAreas(RunContext& ctx, UplinkQueue& queue, std::string_view requester,
                     const NetAddress& node, bool send, size_t limit) {
  const NodeEntry* entry = ctx.db.FindNode(node);
  if (entry == nullptr) return false;
  const AreaDatabase& db = ctx.db;
  ListReport report(ctx, send);
  if (!report.Open("List of areas available from uplinks for node", node)) return false;
  size_t listed = 0;
  size_t notListed = 0;
  for (const UplinkEntry& uplink : db.uplinks) {
    const std::string& mask = uplink.areaMask;
    report.Text("");
    report.Text(Format("From uplink %s:", AddressText(uplink.address).c_str()));
    if (mask.empty() || mask == "*") {
      report.Text(" any area");
      continue;
    }
    if (mask[0] != '!' && mask[0] != '#' && mask[0] != '%') {
      report.Text(Format(" any area beginning with %s", LoggableText(mask).c_str()));
      continue;
    }
    std::vector<AreaListItem> items;
    if (!ReadAreaListItems(mask.substr(1), mask[0], items)) {
      report.Text(" (its area list cannot be read now)");
      continue;
    }
    const bool hasRule = UplinkHasRule(db, uplink.address);
    for (const AreaListItem& item : items) {
      // Only what a node could link: a tag fit to be asked for, not carried here yet.
      if (!RequestableTag(item.tag) || db.FindArea(item.tag) != nullptr ||
          db.squishOnlyTags.count(NameKey(item.tag)) != 0 ||
          !UplinkTagAdmitted(db, queue, *entry, uplink.address, hasRule, item.tag)) {
        continue;
      }
      if (listed >= limit) {
        ++notListed;
        continue;
      }
      ++listed;
      const std::string description = LoggableText(item.description);
      report.Text(description.empty() ? item.tag
                                      : Format("%s  %s %s", item.tag.c_str(),
                                               TagFill(db, item.tag).c_str(), description.c_str()));
    }
  }
  if (notListed > 0) {
    report.Text("");
    report.Text(Format("... %zu more areas not listed (limit %zu)", notListed, limit));
  }
  return report.Finish(" + Avail request", requester, node, "");
}

bool ListQueue(RunContext& ctx, const UplinkQueue& queue, std::string_view requester,
               const NetAddress& node, bool send) {
  std::FILE* out = RewriteResponseFile(ctx.log, 0);
  if (out == nullptr) return false;
  WriteHeading(out, "List of all queue areas for node", node);
  const bool ageing = ctx.db.settings.QueueDays > 0;
  const LocalTime now = ctx.clock.Now();
  for (const QueueEntry& entry : queue.entries) {
    if (!(entry.requester == node)) continue;
    std::string line = Format("%s at %s - %s", entry.tag.c_str(), AddressText(entry.uplink).c_str(),
                              entry.date.c_str());
    // Where entries age, the node sees how long each has waited at its uplink.
    std::optional<long long> waited;
    if (ageing) waited = QueueSecondsWaited(entry.date, now);
    if (waited) {
      const int days = WaitedDays(*waited);
      line += Format(" (%d %s)", days, days == 1 ? "day" : "days");
    }
    line += "\n";
    WriteText(out, line);
  }
  return FinishReport(ctx, out, " + Queue request", send, requester, node, "");
}

bool SendNodeInfo(RunContext& ctx, const UplinkQueue& queue, std::string_view requester,
                  const NetAddress& node) {
  const NodeEntry* entry = ctx.db.FindNode(node);
  if (entry == nullptr) return false;
  int active = 0, passive = 0;
  GroupSet passiveGroups = 0;
  for (const AreaEntry* area : ctx.db.AreasLinkingInOrder(node)) {
    switch (AreaDatabase::GetLinkState(*area, node)) {
      case LinkState::Linked:
        ++active;
        break;
      case LinkState::Passive:
        ++passive;
        passiveGroups |= area->group;
        break;
      case LinkState::Unlinked:
        break;
    }
  }
  std::vector<const QueueEntry*> queued;
  for (const QueueEntry& q : queue.entries) {
    if (q.requester == node && !q.done) queued.push_back(&q);
  }
  std::FILE* out = RewriteResponseFile(ctx.log, 0);
  if (out == nullptr) return false;
  WriteHeading(out, "Settings of node", node);
  // Every value is the sysop's configuration or a count: the password stays out.
  WriteText(out, Format("Address          %s\n", AddressText(entry->address).c_str()));
  WriteText(out, Format("Sysop            %s\n", entry->sysopName.value_or("").c_str()));
  WriteText(out, Format("Groups           %s\n", LetterText(entry->groups).c_str()));
  WriteText(out, Format("Flags            %s\n", LetterText(entry->flags).c_str()));
  WriteText(out, Format("Active links     %d\n", active));
  WriteText(out, Format("Passive links    %d\n", passive));
  WriteText(out, Format("Passive groups   %s\n", LetterText(passiveGroups).c_str()));
  WriteText(out, Format("Queued requests  %d\n", static_cast<int>(queued.size())));
  for (const QueueEntry* q : queued) {
    WriteText(out, Format("  %s at %s - %s\n", q->tag.c_str(), AddressText(q->uplink).c_str(),
                          q->date.c_str()));
  }
  return FinishReport(ctx, out, " + Info request", true, requester, node, "");
}

namespace {

// The name of the area's rules file in the folder, or empty: the name equal to the tag, else
// the tag with ".rul", each without regard to case (the first in name order when several are).
// The folder is listed once per run: a %ALL may link thousands of areas.
std::string RulesFileName(RunContext& ctx, const std::string& folder, std::string_view tag) {
  if (!ctx.state.rulesFiles && !platform::IsListableDirectory(folder)) {
    ctx.log.LogMessage(0, " * RulesPath %s cannot be read: no rules are sent", folder.c_str());
    ctx.state.rulesFiles.emplace();
  }
  if (!ctx.state.rulesFiles) {
    std::vector<std::string> names = platform::ListEntries(folder);
    SortNames(names);
    ctx.state.rulesFiles.emplace();
    for (std::string& name : names) {
      // A link is never followed: it could make a node's link send any file of the system.
      const std::string path = platform::JoinPath(folder, name);
      if (platform::IsSymbolicLink(path) || platform::IsDirectory(path)) continue;
      ctx.state.rulesFiles->emplace(NameKey(name), std::move(name));
    }
  }
  for (const std::string& wanted : {std::string(tag), std::string(tag) + ".rul"}) {
    auto found = ctx.state.rulesFiles->find(NameKey(wanted));
    if (found != ctx.state.rulesFiles->end()) return found->second;
  }
  return std::string();
}

// True when a rules file of size bytes still fits the node's bounds of the run, counted then;
// the first refusal of a node is logged. Each %RULES line or link of a request may ask for
// rules: without the bound twenty requests of a thousand lines each send 20,000 netmails.
bool RulesFit(RunContext& ctx, const NetAddress& node, std::int64_t size) {
  const Settings& settings = ctx.db.settings;
  RunState::RulesOfNode& sent = ctx.state.rulesOfNode[AddressOrderKey(node)];
  const std::int64_t maxBytes =
      std::int64_t{std::max<std::int32_t>(settings.RulesKBytes, 0)} * 1024;
  if (sent.files < std::max<std::int32_t>(settings.RulesLimit, 0) &&
      size <= maxBytes - sent.bytes) {
    ++sent.files;
    sent.bytes += size;
    return true;
  }
  if (!sent.told) {
    sent.told = true;
    ctx.log.LogMessage(0, " * RulesLimit of %d files or %d KB reached for %s: no more rules are "
                          "sent in this run",
                       settings.RulesLimit, settings.RulesKBytes, AddressText(node).c_str());
  }
  return false;
}

}  // namespace

int SendRules(RunContext& ctx, std::string_view requester, const NetAddress& node,
              const AreaEntry& area) {
  if (!ctx.db.settings.RulesPath) return 0;
  const std::string& folder = *ctx.db.settings.RulesPath;
  // The name comes from the folder's own listing: no path is ever made of a request's text.
  const std::string name = RulesFileName(ctx, folder, area.tag);
  if (name.empty()) return 0;
  const std::string path = platform::JoinPath(folder, name);
  if (!RulesFit(ctx, node, std::max<std::int64_t>(platform::PathSize(path), 0))) {
    return kRulesOverLimit;
  }
  ctx.log.LogMessage(1, " + Rules of %s", area.tag.c_str());
  return SendNetmail(ctx, "", requester, Format("Rules of %s", area.tag.c_str()), node, path) > 0
             ? 1
             : -1;
}

void ListConnected(RunContext& ctx, GroupSet mask) {
  std::FILE* out = RewriteResponseFile(ctx.log, 0);
  if (out == nullptr) return;
  for (AreaWalk walk(ctx.db); walk.area() != nullptr; walk.Next()) {
    const AreaEntry* area = walk.area();
    if ((area->group & mask) == 0 || HasLetter('U', area->flags) == 0 ||
        (area->state & kPassthru) != 0) {
      continue;
    }
    WriteWrapped(out, ctx.db,
                 Format("%-3d %s", ctx.db.CountForeignLinks(area->activeLinks),
                        AsciiLower(area->tag).c_str()));
  }
  platform::FinishRewrite(out);
}

void NotifyAll(RunContext& ctx) {
  for (const NodeEntry* node = ctx.db.NextNode(nullptr); node != nullptr;
       node = ctx.db.NextNode(node)) {
    ctx.db.SenderAddress = ctx.db.BestOwnAddress(node->address);
    if (HasLetter('N', node->flags) == 0) continue;
    ListLinked(ctx, ReportName(*node), node->address, true, "Notification report");
  }
}

}  // namespace tolm
