// Writes one echomail message as a type-2+ packet into the NetFile directory.
#pragma once

#include <string>
#include <string_view>

#include "config/run_context.h"

namespace tolm {

// Writes the text file as an echomail message in areaTag; address is only logged. 0 on
// success, -1 when the text file cannot be opened or the packet cannot be created.
int SendEchoPacket(RunContext& ctx, std::string_view toName, std::string_view subject,
                   const NetAddress& address, const std::string& textPath,
                   std::string_view areaTag);

}  // namespace tolm
