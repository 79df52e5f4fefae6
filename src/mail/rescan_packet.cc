// Rescanned echomail: SEEN-BY merged, PATH extended, packed into one type-2+ packet.
#include "mail/rescan_packet.h"

#include <algorithm>

#include "base/format.h"
#include "mail/coding.h"
#include "mail/msg_header.h"
#include "mail/packet_format.h"
#include "mail/stored_message.h"

namespace tolm {
namespace {

// Turns stored messages into the bytes of an echomail packet. RescanPackedMessage writes a
// message's header and its zero-ended fields, then the text from RescanMessageText, which copies
// the body line by line and holds back the SEEN-BY and PATH lines for SeenByLines and PathLines to
// write anew after it. EncodeRescanPacket joins head, messages and end in memory; a caller that
// streams must write the same pieces in that order. No state lasts between calls, but the net last
// read or written is handed along by reference, since a bare node number means nothing without it.
constexpr size_t kMaxSeenByLine = 79;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The net/node entries of a SEEN-BY or PATH line's words, a bare node taking the net before.
void ReadNetNodes(std::string_view words, int& net, std::vector<std::pair<int, int>>& out) {
  size_t pos = 0;
  while (pos < words.size()) {
    while (pos < words.size() && words[pos] == ' ') ++pos;
    size_t end = words.find(' ', pos);
    if (end == std::string_view::npos) end = words.size();
    std::string_view word = words.substr(pos, end - pos);
    pos = end;
    if (word.empty()) continue;
    size_t slash = word.find('/');
    auto number = [](std::string_view digits, int& value) {
      // Five digits at most keep the value well within an int; 99999 gets past this test and is
      // refused by the range check below.
      if (digits.empty() || digits.size() > 5) return false;
      value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
      }
      return value <= 65535;
    };
    int node = 0;
    if (slash == std::string_view::npos) {
      // A bare node is dropped while net is still -1, that is, before any net has been read.
      if (number(word, node) && net >= 0) out.emplace_back(net, node);
    } else if (int n = 0;
               number(word.substr(0, slash), n) && number(word.substr(slash + 1), node)) {
      net = n;
      out.emplace_back(net, node);
    }
  }
}

// lastNet is both read and updated, so words must be made in the order they are written: starting
// from -1, the entries 5030/12 and 5030/40 give "5030/12" and then "40".
std::string NetNodeWord(int net, int node, int& lastNet) {
  std::string word = net == lastNet ? Format("%d", node) : Format("%d/%d", net, node);
  lastNet = net;
  return word;
}

// Our 2D address on the end of the PATH lines unless it stands there already.
std::string PathLines(std::vector<std::string> lines, const NetAddress& ours) {
  std::vector<std::pair<int, int>> entries;
  int net = -1;
  for (const std::string& line : lines)
    ReadNetNodes(std::string_view(line).substr(6), net, entries);
  std::pair<int, int> self{static_cast<std::uint16_t>(ours.net),
                           static_cast<std::uint16_t>(ours.node)};
  // Only the last entry counts: our address further up the PATH does not stop it from being added
  // again. With "5030/1 2" there and ours 5030/3, net is 5030 and the added word is just "3".
  if (entries.empty() || entries.back() != self) {
    std::string word = NetNodeWord(self.first, self.second, net);
    if (lines.empty() || lines.back().size() + 1 + word.size() > kMaxSeenByLine) {
      lines.push_back("\x01PATH: " + Format("%d/%d", self.first, self.second));
    } else {
      lines.back() += " " + word;
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\r";
  return out;
}

}  // namespace

std::string SeenByLines(std::vector<std::pair<int, int>> netNodes) {
  std::sort(netNodes.begin(), netNodes.end());
  netNodes.erase(std::unique(netNodes.begin(), netNodes.end()), netNodes.end());
  std::string out;
  std::string line;
  int lastNet = -1;
  for (const auto& [net, node] : netNodes) {
    std::string word = NetNodeWord(net, node, lastNet);
    // The limit leaves out the CR: a line of 74 bytes still takes a blank and a four-digit node,
    // while a five-digit node starts a new line, where the net is written again even if it has not
    // changed.
    if (!line.empty() && line.size() + 1 + word.size() > kMaxSeenByLine) {
      out += line + "\r";
      line.clear();
      lastNet = net;
      word = Format("%d/%d", net, node);
    }
    if (line.empty()) line = "SEEN-BY:";
    line += " " + word;
  }
  if (!line.empty()) out += line + "\r";
  return out;
}

std::string RescanMessageText(const NetAddress& ours, const NetAddress& node, std::string_view tag,
                              const BaseMessage& message) {
  std::string out = Format("AREA:%s\r", std::string(tag).c_str());
  out += Format("\x01%s %s\r", kRescannedKludge, AddressText(ours).c_str());
  for (const std::string& kludge : message.kludges) out += "\x01" + kludge + "\r";
  std::vector<std::pair<int, int>> seenBy;
  std::vector<std::string> path;
  // Kept outside the loop, so that a SEEN-BY line opening with a bare node takes the net of the
  // SEEN-BY line before it.
  int seenNet = -1;
  std::string_view text = message.text;
  while (!text.empty()) {
    size_t end = text.find('\r');
    std::string_view line = text.substr(0, end);
    // With no CR left, end + 1 would wrap round to 0 and the loop would take the same line for
    // ever, so the rest is emptied instead.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (StartsWith(line, "SEEN-BY:")) {
      ReadNetNodes(line.substr(8), seenNet, seenBy);
    } else if (StartsWith(line, "\x01PATH:")) {
      path.emplace_back(line);
    } else {
      out.append(line);
      out += '\r';
    }
  }
  // The casts give 0 to 65535, the range ReadNetNodes yields, so an address already listed equals
  // its stored entry and SeenByLines drops the duplicate.
  for (const NetAddress& a : {ours, node})
    if (a.point == 0)
      seenBy.emplace_back(static_cast<std::uint16_t>(a.net), static_cast<std::uint16_t>(a.node));
  out += SeenByLines(std::move(seenBy));
  out += PathLines(std::move(path), ours);
  out.push_back('\0');
  return out;
}

std::string RescanPacketHead(const NetAddress& ours, const NetAddress& node,
                             const std::string& password, const LocalTime& now) {
  PacketHeaderBytes header = EncodePacketHeader(PacketHeader{ours, node, now, password});
  return std::string(reinterpret_cast<const char*>(header.data()), header.size());
}

std::string RescanPackedMessage(const NetAddress& ours, const NetAddress& node,
                                std::string_view tag, const BaseMessage& m, const LocalTime& now) {
  std::string out;
  auto field = [&out](std::string_view text, size_t fieldSize) {
    out.append(CutText(text, fieldSize - 1));
    out.push_back('\0');
  };
  // Ours stands in only when net and node are both 0; either one being set keeps the stored
  // origin.
  NetAddress origin = m.origin.net != 0 || m.origin.node != 0 ? m.origin : ours;
  std::string date = m.dateText.empty() ? HeaderDate(now) : m.dateText;
  PackedMsgHeaderBytes header = EncodePackedMsgHeader(PackedMsgHeader{origin, node, date});
  out.append(reinterpret_cast<const char*>(header.data()), header.size());
  field(m.toName, kMsgNameSize);
  field(m.fromName, kMsgNameSize);
  field(m.subject, kMsgSubjectSize);
  out += RescanMessageText(ours, node, tag, m);
  return out;
}

std::string EncodeRescanPacket(const NetAddress& ours, const NetAddress& node,
                               const std::vector<RescanArea>& areas, const LocalTime& now,
                               const std::string& password) {
  std::string out = RescanPacketHead(ours, node, password, now);
  for (const RescanArea& area : areas)
    for (const BaseMessage& m : area.messages)
      out += RescanPackedMessage(ours, node, area.tag, m, now);
  out.append(kPacketEnd);
  return out;
}

}  // namespace tolm
