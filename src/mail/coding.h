// Little-endian words and zero-padded text fields of the binary mail formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolm {

// Stores value at dst as two bytes, low byte first.
inline void EncodeFixed16(unsigned char* dst, std::uint16_t value) {
  dst[0] = static_cast<unsigned char>(value & 0xFF);
  dst[1] = static_cast<unsigned char>(value >> 8);
}

// The two bytes at src as a word, low byte first.
inline std::uint16_t DecodeFixed16(const unsigned char* src) {
  return static_cast<std::uint16_t>(src[0] | (src[1] << 8));
}

// Stores value at dst as four bytes, low byte first.
inline void EncodeFixed32(unsigned char* dst, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
}

// The four bytes at src as a number, low byte first.
inline std::uint32_t DecodeFixed32(const unsigned char* src) {
  return static_cast<std::uint32_t>(src[0]) | static_cast<std::uint32_t>(src[1]) << 8 |
         static_cast<std::uint32_t>(src[2]) << 16 | static_cast<std::uint32_t>(src[3]) << 24;
}

// A signed number (address part, date field) as the word that stores it.
inline std::uint16_t WordOf(int value) { return static_cast<std::uint16_t>(value); }

// The text as a C string would see it: up to its first zero byte, at most maxLength bytes.
inline std::string_view CutText(std::string_view text, size_t maxLength) {
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  return text.substr(0, maxLength);
}

// Fills a field of fieldSize bytes with the text cut to fieldSize - 1 bytes, then zero bytes,
// so that the field always holds its terminator.
inline void EncodeTextField(unsigned char* dst, size_t fieldSize, std::string_view text) {
  std::string_view cut = CutText(text, fieldSize - 1);
  size_t i = 0;
  for (; i < cut.size(); ++i) dst[i] = static_cast<unsigned char>(cut[i]);
  for (; i < fieldSize; ++i) dst[i] = 0;
}

// The text of a field: its bytes up to the first zero byte, or all of them when it has none.
inline std::string DecodeTextField(const unsigned char* src, size_t fieldSize) {
  size_t n = 0;
  while (n < fieldSize && src[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(src), n);
}

}  // namespace tolm
