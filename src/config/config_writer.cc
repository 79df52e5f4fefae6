// Configuration writers (not built yet: write nothing).
#include "config/config_writer.h"

namespace tolm {

bool SaveConfig(const std::string&, const std::string&, RunContext&, const PendingAreaWriter&) {
  return true;
}

}  // namespace tolm
