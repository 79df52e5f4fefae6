// Refusals and notices: each is composed in "response.tmp" and sent by netmail or packet.
#include "links/notices.h"

#include "base/format.h"
#include "base/text.h"
#include "links/response.h"
#include "mail/netmail_writer.h"
#include "mail/packet_writer.h"
#include "mail/stored_message.h"
#include "platform/fs.h"

namespace tolm {
namespace {

// The text of both new-area announcements.
void WriteNewAreas(std::FILE* out, const AreaDatabase& db, const TagList& newAreas) {
  WriteText(out, Format("New areas that are available at %s.%c%c",
                        AddressText(db.MainAddress).c_str(), '\n', '\n'));
  for (const TagItem& item : newAreas) WriteText(out, Format(" %s%c", item.text.c_str(), '\n'));
}

// One request line ("tag" links, "-tag" unlinks), its log line and its uplink log line.
void WriteUplinkRequest(RunContext& ctx, std::FILE* out, std::FILE* uplinkLog, const TagItem& item,
                        const std::string& uplinkText) {
  // Stamped logs keep the tag as it was asked for, beside the date.
  const std::string shownTag = ctx.log.Stamping() ? item.text : AsciiLower(item.text);
  const std::string stamp = ctx.log.Stamp();
  if (item.value != 0) {
    WriteText(out, Format("%s%c", item.text.c_str(), '\n'));
    ctx.log.LogMessage(1, " + Auto link %s", item.text.c_str());
    if (uplinkLog != nullptr) {
      WriteText(uplinkLog, stamp + Format("+%-48s%s\n", shownTag.c_str(), uplinkText.c_str()));
    }
  } else {
    WriteText(out, Format("-%s%c", item.text.c_str(), '\n'));
    ctx.log.LogMessage(1, " + Auto unlink %s", item.text.c_str());
    if (uplinkLog != nullptr) {
      WriteText(uplinkLog, stamp + Format("-%-48s%s\n", shownTag.c_str(), uplinkText.c_str()));
    }
  }
}

}  // namespace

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
  WriteText(out, Format("Requests refused at %s:%c%c", AddressText(ctx.db.MainAddress).c_str(),
                        '\n', '\n'));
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
  ctx.db.SenderAddress = ctx.db.OwnAddressForZone(sysop->address);
  SendNetmail(ctx, "", sysop->name, "Refused requests", sysop->address, kResponseFile);
  ctx.db.SenderAddress = sender;
}

void SendAreaAvailable(RunContext& ctx, const QueueEntry& entry) {
  std::FILE* out = CreateResponseFile(ctx.log, 0);
  if (out == nullptr) return;
  WriteText(out, Format("Area %s is available and linked at %s.%c", entry.tag.c_str(),
                        AddressText(ctx.db.MainAddress).c_str(), '\n'));
  WriteText(out, Format("Request was made at %s from uplink %s.%c", entry.date.c_str(),
                        AddressText(entry.uplink).c_str(), '\n'));
  std::fclose(out);
  ctx.log.LogMessage(1, " + Area available response");
  SendNetmail(ctx, "", "Sysop", "Area available", entry.requester, kResponseFile);
}

void SendRequestsDropped(RunContext& ctx, const NetAddress& requester,
                         const std::vector<const QueueEntry*>& entries, int days) {
  std::FILE* out = CreateResponseFile(ctx.log, 0);
  if (out == nullptr) return;
  WriteText(out, Format("No uplink of %s supplied these areas within %d days;%c",
                        AddressText(ctx.db.MainAddress).c_str(), days, '\n'));
  WriteText(out, Format("your requests for them were dropped:%c%c", '\n', '\n'));
  for (const QueueEntry* entry : entries) {
    WriteText(out, Format(" %s, requested %s%c", entry->tag.c_str(), entry->date.c_str(), '\n'));
  }
  std::fclose(out);
  ctx.log.LogMessage(1, " + Dropped request response");
  // From the own address of the node's zone, as a report sent to that node would be.
  const NetAddress sender = ctx.db.SenderAddress;
  ctx.db.SenderAddress = ctx.db.OwnAddressForZone(requester);
  SendNetmail(ctx, "", "Sysop", "Area request dropped", requester, kResponseFile);
  ctx.db.SenderAddress = sender;
}

bool SendUplinkRequests(RunContext& ctx, const NetAddress& uplink, const TagList& tags) {
  // Looked up with the full address: an uplink may be configured as a point.
  const NodeEntry* node = ctx.db.FindNode(uplink);
  if (node == nullptr) {
    ctx.log.LogMessage(0, " * UPLINK ERROR: Node %s dont exist in Node list",
                       AddressText(uplink).c_str());
    return true;  // nothing could ever be sent to it: a configuration fault, not a lost request
  }
  NetAddress address = uplink;
  address.point = 0;
  std::FILE* out = CreateResponseFile(ctx.log, 1);
  if (out == nullptr) return false;
  // Held log lines go first, as they would if the log file were this one.
  ctx.log.Flush();
  std::FILE* uplinkLog = platform::OpenFile(ctx.db.settings.UplinkLog, "a");
  std::string addressText = AddressText(address);
  int written = 0;
  for (const TagItem& item : tags) {
    if (!RequestableTag(item.text)) {
      ctx.log.LogMessage(0, " * Request for '%s' not sent to %s: not an area tag",
                         LoggableText(item.text).c_str(), addressText.c_str());
      continue;
    }
    WriteUplinkRequest(ctx, out, uplinkLog, item, addressText);
    ++written;
  }
  ctx.log.Flush();
  if (uplinkLog != nullptr) std::fclose(uplinkLog);
  const bool textWritten = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !textWritten) return false;
  // Nothing left to ask: no netmail, so the exit code does not claim one.
  if (written == 0) return true;
  // The password goes only into the subject, where the uplink's robot expects it. A request
  // that could reach it only with a line broken in two is refused for good (logged), not
  // retried.
  return SendNetmailWholeLines(ctx, "AutoLinkRequest", "", node->password, address,
                               kResponseFile) >= 0;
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
  SendNetmailWholeLines(ctx, "AutoCreateRequest", "", node.password, node.address, kResponseFile);
}

void AnnounceInEcho(RunContext& ctx, std::string_view echoTag, const TagList& newAreas) {
  std::FILE* out = CreateResponseFile(ctx.log, 1);
  if (out == nullptr) return;
  WriteNewAreas(out, ctx.db, newAreas);
  std::fclose(out);
  ctx.log.LogMessage(1, " + Create notification sent to %s", std::string(echoTag).c_str());
  SendEchoPacket(ctx, "All", "New area notification", ctx.db.MainAddress, kResponseFile, echoTag);
}

void AnnounceByNetmail(RunContext& ctx, const NetAddress& node, const TagList& newAreas) {
  std::FILE* out = CreateResponseFile(ctx.log, 1);
  if (out == nullptr) return;
  WriteNewAreas(out, ctx.db, newAreas);
  std::fclose(out);
  ctx.log.LogMessage(1, " + Create notification sent to %s", AddressText(node).c_str());
  SendNetmail(ctx, "", "Sysop", "New area notification", node, kResponseFile);
}

}  // namespace tolm
