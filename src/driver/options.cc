// Option letters are case-sensitive; command words are not.
#include "driver/options.h"

namespace tolm {

std::optional<char> ApplyOptions(const std::vector<std::string>& args, RunOptions& options) {
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] != '-') continue;
    char letter = arg.size() > 1 ? arg[1] : '\0';
    std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
    switch (letter) {
      case 'f': options.ConfigPath = value; break;
      case 'v': options.Verbosity = 1; break;
      case 'x': options.Verbosity = ReadNumber(value); break;
      case 'c': options.CheckLinks = true; break;
      case 's': options.SyncMainConfig = true; break;
      case 'g': options.groupMask = ParseGroups(value); break;
      case 'a': options.areaList = value; break;
      case 'k': options.importFile = value; break;
      case 'K':
        options.importFile = value;
        options.importReplaces = true;
        break;
      case 'y': options.priority = ReadNumber(value); break;
      case 'n': options.dryRun = true; break;
      default: return letter;
    }
  }
  return std::nullopt;
}

InfoRequest FindInfoRequest(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help") return InfoRequest::Help;
    if (arg == "--version") return InfoRequest::Version;
  }
  return InfoRequest::None;
}

Command MatchCommand(std::string_view word) {
  struct Entry {
    const char* word;
    Command command;
  };
  static const Entry kCommands[] = {
      {"SCAN", Command::Scan},       {"AUTOCREATE", Command::AutoCreate},
      {"LINK", Command::Link},       {"UNLINK", Command::Unlink},
      {"LIST", Command::List},       {"QUERY", Command::Query},
      {"LINKED", Command::Linked},   {"UNLINKED", Command::Unlinked},
      {"PASSIVE", Command::Passive}, {"ACTIVE", Command::Active},
      {"HELP", Command::Help},       {"REPORT", Command::Report},
      {"NOTIFY", Command::Notify},   {"AVAIL", Command::Avail},
      {"CONNECT", Command::Connect}, {"CHECK", Command::Check},
  };
  for (const Entry& entry : kCommands) {
    if (EqualNames(word, entry.word)) return entry.command;
  }
  return Command::None;
}

bool NeedsNodeAddress(Command command) {
  switch (command) {
    case Command::Link:
    case Command::Unlink:
    case Command::List:
    case Command::Query:
    case Command::Linked:
    case Command::Unlinked:
    case Command::Passive:
    case Command::Active:
    case Command::Help:
    case Command::Report:
    case Command::Avail:
      return true;
    default:
      return false;
  }
}

NetAddress CommandNodeAddress(const std::vector<std::string>& args, const NetAddress& main) {
  NetAddress address = main;
  if (args.size() > 1) ParseAddress(args[1], address);
  return address;
}

std::vector<std::string> SplitAreaList(std::string_view list) {
  std::vector<std::string> tags;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view piece = list.substr(0, comma);
    if (!piece.empty()) tags.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  return tags;
}

const char* UsageText() {
  return "\n"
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
}

}  // namespace tolm
