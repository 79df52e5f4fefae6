// Area auto-creation (not built yet: creates nothing).
#include "request/auto_create.h"

namespace tolm {

int CreatePendingAreas(RunContext& ctx, UplinkQueue&, std::FILE*, std::FILE*) {
  return ctx.db.PendingArea.empty() ? 1 : 0;
}

}  // namespace tolm
