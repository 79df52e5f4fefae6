// A test-side encoder and decoder of stored messages, independent of src/mail, so that a fault
// shared by the program's reader and writer cannot hide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolm::test {

struct TestMsg {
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
  std::string text;  // the bytes after the header, up to (not including) the first zero byte
  bool terminated = false;  // a zero byte ended the text
};

// The 190-byte header followed by text and, when terminate is set, one zero byte.
std::string EncodeMsg(const TestMsg& msg, bool terminate = true);

// Decodes a whole message file; false when it is shorter than 190 bytes.
bool DecodeMsg(const std::string& bytes, TestMsg& msg);

// The lines of a message text split at CR (a last line without CR included when not empty).
std::vector<std::string> MsgLines(const std::string& text);

// One message of a type-2 packet: the 14 bytes of words, the date field and the four strings.
struct TestPackedMsg {
  std::uint16_t type = 0;
  std::uint16_t origNode = 0;
  std::uint16_t destNode = 0;
  std::uint16_t origNet = 0;
  std::uint16_t destNet = 0;
  std::uint16_t attribute = 0;
  std::uint16_t cost = 0;
  std::string dateTime;  // the 20-byte field up to its first zero byte
  std::string toName;
  std::string fromName;
  std::string subject;
  std::string text;
};

struct TestPacket {
  std::string header;  // the 58 header bytes
  std::vector<TestPackedMsg> messages;
  bool terminated = false;  // the two closing zero bytes were found
};

// The little-endian word at offset of bytes.
std::uint16_t WordAt(const std::string& bytes, size_t offset);

// Decodes a whole packet; false when it is shorter than its header or a message is cut off.
bool DecodePacket(const std::string& bytes, TestPacket& packet);

}  // namespace tolm::test
