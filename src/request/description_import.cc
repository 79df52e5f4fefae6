// Description import (not built yet: imports nothing).
#include "request/description_import.h"

namespace tolm {

int ImportDescriptions(const std::string&, bool, AreaDatabase&, Log&) { return -1; }

}  // namespace tolm
