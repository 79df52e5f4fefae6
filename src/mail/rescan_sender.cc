// Rescans into the outbound. The packet is written whole under a name no mailer reads and
// renamed (never over anything) before the flow file names it, and the flow file is touched
// only while this run holds the node's busy file, so the mailer never sends half a packet and
// no line of another program's flow file is lost.
#include "mail/rescan_sender.h"

#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "base/text.h"
#include "config/squish_words.h"
#include "mail/mail_file.h"
#include "mail/outbound.h"
#include "mail/rescan_packet.h"
#include "mail/squish_base.h"
#include "mail/stored_message.h"
#include "platform/fs.h"

namespace tolm {
namespace {

bool IsSquishArea(const AreaEntry& area) {
  return SquishOptionsStoreSquishBase(area.squishOptions.value_or(std::string()));
}

// The own address that best matches node: same zone and net, then same zone, else the main one.
NetAddress OwnAddressFor(const AreaDatabase& db, const NetAddress& node) {
  for (const NetAddress& own : db.ownAddresses)
    if (own.zone == node.zone && own.net == node.net) return own;
  return db.OwnAddressForZone(node);
}

// Makes the directories of place below the outbound root, which must exist already.
int MakePlace(const std::string& root, const OutboundPlace& place) {
  if (!platform::IsDirectory(root)) return ENOENT;
  const std::string zoneDir = platform::DirectoryOf(place.stem);
  const std::string parent = platform::DirectoryOf(zoneDir);
  if (parent != zoneDir && parent != "." && !platform::IsDirectory(parent)) {
    if (int error = platform::MakeDirectory(parent, 0777)) return error;
  }
  return platform::MakeDirectory(place.directory, 0777);
}

// Writes the packet under a staging name, then gives it a name of its own; the final path or
// empty with the failure logged.
std::string PublishPacket(RunContext& ctx, const OutboundPlace& place, const std::string& bytes,
                          std::uint32_t seed) {
  MailFile file;
  std::string staged;
  for (std::uint32_t n = 0; n < 1000 && !file.IsOpen(); ++n) {
    staged = Format("%s/tolm%u.stg", place.directory.c_str(), seed + n);
    if (int error = file.Create(staged); error != 0 && error != EEXIST) break;
  }
  if (!file.IsOpen()) {
    ctx.log.LogMessage(0, "fail(create) %s", staged.c_str());
    return std::string();
  }
  file.Write(bytes);
  if (!file.Close()) {
    ctx.log.LogMessage(0, "fail(create) %s", staged.c_str());
    return std::string();
  }
  for (std::uint32_t n = 0; n < 1000; ++n) {
    std::string target = Format("%s/%08x.pkt", place.directory.c_str(), seed + n);
    int error = platform::RenameNoReplace(staged, target);
    if (error == 0) return target;
    if (error != EEXIST) {
      ctx.log.LogMessage(0, "ERROR: rename '%s to %s' %s", staged.c_str(), target.c_str(),
                         platform::ErrorText(error).c_str());
      break;
    }
  }
  platform::RemovePath(staged);
  return std::string();
}

// Appends the packet's line to the node's flow file; 0 or the errno value.
int AppendFlowLine(const OutboundPlace& place, const std::string& packet) {
  std::FILE* flow = platform::OpenFile(place.stem + ".flo", "a");
  if (flow == nullptr) return errno;
  int error = platform::WriteAll(flow, FlowFileLine(packet));
  int closeError = platform::FinishFile(flow);
  return error != 0 ? error : closeError;
}

}  // namespace

bool ResolveRescanOrder(const AreaDatabase& db, RescanOrder& order) {
  const AreaEntry* area = db.FindArea(order.tag);
  if (area == nullptr || !area->squishPath || area->squishPath->empty() || !db.squishOutbound)
    return false;
  order.basePath = *area->squishPath;
  order.squish = IsSquishArea(*area);
  order.outbound = *db.squishOutbound;
  order.homeZone = db.MainAddress.zone;
  order.ours = OwnAddressFor(db, order.node);
  return true;
}

bool RescanBaseFound(const AreaEntry& area) {
  if (!area.squishPath || area.squishPath->empty()) return false;
  if (IsSquishArea(area)) return FindSquishFiles(*area.squishPath).has_value();
  return platform::IsListableDirectory(*area.squishPath);
}

namespace {

// The messages of one order; false with the reason logged when there are none to be had.
bool ReadOrder(RunContext& ctx, const RescanOrder& order, const LocalTime& now, RescanArea& out) {
  const std::string node = AddressText(order.node);
  BaseSelection sel{order.maxCount, order.days > 0 ? DosStampDaysBefore(now, order.days) : 0};
  BaseRead read =
      order.squish ? ReadSquishBase(order.basePath, sel) : ReadMsgArea(order.basePath, sel);
  if (read.status != BaseStatus::Ok) {
    ctx.log.LogMessage(0, " * Rescan of %s for %s: message base %s cannot be read (%s)",
                       order.tag.c_str(), node.c_str(), order.basePath.c_str(),
                       LoggableText(read.detail).c_str());
    return false;
  }
  ctx.log.LogMessage(1, " - Rescan of %s for %s: %zu messages", order.tag.c_str(), node.c_str(),
                     read.messages.size());
  out.tag = order.tag;
  out.messages = std::move(read.messages);
  return !out.messages.empty();
}

// Puts one node's packet into the outbound; the messages sent, or 0.
int SendToNode(RunContext& ctx, const RescanOrder& first, const std::vector<RescanArea>& areas,
               const LocalTime& now) {
  const NetAddress& nodeAddress = first.node;
  const std::string node = AddressText(nodeAddress);
  const std::string& root = first.outbound;
  const OutboundPlace place = OutboundPlaceOf(root, first.homeZone, nodeAddress);
  if (root.empty() || MakePlace(root, place) != 0) {
    ctx.log.LogMessage(0, " * Rescan for %s: no usable Outbound in the tosser's configuration",
                       node.c_str());
    return 0;
  }
  // The mailer's busy file: while another program holds it, the node's files are not ours.
  const std::string busy = place.stem + ".bsy";
  int error = 0;
  std::FILE* busyFile = platform::CreateExclusive(busy, &error);
  if (busyFile == nullptr) {
    ctx.log.LogMessage(0, " * Rescan for %s: %s %s, not sent", node.c_str(), busy.c_str(),
                       error == EEXIST ? "is held" : platform::ErrorText(error).c_str());
    return 0;
  }
  std::fclose(busyFile);
  int count = 0;
  for (const RescanArea& area : areas) count += static_cast<int>(area.messages.size());
  const std::string bytes = EncodeRescanPacket(first.ours, nodeAddress, areas, now);
  const std::string packet = PublishPacket(ctx, place, bytes, StringCrc32(node + HeaderDate(now)));
  int sent = 0;
  if (!packet.empty()) {
    if (int flowError = AppendFlowLine(place, packet)) {
      ctx.log.LogMessage(0, "ERROR: write '%s.flo' %s", place.stem.c_str(),
                         platform::ErrorText(flowError).c_str());
      platform::RemovePath(packet);
    } else {
      sent = count;
      ctx.log.LogMessage(1, " - Rescan for %s: %d messages in %s", node.c_str(), sent,
                         packet.c_str());
    }
  }
  platform::RemovePath(busy);
  return sent;
}

}  // namespace

int CarryOutRescans(RunContext& ctx, const std::vector<RescanOrder>& orders) {
  const LocalTime now = ctx.clock.Now();
  // Nodes in the order of their first rescan; each gets one packet.
  std::vector<std::pair<RescanOrder, std::vector<RescanArea>>> nodes;
  for (const RescanOrder& order : orders) {
    RescanArea area;
    if (!ReadOrder(ctx, order, now, area)) continue;
    auto it = std::find_if(nodes.begin(), nodes.end(),
                           [&](const auto& entry) { return entry.first.node == order.node; });
    if (it == nodes.end()) it = nodes.insert(nodes.end(), {order, {}});
    it->second.push_back(std::move(area));
  }
  int sent = 0;
  for (const auto& [first, areas] : nodes) sent += SendToNode(ctx, first, areas, now);
  return sent;
}

}  // namespace tolm
