// Decodes stored messages and packets from untrusted bytes into labelled, escaped text lines.
// Every offset is checked against the size before it is read: the input may be any file.
#include "mail/mail_dump.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "mail/coding.h"
#include "mail/msg_header.h"
#include "mail/packet_format.h"

namespace tolm {
namespace {

// Attribute bit names of stored and packed messages, bit 0 first; bit 10 has none.
constexpr const char* kAttributeNames[16] = {"Private",
                                             "Crash",
                                             "Received",
                                             "Sent",
                                             "FileAttached",
                                             "InTransit",
                                             "Orphan",
                                             "KillSent",
                                             "Local",
                                             "Hold",
                                             nullptr,
                                             "FileRequest",
                                             "ReturnReceiptRequest",
                                             "IsReturnReceipt",
                                             "AuditRequest",
                                             "FileUpdateRequest"};

// Indexed from 0, as the packet header's month word is: a stored 0 prints Jan and 11 prints Dec.
// PacketHeaderText tests for values past 11 before it indexes.
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The stored-message text fields: name, offset, size.
struct TextField {
  const char* label;
  size_t offset;
  size_t size;
};
// The offsets count from the start of the file. KindOfMailFile and DumpMessage both cut these
// fields out with substr, so both first make sure that the bytes reach kMsgHeaderSize.
constexpr TextField kMsgTextFields[] = {{"From:", 0, kMsgNameSize},
                                        {"To:", 36, kMsgNameSize},
                                        {"Subject:", 72, kMsgSubjectSize},
                                        {"Date:", 144, kMsgDateSize}};

// The strings behind a packed message header: name, what an error calls it, size.
struct PackedString {
  const char* label;
  const char* what;
  size_t size;
};
// The order is the order of the strings in the file, To before From. PackedMessageText takes them
// one after another without any offsets, so reordering the table would put the values under the
// wrong labels. Each size includes the closing zero byte.
constexpr PackedString kPackedStrings[] = {{"To:", "To name", kMsgNameSize},
                                           {"From:", "From name", kMsgNameSize},
                                           {"Subject:", "subject", kMsgSubjectSize}};

// Counted from the message's type word, not from the start of the packet. The date follows the
// cost word at 12 and has a fixed size, unlike the strings behind the header.
constexpr size_t kPackedDateOffset = 14;
constexpr size_t kPackedDateSize = 20;
constexpr size_t kPacketPasswordOffset = 26;
constexpr size_t kPacketPasswordSize = 8;

// Pads the label to 12 columns, so "To:" gets nine blanks and "Capability:" one. The value ends at
// its first zero byte here, so raw file bytes go through EscapeBytes first, which turns a zero
// into visible text.
std::string Line(const char* label, const std::string& value) {
  return Format("%-12s%s\n", label, value.c_str());
}

// Does no range check of its own: the caller must already know that offset + 2 bytes are there.
std::uint16_t WordAt(std::string_view bytes, size_t offset) {
  return DecodeFixed16(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

bool HasZero(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

// A header text field as shown: escaped, and marked when no zero byte ends it.
std::string FieldText(std::string_view field) {
  // Only the part before the first zero byte is shown; whatever lies behind it in the field is
  // left out without a note.
  std::string text = EscapeBytes(CutText(field, field.size()));
  if (!HasZero(field)) text += " (not terminated)";
  return text;
}

// The three kinds are kept apart, so their order relative to each other is lost: a kludge line
// that stands below the text is still listed with the kludges at the top of the dump.
struct Body {
  std::vector<std::string> kludges;  // without their 0x01
  std::optional<std::string> area;   // the tag of an AREA line before the first text line
  std::vector<std::string> lines;
};

// Splits a message text at CR, drops LF bytes as the readers do, and sorts the lines into
// kludges, the AREA line and text.
Body SplitBody(std::string_view text) {
  Body body;
  bool textSeen = false;
  size_t pos = 0;
  while (pos < text.size()) {
    // Without a further CR the line runs to the end of the text, and pos then becomes size + 1,
    // which ends the loop. A CR at the very end adds no empty line: "a\r\rb\r" gives "a", "" and
    // "b".
    size_t end = std::min(text.find('\r', pos), text.size());
    std::string line;
    for (char c : text.substr(pos, end - pos)) {
      if (c != '\n') line += c;
    }
    pos = end + 1;
    // Kludges leave textSeen alone, so an AREA line may still follow them.
    if (!line.empty() && line[0] == '\x01') {
      body.kludges.push_back(line.substr(1));
    } else if (!textSeen && !body.area && StartsWithName(line, "AREA:")) {
      body.area = line.substr(5);
    } else {
      // An empty line counts as text too. After it, or after a first AREA line, another line that
      // starts with "AREA:" is kept as ordinary text.
      textSeen = true;
      body.lines.push_back(std::move(line));
    }
  }
  return body;
}

std::string BodyText(std::string_view text) {
  Body body = SplitBody(text);
  std::string out = body.kludges.empty() ? Line("Kludges:", "none") : "Kludges:\n";
  for (const std::string& k : body.kludges) out += "  ^A" + EscapeBytes(k) + "\n";
  if (body.area) out += Line("Area:", EscapeBytes(*body.area));
  out += body.lines.empty() ? Line("Text:", "none") : "Text:\n";
  // An empty line gets no indent, so the dump has no lines made of blanks only.
  for (const std::string& l : body.lines) out += l.empty() ? "\n" : "  " + EscapeBytes(l) + "\n";
  return out;
}

std::string FourParts(unsigned zone, unsigned net, unsigned node, unsigned point) {
  return Format("%u:%u/%u.%u", zone, net, node, point);
}

// The number comes first, then the names if there are any: 0x0181 has bits 0, 7 and 8 and gives
// "0x0181 Private KillSent Local".
std::string AttributeText(std::uint16_t attribute) {
  std::string names = AttributeNames(attribute);
  return Format("0x%4.4X", attribute) + (names.empty() ? "" : " " + names);
}

// The zero-terminated string at pos, at most maxSize bytes with its zero (no limit when 0);
// pos moves behind the zero. False, with error set, when the bytes end or the limit is passed.
bool TakeString(std::string_view bytes, size_t& pos, size_t maxSize, const char* what,
                std::string& value, std::string& error) {
  // substr throws when its start lies past the end, so pos is held to the size first.
  std::string_view rest = bytes.substr(std::min(pos, bytes.size()));
  size_t zero = rest.find('\0');
  // With maxSize 36, 20 remaining bytes without a zero mean that the file ends too early, while 40
  // without one mean that the string is too long. That second case is left to the next test.
  if (zero == std::string_view::npos && (maxSize == 0 || rest.size() < maxSize)) {
    error = Format("the file ends inside the %s", what);
    return false;
  }
  // The zero byte counts towards maxSize: with 36, a zero at index 35 still passes and one at 36
  // does not. The message therefore names maxSize - 1 as the longest text.
  if (maxSize != 0 && (zero == std::string_view::npos || zero >= maxSize)) {
    error = Format("the %s is longer than the %zu bytes the format allows", what, maxSize - 1);
    return false;
  }
  value.assign(rest.substr(0, zero));
  // Reached on success only; after a failure pos still points at the start of the string.
  pos += zero + 1;
  return true;
}

// Takes the whole packet, not just its header, since the first line reports the full size. The
// caller must have checked that kPacketHeaderSize bytes are there.
std::string PacketHeaderText(std::string_view b) {
  std::uint16_t capability = WordAt(b, 44);
  std::uint16_t copy = WordAt(b, 40);
  // The copy at 40 holds the capability word with its bytes exchanged: a capability of 0x0001
  // needs a copy of 0x0100. The header counts as type 2+ only when the two agree and bit 0 is set,
  // so two zero words, which also agree, remain plain type 2.
  std::uint16_t swapped = static_cast<std::uint16_t>((copy >> 8) | ((copy & 0xFF) << 8));
  bool plus = capability == swapped && (capability & 0x0001) != 0;
  // The zones at 46 and 48 belong to the 2+ part. Where one of them is zero, or the header is
  // plain type 2, the pair at 34 and 36 is used instead.
  unsigned origZone = plus && WordAt(b, 46) != 0 ? WordAt(b, 46) : WordAt(b, 34);
  unsigned destZone = plus && WordAt(b, 48) != 0 ? WordAt(b, 48) : WordAt(b, 36);
  unsigned origPoint = plus ? WordAt(b, 50) : 0;
  unsigned origNet = WordAt(b, 20);
  // A point sends with net 0xFFFF and its boss's net in the auxiliary field.
  if (plus && origNet == 0xFFFF && WordAt(b, 38) != 0) origNet = WordAt(b, 38);
  std::string out = Format("packet type %s, %zu bytes\n", plus ? "2+" : "2", b.size());
  out += Line("Orig:", FourParts(origZone, origNet, WordAt(b, 0), origPoint));
  out += Line("Dest:", FourParts(destZone, WordAt(b, 22), WordAt(b, 2), plus ? WordAt(b, 52) : 0));
  // The number is printed as stored, with the name beside it: 0 gives "month 0 (Jan)", and 12 or
  // more gives "?".
  unsigned month = WordAt(b, 6);
  out += Line("Date:", Format("%u, month %u (%s), day %u, %2.2u:%2.2u:%2.2u", WordAt(b, 4), month,
                              month < 12 ? kMonths[month] : "?", WordAt(b, 8), WordAt(b, 10),
                              WordAt(b, 12), WordAt(b, 14)));
  out += Line("Baud:", Format("%u", WordAt(b, 16)));
  // The step through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
  // signed; 0xFE would otherwise print as 0xFFFFFFFE.
  auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  // A 2+ header splits the product code over two places, high byte at 42 and low byte at 24: 0x01
  // and 0xFF print as 0x01FF. The revision is split likewise, over 25 and 43. The four data bytes
  // can hold anything and are escaped.
  std::string product = plus ? Format("code 0x%2.2X%2.2X, revision %u.%u, data ", byte(42),
                                      byte(24), byte(25), byte(43)) +
                                   EscapeBytes(b.substr(54, 4))
                             : Format("code 0x%2.2X, revision %u", byte(24), byte(25));
  out += Line("Product:", product);
  // The session password is a secret of the link: say only whether there is one.
  bool password = !CutText(b.substr(kPacketPasswordOffset, kPacketPasswordSize), 8).empty();
  // A field whose first byte is zero counts as no password, whatever follows in it.
  out += Line("Password:", password ? "set (not shown)" : "none");
  if (plus) {
    // Both zone pairs are shown as stored, because the Orig and Dest lines above show only the one
    // chosen.
    out += Line("Zones:", Format("orig %u, dest %u (copies %u, %u)", WordAt(b, 46), WordAt(b, 48),
                                 WordAt(b, 34), WordAt(b, 36)));
    out += Line("AuxNet:", Format("%u", WordAt(b, 38)));
  }
  // The copy is printed without exchanging its bytes, so a matching pair reads 0x0001 and 0x0100.
  out += Line("Capability:", Format("0x%4.4X, copy 0x%4.4X%s", capability, copy,
                                    plus ? "" : " (no type 2+ header)"));
  return out;
}

// Dumps the packed message at pos (its type word already checked); pos moves behind it.
bool PackedMessageText(std::string_view b, size_t& pos, int number, std::string& out,
                       std::string& error) {
  // Offsets into h count from the type word. The caller has checked that the whole header lies
  // inside the packet.
  std::string_view h = b.substr(pos, kPackedMsgHeaderSize);
  out += Format("\nMessage %d at offset %zu\n", number, pos);
  out += Line("Orig:", Format("%u/%u", WordAt(h, 6), WordAt(h, 2)));
  out += Line("Dest:", Format("%u/%u", WordAt(h, 8), WordAt(h, 4)));
  out += Line("Attribute:", AttributeText(WordAt(h, 10)));
  out += Line("Cost:", Format("%u", WordAt(h, 12)));
  out += Line("Date:", FieldText(h.substr(kPackedDateOffset, kPackedDateSize)));
  pos += kPackedMsgHeaderSize;
  for (const PackedString& s : kPackedStrings) {
    std::string value;
    // Lines already added to out stay there on failure, so the dump shows the message up to the
    // string that could not be read.
    if (!TakeString(b, pos, s.size, s.what, value, error)) return false;
    out += Line(s.label, EscapeBytes(value));
  }
  std::string text;
  // The 0 lifts the length limit: a message text ends at its zero byte only.
  if (!TakeString(b, pos, 0, "message text", text, error)) return false;
  out += BodyText(text);
  return true;
}

}  // namespace

std::string EscapeBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    // Must come before the printable range, which includes the backslash. Doubling it keeps a
    // literal "\x1B" in the file distinct from an escaped byte 0x1B.
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      out += Format("\\x%2.2X", static_cast<unsigned>(byte));
    }
  }
  return out;
}

std::string AttributeNames(std::uint16_t attribute) {
  std::string out;
  for (int bit = 0; bit < 16; ++bit) {
    unsigned value = 1u << bit;
    if ((attribute & value) == 0) continue;
    if (!out.empty()) out += ' ';
    // Bit 10 has a null entry and shows as its value: 0x0403 gives "Private Crash 0x0400".
    out += kAttributeNames[bit] ? std::string(kAttributeNames[bit]) : Format("0x%4.4X", value);
  }
  return out;
}

std::optional<MailKind> KindOfMailFile(std::string_view name, std::string_view bytes) {
  size_t slash = name.rfind('/');
  // Cutting off the directories first keeps a dot in a directory name from being taken for the
  // start of the extension.
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  size_t dot = base.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? "" : base.substr(dot + 1);
  if (EqualNames(extension, "msg") && extension.size() == 3) return MailKind::Message;
  if (EqualNames(extension, "pkt") && extension.size() == 3) return MailKind::Packet;
  // A packet's type word sits where a stored message has the 19th byte of its From name.
  if (bytes.size() >= kPacketHeaderSize + 2 && WordAt(bytes, 18) == kPacketType) {
    std::uint16_t first = WordAt(bytes, kPacketHeaderSize);
    // The word behind the header is either the closing zero word of a packet without messages or
    // the type word of the first message. The size test above includes its two bytes.
    if (first == 0 || first == kPackedMsgType) return MailKind::Packet;
  }
  // The weaker test, so it comes last: a zero byte in each text field is enough, and even a file
  // of 190 zero bytes passes as a message. The size is tested first because substr throws past the
  // end.
  if (bytes.size() >= kMsgHeaderSize &&
      std::all_of(std::begin(kMsgTextFields), std::end(kMsgTextFields),
                  [&](const TextField& f) { return HasZero(bytes.substr(f.offset, f.size)); })) {
    return MailKind::Message;
  }
  return std::nullopt;
}

MailDump DumpMessage(std::string_view bytes) {
  MailDump dump;
  if (bytes.size() < kMsgHeaderSize) {
    dump.error = Format("too short for a stored message: %zu bytes, the header alone has %zu",
                        bytes.size(), kMsgHeaderSize);
    return dump;
  }
  MsgHeaderBytes raw{};
  std::copy_n(reinterpret_cast<const unsigned char*>(bytes.data()), kMsgHeaderSize, raw.begin());
  MsgHeader h = DecodeMsgHeader(raw);
  std::string& out = dump.text;
  out = Format("stored message, %zu bytes\n", bytes.size());
  for (const TextField& f : kMsgTextFields) {
    // Taken from the raw bytes, because FieldText has to see the whole field to tell whether a
    // zero byte ends it.
    out += Line(f.label, FieldText(bytes.substr(f.offset, f.size)));
  }
  out += Line("Orig:", FourParts(h.origZone, h.origNet, h.origNode, h.origPoint));
  out += Line("Dest:", FourParts(h.destZone, h.destNet, h.destNode, h.destPoint));
  out += Line("Attribute:", AttributeText(h.attribute));
  out += Line("Counters:", Format("times read %u, cost %u, reply to %u, next reply %u", h.timesRead,
                                  h.cost, h.replyTo, h.nextReply));
  std::string_view rest = bytes.substr(kMsgHeaderSize);
  size_t zero = rest.find('\0');
  // Without a zero byte the count is npos and substr returns all of the rest.
  out += BodyText(rest.substr(0, zero));
  if (zero == std::string_view::npos) {
    // A note in the text only: dump.error stays empty, so the message still counts as read whole.
    out += Line("End:", "the text runs to the end of the file, without a zero byte");
  } else if (zero + 1 < rest.size()) {
    out += Line("End:", Format("%zu bytes follow the zero byte that ends the text",
                               rest.size() - zero - 1));
  }
  return dump;
}

MailDump DumpPacket(std::string_view bytes) {
  MailDump dump;
  if (bytes.size() < kPacketHeaderSize) {
    dump.error = Format("too short for a packet: %zu bytes, the header alone has %zu", bytes.size(),
                        kPacketHeaderSize);
    return dump;
  }
  if (WordAt(bytes, 18) != kPacketType) {
    dump.error = Format("packet type %u, not 2", WordAt(bytes, 18));
    return dump;
  }
  dump.text = PacketHeaderText(bytes);
  size_t pos = kPacketHeaderSize;
  // Each pass either leaves the loop or moves pos behind one complete message, so the loop ends
  // for any input. The text collected before an error is kept in the dump.
  for (int number = 1;; ++number) {
    if (pos + 2 > bytes.size()) {
      dump.error = "the file ends without the zero word that closes a packet";
      break;
    }
    std::uint16_t type = WordAt(bytes, pos);
    if (type == 0) {
      pos += 2;
      // The closing word is met on the pass after the last message, so number is one ahead: 2 here
      // means one message, hence the singular. pos has already moved, and pos - 2 is where the
      // word stands.
      dump.text += Format("\nEnd of packet at offset %zu, %d message%s\n", pos - 2, number - 1,
                          number == 2 ? "" : "s");
      if (pos < bytes.size()) {
        dump.text += Line("Trailing:", Format("%zu bytes after the end", bytes.size() - pos));
      }
      break;
    }
    if (type != kPackedMsgType) {
      dump.error = Format("message %d at offset %zu: type %u, not 2", number, pos, type);
      break;
    }
    // PackedMessageText relies on this test when it cuts the header out and reads its words.
    if (pos + kPackedMsgHeaderSize > bytes.size()) {
      dump.error = Format("message %d at offset %zu: the file ends inside its header", number, pos);
      break;
    }
    // PackedMessageText moves pos even when it fails, so the error needs the start of the message
    // kept apart.
    size_t start = pos;
    std::string error;
    if (!PackedMessageText(bytes, pos, number, dump.text, error)) {
      dump.error = Format("message %d at offset %zu: %s", number, start, error.c_str());
      break;
    }
  }
  return dump;
}

MailDump DumpMailFile(std::string_view name, std::string_view bytes) {
  std::optional<MailKind> kind = KindOfMailFile(name, bytes);
  MailDump dump;
  if (!kind) {
    dump.error = "neither a stored message nor a type-2 packet";
    return dump;
  }
  dump = *kind == MailKind::Message ? DumpMessage(bytes) : DumpPacket(bytes);
  // The title shares a line with the first line of the dump, as in "== a.pkt: packet type 2, 60
  // bytes". Input that failed before any text was made gets no title, only the error. The name is
  // escaped because it may hold control bytes too.
  if (!dump.text.empty()) dump.text = "== " + EscapeBytes(name) + ": " + dump.text;
  return dump;
}

}  // namespace tolm
