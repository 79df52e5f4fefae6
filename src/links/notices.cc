// Refusals and notices (not built yet: send nothing).
#include "links/notices.h"

namespace tolm {

void SendUplinkRequests(RunContext&, const NetAddress&, const TagList&) {}

}  // namespace tolm
