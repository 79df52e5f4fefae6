// Text helpers with the exact byte rules that the configuration files and mail texts rely on.
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace tolm {
namespace {

// Turns raw bytes into words, numbers, letter sets, checksums and comparable names. The functions
// share no state besides a constant CRC table: each works on the view or string it is handed.
// Names go through one folding rule, so comparing, sorting, prefix tests and hash keys agree on
// which names are equal. NextWord and SkipWord run the same scan and differ just in what they do
// with the bytes, so both return the same position.
inline signed char Signed(char c) { return static_cast<signed char>(c); }

inline unsigned char Fold(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

void CutLineEnd(std::string& text) {
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
}

std::string& TrimTrailing(std::string& text) {
  size_t n = text.size();
  // Bytes 128..255 are letters of the 8-bit code pages that FidoNet texts are written in.
  while (n > 0) {
    // Unsigned, because as a negative char a byte from 128 up would pass for a control byte and be
    // cut.
    const unsigned char last = static_cast<unsigned char>(text[n - 1]);
    if (last > 32 && last != 127) break;
    --n;
  }
  text.resize(n);
  return text;
}

size_t SkipBlanks(std::string_view text, size_t pos) {
  pos = std::min(pos, text.size());
  while (pos < text.size() && text[pos] == ' ') ++pos;
  return pos;
}

namespace {

// The scan of one word from pos: blanks and tabs lead, a double quote groups, bytes below 32
// are left out and a tab ends the word. Each run of kept bytes goes to take (perhaps empty);
// returns where the next word's search starts.
template <typename Take>
size_t ScanWord(std::string_view text, size_t pos, Take take) {
  pos = std::min(pos, text.size());
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  char ending = ' ';
  if (pos < text.size() && text[pos] == '"') {
    // Inside quotes blanks belong to the word; a tab still ends it, since the control test below
    // does not look at the ending.
    ending = '"';
    ++pos;
  }
  size_t run = pos;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    const bool control = static_cast<unsigned char>(c) < 32;
    // Kept bytes merely extend the run, so a word without control bytes reaches take in one piece,
    // while "a", byte 1, "b" arrives as two runs that NextWord joins to "ab".
    if (c != ending && !control) continue;
    take(text.data() + run, pos - run);
    // The ending blank or quote is consumed, but a tab is left for the next call, which skips it
    // as a leading one.
    if (c == ending) return pos + 1;
    if (c == '\t') return pos;
    run = pos + 1;
  }
  take(text.data() + run, pos - run);
  return pos;
}

}  // namespace

size_t NextWord(std::string_view text, size_t pos, std::string& word) {
  // Cleared before the scan reads anything, so text must not be a view of word.
  word.clear();
  return ScanWord(text, pos, [&word](const char* run, size_t n) { word.append(run, n); });
}

size_t SkipWord(std::string_view text, size_t pos, bool& kept) {
  kept = false;
  // Accumulated over the runs, as a word may end in an empty run after a filled one.
  return ScanWord(text, pos, [&kept](const char*, size_t n) { kept = kept || n > 0; });
}

std::string TabFill(std::string_view text, int column) {
  long long length = static_cast<long long>(text.size());
  if (column <= length + 1) return " ";
  // With column 20 and a text of 4 characters this is 15 / 8 + 1 = 2 tabs.
  return std::string(static_cast<size_t>((column - length - 1) / 8 + 1), '\t');
}

int CompareNamesN(std::string_view a, std::string_view b, size_t n) {
  const size_t common = std::min({a.size(), b.size(), n});
  size_t i = 0;
  // Equal bytes need no folding: eight at a time while they hold no zero byte (which ends a
  // name). Tags of a hub share long prefixes, and every lookup and sort step comes here.
  for (; i + 8 <= common; i += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    // The second test is nonzero exactly when x has a zero byte. Either way the byte loop below
    // resumes at the start of this block, so the result does not depend on the machine's byte
    // order.
    if (x != y || ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0) break;
  }
  for (; i < common; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) {
      ca = Fold(ca);
      cb = Fold(cb);
      // Signed bytes put 128..255 before the letters and even before the end of a text: "A"
      // followed by byte 128 sorts ahead of "A".
      if (ca != cb) return Signed(static_cast<char>(ca)) - Signed(static_cast<char>(cb));
    }
    if (ca == 0) return 0;
  }
  // All n characters matched, so what follows them must not count.
  if (i == n) return 0;
  // One text ended inside the limit: its end reads as a zero byte.
  const unsigned char ca = Fold(i < a.size() ? static_cast<unsigned char>(a[i]) : 0);
  const unsigned char cb = Fold(i < b.size() ? static_cast<unsigned char>(b[i]) : 0);
  return Signed(static_cast<char>(ca)) - Signed(static_cast<char>(cb));
}

int CompareNames(std::string_view a, std::string_view b) {
  // One more than the longer length, so the limit is never reached first and the end of the
  // shorter text takes part: "ab" against "abc" gives 0 - 67.
  return CompareNamesN(a, b, std::max(a.size(), b.size()) + 1);
}

bool StartsWithName(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareNamesN(text, prefix, prefix.size()) == 0;
}

std::string NameKey(std::string_view name) {
  std::string key(name.substr(0, name.find('\0')));
  for (char& c : key) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return key;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string LoggableText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return shown;
}

// The mask keeps the shift within 0..31; shifting a 32-bit value by 32 or more is undefined.
void SetBit(int bit, GroupSet& set) { set |= GroupSet{1} << (bit & 31); }
void ClearBit(int bit, GroupSet& set) { set &= ~(GroupSet{1} << (bit & 31)); }

std::string LetterText(GroupSet set) {
  std::string out;
  for (int bit = 0; bit < 32; ++bit) {
    if (TestBit(bit, set)) out.push_back(static_cast<char>(65 + bit));
  }
  return out;
}

GroupSet ParseGroups(std::string_view text) {
  // Only a leading '*' counts: "A*" gives just bit 0, as characters other than letters are skipped
  // below.
  if (!text.empty() && text[0] == '*') return kAllGroups;
  GroupSet set = 0;
  for (char c : text) {
    unsigned char u = Fold(static_cast<unsigned char>(c));
    if (u >= 'A' && u <= 'Z') SetBit(u - 'A', set);
  }
  return set;
}

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Runs the eight single-bit steps for one byte, lowest bit first, so that StringCrc32 needs
    // one lookup per byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

std::uint32_t StringCrc32(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) {
    if (c == '\0') break;
    crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  }
  // The first case agrees with the formula: with no byte taken, the inverted start value is 0 too.
  return text.empty() || text[0] == '\0' ? 0 : ~crc;
}

