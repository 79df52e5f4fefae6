// Refusals and notices: each is composed in "response.tmp" and sent by netmail or packet.
#include "links/notices.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/format.h"
#include "base/text.h"
#include "links/link_engine.h"
#include "links/response.h"
#include "mail/netmail_writer.h"
#include "mail/packet_writer.h"
#include "mail/publication.h"
#include "mail/stored_message.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// The text of both new-area announcements; at names the address the announcement comes from.
void WriteNewAreas(std::FILE* out, const NetAddress& at, const TagList& newAreas) {
  WriteText(out, Format("New areas that are available at %s.%c%c", AddressText(at).c_str(),
                        '\n', '\n'));
  for (const TagItem& item : newAreas) WriteText(out, Format(" %s%c", item.text.c_str(), '\n'));
}

// One request line ("tag" links, "-tag" unlinks), its log line and its uplink log line.
// Writes the request line to out and its uplink log line to uplinkLines.
void WriteUplinkRequest(RunContext& ctx, std::FILE* out, std::string& uplinkLines,
                        const TagItem& item, const std::string& uplinkText) {
  // Stamped logs keep the tag as it was asked for, beside the date.
  const std::string shownTag = ctx.log.Stamping() ? item.text : AsciiLower(item.text);
  const char sign = item.value != 0 ? '+' : '-';
  WriteText(out, Format("%s%s%c", item.value != 0 ? "" : "-", item.text.c_str(), '\n'));
  ctx.log.LogMessage(1, item.value != 0 ? " + Auto link %s" : " + Auto unlink %s",
                     item.text.c_str());
  uplinkLines +=
      ctx.log.Stamp() + Format("%c%-48s%s\n", sign, shownTag.c_str(), uplinkText.c_str());
}

// The request log holds the requests that went out: the tags of RequestLogTags for the uplink
// that its request netmail named, each once.
void LogSentRequests(RunContext& ctx, const NetAddress& uplink, const TagList& sent) {
  std::unordered_set<std::string> named;
  for (const TagItem& item : sent) {
    if (item.value != 0 && RequestableTag(item.text)) named.insert(NameKey(item.text));
  }
  for (const AddressTags& entry : ctx.db.RequestLogTags) {
    if (!(entry.address == uplink)) continue;
    for (const TagItem& item : entry.tags) {
      if (named.erase(NameKey(item.text)) != 0) AppendRequestLog(ctx, item.text, uplink);
    }
  }
}

}  // namespace

bool IsOwnRobotName(const AreaDatabase& db, std::string_view name) {
  return db.FindAlias(name) != nullptr || EqualNames(name, kRobotName);
}

bool IsRefusal(std::string_view subject) { return StartsWithName(subject, kRefusalSubject); }

void RefuseUnknownNode(RunContext& ctx, std::string_view requester, const NetAddress& sender) {
  std::FILE* out = CreateResponseFile(ctx.log, 0);
  if (out == nullptr) return;
  WriteText(out,
            Format("Node %s is unknown to Quorbel at this system", AddressText(sender).c_str()));
  std::fclose(out);
  ctx.log.LogMessage(1, " + Unknown node response");
  SendNetmail(ctx, "", requester, "Request failed -- unknown node", sender, kResponseFile);
}

void RefuseBadPassword(RunContext& ctx, std::string_view requester, const NetAddress& sender) {
  std::FILE* out = CreateResponseFile(ctx.log, 0);
  if (out == nullptr) return;
  WriteText(out, Format("The password given is invalid for node %s at this system",
                        AddressText(sender).c_str()));
  std::fclose(out);
  ctx.log.LogMessage(1, " + Invalid password response");
  SendNetmail(ctx, "", requester, "Request failed -- invalid password", sender, kResponseFile);
}

