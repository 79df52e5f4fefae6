// Console texts the binary prints in every run, written out here independently of the
// program's own sources, for end-to-end tests that compare whole outputs.
#pragma once

namespace tolm::test {

// The first line of every run but --help and --version.
inline constexpr char kBanner[] =
    "Squish area processor, 0.42 - echo area manager for FidoNet hubs\n";

// The usage text, line by line.
inline constexpr char kUsage[] =
    "\n"
    "Tolm <command> [nodeaddress] [options]\n"
    "\n"
    "Scan         - Scan netmail area                     -g<groups>\n"
    "AutoCreate   - Create from badarea                   -a<area>[,<area>]\n"
    "Link         - Link area/groups for node             -s sync tolm.cfg\n"
    "Unlink       - Unlink area/groups for node           -c check everything (SLOW)\n"
    "List         - List areas/groups visible for node    -f<tolm.cfg>\n"
    "Query,Linked - List linked areas for node            -v verbose mode (-x1)\n"
    "Unlinked     - List unlinked areas for node          -x<level> debugg level 0-9\n"
    "Passive      - Passivate groups for node\n"
    "Active       - Activate groups for node\n"
    "\n"
    "Help         - Send HELP to node\n"
    "Report       - Send LINKED to node\n"
    "Avail        - Send LIST to node\n"
    "Notify       - Sends LINKED to all nodes\n"
    "\n";

}  // namespace tolm::test
