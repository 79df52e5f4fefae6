// Node reports (not built yet: report nothing).
#include "links/reports.h"

namespace tolm {

std::string ReportName(const NodeEntry& node) { return node.sysopName.value_or("Sysop"); }

void SendHelp(RunContext&, std::string_view, const NetAddress&) {}
void ListAvailable(RunContext&, std::string_view, const NetAddress&, bool, std::string_view) {}
void ListLinked(RunContext&, std::string_view, const NetAddress&, bool, std::string_view) {}
void ListUnlinked(RunContext&, std::string_view, const NetAddress&, bool) {}
void ListQueue(RunContext&, const UplinkQueue&, std::string_view, const NetAddress&, bool) {}
void ListConnected(RunContext&, GroupSet) {}
void NotifyAll(RunContext&) {}

}  // namespace tolm
