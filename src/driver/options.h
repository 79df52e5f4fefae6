// The command line: options in every position, command words, usage text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/net_address.h"
#include "base/text.h"

namespace tolm {

// The command selected by the first argument.
enum class Command {
  None,
  Scan,
  AutoCreate,
  Link,
  Unlink,
  List,
  Query,
  Linked,
  Unlinked,
  Passive,
  Active,
  Help,
  Report,
  Notify,
  Avail,
  Connect,
  Check,
  Rescan,
};

// What a "--help" or "--version" argument asks for instead of a run.
enum class InfoRequest { None, Help, Version };

// Run settings that the options set; later options override earlier ones.
struct RunOptions {
  std::string ConfigPath = "tolm.cfg";
  std::optional<std::string> importFile;
  bool importReplaces = false;  // -K, once given, stays set
  std::optional<std::string> areaList;
  GroupSet groupMask = 0;
  std::int32_t Verbosity = 0;
  bool CheckLinks = false;
  bool SyncMainConfig = false;
  std::optional<std::int32_t> priority;
  bool dryRun = false;  // -n: change nothing on disk, show what would change
  std::optional<std::int32_t> rescanCount;  // -r<n>: messages of a RESCAN
  std::optional<std::int32_t> rescanDays;   // -d<n>: days of a RESCAN
};

// Applies every argument that begins with '-' in argument order, the first two included.
// Stops at the first invalid option (the options before it stay applied) and returns its
// letter ('\0' for a lone "-"); std::nullopt when all were valid.
std::optional<char> ApplyOptions(const std::vector<std::string>& args, RunOptions& options);

// The request of the first argument that is exactly "--help" or "--version", wherever it
// stands; None when there is no such argument.
InfoRequest FindInfoRequest(const std::vector<std::string>& args);

// The command selected by a first argument (compared without regard to case), or None.
Command MatchCommand(std::string_view word);

// Every command word, in upper case, in the order of the command table.
std::vector<std::string_view> CommandWords();

// True for the commands that work on one node given by the second argument.
bool NeedsNodeAddress(Command command);

// The node address of a node command: MainAddress with the parts that the second argument
// gives (read even when it begins with '-'); MainAddress itself, point included, without one.
NetAddress CommandNodeAddress(const std::vector<std::string>& args, const NetAddress& main);

// The tags of a -a list, cut at every ','; empty pieces are skipped.
std::vector<std::string> SplitAreaList(std::string_view list);

// The usage text, line by line with newlines.
const char* UsageText();

// The summary that --help prints: every command word, option and exit code.
const char* HelpText();

}  // namespace tolm
