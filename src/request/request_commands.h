// The commands of an authenticated request: subject switches and the command lines of its text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_context.h"
#include "request/request_processor.h"
#include "queue/uplink_queue.h"

namespace tolm {

// One authenticated request being carried out.
struct Request {
  RunContext& ctx;
  UplinkQueue& queue;
  std::string senderName;
  NetAddress sender;
  const NodeEntry& node;
  std::FILE* receipt;  // "recipe.tmp", open for writing
  RequestEffects& effects;
  unsigned reportsAsked = 0;  // the report kinds already answered, one bit each
  std::vector<std::string> rulesAsked = {};  // the rules already asked for by %RULES
  // Acting through %FROM: the node that sent the request (sender and node are its target's).
  // What only a node may do for itself (a password change) must be refused while it is set.
  const NodeEntry* maintainer = nullptr;
  bool fromLineToSkip = false;  // the accepted %FROM line, answered already, is still to come
};

// Runs the report switches ("-?", "-L", "-Q", "-U") of the subject behind its first blank.
// Each report kind is sent once per request; a repeat (switch or line) is answered "Duplicate".
void RunSubjectSwitches(Request& request, std::string_view subject);

// Carries out the command lines read from the message text up to and including its first tear
// line; kludge lines are skipped. Only the first RequestLines lines that are neither blank nor
// kludges are carried out; one receipt line counts the rest.
void RunCommandLines(Request& request, RequestLineReader& lines);

// The receipt line of the lines beyond the RequestLines limit, which were not read.
std::string LinesNotReadLine(long long notRead, std::int32_t limit);

// Writes a receipt line with its line end and logs it as " + %s".
void WriteReceiptLine(Request& request, const std::string& line);
// WriteReceiptLine for a receipt that no Request carries yet.
void WriteReceiptLine(RunContext& ctx, std::FILE* receipt, const std::string& line);

// The first line that RunCommandLines would carry out (trimmed; kludges and blank lines
// skipped, nothing behind the tear line), or nothing.
std::optional<std::string> FirstCommandLine(RequestLineReader& lines);

// For a request whose first command line is "%FROM address": the node that the rest of the
// request acts for, when RemoteMaintenance lets the sender's node act for it and it is a
// configured node; nullptr (logged at level 0) otherwise. Writes the receipt line either way.
const NodeEntry* RemoteTarget(RunContext& ctx, const NodeEntry& sender, std::string_view line,
                              std::FILE* receipt);

}  // namespace tolm
