// Field-by-field encoding at the header's byte offsets.
#include "support/fido_codec.h"

namespace tolm::test {
namespace {

// Copies at most size bytes and puts a zero after a text that is shorter than its field. A text
// that fills the field gets no zero: 36 characters in a 36-byte name field use every byte, and
// GetText then returns the whole field.
void PutText(std::string& out, size_t offset, size_t size, const std::string& text) {
  for (size_t i = 0; i < size && i < text.size(); ++i) out[offset + i] = text[i];
  if (text.size() < size) out[offset + text.size()] = '\0';
}

// Low byte first, so 0x1234 is stored as 34 12.
void PutWord(std::string& out, size_t offset, std::uint16_t v) {
  out[offset] = static_cast<char>(v & 0xFF);
  out[offset + 1] = static_cast<char>(v >> 8);
}

// The string ends at the first zero byte or at the end of the field, whichever comes first. The
// callers check the input's length beforehand, as substr throws when offset lies past the end.
std::string GetText(const std::string& in, size_t offset, size_t size) {
  std::string s = in.substr(offset, size);
  size_t zero = s.find('\0');
  return zero == std::string::npos ? s : s.substr(0, zero);
}

std::uint16_t GetWord(const std::string& in, size_t offset) {
  // Without the casts a byte such as 0xFF could be sign-extended to -1 and set all the high bits
  // of the result.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(in[offset]) |
                                    (static_cast<unsigned char>(in[offset + 1]) << 8));
}

}  // namespace

std::string EncodeMsg(const TestMsg& m, bool terminate) {
  std::string out(190, '\0');
  PutText(out, 0, 36, m.fromName);
  PutText(out, 36, 36, m.toName);
  PutText(out, 72, 72, m.subject);
  PutText(out, 144, 20, m.dateTime);
  // The order here is the order of the words in the header, and the list in DecodeMsg must match
  // it. Word i stands at 164 + 2 * i, so attribute, at index 11, lands at offset 186 and the last
  // word ends at 190.
  const std::uint16_t words[13] = {m.timesRead, m.destNode,  m.origNode,  m.cost,    m.origNet,
                                   m.destNet,   m.destZone,  m.origZone,  m.destPoint,
                                   m.origPoint, m.replyTo,   m.attribute, m.nextReply};
  for (int i = 0; i < 13; ++i) PutWord(out, 164 + 2 * static_cast<size_t>(i), words[i]);
  // The text goes in unchanged, so a zero byte inside it would end it early in DecodeMsg. Whether
  // a closing zero follows depends on the parameter alone; m.terminated is not consulted.
  out += m.text;
  if (terminate) out.push_back('\0');
  return out;
}

bool DecodeMsg(const std::string& in, TestMsg& m) {
  // Checked before anything is stored, so m is unchanged when false is returned.
  if (in.size() < 190) return false;
  m.fromName = GetText(in, 0, 36);
  m.toName = GetText(in, 36, 36);
  m.subject = GetText(in, 72, 72);
  m.dateTime = GetText(in, 144, 20);
  std::uint16_t* words[13] = {&m.timesRead, &m.destNode,  &m.origNode,  &m.cost,
                              &m.origNet,   &m.destNet,   &m.destZone,  &m.origZone,
                              &m.destPoint, &m.origPoint, &m.replyTo,   &m.attribute,
                              &m.nextReply};
  for (int i = 0; i < 13; ++i) *words[i] = GetWord(in, 164 + 2 * static_cast<size_t>(i));
  std::string rest = in.substr(190);
  size_t zero = rest.find('\0');
  m.terminated = zero != std::string::npos;
  m.text = m.terminated ? rest.substr(0, zero) : rest;
  return true;
}

std::vector<std::string> MsgLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Empty lines between two CRs are kept, but a closing CR adds no empty last line: "A\r\rB\r"
  // gives "A", "" and "B".
  while (start < text.size()) {
    size_t cr = text.find('\r', start);
    if (cr == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, cr - start));
    start = cr + 1;
  }
  return lines;
}

std::uint16_t WordAt(const std::string& bytes, size_t offset) { return GetWord(bytes, offset); }

namespace {

// The zero-terminated string at pos; false when no zero byte follows.
bool TakeString(const std::string& in, size_t& pos, std::string& out) {
  // pos and out change only when a zero is found.
  size_t zero = in.find('\0', pos);
  if (zero == std::string::npos) return false;
  out = in.substr(pos, zero - pos);
  pos = zero + 1;
  return true;
}

}  // namespace

bool DecodePacket(const std::string& in, TestPacket& packet) {
  if (in.size() < 58) return false;
  packet = TestPacket{};
  packet.header = in.substr(0, 58);
  size_t pos = 58;
  // Input that ends without a zero type word leaves the loop here and still decodes, with
  // terminated left false.
  while (pos + 2 <= in.size()) {
    std::uint16_t type = GetWord(in, pos);
    if (type == 0) {
      packet.terminated = true;
      return true;
    }
    // The fixed part is 34 bytes: seven words, then the 20-byte date field.
    if (pos + 34 > in.size()) return false;
    TestPackedMsg m;
    m.type = type;
    m.origNode = GetWord(in, pos + 2);
    m.destNode = GetWord(in, pos + 4);
    m.origNet = GetWord(in, pos + 6);
    m.destNet = GetWord(in, pos + 8);
    m.attribute = GetWord(in, pos + 10);
    m.cost = GetWord(in, pos + 12);
    m.dateTime = GetText(in, pos + 14, 20);
    pos += 34;
    // Each call moves pos past its string, so the calls must stay in the order in which the
    // strings are stored. After a failure the packet still holds the messages decoded before this
    // one.
    if (!TakeString(in, pos, m.toName) || !TakeString(in, pos, m.fromName) ||
        !TakeString(in, pos, m.subject) || !TakeString(in, pos, m.text)) {
      return false;
    }
    packet.messages.push_back(m);
  }
  return true;
}

}  // namespace tolm::test
