// The stored-message header against bytes laid out by hand.
#include "mail/msg_header.h"

#include <gtest/gtest.h>

#include <string>

namespace tolm {
namespace {

// A header whose every byte is known: texts at their offsets, then 13 distinct words.
MsgHeaderBytes HandBuiltHeader() {
  // Value-initialised, so each byte that nothing below writes is zero; those zeros end the texts
  // and pad their fields.
  MsgHeaderBytes b{};
  auto put = [&b](size_t offset, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) b[offset + i] = static_cast<unsigned char>(text[i]);
  };
  put(0, "Sender Name");
  put(36, "Area Robot");
  put(72, "secret -l");
  // Nineteen characters from 144 reach 162, so byte 163 stays zero just before the words begin at
  // 164.
  put(144, "02 Jan 24  03:04:05");
  // timesRead .. nextReply as 0x0201, 0x0302, ... so that byte order and offset both show.
  for (size_t i = 0; i < 13; ++i) {
    // Low byte first: for i = 11 bytes 186 and 187 get 12 and 13, which read as 0x0D0C.
    b[164 + 2 * i] = static_cast<unsigned char>(i + 1);
    b[165 + 2 * i] = static_cast<unsigned char>(i + 2);
  }
  return b;
}

MsgHeader ExpectedFields() {
  MsgHeader h;
  h.fromName = "Sender Name";
  h.toName = "Area Robot";
  h.subject = "secret -l";
  h.dateTime = "02 Jan 24  03:04:05";
  // The pointers stand in the order of the words in the stored header, where cost sits between
  // origNode and origNet. Index i must mean the same word here as in HandBuiltHeader.
  std::uint16_t* words[13] = {&h.timesRead, &h.destNode,  &h.origNode, &h.cost,      &h.origNet,
                              &h.destNet,   &h.destZone,  &h.origZone, &h.destPoint, &h.origPoint,
                              &h.replyTo,   &h.attribute, &h.nextReply};
  for (int i = 0; i < 13; ++i) *words[i] = static_cast<std::uint16_t>((i + 2) << 8 | (i + 1));
  return h;
}

TEST(MsgHeaderTest, EncodesEveryFieldAtItsOffset) {
  EXPECT_EQ(EncodeMsgHeader(ExpectedFields()), HandBuiltHeader());
}

TEST(MsgHeaderTest, DecodesEveryFieldAtItsOffset) {
  MsgHeader h = DecodeMsgHeader(HandBuiltHeader());
  MsgHeader want = ExpectedFields();
  EXPECT_EQ(h.fromName, want.fromName);
  EXPECT_EQ(h.toName, want.toName);
  EXPECT_EQ(h.subject, want.subject);
  EXPECT_EQ(h.dateTime, want.dateTime);
  // Literals instead of want's words, so that a slip in the pointer table cannot make both sides
  // agree.
  EXPECT_EQ(h.timesRead, 0x0201);
  EXPECT_EQ(h.destNode, 0x0302);
  EXPECT_EQ(h.origNode, 0x0403);
  EXPECT_EQ(h.cost, 0x0504);
  EXPECT_EQ(h.origNet, 0x0605);
  EXPECT_EQ(h.destNet, 0x0706);
  EXPECT_EQ(h.destZone, 0x0807);
  EXPECT_EQ(h.origZone, 0x0908);
  EXPECT_EQ(h.destPoint, 0x0A09);
  EXPECT_EQ(h.origPoint, 0x0B0A);
  EXPECT_EQ(h.replyTo, 0x0C0B);
  EXPECT_EQ(h.attribute, 0x0D0C);
  EXPECT_EQ(h.nextReply, 0x0E0D);
  // 164 + 2 * 11, the attribute being the twelfth word.
  EXPECT_EQ(kMsgAttributeOffset, 186u);
}

TEST(MsgHeaderTest, LongTextsAreCutSoThatTheTerminatorFits) {
  MsgHeader h;
  h.fromName = std::string(50, 'f');
  // Exactly as long as its field, yet it loses a character to the terminator.
  h.toName = std::string(36, 't');
  h.subject = std::string(80, 's');
  h.dateTime = std::string(25, 'd');
  h.timesRead = 0xFFFF;
  MsgHeaderBytes b = EncodeMsgHeader(h);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 36), std::string(35, 'f') + '\0');
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 72), std::string(35, 't') + '\0');
  EXPECT_EQ(std::string(b.begin() + 72, b.begin() + 144), std::string(71, 's') + '\0');
  EXPECT_EQ(std::string(b.begin() + 144, b.begin() + 164), std::string(19, 'd') + '\0');
  // Non-zero bytes right behind the date show that its terminator did not run over the first word.
  EXPECT_EQ(b[164], 0xFF);
  EXPECT_EQ(b[165], 0xFF);
}

TEST(MsgHeaderTest, BytesBehindATerminatorAreZero) {
  MsgHeader h;
  // The explicit length is needed: a plain literal would end at its zero byte.
  h.fromName = std::string("ab\0cd", 5);  // nothing behind a zero byte reaches the field
  MsgHeaderBytes b = EncodeMsgHeader(h);
  MsgHeaderBytes want{};
  want[0] = 'a';
  want[1] = 'b';
  EXPECT_EQ(b, want);
}

TEST(MsgHeaderTest, AFieldWithoutTerminatorIsReadWhole) {
  MsgHeaderBytes b{};
  for (size_t i = 0; i < 144; ++i) b[i] = 'x';  // names and subject fill their fields
  MsgHeader h = DecodeMsgHeader(b);
  EXPECT_EQ(h.fromName, std::string(36, 'x'));
  EXPECT_EQ(h.toName, std::string(36, 'x'));
  EXPECT_EQ(h.subject, std::string(72, 'x'));
  // dateTime begins at 144, the first byte left zero.
  EXPECT_EQ(h.dateTime, "");
}

TEST(MsgHeaderTest, WordsBecomeSignedInAddresses) {
  MsgHeader h;
  // The words are taken as signed 16-bit numbers, 0xFFFF giving -1 and 0x8000 giving -32768; the
  // zone is the caller's argument.
  h.origNet = 0xFFFF;
  h.origNode = 0x8000;
  h.destNet = 50;
  h.destNode = 10;
  EXPECT_EQ(HeaderOrigin(h, 2), (NetAddress{2, -1, -32768, 0}));
  EXPECT_EQ(HeaderDestination(h, 3), (NetAddress{3, 50, 10, 0}));
}

}  // namespace
}  // namespace tolm
