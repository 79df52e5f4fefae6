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

// The plain forms that nearly every link word has: digits with ':', '/' and '.' each at most
// once and in that order ("94", "5020/94", "2:5020/94.1", ".1"), taken in one pass with the
// result the general reading gives; false, with nothing changed, for anything else.
bool ParsePlainAddress(std::string_view text, NetAddress& address) {
  constexpr char kSeparators[] = {':', '/', '.'};
  std::uint32_t values[4] = {0, 0, 0, 0};
  bool present[4] = {true, false, false, false};
  size_t i = 0;
  int part = 0;
  for (;;) {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      values[part] = values[part] * 10u + static_cast<std::uint32_t>(text[i] - '0');
      ++i;
    }
    // Empty digits are left to the general reading, except a lead before '/' or '.'.
    if (i == start && (part != 0 || i == text.size() || text[i] == ':')) return false;
    if (i == text.size()) break;
    int next = part + 1;
    while (next < 4 && text[i] != kSeparators[next - 1]) ++next;
    if (next == 4) return false;
    part = next;
    present[part] = true;
    ++i;
  }
  auto number = [](std::uint32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); };
  if (present[3]) address.point = number(values[3]);
  if (present[2]) address.node = number(values[2]);
  if (present[1]) {
    address.net = number(values[1]);
    address.zone = number(values[0]);
    return true;
  }
  if (text[0] == '/' || text[0] == '.') return true;  // no lead number
  if (present[2]) {
    address.net = number(values[0]);
  } else {
    address.node = number(values[0]);
  }
  return true;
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

std::string AddressText(const NetAddress& a) {
  return Format("%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
}

std::string AddressText2(const NetAddress& a) { return AddressText(a); }

std::string NetNodeText(const NetAddress& a) { return Format("%d/%d", a.net, a.node); }

int CompareAddress(const NetAddress& a, const NetAddress& b) {
  if (a.zone != b.zone) return a.zone - b.zone;
  if (a.net != b.net) return a.net - b.net;
  if (a.node != b.node) return a.node - b.node;
  return a.point - b.point;
}

namespace {

// Writes the decimal digits of value (a sign first when negative) ending at end; returns where
// they begin.
char* PutNumber(char* end, int value) {
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--end = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--end = '-';
  return end;
}

}  // namespace

std::string AddressListText(const std::vector<NetAddress>& list, const NetAddress& main) {
  // The readers take a word that begins with '-' as an option or flag word, so the number
  // that leads an item is written as its 16-bit unsigned value, which reads back the same.
  auto lead = [](std::int16_t v) { return static_cast<int>(static_cast<std::uint16_t>(v)); };
  std::string out;
  out.reserve(list.size() * 6);  // a hub's line holds hundreds of short items
  NetAddress previous = main;
  // Put together by hand, each item right to left in a small buffer: a hub's configurations
  // hold a million items.
  char item[64];
  char* const end = item + sizeof item;
  for (const NetAddress& a : list) {
    char* p = end;
    if (a.point != 0) {
      p = PutNumber(p, a.point);
      *--p = '.';
    }
    if (a.zone != previous.zone) {
      p = PutNumber(p, a.node);
      *--p = '/';
      p = PutNumber(p, a.net);
      *--p = ':';
      p = PutNumber(p, lead(a.zone));
    } else if (a.net != previous.net) {
      p = PutNumber(p, a.node);
      *--p = '/';
      p = PutNumber(p, lead(a.net));
    } else if (a.node != previous.node || a.point == 0) {
      p = PutNumber(p, lead(a.node));
    }
    *--p = ' ';
    out.append(p, end);
    previous = a;
    previous.point = 0;
  }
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