void SendRefusalNotice(RunContext& ctx) {
  const std::optional<SysopContact>& sysop = ctx.db.settings.RefusalNotice;
  const std::vector<RefusedRequest>& refusals = ctx.state.refusals;
  if (!sysop || refusals.empty()) return;
  std::FILE* out = CreateResponseFile(ctx.log, 0);
  if (out == nullptr) return;
  // The text names the address the notice comes from.
  const NetAddress from = ctx.db.OwnAddressForZone(sysop->address);
  WriteText(out, Format("Requests refused at %s:%c%c", AddressText(from).c_str(), '\n', '\n'));
  for (const RefusedRequest& refusal : refusals) {
    // The name is the sender's own bytes: no CR or 0x01 of it may begin a line of the notice.
    WriteText(out, Format("%s  %s  %s: %s%c", DateStamp(refusal.time).c_str(),
                          AddressText(refusal.sender).c_str(),
                          LoggableText(refusal.senderName).c_str(), refusal.what, '\n'));
  }
  if (ctx.state.refusalsNotListed > 0) {
    WriteText(out, Format("... and %zu more%c", ctx.state.refusalsNotListed, '\n'));
  }
  std::fclose(out);
  ctx.log.LogMessage(1, " + Refused requests notice");
  const NetAddress sender = ctx.db.SenderAddress;
  ctx.db.SenderAddress = from;
  SendNetmail(ctx, "", sysop->name, "Refused requests", sysop->address, kResponseFile);
  ctx.db.SenderAddress = sender;
}

void SendAreaAvailable(RunContext& ctx, const QueueEntry& entry) {
  // The text names the own address the notice comes from, the one the node knows.
  SentFromBestAddress from(ctx.db, entry.requester);
  std::FILE* out = CreateResponseFile(ctx.log, 0);
  if (out == nullptr) return;
  WriteText(out, Format("Area %s is available and linked at %s.%c", entry.tag.c_str(),
                        AddressText(ctx.db.SenderAddress).c_str(), '\n'));
  WriteText(out, Format("Request was made at %s from uplink %s.%c", entry.date.c_str(),
                        AddressText(entry.uplink).c_str(), '\n'));
  std::fclose(out);
  ctx.log.LogMessage(1, " + Area available response");
  SendNetmail(ctx, "", "Sysop", "Area available", entry.requester, kResponseFile);
}

void SendRequestsDropped(RunContext& ctx, const NetAddress& requester,
                         const std::vector<const QueueEntry*>& entries, int days,
                         const AgeingOutcome* outcome) {
  // The text names the own address the notice comes from, the one the node knows.
  SentFromBestAddress from(ctx.db, requester);
  std::FILE* out = CreateResponseFile(ctx.log, 0);
  if (out == nullptr) return;
  WriteText(out, Format("No uplink of %s supplied these areas within %d days;%c",
                        AddressText(ctx.db.SenderAddress).c_str(), days, '\n'));
  WriteText(out, Format("your requests for them were dropped:%c%c", '\n', '\n'));
  for (const QueueEntry* entry : entries) {
    if (outcome != nullptr && outcome->Unlinked(*entry)) {
      WriteText(out, Format(" %s, requested %s; unlinked at uplink %s%c", entry->tag.c_str(),
                            entry->date.c_str(), AddressText(entry->uplink).c_str(), '\n'));
      continue;
    }
    WriteText(out, Format(" %s, requested %s%c", entry->tag.c_str(), entry->date.c_str(), '\n'));
  }
  std::fclose(out);
  ctx.log.LogMessage(1, " + Dropped request response");
  SendNetmail(ctx, "", "Sysop", "Area request dropped", requester, kResponseFile);
}

