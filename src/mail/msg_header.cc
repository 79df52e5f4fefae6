// Field-by-field encoding of the stored-message header at its fixed byte offsets.
#include "mail/msg_header.h"

#include "mail/coding.h"

namespace tolm {
namespace {

// Converts a stored-message header between its struct form and a fixed 190-byte array. Four text
// fields come first, then 13 sixteen-bit words. Encoder and decoder use the same offsets and the
// same word list, so a layout change made there reaches both directions. The two address helpers
// take net and node from the struct and the zone from the caller.
constexpr size_t kFromOffset = 0;
constexpr size_t kToOffset = 36;
constexpr size_t kSubjectOffset = 72;
constexpr size_t kDateOffset = 144;
constexpr size_t kWordsOffset = 164;
constexpr size_t kWordCount = 13;

static_assert(kToOffset == kFromOffset + kMsgNameSize);
static_assert(kSubjectOffset == kToOffset + kMsgNameSize);
static_assert(kDateOffset == kSubjectOffset + kMsgSubjectSize);
static_assert(kWordsOffset == kDateOffset + kMsgDateSize);
static_assert(kWordsOffset + 2 * kWordCount == kMsgHeaderSize, "the header is 190 bytes");
// 164 + 2 * 11 = 186, so attribute has to stay at index 11 of Words. This checks the offset alone,
// not the order of that list.
static_assert(kMsgAttributeOffset == kWordsOffset + 2 * 11);

// The words in file order, from offset 164 on.
template <typename Header, typename Word>
std::array<Word*, kWordCount> Words(Header& h) {
  // The position in this list decides the place in the file: entry i stands at 164 + 2 * i, so
  // destNet at index 5 lands at 174. Reordering entries still compiles but changes the stored
  // format.
  return {&h.timesRead, &h.destNode,  &h.origNode, &h.cost,      &h.origNet,
          &h.destNet,   &h.destZone,  &h.origZone, &h.destPoint, &h.origPoint,
          &h.replyTo,   &h.attribute, &h.nextReply};
}

}  // namespace

MsgHeaderBytes EncodeMsgHeader(const MsgHeader& header) {
  MsgHeaderBytes bytes{};
  EncodeTextField(&bytes[kFromOffset], kMsgNameSize, header.fromName);
  EncodeTextField(&bytes[kToOffset], kMsgNameSize, header.toName);
  EncodeTextField(&bytes[kSubjectOffset], kMsgSubjectSize, header.subject);
  EncodeTextField(&bytes[kDateOffset], kMsgDateSize, header.dateTime);
  // The const instantiation lets the list that DecodeMsgHeader writes through serve a read-only
  // header too.
  auto words = Words<const MsgHeader, const std::uint16_t>(header);
  for (size_t i = 0; i < kWordCount; ++i) EncodeFixed16(&bytes[kWordsOffset + 2 * i], *words[i]);
  return bytes;
}

MsgHeader DecodeMsgHeader(const MsgHeaderBytes& bytes) {
  MsgHeader header;
  header.fromName = DecodeTextField(&bytes[kFromOffset], kMsgNameSize);
  header.toName = DecodeTextField(&bytes[kToOffset], kMsgNameSize);
  header.subject = DecodeTextField(&bytes[kSubjectOffset], kMsgSubjectSize);
  header.dateTime = DecodeTextField(&bytes[kDateOffset], kMsgDateSize);
  auto words = Words<MsgHeader, std::uint16_t>(header);
  for (size_t i = 0; i < kWordCount; ++i) *words[i] = DecodeFixed16(&bytes[kWordsOffset + 2 * i]);
  return header;
}

NetAddress HeaderOrigin(const MsgHeader& header, std::int16_t zone) {
  // The casts reinterpret the unsigned word as signed: a stored 65535 comes out as -1.
  return NetAddress{zone, static_cast<std::int16_t>(header.origNet),
                    static_cast<std::int16_t>(header.origNode), 0};
}

NetAddress HeaderDestination(const MsgHeader& header, std::int16_t zone) {
  return NetAddress{zone, static_cast<std::int16_t>(header.destNet),
                    static_cast<std::int16_t>(header.destNode), 0};
}

}  // namespace tolm
