// Format writes the common conversions itself: every result must be the bytes vsnprintf gives.
#include "base/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace tolm {
namespace {

using namespace std::string_literals;

// The C library's own result, the standard Format must meet.
std::string Reference(const char* fmt, ...) TOLM_PRINTF(1, 2);
// Measures first and writes second: the first vsnprintf gets no buffer and only returns the
// length, the second fills a string of that size.
std::string Reference(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // A va_list may not be read again once vsnprintf has used it, so the measuring pass works on a
  // copy and args stays fresh for the writing pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // One byte more than the text, because vsnprintf also writes a closing NUL; the resize below
  // drops it again. The length comes from n, so zero bytes inside the text survive.
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  va_end(args);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The tables hand formats over as data, which is what these tests are about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

const char* const kIntegerFormats[] = {
    "%d",   "%i",   "%5d",  "%-5d", "%05d", "%-05d", "%.3d", "%6.3d", "%-6.3d", "%06.3d",
    "%.0d", "%1d",  "%2.2d", "%.1d", "%0d",  "%00d",  "%--4d", "%-0d", "%3.0d",  "<%d|%d>",
};

// Edge cases of the standard meet here: "%.0d" writes nothing for 0, a precision switches the 0
// flag off ("%06.3d" of 7 gives "   007"), and INT_MIN has no positive counterpart in int.
TEST(FormatTest, SignedIntegersAsTheLibraryWritesThem) {
  const int values[] = {0, 1, -1, 7, -7, 42, -42, 99999, -99999, INT_MAX, INT_MIN, 32767, -32768};
  for (const char* fmt : kIntegerFormats) {
    for (int v : values) {
      SCOPED_TRACE(std::string(fmt) + " " + std::to_string(v));
      // The value is passed twice for "<%d|%d>"; formats with one conversion ignore the surplus
      // argument.
      EXPECT_EQ(Format(fmt, v, v), Reference(fmt, v, v));
    }
  }
}

TEST(FormatTest, UnsignedAndHexAsTheLibraryWritesThem) {
  const char* const formats[] = {"%u",   "%x",   "%X",    "%8.8x", "%04.4x", "%-8x", "%08X",
                                 "%.0x", "%.0u", "%3.5u", "%10u",  "%-10X",  "%1x"};
  // The values sit on both sides of a digit change (9 and 10, 15 and 16), and 0x80000000 has to
  // come out as 2147483648, not as a negative number.
  const unsigned values[] = {0u, 1u, 9u, 10u, 15u, 16u, 255u, 0xABCDEFu, 0x80000000u, UINT_MAX};
  for (const char* fmt : formats) {
    for (unsigned v : values) {
      SCOPED_TRACE(std::string(fmt) + " " + std::to_string(v));
      EXPECT_EQ(Format(fmt, v), Reference(fmt, v));
    }
  }
}

TEST(FormatTest, TextsAndCharactersAsTheLibraryWritesThem) {
  const char* const formats[] = {"%s",   "%8s",    "%-8s", "%.3s", "%8.3s", "%-8.3s", "%.0s",
                                 "%.40s", "%1s",   "[%s]", "%s %s%-8s %s %s",  "%-48s%s\n"};
  // A precision counts bytes: "%8.3s" turns "Linked" into five blanks and "Lin", and the high
  // bytes must pass through unchanged.
  const char* const values[] = {"", "a", "Linked", "Already unlinked", "tag with blanks",
                                "\xff\x80 high bytes"};
  for (const char* fmt : formats) {
    for (const char* v : values) {
      SCOPED_TRACE(std::string(fmt) + " '" + v + "'");
      // Five arguments, since the longest format, "%s %s%-8s %s %s", takes that many.
      EXPECT_EQ(Format(fmt, v, v, v, v, v), Reference(fmt, v, v, v, v, v));
    }
  }
  for (const char* fmt : {"%c", "%3c", "%-3c", "x%cy"}) {
    // %c converts its int to unsigned char, so -1 and 255 both give the byte 0xFF, and 0 gives a
    // real zero byte.
    for (int v : {65, 32, 13, 1, 255, -1, 0}) {
      SCOPED_TRACE(std::string(fmt) + " " + std::to_string(v));
      EXPECT_EQ(Format(fmt, v), Reference(fmt, v));
    }
  }
}

#pragma GCC diagnostic pop

TEST(FormatTest, ZeroBytesFromCharactersAreKept) {
  // The s suffix keeps the literal's full length; a plain C string would end at the zero byte and
  // hide what follows.
  EXPECT_EQ(Format("a%cb", 0), "a\0b"s);
  EXPECT_EQ(Format("%c--- x%c", 13, 0), "\r--- x\0"s);
}

TEST(FormatTest, MixedLinesOfTheProgram) {
  EXPECT_EQ(Format("%d:%d/%d.%d", 2, 5020, -1, 0), "2:5020/-1.0");
  EXPECT_EQ(Format("%2.2d-%s-%2.2d@%2.2d:%2.2d:%2.2d", 4, "Jan", 24, 0, 5, 59),
            "04-Jan-24@00:05:59");
  // "%-9s" pads "5020/1" with three blanks and the format adds a fourth; "%5.5d" makes 1 into
  // "00001".
  EXPECT_EQ(Format("%cSPLIT: %s @%-9s %5.5d %2.2d/%2.2d +++++++++++%c", 1, "24 Dec 24 13:50:52",
                   "5020/1", 1, 2, 10, 13),
            "\x01SPLIT: 24 Dec 24 13:50:52 @5020/1    00001 02/10 +++++++++++\r");
  EXPECT_EQ(Format("100%% of %s", "it"), "100% of it");
  EXPECT_EQ(Format("no conversion"), "no conversion");
  // A long text must arrive uncut, whatever room Format sets aside at first.
  EXPECT_EQ(Format("%s", std::string(5000, 'x').c_str()), std::string(5000, 'x'));
}

TEST(FormatTest, OtherConversionsGoThroughTheLibrary) {
  // Length modifiers, other flags, star widths, floating point and a null text.
  EXPECT_EQ(Format("%lld|%+d|% d|%*d|%.2f|%ld", 1234567890123ll, 5, 5, 4, 7, 2.5, -3l),
            Reference("%lld|%+d|% d|%*d|%.2f|%ld", 1234567890123ll, 5, 5, 4, 7, 2.5, -3l));
  EXPECT_EQ(Format("%d %s and %#x", 1, "one", 255u), "1 one and 0xff");
  const char* volatile absent = nullptr;  // volatile: no compile-time null warning
  // C leaves %s with a null pointer undefined, so the expected text is taken from the library
  // instead of being spelled out.
  EXPECT_EQ(Format("[%s]", absent), Reference("[%s]", absent));
  // A width of 2000000 plus the bar gives 2000001 characters.
  EXPECT_EQ(Format("%2000000d|", 1).size(), 2000001u);
}

}  // namespace
}  // namespace tolm