bool SendUplinkRequests(RunContext& ctx, const NetAddress& uplink, const TagList& tags) {
  // Looked up with the full address: an uplink may be configured as a point.
  const NodeEntry* node = ctx.db.FindNode(uplink);
  if (node == nullptr) {
    ctx.log.LogMessage(0, " * UPLINK ERROR: Node %s dont exist in Node list",
                       AddressText(uplink).c_str());
    return true;  // nothing could ever be sent to it: a configuration fault, not a lost request
  }
  // A point uplink is addressed itself (its boss with TOPT), as replies to points are: its
  // boss would read the point's password as a wrong one of its own.
  const NetAddress address = uplink;
  std::FILE* out = CreateResponseFile(ctx.log, 1);
  if (out == nullptr) return false;
  std::string uplinkLines;  // logged once the request netmail is out
  std::string addressText = AddressText(address);
  int written = 0;
  // The last request written for each tag: a repeat of it asks nothing new. A queued tag is
  // asked again whenever a node asks for it, and one node's thousand requests of it would
  // otherwise go to the uplink as a thousand lines.
  std::unordered_map<std::string, std::int32_t> lastAsked;
  for (const TagItem& item : tags) {
    if (!RequestableTag(item.text)) {
      ctx.log.LogMessage(0, " * Request for '%s' not sent to %s: not an area tag",
                         LoggableText(item.text).c_str(), addressText.c_str());
      continue;
    }
    const std::int32_t value = item.value != 0 ? 1 : 0;
    auto [last, added] = lastAsked.try_emplace(NameKey(item.text), value);
    if (!added && last->second == value) continue;
    last->second = value;
    WriteUplinkRequest(ctx, out, uplinkLines, item, addressText);
    ++written;
  }
  const bool textWritten = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !textWritten) return false;
  // Nothing left to ask: no netmail, so the exit code does not claim one.
  if (written == 0) return true;
  // The password goes only into the subject, where the uplink's robot expects it. A request
  // that could reach it only with a line broken in two is refused for good (logged), not
  // retried. Its robot answers only to its own name; without one configured the robot's
  // default stands.
  const std::string robot = ctx.db.UplinkRobotName(uplink);
  SentFromBestAddress from(ctx.db, address);
  const int sent =
      SendNetmailWholeLines(ctx, kUplinkRequestName, robot, node->password, address, kResponseFile);
  if (sent < 0) return false;
  if (sent > 0) {
    AppendLogText(ctx, ctx.db.settings.UplinkLog, std::move(uplinkLines));
    LogSentRequests(ctx, uplink, tags);
  }
  return true;
}

void SendForcedCreate(RunContext& ctx, const NodeEntry& node, const CreatedAreaList& created) {
  std::FILE* out = CreateResponseFile(ctx.log, 1);
  if (out == nullptr) return;
  for (const CreatedArea& area : created) {
    if (area.uplink == node.address) continue;
    if (!QueueableTag(area.tag)) {
      ctx.log.LogMessage(0, " * Create of '%s' not sent to %s: not an area tag",
                         LoggableText(area.tag).c_str(), AddressText(node.address).c_str());
      continue;
    }
    WriteText(out, Format("%%CREATE %s%c", area.tag.c_str(), '\n'));
  }
  std::fclose(out);
  ctx.log.LogMessage(1, " + Forced create sent to %s", AddressText(node.address).c_str());
  SentFromBestAddress from(ctx.db, node.address);
  // The node's robot answers only to its own name, as an uplink's does.
  SendNetmailWholeLines(ctx, kForcedCreateName, ctx.db.UplinkRobotName(node.address),
                        node.password, node.address, kResponseFile);
}

void AnnounceInEcho(RunContext& ctx, std::string_view echoTag, const TagList& newAreas) {
  std::FILE* out = CreateResponseFile(ctx.log, 1);
  if (out == nullptr) return;
  WriteNewAreas(out, ctx.db.MainAddress, newAreas);
  std::fclose(out);
  ctx.log.LogMessage(1, " + Create notification sent to %s", std::string(echoTag).c_str());
  SendEchoPacket(ctx, "All", "New area notification", ctx.db.MainAddress, kResponseFile, echoTag);
}

void AnnounceByNetmail(RunContext& ctx, const NetAddress& node, const TagList& newAreas) {
  SentFromBestAddress from(ctx.db, node);
  std::FILE* out = CreateResponseFile(ctx.log, 1);
  if (out == nullptr) return;
  WriteNewAreas(out, ctx.db.SenderAddress, newAreas);
  std::fclose(out);
  ctx.log.LogMessage(1, " + Create notification sent to %s", AddressText(node).c_str());
  SendNetmail(ctx, "", "Sysop", "New area notification", node, kResponseFile);
}

void SendDropNotices(RunContext& ctx, const UplinkQueue& queue, const AgeingOutcome& outcome) {
  for (const DroppedRequests& dropped : outcome.dropped) {
    std::vector<const QueueEntry*> entries;
    for (size_t position : dropped.entries) entries.push_back(&queue.entries[position]);
    SendRequestsDropped(ctx, dropped.requester, entries, ctx.db.settings.QueueDays, &outcome);
  }
}

}  // namespace tolm
