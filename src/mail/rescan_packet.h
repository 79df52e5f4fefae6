// Rescanned messages as echomail: each message's text as the downlink is to get it, and the
// type-2+ packet that carries them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/net_address.h"
#include "mail/squish_base.h"
#include "platform/clock.h"

namespace tolm {

// The kludge that tells the downlink's tosser that a message was rescanned, asking it to toss
// it without forwarding it; not every tosser honours it (their links' dupe checks drop copies).
constexpr const char* kRescannedKludge = "RESCANNED";

// The SEEN-BY lines of the 2D net/node entries, sorted by net and node, each line at most 79
// bytes, a net written only when it changes; CR after each line.
std::string SeenByLines(std::vector<std::pair<int, int>> netNodes);

// The packed message text: "AREA:tag", the RESCANNED kludge with ours, the stored kludges, the
// text without its SEEN-BY and PATH lines, then its SEEN-BY with ours and the node's merged
// in (points are not seen-by entries) and its PATH with ours appended; ends with the zero byte.
std::string RescanMessageText(const NetAddress& ours, const NetAddress& node, std::string_view tag,
                              const BaseMessage& message);

// The messages of one area that a rescan sends.
struct RescanArea {
  std::string tag;
  std::vector<BaseMessage> messages;
};

// One packet from ours to node holding the areas' messages in their order, dated now.
std::string EncodeRescanPacket(const NetAddress& ours, const NetAddress& node,
                               const std::vector<RescanArea>& areas, const LocalTime& now,
                               const std::string& password = std::string());

// The pieces of that packet, for a writer that adds one message at a time: the header (with
// the node's packet password, empty for none), each packed message, and the end.
std::string RescanPacketHead(const NetAddress& ours, const NetAddress& node,
                             const std::string& password, const LocalTime& now);
std::string RescanPackedMessage(const NetAddress& ours, const NetAddress& node,
                                std::string_view tag, const BaseMessage& message,
                                const LocalTime& now);
constexpr std::string_view kPacketEnd{"\0\0", 2};

}  // namespace tolm
