// Tosser configuration reader (not built yet: reads nothing).
#include "config/squish_config.h"

namespace tolm {

bool ReadSquishConfig(const std::string&, RunContext&) { return false; }

}  // namespace tolm
