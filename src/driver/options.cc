// Option letters are case-sensitive; command words are not.
#include "driver/options.h"

namespace tolm {

// Turns the argument list into run settings, a command and a node address, and supplies the texts
// shown when a user asks for help or names no command. Each function reads the arguments afresh
// and keeps no state; the constant command table is the one thing two of them share. The runner
// looks for an information request first, then applies the options twice: into a scratch struct to
// find the configuration path that places the lock, and into the real settings once the lock is
// held. Only after the configuration is read does it match the first argument to a command and,
// for a node command, complete the address from the second.
std::optional<char> ApplyOptions(const std::vector<std::string>& args, RunOptions& options) {
  for (const std::string& arg : args) {
    // Words without a dash are passed over, not rejected, because the command word and node
    // address stand in the same list.
    if (arg.empty() || arg[0] != '-') continue;
    char letter = arg.size() > 1 ? arg[1] : '\0';
    // The value is whatever follows the letter in the same argument: "-x5" gives letter 'x' and
    // value "5", while in "-x 5" the value is empty and "5" is skipped as a plain word.
    std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
    switch (letter) {
      case 'f': options.ConfigPath = value; break;
      case 'v': options.Verbosity = 1; break;
      // Shares its field with -v, so the last one wins: "-x5 -v" ends at level 1.
      case 'x': options.Verbosity = ReadNumber(value); break;
      case 'c': options.CheckLinks = true; break;
      case 's': options.SyncMainConfig = true; break;
      // Assigns the mask instead of adding to it: after "-gA -gB" only the groups of the second
      // option count.
      case 'g': options.groupMask = ParseGroups(value); break;
      case 'a': options.areaList = value; break;
      // Even an empty value engages the optional, and the runner tests just that to choose an
      // import run over a command.
      case 'k': options.importFile = value; break;
      case 'K':
        options.importFile = value;
        options.importReplaces = true;
        break;
      case 'y': options.priority = ReadNumber(value); break;
      case 'n': options.dryRun = true; break;
      case 'r': options.rescanCount = ReadNumber(value); break;
      case 'd': options.rescanDays = ReadNumber(value); break;
      // A second dash lands here too, so a long option other than the two information requests
      // comes back as '-'.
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

namespace {

struct CommandEntry {
  const char* word;
  Command command;
};

// A new command needs a row here to be recognised, and also a place in the address check below, in
// the runner's switches and in the help text.
constexpr CommandEntry kCommands[] = {
    {"SCAN", Command::Scan},       {"AUTOCREATE", Command::AutoCreate},
    {"LINK", Command::Link},       {"UNLINK", Command::Unlink},
    {"LIST", Command::List},       {"QUERY", Command::Query},
    {"LINKED", Command::Linked},   {"UNLINKED", Command::Unlinked},
    {"PASSIVE", Command::Passive}, {"ACTIVE", Command::Active},
    {"HELP", Command::Help},       {"REPORT", Command::Report},
    {"NOTIFY", Command::Notify},   {"AVAIL", Command::Avail},
    {"CONNECT", Command::Connect}, {"CHECK", Command::Check},
    {"RESCAN", Command::Rescan},
};

}  // namespace

Command MatchCommand(std::string_view word) {
  for (const CommandEntry& entry : kCommands) {
    if (EqualNames(word, entry.word)) return entry.command;
  }
  return Command::None;
}

// The views point at string literals, which live as long as the program, so callers may keep them.
std::vector<std::string_view> CommandWords() {
  std::vector<std::string_view> words;
  for (const CommandEntry& entry : kCommands) words.emplace_back(entry.word);
  return words;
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
    case Command::Rescan:
      return true;
    // A command not listed above runs without a node lookup, leaving the runner's node address
    // unset; Notify belongs here because it addresses many nodes.
    default:
      return false;
  }
}

NetAddress CommandNodeAddress(const std::vector<std::string>& args, const NetAddress& main) {
  NetAddress address = main;
  // Parsing writes over a copy of the main address, so parts that the argument leaves out keep the
  // main address's values.
  if (args.size() > 1) ParseAddress(args[1], address);
  return address;
}

// Works through the list from the front: "A,,B," yields A, skips the empty piece, yields B and
// ends on the empty remainder. Blanks around a tag are kept, and a list of commas alone gives no
// tags, which the runner reports as nothing to link.
std::vector<std::string> SplitAreaList(std::string_view list) {
  std::vector<std::string> tags;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view piece = list.substr(0, comma);
    if (!piece.empty()) tags.emplace_back(piece);
    // The last piece has no comma behind it. Without this break, npos + 1 would wrap to 0 and the
    // same piece would be cut for ever.
    if (comma == std::string_view::npos) break;
    list = list.substr(comma + 1);
  }
  return tags;
}

// Adjacent literals join into one string, so each line must carry its own newline.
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

// Written by hand, not built from the command table or the option switch, so a change to either
// must be repeated here. Exit code 3 is the sum of 1 for netmail and 2 for a packet, as the runner
// adds them.
const char* HelpText() {
  return "Usage: tolm <command> [nodeaddress] [options]\n"
         "\n"
         "Commands (the first argument, in any case; node: an address completed over the\n"
         "first Address of tolm.cfg):\n"
         "  SCAN             answer the requests in the netmail directory\n"
         "  AUTOCREATE       SCAN, then create areas from the BadArea base\n"
         "  LINK node        link the node to the areas of -a or the groups of -g\n"
         "  UNLINK node      unlink the node from them\n"
         "  LIST node        show the areas the node may link\n"
         "  QUERY node       show the areas linked to the node (also LINKED, UNLINKED)\n"
         "  PASSIVE node     pause the node's links in the groups of -g (all without -g)\n"
         "  ACTIVE node      resume them\n"
         "  HELP node        send the node the help text tolm.use\n"
         "  REPORT node      send the node its linked-areas report\n"
         "  AVAIL node       send the node its available-areas report\n"
         "  NOTIFY           send the linked-areas report to every node with flag N\n"
         "  CONNECT          show link counts of the U-flagged areas in the groups of -g\n"
         "  CHECK            check tolm.cfg, Squish.cfg and tolm.que; write nothing\n"
         "  RESCAN node      send the node the newest messages of the areas of -a\n"
         "\n"
         "Options (the value follows the letter without a blank; in any position):\n"
         "  -f<path>         main configuration file (default tolm.cfg)\n"
         "  -a<area>[,...]   areas of LINK, UNLINK and RESCAN\n"
         "  -g<groups>       group letters, * for every group\n"
         "  -s               synchronise tolm.cfg with Squish.cfg\n"
         "  -c               warn about links to addresses no Node line defines (slow)\n"
         "  -v               show log lines of level 1 on the console (as -x1)\n"
         "  -x<level>        show log lines up to this level on the console\n"
         "  -k<file>         import descriptions for areas without one, save, and end\n"
         "  -K<file>         import descriptions, replacing existing ones, save, and end\n"
         "  -y<n>            process priority: 1 idle, 2 regular, 3 time-critical,\n"
         "                   4 foreground server\n"
         "  -n               dry run: change nothing, show what the run would change\n"
         "  -r<n>, -d<n>     RESCAN: the newest n messages, or those of the last n days\n"
         "  --help           this summary\n"
         "  --version        the program's version\n"
         "\n"
         "Exit codes:\n"
         "  0  nothing written (also: no arguments, import done, node undefined)\n"
         "  1  netmail written\n"
         "  2  an echomail packet written\n"
         "  3  netmail and a packet written\n"
         "  4  CHECK found warnings only\n"
         "  8  CHECK found an error\n"
         "  9  invalid option, no command word, tolm.cfg or Squish.cfg cannot be read,\n"
         "     out of memory\n"
         "\n"
         "See tolm(1) and tolm.cfg(5).\n";
}

}  // namespace tolm
