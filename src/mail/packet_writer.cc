// Echomail packet writer (not built yet: writes nothing).
#include "mail/packet_writer.h"

namespace tolm {

int SendEchoPacket(RunContext& ctx, std::string_view, std::string_view, const NetAddress&,
                   const std::string&, std::string_view) {
  ctx.state.PacketWritten = true;
  return -1;
}

}  // namespace tolm
