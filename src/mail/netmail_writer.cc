// Netmail writer (not built yet: writes nothing).
#include "mail/netmail_writer.h"

namespace tolm {

int SendNetmail(RunContext& ctx, std::string_view, std::string_view, std::string_view,
                const NetAddress&, const std::string&) {
  ctx.state.NetmailWritten = true;
  return -1;
}

}  // namespace tolm
