// Stored netmail messages: the 190-byte header, attribute bits, numbering of new message
// files, text lines, the Received mark and the date texts.
#pragma once

#include <cstdint>
#include <string>

#include "config/run_context.h"
#include "platform/clock.h"

namespace tolm {

constexpr std::uint16_t kAttrPrivate = 0x0001;
constexpr std::uint16_t kAttrCrash = 0x0002;
constexpr std::uint16_t kAttrReceived = 0x0004;
constexpr std::uint16_t kAttrKillSent = 0x0080;
constexpr std::uint16_t kAttrLocal = 0x0100;

// Day, month abbreviation, two-digit year, two blanks, hh:mm:ss.
std::string DateStamp(const LocalTime& time);

// Sets the Received bit of a message file; 0 when marked, 1 when it cannot be opened.
int MarkReceived(const std::string& path, Log& log);

}  // namespace tolm