std::uint32_t StringCrc32(const char* text) {
  // The null test comes first because a string_view must not be built from a null pointer.
  return text == nullptr ? 0 : StringCrc32(std::string_view(text));
}

void SortNames(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return CompareNames(a, b) < 0;
  });
}

std::int32_t ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned, so that too many digits wrap instead of overflowing a signed value: "4294967297"
  // reads as 1.
  std::uint32_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    ++i;
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

namespace {

bool EscapedInRecords(unsigned char byte) { return byte <= 32 || byte == 127 || byte == '%'; }

}  // namespace

std::string RecordWord(std::string_view text) { return PercentEscaped(text, EscapedInRecords); }

bool RecordWords(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  size_t at = 0;
  while (at <= line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    std::string word;
    if (!PercentUnescaped(line.substr(at, end - at), word)) return false;
    words.push_back(std::move(word));
    at = end + 1;
  }
  return true;
}

bool ReadRecordLines(std::string_view text, std::string_view heading,
                     const std::function<bool(const std::vector<std::string>&)>& record) {
  std::vector<std::string> words;
  bool headed = false;
  bool ended = false;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos || ended) return false;
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (!headed) {
      if (line != heading) return false;
      headed = true;
    } else if (!RecordWords(line, words)) {
      return false;
    } else if (words.size() == 1 && words[0] == "end") {
      ended = true;
    } else if (!record(words)) {
      return false;
    }
  }
  return ended;
}

// For PercentUnescaped to restore the text, escaped must accept '%' itself, since a bare one would
// be read as the start of an escape.
std::string PercentEscaped(std::string_view text, bool (*escaped)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (escaped(u)) {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// On false, out keeps what was decoded before the bad escape. It is cleared first, so text must
// not be a view of it.
bool PercentUnescaped(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text, so "%4" at the end fails; -1 passes through low to the
    // one test below.
    int high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
    if (low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
    // Steps over the two digits; the loop's own step passes the '%'.
    i += 2;
  }
  return true;
}

}  // namespace tolm
