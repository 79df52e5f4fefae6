// Readable dumps of stored messages and echomail packets, for sysops who look at mail files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolm {

enum class MailKind { Message, Packet };

// One file's dump: the readable text as far as the bytes could be read and, when they could
// not be read whole, the reason.
struct MailDump {
  std::string text;
  std::string error;  // empty when the whole file was read
};

// The bytes made safe for a terminal: printable ASCII as it is, a backslash doubled, tab as
// \t and every other byte as \xNN, so that no file can send control sequences.
std::string EscapeBytes(std::string_view bytes);

// Names of the set attribute bits in bit order, separated by blanks; a bit without a name as
// 0xNNNN. Empty when no bit is set.
std::string AttributeNames(std::uint16_t attribute);

// What a file holds: its extension (.msg or .pkt in any case) decides, else its content;
// nullopt when it looks like neither.
std::optional<MailKind> KindOfMailFile(std::string_view name, std::string_view bytes);

// The dump of a stored message: the 190-byte header, kludge lines, AREA line and text.
MailDump DumpMessage(std::string_view bytes);

// The dump of a type-2 packet: its header, then each packed message like a stored one.
MailDump DumpPacket(std::string_view bytes);

// The dump of one file under a title line with its name; the kind as KindOfMailFile says.
MailDump DumpMailFile(std::string_view name, std::string_view bytes);

}  // namespace tolm
