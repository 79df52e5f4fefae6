// Names in the BinkleyTerm style outbound.
#include "mail/outbound.h"

#include "base/format.h"

namespace tolm {

// Builds outbound names purely as text, creating nothing on disk: the zone picks the directory,
// and net, node and point the rest.
OutboundPlace OutboundPlaceOf(const std::string& root, int homeZone, const NetAddress& node) {
  std::string dir = root;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const unsigned zone = static_cast<std::uint16_t>(node.zone);
  // Zone 0 counts as the home zone; with home zone 1, zone 2 appends ".002".
  if (node.zone != homeZone && node.zone != 0) dir += Format(".%03x", zone & 0xFFFu);
  // Sixteen bits first, so that -1 prints as ffff, not ffffffff.
  const unsigned net = static_cast<std::uint16_t>(node.net);
  const unsigned number = static_cast<std::uint16_t>(node.node);
  std::string netNode = Format("%04x%04x", net, number);
  if (node.point != 0) {
    dir += "/" + netNode + ".pnt";
    netNode = Format("0000%04x", static_cast<unsigned>(static_cast<std::uint16_t>(node.point)));
  }
  return OutboundPlace{dir, dir + "/" + netNode};
}

std::string FlowFileLine(const std::string& path) { return "^" + path + "\n"; }

}  // namespace tolm
