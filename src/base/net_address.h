// FidoNet addresses (zone:net/node.point): reading over defaults, text forms, ordering and
// the relative link-list form of the configuration files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

// zone:net/node.point, each a signed 16-bit number; a plain value, equal when all four are.
struct NetAddress {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::int16_t point = 0;

  friend bool operator==(const NetAddress&, const NetAddress&) = default;
};

// The constant 0:0/0.0, stored where "no address" is meant.
inline constexpr NetAddress NullAddress{};

// Reads address text over the defaults already in address: the parts the text gives replace
// those of address. Returns 1 (malformed text is read as far as it goes). The text ends at its
// first zero byte, CR, LF, '@' or blank behind the leading blanks; its length is not limited.
int ParseAddress(std::string_view text, NetAddress& address);
// ParseAddress without its one-pass reading of plain words; the same result for every text.
int ParseAddressGeneral(std::string_view text, NetAddress& address);

// The absent-text form: leaves address untouched and returns 0.
int ParseAddress(std::nullptr_t, NetAddress& address);

// A zero-terminated text that may be absent (null): 0 and untouched when null, else as above.
int ParseAddress(const char* text, NetAddress& address);

// "%d:%d/%d.%d" of zone, net, node and point.
std::string AddressText(const NetAddress& address);
// The same text; the second of two addresses in one line.
std::string AddressText2(const NetAddress& address);
// "%d/%d" of net and node.
std::string NetNodeText(const NetAddress& address);

// Zone, then net, node, point as signed numbers: the difference of the first unequal field.
// Inline: every link read from the tosser configuration is placed with it.
inline int CompareAddress(const NetAddress& a, const NetAddress& b) {
  if (a.zone != b.zone) return a.zone - b.zone;
  if (a.net != b.net) return a.net - b.net;
  if (a.node != b.node) return a.node - b.node;
  return a.point - b.point;
}

// The address as one number that orders as CompareAddress does: each part with its sign bit
// flipped, so that the signed parts compare as unsigned ones.
inline std::uint64_t AddressOrderKey(const NetAddress& a) {
  auto part = [](std::int16_t v) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(v) ^ 0x8000u);
  };
  return part(a.zone) << 48 | part(a.net) << 32 | part(a.node) << 16 | part(a.point);
}

// Orders addresses by CompareAddress, for sorted containers. Inline and without branches:
// every report looks a node up in the links of every area.
struct AddressLess {
  bool operator()(const NetAddress& a, const NetAddress& b) const {
    return AddressOrderKey(a) < AddressOrderKey(b);
  }
};

// Reads the plain forms that nearly every link word has, digits with ':', '/' and '.' each at
// most once and in that order ("94", "5020/94", "2:5020/94.1", ".1"), in one pass and with the
// result ParseAddress gives. The word begins at start and ends at the end of the text or, with
// atBlanks, at a blank or tab; returns where it ends, or npos (address untouched) when it is not
// plain. With nodeAfterNet, as the tosser reads link words, "zone:net" without a node is not
// plain (the tosser reads its number as a node), nor is "/node" (an option there). Inline: the
// reader of a hub's tosser file calls it for each of a million links.
[[gnu::always_inline]] inline size_t ParsePlainAddressAt(std::string_view text, size_t start,
                                                         bool atBlanks, NetAddress& address,
                                                         bool nodeAfterNet = false) {
  constexpr size_t npos = std::string_view::npos;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin + start;
  // The byte at p, or -1 where the word ends there.
  auto at = [&]() -> int {
    if (p == end) return -1;
    const unsigned char c = static_cast<unsigned char>(*p);
    return atBlanks && (c == ' ' || c == '\t') ? -1 : c;
  };
  // Digits into value; false when there are none.
  auto digits = [&](std::uint32_t& value) {
    const char* first = p;
    for (; p != end; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
      if (digit > 9) break;
      value = value * 10u + digit;
    }
    return p != first;
  };
  std::uint32_t lead = 0, net = 0, node = 0, point = 0;
  const bool hasLead = digits(lead);
  bool hasNet = false, hasNode = false, hasPoint = false;
  int c = at();
  if (c == ':') {
    if (!hasLead) return npos;
    ++p;
    if (!digits(net)) return npos;
    hasNet = true;
    c = at();
  }
  if (c == '/') {
    ++p;
    if (!digits(node)) return npos;
    hasNode = true;
    c = at();
  }
  if (c == '.') {
    ++p;
    if (!digits(point)) return npos;
    hasPoint = true;
    c = at();
  }
  if (c != -1) return npos;
  if (nodeAfterNet && ((hasNet && !hasNode) || (hasNode && !hasLead))) return npos;
  // Empty digits are left to the general reading, except a lead before '/' or '.'.
  if (!hasLead && !hasNode && !hasPoint) return npos;
  auto number = [](std::uint32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  };
  if (hasPoint) address.point = number(point);
  if (hasNode) address.node = number(node);
  if (hasNet) {
    address.net = number(net);
    address.zone = number(lead);
  } else if (hasLead) {
    (hasNode ? address.net : address.node) = number(lead);
  }
  return static_cast<size_t>(p - begin);
}

// The relative list text: one blank-led item per address, each relative to the previous one
// (the first relative to main).
std::string AddressListText(const std::vector<NetAddress>& list, const NetAddress& main);

// Reads the address words of one relative list: each word is completed from the previous
// address with its point cleared, the first from main.
class RelativeAddressReader {
 public:
  explicit RelativeAddressReader(const NetAddress& main) : previous_(main) {}
  // The next address of the list.
  NetAddress Next(std::string_view word);
  // Next for a plain word (digits with ':', '/' and '.' as in "5020/94.1") that begins at
  // start and ends at a blank, a tab or the end of text, read in place; false, with nothing
  // read, for any other word. end receives where the word ends.
  [[gnu::always_inline]] bool NextPlain(std::string_view text, size_t start, size_t& end,
                                        NetAddress& address, bool nodeAfterNet = false) {
    NetAddress next = previous_;
    next.point = 0;
    end = ParsePlainAddressAt(text, start, true, next, nodeAfterNet);
    if (end == std::string_view::npos) return false;
    previous_ = next;
    address = next;
    return true;
  }
  // The address the next word is completed from; Restart makes it base.
  const NetAddress& previous() const { return previous_; }
  void Restart(const NetAddress& base) { previous_ = base; }

 private:
  NetAddress previous_;
};

}  // namespace tolm
