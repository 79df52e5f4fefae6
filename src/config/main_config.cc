// Main configuration reader (not built yet: reads nothing).
#include "config/main_config.h"

namespace tolm {

bool ReadMainConfig(const std::string&, AreaDatabase& db, Log&) {
  db.BuildAreaTable();
  return true;
}

}  // namespace tolm
