// tolm-post: writes one stored netmail message into a netmail directory under its next free
// number, through the robot's own message writer, so that a sysop can try the robot with a
// request as a downlink would send it.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/net_address.h"
#include "base/text.h"
#include "config/area_database.h"
#include "config/run_context.h"
#include "mail/netmail_writer.h"
#include "platform/clock.h"
#include "mail/mail_dump.h"
#include "platform/fs.h"

namespace {

// Far above any request; keeps a stray huge input from filling memory.
constexpr size_t kMaxText = 16 << 20;

const char kUsage[] =
    "Usage: tolm-post [options] -o FROM-ADDRESS -d TO-ADDRESS NETMAIL-DIR [TEXT-FILE]\n"
    "Writes one netmail message into NETMAIL-DIR under its next free number; the text comes\n"
    "from TEXT-FILE, or from standard input when it is missing or '-'.\n"
    "  -f NAME   From name (default Sysop)\n"
    "  -t NAME   To name (default AreaFix): one of the robot's Alias names\n"
    "  -s TEXT   subject (for a request to the robot: the password, then its options)\n"
    "  -c -k -l  set the Crash, Kill/Sent and Local attributes (Private is always set)\n"
    "  -m        give the message a MSGID\n"
    "Exit code: 0 written, 1 not written, 2 a usage error.\n";

struct PostOptions {
  std::string fromName = "Sysop";
  std::string toName = "AreaFix";
  std::string subject;
  std::optional<tolm::NetAddress> from;
  std::optional<tolm::NetAddress> to;
  std::string attributeFlags;  // node flag letters that the writer turns into attribute bits
  bool msgid = false;
  std::vector<std::string> operands;
};

int UsageError(const std::string& why) {
  std::fprintf(stderr, "tolm-post: %s\n%s", tolm::EscapeBytes(why).c_str(), kUsage);
  return 2;
}

// True for "zone:net/node" or "zone:net/node.point", every part decimal digits.
bool IsFullAddress(std::string_view text) {
  const char separators[] = {':', '/', '.'};
  size_t part = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (part < 3 && c == separators[part] && digits > 0) {
      ++part;
      digits = 0;
    } else {
      return false;
    }
  }
  return digits > 0 && part >= 2;
}

std::optional<tolm::NetAddress> AddressOf(std::string_view text) {
  // Every part given: a request written to the wrong zone or net would test nothing.
  if (!IsFullAddress(text)) return std::nullopt;
  tolm::NetAddress address;
  tolm::ParseAddressGeneral(text, address);
  return address;
}

// Takes the value of an option that has one; false when the arguments end first.
bool TakeValue(int argc, char** argv, int& i, std::string& value) {
  if (i + 1 >= argc) return false;
  value = argv[++i];
  return true;
}

// Reads one option at argv[i]; 0 to go on, or the exit code to end with (-1: help printed).
int ReadOption(int argc, char** argv, int& i, PostOptions& options) {
  const std::string_view arg = argv[i];
  std::string value;
  if (arg == "-h" || arg == "--help") {
    std::fputs(kUsage, stdout);
    return -1;
  }
  if (arg == "-c" || arg == "-k" || arg == "-l") {
    // The writer takes these bits from the destination node's flags C, K and H.
    options.attributeFlags += arg == "-c" ? 'C' : arg == "-k" ? 'K' : 'H';
    return 0;
  }
  if (arg == "-m") {
    options.msgid = true;
    return 0;
  }
  if (arg != "-f" && arg != "-t" && arg != "-s" && arg != "-o" && arg != "-d")
    return UsageError("unknown option " + std::string(arg));
  if (!TakeValue(argc, argv, i, value)) return UsageError(std::string(arg) + " needs a value");
  if (arg == "-f") options.fromName = value;
  if (arg == "-t") options.toName = value;
  if (arg == "-s") options.subject = value;
  if (arg == "-o" && !(options.from = AddressOf(value))) return UsageError("bad address " + value);
  if (arg == "-d" && !(options.to = AddressOf(value))) return UsageError("bad address " + value);
  return 0;
}

// 0 when the command line is complete, -1 after --help, else 2 with the reason printed.
int ReadArguments(int argc, char** argv, PostOptions& options) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
      if (int code = ReadOption(argc, argv, i, options)) return code;
    } else {
      options.operands.emplace_back(arg);
    }
  }
  if (!options.from || !options.to) return UsageError("-o and -d are required");
  if (options.operands.empty() || options.operands.size() > 2)
    return UsageError("give the netmail directory and at most one text file");
  if (options.operands[0].empty()) return UsageError("the netmail directory is empty");
  return 0;
}

// The whole text of path, or of standard input for "-"; nullopt with the reason printed.
std::optional<std::string> ReadText(const std::string& path) {
  std::string text;
  if (path != "-") {
    if (int error = tolm::platform::ReadRegularFile(path, kMaxText, text)) {
      std::fprintf(stderr, "tolm-post: %s: cannot read: %s\n", tolm::EscapeBytes(path).c_str(),
                   tolm::platform::ErrorText(error).c_str());
      return std::nullopt;
    }
    return text;
  }
  char buffer[16384];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0 && text.size() <= kMaxText)
    text.append(buffer, got);
  if (std::ferror(stdin) || text.size() > kMaxText) {
    std::fprintf(stderr, "tolm-post: standard input cannot be read whole\n");
    return std::nullopt;
  }
  return text;
}

// Sets up the writer's world: the sender as the only own address, no part splitting, the
// destination as a node whose flags give the attribute bits.
void PrepareDatabase(const PostOptions& options, tolm::AreaDatabase& db) {
  db.MainAddress = *options.from;
  db.SenderAddress = *options.from;
  db.ownAddresses = {*options.from};
  db.settings.NetMail = options.operands[0];
  db.settings.MaxMsgPart = 0;
  db.settings.UseMSGID = options.msgid;
  tolm::NodeEntry node;
  node.address = *options.to;
  node.flags = tolm::ParseGroups(options.attributeFlags);
  db.nodes.push_back(node);
}

}  // namespace

int main(int argc, char** argv) {
  PostOptions options;
  if (int code = ReadArguments(argc, argv, options)) return code < 0 ? 0 : code;
  const std::string textPath = options.operands.size() > 1 ? options.operands[1] : "-";
  std::optional<std::string> text = ReadText(textPath);
  if (!text) return 1;
  if (text->empty()) {
    std::fprintf(stderr, "tolm-post: the text is empty: nothing written\n");
    return 1;
  }
  if (!tolm::platform::IsDirectory(options.operands[0])) {
    std::fprintf(stderr, "tolm-post: %s: not a directory\n",
                 tolm::EscapeBytes(options.operands[0]).c_str());
    return 1;
  }
  tolm::AreaDatabase db;
  PrepareDatabase(options, db);
  // The writer's "Sent" line names the file written; it is this tool's report on stdout.
  tolm::Log log(stdout, stdout);
  log.Verbosity = 1;
  tolm::SystemClock clock;
  tolm::RunState state;
  tolm::RunContext ctx{db, log, clock, state};
  const int written = tolm::SendNetmailText(ctx, options.fromName, options.toName,
                                            options.subject, *options.to, *text);
  log.Flush();
  return written == 1 && state.NetmailWritten ? 0 : 1;
}
