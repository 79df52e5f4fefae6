// Field-by-field encoding of the packet header and the packed message header.
#include "mail/packet_format.h"

#include "mail/coding.h"

namespace tolm {
namespace {

// The password takes bytes 26 to 33, ending right where the origin zone at 34 begins, so a larger
// size would run into that word.
constexpr size_t kPasswordOffset = 26;
constexpr size_t kPasswordSize = 8;
constexpr size_t kProductDataOffset = 54;
static_assert(kProductDataOffset + 4 == kPacketHeaderSize, "the packet header is 58 bytes");
// The date fills bytes 14 to 33; WritePacket puts the recipient's name directly after it.
constexpr size_t kPackedDateOffset = 14;
static_assert(kPackedDateOffset + 20 == kPackedMsgHeaderSize, "the packed header is 34 bytes");

}  // namespace

// The buffer starts zeroed, so the bytes skipped below (24, 25, 42, 43) go out as zero. The month
// is stored as held, 0 for January.
PacketHeaderBytes EncodePacketHeader(const PacketHeader& h) {
  PacketHeaderBytes b{};
  EncodeFixed16(&b[0], WordOf(h.origin.node));
  EncodeFixed16(&b[2], WordOf(h.destination.node));
  EncodeFixed16(&b[4], WordOf(h.time.year));
  EncodeFixed16(&b[6], WordOf(h.time.month));
  EncodeFixed16(&b[8], WordOf(h.time.day));
  EncodeFixed16(&b[10], WordOf(h.time.hour));
  EncodeFixed16(&b[12], WordOf(h.time.minute));
  EncodeFixed16(&b[14], WordOf(h.time.second));
  EncodeFixed16(&b[16], 0);  // baud
  EncodeFixed16(&b[18], kPacketType);
  EncodeFixed16(&b[20], WordOf(h.origin.net));
  EncodeFixed16(&b[22], WordOf(h.destination.net));
  // 24 product code low, 25 major revision: zero.
  EncodeTextField(&b[kPasswordOffset], kPasswordSize, h.password);
  EncodeFixed16(&b[34], WordOf(h.origin.zone));
  EncodeFixed16(&b[36], WordOf(h.destination.zone));
  EncodeFixed16(&b[38], 0);  // auxiliary net
  // The byte-swapped copy lets a reader tell a type 2+ header from an older one.
  EncodeFixed16(
      &b[40], static_cast<std::uint16_t>((kCapabilityWord >> 8) | ((kCapabilityWord & 0xFF) << 8)));
  // 42 product code high, 43 minor revision: zero.
  EncodeFixed16(&b[44], kCapabilityWord);
  // The zones repeat those at 34 and 36; change both pairs together. The capability word 0x0001
  // above stands swapped at 40 as 0x0100.
  EncodeFixed16(&b[46], WordOf(h.origin.zone));
  EncodeFixed16(&b[48], WordOf(h.destination.zone));
  EncodeFixed16(&b[50], WordOf(h.origin.point));
  EncodeFixed16(&b[52], WordOf(h.destination.point));
  // Four separate characters, since a string literal would add a terminator that does not fit.
  const char product[4] = {'X', 'P', 'K', 'T'};
  for (size_t i = 0; i < 4; ++i) b[kProductDataOffset + i] = static_cast<unsigned char>(product[i]);
  return b;
}

// Zone and point have no field here; WriteMessageText carries the sender's in the MSGID line, and
// a nonzero point in FMPT too.
PackedMsgHeaderBytes EncodePackedMsgHeader(const PackedMsgHeader& h) {
  PackedMsgHeaderBytes b{};
  EncodeFixed16(&b[0], kPackedMsgType);
  EncodeFixed16(&b[2], WordOf(h.origin.node));
  EncodeFixed16(&b[4], WordOf(h.destination.node));
  EncodeFixed16(&b[6], WordOf(h.origin.net));
  EncodeFixed16(&b[8], WordOf(h.destination.net));
  EncodeFixed16(&b[10], 0);  // attribute
  EncodeFixed16(&b[12], 0);  // cost
  EncodeTextField(&b[kPackedDateOffset], 20, h.dateTime);
  return b;
}

}  // namespace tolm
