// Area auto-creation (not built yet: creates nothing).
#include "request/auto_create.h"

namespace tolm {

bool CreatableTag(std::string_view) { return false; }

const AutoCreateRule* MatchAutoCreate(RunContext&, UplinkQueue&, const NetAddress&,
                                      std::string_view) {
  return nullptr;
}

void AddPendingArea(AreaDatabase&, const AutoCreateRule&, std::string_view) {}

bool AreaExists(const AreaDatabase& db, std::string_view tag) {
  return db.FindArea(tag) != nullptr;
}

int ScanBadAreaMessage(RunContext&, UplinkQueue&, const std::string&) { return 0; }

int CreatePendingAreas(RunContext& ctx, UplinkQueue&, std::FILE*, std::FILE*) {
  return ctx.db.PendingArea.empty() ? 1 : 0;
}

}  // namespace tolm
