// The 190-byte header of a stored message: its fields and their byte layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/net_address.h"

namespace tolm {

constexpr size_t kMsgHeaderSize = 190;
constexpr size_t kMsgNameSize = 36;     // fromName, toName, with the terminator
constexpr size_t kMsgSubjectSize = 72;  // subject, with the terminator
constexpr size_t kMsgDateSize = 20;     // dateTime, with the terminator

// The header's fields; texts hold what stands before each field's terminator.
struct MsgHeader {
  std::string fromName;
  std::string toName;
  std::string subject;
  std::string dateTime;
  std::uint16_t timesRead = 0;
  std::uint16_t destNode = 0;
  std::uint16_t origNode = 0;
  std::uint16_t cost = 0;
  std::uint16_t origNet = 0;
  std::uint16_t destNet = 0;
  std::uint16_t destZone = 0;
  std::uint16_t origZone = 0;
  std::uint16_t destPoint = 0;
  std::uint16_t origPoint = 0;
  std::uint16_t replyTo = 0;
  std::uint16_t attribute = 0;
  std::uint16_t nextReply = 0;
};

using MsgHeaderBytes = std::array<unsigned char, kMsgHeaderSize>;

// Byte offset of the attribute word, which MarkReceived rewrites alone.
constexpr size_t kMsgAttributeOffset = 186;

// The header's bytes; texts too long for their field are cut so that the terminator fits,
// and every byte behind a terminator is zero.
MsgHeaderBytes EncodeMsgHeader(const MsgHeader& header);

// The header held in bytes; a text field without a terminator gives all its bytes.
MsgHeader DecodeMsgHeader(const MsgHeaderBytes& bytes);

// The origin net/node as signed numbers, in zone with point 0 (zones and points come from
// kludge lines, never from the header).
NetAddress HeaderOrigin(const MsgHeader& header, std::int16_t zone);

// The destination net/node as signed numbers, in zone with point 0.
NetAddress HeaderDestination(const MsgHeader& header, std::int16_t zone);

}  // namespace tolm
