// The words of a tosser area line behind its path, taken as the tosser takes them: options,
// link addresses completed from the address before them, and words it passes over.
#pragma once

#include <string_view>

#include "base/net_address.h"

namespace tolm {

// What the tosser makes of a word behind the path (as NextWord gives it, not empty): an option
// begins with '-' or '/', and '#' is one too ('+' words are kept as options as well); an
// address begins with a digit, or with '.' and a digit (a point of the address before);
// anything else ("x", "@fidonet", ":5", "=300") is passed over and gives no link.
enum class SquishWordKind { Option, Address, Ignored };

inline SquishWordKind KindOfSquishWord(std::string_view word) {
  const char c = word[0];
  if (c == '-' || c == '/' || c == '#' || c == '+') return SquishWordKind::Option;
  const auto digit = [](char d) { return d >= '0' && d <= '9'; };
  if (digit(c) || (c == '.' && word.size() > 1 && (digit(word[1]) || word[1] == '-'))) {
    return SquishWordKind::Address;
  }
  return SquishWordKind::Ignored;
}

// True for a primary address option: "-p<address>" in either case and with either option
// sign ("-P2:5021/50", "/p2:5021/50"); its address, read over main, goes to primary.
bool ReadPrimaryOption(std::string_view word, const NetAddress& main, NetAddress& primary);

// True for the option words that make the tosser pass an area's mail on without storing it:
// "-0", "/0" and "#".
bool IsPassThroughOption(std::string_view word);

// The link address that the tosser reads from an address word, completed from previous (its
// point cleared): a zone before ':', a net before '/', then node and point; a part the word
// leaves out stays that of previous ("300/" keeps the node, "2:5020" is node 5020 of the
// previous net), and a domain behind '@' is no part of it.
NetAddress TosserAddress(std::string_view word, const NetAddress& previous);

// True when the option words of an area (as the area's line gives them, blank separated) make
// the tosser store it as a Squish base: the last base option decides, "-$" with or without
// arguments ("-$m500") for Squish, "-f" (either case) for *.MSG, which is also the format
// without either; "/" leads an option as "-" does.
bool SquishOptionsStoreSquishBase(std::string_view options);

}  // namespace tolm
