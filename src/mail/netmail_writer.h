// Turns a text file into one stored netmail message, or several parts above MaxMsgPart.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "config/run_context.h"

namespace tolm {

// The robot's own name: the From name of its netmail and the default of an empty name.
inline constexpr char kRobotName[] = "Quorbel";

// Writes the text file as netmail to destination; empty names mean "Quorbel". -1 when the
// text file cannot be opened or a message file cannot be created, else 1. While the run holds
// mail for destination (RunState::hold), each of these keeps the message there instead.
int SendNetmail(RunContext& ctx, std::string_view fromName, std::string_view toName,
                std::string_view subject, const NetAddress& destination,
                const std::string& textPath);

// SendNetmail of a text file open for reading at its start (a work file kept open); -1 only when
// a message file cannot be created.
int SendNetmailStream(RunContext& ctx, std::string_view fromName, std::string_view toName,
                      std::string_view subject, const NetAddress& destination,
                      std::FILE* text);

// SendNetmail of a text in memory (a report composed whole); -1 only when a message file cannot
// be created.
int SendNetmailText(RunContext& ctx, std::string_view fromName, std::string_view toName,
                    std::string_view subject, const NetAddress& destination,
                    std::string_view text);

// SendNetmail of a command text for another robot, whose lines must reach it as written: a
// text with a line that the writer would break into two message lines is not sent (0, logged).
int SendNetmailWholeLines(RunContext& ctx, std::string_view fromName, std::string_view toName,
                          std::string_view subject, const NetAddress& destination,
                          const std::string& textPath);

}  // namespace tolm
