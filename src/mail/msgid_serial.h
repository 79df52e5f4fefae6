// The MSGID serials of the messages the program writes: one of its own for every message, and
// none repeated across runs, also runs that start within the same second.
#pragma once

#include <cstdint>
#include <string>

#include "config/run_context.h"

namespace tolm {

// The name of the file beside the main configuration that keeps the last serial.
inline constexpr char kMsgIdFile[] = "tolm.msgid";

// The serial of the next message: the clock's seconds since 1970, or one above the last
// serial handed out by this or an earlier run when that is higher. Before a serial above the
// ones the file vouches for is handed out, the file is advanced by a block, so that a run
// killed at any moment leaves no serial to be handed out again; a file that cannot be read or
// written is logged once and the serials go on from the clock.
std::uint32_t NextMsgIdSerial(RunContext& ctx);

// Writes the last serial handed out back to the file when the run handed out any (the rest of
// the reserved block is free again); false (logged) when the file could not be written.
bool SaveMsgIdSerial(RunContext& ctx);

// The text of the file for a serial: eight lower-case hexadecimal digits and a newline.
std::string MsgIdFileText(std::uint32_t serial);
// The serial a file's text holds; false for a text that is no such line.
bool ParseMsgIdFile(std::string_view text, std::uint32_t& serial);

}  // namespace tolm
