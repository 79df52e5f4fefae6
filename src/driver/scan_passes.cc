// Scan passes (not built yet: scan nothing).
#include "driver/scan_passes.h"

namespace tolm {

void ScanNetmail(RunContext&, UplinkQueue&) {}

void ScanBadArea(RunContext&, UplinkQueue&) {}

}  // namespace tolm
