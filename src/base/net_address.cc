// Address parsing and printing; the reader never invents defaults, it fills what the text omits
// from the address the caller supplies.
#include "base/net_address.h"

#include "base/format.h"
#include "base/text.h"

namespace tolm {
namespace {

std::int16_t Number16(std::string_view text) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(ReadNumber(text)));
}

}  // namespace

int ParseAddress(std::nullptr_t, NetAddress&) { return 0; }

int ParseAddress(const char* text, NetAddress& address) {
  return text == nullptr ? 0 : ParseAddress(std::string_view(text), address);
}

namespace {

bool ParsePlainAddress(std::string_view text, NetAddress& address) {
  return ParsePlainAddressAt(text, 0, false, address) != std::string_view::npos;
}

}  // namespace

int ParseAddress(std::string_view text, NetAddress& address) {
  if (ParsePlainAddress(text, address)) return 1;
  return ParseAddressGeneral(text, address);
}

int ParseAddressGeneral(std::string_view text, NetAddress& address) {
  // A zero byte ends the text as it would a C string; then the line end, a domain, a blank.
  // One pass finds the end and the first of each separator: every link word of a hub's
  // tosser file comes through here. A separator counts only in front of the one read before
  // it (the '/' in front of the '.', the ':' in front of both).
  constexpr size_t npos = std::string_view::npos;
  std::string_view rest = text.substr(SkipBlanks(text));
  size_t dot = npos, slash = npos, colon = npos;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\0' || c == '\r' || c == '\n' || c == '@' || c == ' ') {
      rest = rest.substr(0, i);
      break;
    }
    if (c == '.' && dot == npos) dot = i;
    if (c == '/' && slash == npos) slash = i;
    if (c == ':' && colon == npos) colon = i;
  }
  if (dot != npos) {
    address.point = Number16(rest.substr(dot + 1));
    rest = rest.substr(0, dot);
  }
  if (slash != npos && slash >= rest.size()) slash = npos;
  if (slash != npos) {
    address.node = Number16(rest.substr(slash + 1));
    rest = rest.substr(0, slash);
  }
  if (colon != npos && colon >= rest.size()) colon = npos;
  if (colon != npos) {
    address.net = Number16(rest.substr(colon + 1));
    address.zone = Number16(rest.substr(0, colon));
    rest = rest.substr(0, colon);
  }
  if (rest.empty() || colon != std::string_view::npos) return 1;
  if (slash != std::string_view::npos) {
    address.net = Number16(rest);
  } else {
    address.node = Number16(rest);
  }
  return 1;
}

std::string AddressText2(const NetAddress& a) { return AddressText(a); }

std::string NetNodeText(const NetAddress& a) { return Format("%d/%d", a.net, a.node); }

namespace {

constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "4748495051525354555657585960616263646566676869707172737475767778798081828384858687888990919293"
    "949596979899";

// Writes the decimal digits of value (at most 65535) from p on; returns where they end.
[[gnu::always_inline]] inline char* PutDecimal(char* p, unsigned value) {
  const int digits = value < 10 ? 1 : value < 100 ? 2 : value < 1000 ? 3 : value < 10000 ? 4 : 5;
  char* const end = p + digits;
  char* q = end;
  while (value >= 100) {
    const unsigned pair = value % 100 * 2;
    value /= 100;
    q -= 2;
    q[0] = kDigitPairs[pair];
    q[1] = kDigitPairs[pair + 1];
  }
  if (value >= 10) {
    q[-2] = kDigitPairs[value * 2];
    q[-1] = kDigitPairs[value * 2 + 1];
  } else {
    q[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// A part as it is read back signed: a '-' first when negative.
char* PutSigned(char* p, std::int16_t value) {
  if (value >= 0) return PutDecimal(p, static_cast<unsigned>(value));
  *p++ = '-';
  return PutDecimal(p, 0u - static_cast<unsigned>(static_cast<int>(value)));
}

}  // namespace

std::string AddressText(const NetAddress& a) {
  // "%d:%d/%d.%d" put together by hand: every log line, queue line and kludge names addresses.
  char text[32];
  char* p = PutSigned(text, a.zone);
  *p++ = ':';
  p = PutSigned(p, a.net);
  *p++ = '/';
  p = PutSigned(p, a.node);
  *p++ = '.';
  p = PutSigned(p, a.point);
  return std::string(text, p);
}

std::string AddressListText(const std::vector<NetAddress>& list, const NetAddress& main) {
  // The readers take a word that begins with '-' as an option or flag word, so the number
  // that leads an item is written as its 16-bit unsigned value, which reads back the same.
  auto lead = [](std::int16_t v) { return static_cast<unsigned>(static_cast<std::uint16_t>(v)); };
  // Each item is put together by hand, in place in the text, which grows when less than one
  // item's room is left: a hub's configurations hold a million items.
  // Room for one item (" 65535:-32768/-32768.-32768" and more); a hub's line holds hundreds of
  // short items.
  constexpr size_t kItemRoom = 32;
  std::string out(list.size() * 6 + kItemRoom, '\0');
  size_t used = 0;
  NetAddress previous = main;
  for (const NetAddress& a : list) {
    if (out.size() - used < kItemRoom) out.resize(2 * out.size());
    char* p = out.data() + used;
    *p++ = ' ';
    if (a.zone != previous.zone) {
      p = PutDecimal(p, lead(a.zone));
      *p++ = ':';
      p = PutSigned(p, a.net);
      *p++ = '/';
      p = PutSigned(p, a.node);
    } else if (a.net != previous.net) {
      p = PutDecimal(p, lead(a.net));
      *p++ = '/';
      p = PutSigned(p, a.node);
    } else if (a.node != previous.node || a.point == 0) {
      p = PutDecimal(p, lead(a.node));
    }
    if (a.point != 0) {
      *p++ = '.';
      p = PutSigned(p, a.point);
    }
    used = static_cast<size_t>(p - out.data());
    previous = a;
    previous.point = 0;
  }
  out.resize(used);
  return out;
}

NetAddress RelativeAddressReader::Next(std::string_view word) {
  NetAddress address = previous_;
  address.point = 0;
  ParseAddress(word, address);
  previous_ = address;
  return address;
}

}  // namespace tolm
