// Stored netmail messages: attribute bits, the listing and numbering of message files, the
// header and text-line readers, the Received mark and the date texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_context.h"
#include "mail/msg_header.h"
#include "platform/clock.h"

namespace tolm {

constexpr std::uint16_t kAttrPrivate = 0x0001;
constexpr std::uint16_t kAttrCrash = 0x0002;
constexpr std::uint16_t kAttrReceived = 0x0004;
constexpr std::uint16_t kAttrKillSent = 0x0080;
constexpr std::uint16_t kAttrLocal = 0x0100;

// The highest message number the system ever gives out.
constexpr std::int32_t kMaxMsgNumber = 2147483646;

// Day, month abbreviation, two-digit year, two blanks, hh:mm:ss (19 characters).
std::string DateStamp(const LocalTime& time);

// The same with one blank before the time (18 characters), for the SPLIT kludge.
std::string SplitDateStamp(const LocalTime& time);

// The dateTime text of headers and packed messages; the same text as DateStamp.
std::string HeaderDate(const LocalTime& time);

// Names of the ordinary files "*.MSG" (extension in any case) in dir: the numbered ones
// ("10.msg") in numeric order, the others after them by CompareNames; empty when dir is missing.
std::vector<std::string> ListMessageFiles(const std::string& dir);

// The number a message file name stands for: the leading decimal digits before its first
// '.'; 0 when there are none or they exceed 32 bits.
std::int32_t MsgNumberOfName(std::string_view name);

// A directory setting fit to hold mail: set and not empty (an empty one would put files at the
// root of the file system).
bool UsableMailDirectory(const std::optional<std::string>& setting);

// Sets HighMsgNumber from the NetMail directory (1 when it holds no numbered message);
// does nothing when it is already set.
void ScanMsgNumbers(RunContext& ctx);

// Raises HighMsgNumber and gives the path "%s/%d.msg" of a number where nothing exists yet;
// nullopt when NetMail is not set or no number up to kMaxMsgNumber is left.
std::optional<std::string> NextMsgName(RunContext& ctx);

// Raises HighMsgNumber and gives the path of that number whether or not something exists
// there, for a writer that creates it exclusively and moves on when the name is taken (one
// lookup in a large directory instead of two); nullopt as NextMsgName.
std::optional<std::string> NextMsgNumberName(RunContext& ctx);

// Reads the 190-byte header from the file's current position; false when fewer bytes are left.
bool ReadMsgHeader(std::FILE* file, MsgHeader& header);

// Reads one text line up to delimiter (not stored), dropping LF bytes. 1 when the line ended
// at the delimiter or at the end of the file (then std::feof is true); 0 when a zero byte
// ended the text (the zero is not stored).
int ReadTextLine(std::FILE* file, std::string& line, unsigned char delimiter = 13);

// Sets the Received bit of a message file and changes nothing else; 0 when marked, 1 when it
// cannot be opened or rewritten ("fido: fail(open) %s" logged).
int MarkReceived(const std::string& path, Log& log);

}  // namespace tolm
