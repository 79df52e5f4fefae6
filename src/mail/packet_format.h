// The type-2+ packet header and the packed message header of an echomail packet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/net_address.h"
#include "platform/clock.h"

namespace tolm {

constexpr size_t kPacketHeaderSize = 58;
constexpr size_t kPackedMsgHeaderSize = 34;
constexpr std::uint16_t kPacketType = 2;
constexpr std::uint16_t kPackedMsgType = 2;
constexpr std::uint16_t kCapabilityWord = 0x0001;  // type 2+ supported

// What the packet header holds; the product fields, the password and the auxiliary net are
// always zero in what we write.
struct PacketHeader {
  NetAddress origin;
  NetAddress destination;
  LocalTime time;  // month 0..11, full year
  std::string password{};  // the packet password, cut to its 8 bytes; empty for none
};

// What the packed message header holds; attribute and cost are always zero.
struct PackedMsgHeader {
  NetAddress origin;       // net and node only
  NetAddress destination;  // net and node only
  std::string dateTime;    // cut to 19 bytes
};

using PacketHeaderBytes = std::array<unsigned char, kPacketHeaderSize>;
using PackedMsgHeaderBytes = std::array<unsigned char, kPackedMsgHeaderSize>;

// The 58 header bytes: type 2 with the capability word and its byte-swapped copy, "XPKT".
PacketHeaderBytes EncodePacketHeader(const PacketHeader& header);

// The 34 bytes that open a packed message.
PackedMsgHeaderBytes EncodePackedMsgHeader(const PackedMsgHeader& header);

}  // namespace tolm
