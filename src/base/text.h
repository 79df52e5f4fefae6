// Byte-level text helpers shared by every reader and writer: line trimming, word splitting,
// tab padding, the one case-insensitive comparison, letter sets and CRC-32.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolm {

// A set of letters: bit (character code as signed byte - 65) modulo 32.
using GroupSet = std::uint32_t;
constexpr GroupSet kAllGroups = 0xFFFFFFFFu;

// Ends the text at its first CR or LF.
void CutLineEnd(std::string& text);

// Removes trailing blanks and control bytes (0..32 and 127); bytes 128..255 stay.
std::string& TrimTrailing(std::string& text);

// Position of the first character at or after pos that is not a blank (tabs are not skipped);
// never beyond the end of the text.
size_t SkipBlanks(std::string_view text, size_t pos = 0);

// Takes the next word of a configuration-style line starting at pos into word and returns the
// position to continue from: blanks and tabs lead, double quotes group, bytes 0..31 are dropped.
// The position lies behind the ending blank or quote, else at the tab or the end of the text.
size_t NextWord(std::string_view text, size_t pos, std::string& word);
// Where NextWord(text, pos, ...) returns, without copying the word; kept tells whether the word
// holds a byte (NextWord's word is not empty).
size_t SkipWord(std::string_view text, size_t pos, bool& kept);

// One blank when column <= length + 1, else ((column - length - 1) / 8) + 1 tabs.
std::string TabFill(std::string_view text, int column);

// Compares two texts with a..z folded to A..Z; the difference of the first unequal pair as
// signed bytes, 0 when equal. The end of a text counts as a zero byte.
int CompareNames(std::string_view a, std::string_view b);

// CompareNames over at most the first n characters of each text.
int CompareNamesN(std::string_view a, std::string_view b, size_t n);

// True when CompareNames of a and b is 0.
inline bool EqualNames(std::string_view a, std::string_view b) { return CompareNames(a, b) == 0; }

// True when text begins with prefix, compared with CompareNamesN over the prefix's length.
bool StartsWithName(std::string_view text, std::string_view prefix);

// The key under which two names are equal exactly when CompareNames says so: a..z folded to
// A..Z, the text ending at a zero byte as the comparison does. For hashed lookups.
std::string NameKey(std::string_view name);

// A copy with A..Z turned into a..z and nothing else changed.
std::string AsciiLower(std::string_view text);

// A copy for log and console lines with bytes 0..31 and 127 shown as '?', so that a value
// from outside cannot forge log lines or steer the sysop's terminal.
std::string LoggableText(std::string_view text);

// A copy with every byte for which escaped is true written as "%XX" (two upper-case hex
// digits), for the words and fields of the state files.
std::string PercentEscaped(std::string_view text, bool (*escaped)(unsigned char));
// Reads such a copy back into out; false when a '%' is not followed by two hex digits.
bool PercentUnescaped(std::string_view text, std::string& out);

// A word of a line of the run's record files (the journal, the pending rescans): blanks,
// control bytes and '%' written as "%XX", so that no text from outside (a message file's name)
// can split a line's words or start a line of its own.
std::string RecordWord(std::string_view text);
// The words of such a line, split at single blanks and read back; false when a word holds a
// '%' that is not followed by two hex digits.
bool RecordWords(std::string_view line, std::vector<std::string>& words);

// Reads the text of such a record file: its heading line, then one record a line, each split
// into its words (RecordWords) and handed to record, then the line "end" and nothing behind it.
// Every line must end in a newline: a file cut short is none. False when any of that fails or
// record refuses a line.
bool ReadRecordLines(std::string_view text, std::string_view heading,
                     const std::function<bool(const std::vector<std::string>&)>& record);

// A decimal number that is the whole word, within [low, high], into value; false otherwise.
template <typename T>
bool RecordNumber(std::string_view word, long long low, long long high, T& value) {
  long long number = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
  if (error != std::errc() || end != word.data() + word.size() || number < low || number > high)
    return false;
  value = static_cast<T>(number);
  return true;
}

// Bit number selected by a letter: (signed byte - 65) modulo 32.
inline int LetterBit(char letter) { return (static_cast<signed char>(letter) - 65) & 31; }

// Sets or clears the bit whose number, reduced to its lowest five bits, is given.
void SetBit(int bit, GroupSet& set);
void ClearBit(int bit, GroupSet& set);
// The set masked to the bit (bit number reduced to its lowest five bits). Inline, as the
// next: a report tests the flags of every area.
inline GroupSet TestBit(int bit, GroupSet set) { return set & (GroupSet{1} << (bit & 31)); }
// TestBit of the letter's bit.
inline GroupSet HasLetter(char letter, GroupSet set) { return TestBit(LetterBit(letter), set); }

// The letters (codes 65..96) of the set bits in ascending bit order.
std::string LetterText(GroupSet set);

// "*" first gives every bit; otherwise the set of the letters A..Z (either case) in the text.
GroupSet ParseGroups(std::string_view text);

// CRC-32 (ISO-HDLC) of the bytes up to the first zero byte; 0 for the empty text.
std::uint32_t StringCrc32(std::string_view text);
// The same for a zero-terminated text; 0 for an absent (null) text.
std::uint32_t StringCrc32(const char* text);

// Sorts names ascending by CompareNames; names equal without regard to case keep their order.
void SortNames(std::vector<std::string>& names);

// Reads a decimal number like atoi: leading white space, an optional sign, digits; no digits
// give 0. Values beyond 32 bits wrap modulo 2^32.
std::int32_t ReadNumber(std::string_view text);

}  // namespace tolm
