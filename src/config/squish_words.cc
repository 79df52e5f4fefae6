// The tosser's reading of the words of an area line.
#include "config/squish_words.h"

#include <cstdint>

namespace tolm {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of text, as the tosser's atoi reads it (a sign, then digits; 0
// without them); the parts of an address are 16 bits wide.
std::int16_t LeadingNumber(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::uint32_t value = 0;
  for (size_t i = negative ? 1 : 0; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// True where a number begins: a digit, or a sign before one.
bool NumberAt(std::string_view text, size_t at) {
  if (at < text.size() && text[at] == '-') ++at;
  return at < text.size() && IsDigit(text[at]);
}

bool IsOptionSign(char c) { return c == '-' || c == '/'; }

}  // namespace

bool ReadPrimaryOption(std::string_view word, const NetAddress& main, NetAddress& primary) {
  if (word.size() < 2 || !IsOptionSign(word[0]) || (word[1] != 'p' && word[1] != 'P')) {
    return false;
  }
  primary = main;
  ParseAddress(word.substr(2), primary);
  return true;
}

bool IsPassThroughOption(std::string_view word) {
  return word == "-0" || word == "/0" || word == "#";
}

NetAddress TosserAddress(std::string_view word, const NetAddress& previous) {
  NetAddress address = previous;
  address.point = 0;
  std::string_view text = word.substr(0, word.find('@'));
  size_t at = 0;
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    address.zone = LeadingNumber(text);
    at = colon + 1;
  }
  if (const size_t slash = text.find('/', at);
      at < text.size() && slash != std::string_view::npos) {
    address.net = LeadingNumber(text.substr(at));
    at = slash + 1;
  }
  if (NumberAt(text, at)) {
    address.node = LeadingNumber(text.substr(at));
    if (const size_t dot = text.find('.', at); dot != std::string_view::npos) {
      address.point = LeadingNumber(text.substr(dot + 1));
    }
  } else if (at < text.size() && text[at] == '.') {
    address.point = LeadingNumber(text.substr(at + 1));
  }
  return address;
}

bool SquishOptionsStoreSquishBase(std::string_view options) {
  bool squish = false;
  size_t at = 0;
  while (at < options.size()) {
    while (at < options.size() && (options[at] == ' ' || options[at] == '\t')) ++at;
    size_t end = at;
    while (end < options.size() && options[end] != ' ' && options[end] != '\t') ++end;
    const std::string_view word = options.substr(at, end - at);
    if (word.size() >= 2 && IsOptionSign(word[0])) {
      // "-$" takes its arguments in the word ("-$m500"); "-f" takes none.
      if (word[1] == '$') squish = true;
      if (word.size() == 2 && (word[1] == 'f' || word[1] == 'F')) squish = false;
    }
    at = end;
  }
  return squish;
}

}  // namespace tolm
