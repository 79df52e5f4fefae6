// Formatting into std::string: the conversions that report and configuration lines use are
// written here directly, anything else goes through vsnprintf. A hub's run formats millions of
// short lines, and vsnprintf's set-up costs more than most of them.
#include "base/format.h"

#include <cstdio>
#include <cstring>

namespace tolm {
namespace {

// A width or precision beyond this is left to vsnprintf.
constexpr int kMaxFastWidth = 1 << 20;

// One parsed conversion: flags '-' and '0', width, precision (-1 when absent), letter.
struct Conversion {
  bool left = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
  char letter = 0;
};

// Reads the digits at p; false when they give too large a number.
bool ReadCount(const char*& p, int& out) {
  out = 0;
  while (*p >= '0' && *p <= '9') {
    out = out * 10 + (*p - '0');
    if (out > kMaxFastWidth) return false;
    ++p;
  }
  return true;
}

// Parses the conversion behind a '%' (p points behind it); false for anything the fast path
// does not write itself.
bool ParseConversion(const char*& p, Conversion& c) {
  for (;; ++p) {
    if (*p == '-') {
      c.left = true;
    } else if (*p == '0') {
      c.zero = true;
    } else {
      break;
    }
  }
  if (!ReadCount(p, c.width)) return false;
  if (*p == '.') {
    ++p;
    if (!ReadCount(p, c.precision)) return false;
  }
  c.letter = *p;
  switch (c.letter) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
      break;
    case 'c':
      if (c.zero || c.precision >= 0) return false;
      break;
    case 's':
      if (c.zero) return false;
      break;
    default:
      return false;  // every other letter, and length modifiers
  }
  ++p;
  return true;
}

// The result being written: on the stack while it is short, as most are, so that a call
// allocates at most once, for the string it returns.
class Output {
 public:
  void append(const char* bytes, size_t count) {
    if (Reserve(count)) {
      std::memcpy(small_ + size_, bytes, count);
      size_ += count;
    } else {
      large_.append(bytes, count);
    }
  }
  void append(size_t count, char c) {
    if (Reserve(count)) {
      std::memset(small_ + size_, c, count);
      size_ += count;
    } else {
      large_.append(count, c);
    }
  }
  void append(const char* text) { append(text, std::strlen(text)); }
  void push_back(char c) { append(&c, 1); }
  std::string Take() { return spilled_ ? std::move(large_) : std::string(small_, size_); }

 private:
  // True while the bytes still fit on the stack; moves them out the first time they do not.
  bool Reserve(size_t count) {
    if (spilled_) return false;
    if (count <= sizeof small_ - size_) return true;
    large_.reserve(size_ + count + sizeof small_);
    large_.assign(small_, size_);
    spilled_ = true;
    return false;
  }

  char small_[512];
  size_t size_ = 0;
  bool spilled_ = false;
  std::string large_;
};

void Pad(Output& out, size_t used, const Conversion& c, char with) {
  if (static_cast<size_t>(c.width) > used) out.append(static_cast<size_t>(c.width) - used, with);
}

// A field of text, padded with blanks to the width.
void AppendField(Output& out, const char* text, size_t length, const Conversion& c) {
  if (!c.left) Pad(out, length, c, ' ');
  out.append(text, length);
  if (c.left) Pad(out, length, c, ' ');
}

// An integer field: sign, zeros to the precision (or, with '0' and no precision, to the width),
// digits; "%.0d" of zero has no digits.
void AppendInteger(Output& out, bool negative, unsigned long long magnitude, unsigned base,
                   bool upper, const Conversion& c) {
  const char* digitsOf = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[32];
  size_t count = 0;
  if (magnitude != 0 || c.precision != 0) {
    do {
      digits[sizeof digits - 1 - count++] = digitsOf[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  size_t zeros = c.precision > 0 && static_cast<size_t>(c.precision) > count
                     ? static_cast<size_t>(c.precision) - count
                     : 0;
  size_t used = (negative ? 1 : 0) + zeros + count;
  if (c.zero && !c.left && c.precision < 0 && static_cast<size_t>(c.width) > used) {
    zeros += static_cast<size_t>(c.width) - used;
    used = static_cast<size_t>(c.width);
  }
  if (!c.left) Pad(out, used, c, ' ');
  if (negative) out.push_back('-');
  out.append(zeros, '0');
  out.append(digits + sizeof digits - count, count);
  if (c.left) Pad(out, used, c, ' ');
}

// Formats the whole text itself; false (out undefined) when a conversion must be left to
// vsnprintf.
bool FormatFast(Output& out, const char* fmt, va_list args) {
  for (const char* p = fmt; *p != '\0';) {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      out.append(p);
      break;
    }
    out.append(p, static_cast<size_t>(percent - p));
    p = percent + 1;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    Conversion c;
    if (!ParseConversion(p, c)) return false;
    switch (c.letter) {
      case 'd':
      case 'i': {
        int value = va_arg(args, int);
        unsigned long long magnitude =
            value < 0 ? 0ull - static_cast<unsigned long long>(value)
                      : static_cast<unsigned long long>(value);
        AppendInteger(out, value < 0, magnitude, 10, false, c);
        break;
      }
      case 'u':
        AppendInteger(out, false, va_arg(args, unsigned), 10, false, c);
        break;
      case 'x':
      case 'X':
        AppendInteger(out, false, va_arg(args, unsigned), 16, c.letter == 'X', c);
        break;
      case 'c': {
        char ch = static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
        AppendField(out, &ch, 1, c);
        break;
      }
      default: {  // 's'
        const char* text = va_arg(args, const char*);
        if (text == nullptr) return false;
        size_t length = c.precision >= 0 ? strnlen(text, static_cast<size_t>(c.precision))
                                         : std::strlen(text);
        AppendField(out, text, length, c);
        break;
      }
    }
  }
  return true;
}

TOLM_PRINTF(1, 0) std::string FormatSlow(const char* fmt, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  va_copy(copy, args);
  std::vsnprintf(out.data(), out.size(), fmt, copy);
  va_end(copy);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

std::string FormatV(const char* fmt, va_list args) {
  Output out;
  va_list copy;
  va_copy(copy, args);
  bool done = FormatFast(out, fmt, copy);
  va_end(copy);
  return done ? out.Take() : FormatSlow(fmt, args);
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = FormatV(fmt, args);
  va_end(args);
  return out;
}

}  // namespace tolm
