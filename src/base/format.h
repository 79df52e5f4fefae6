// Printf-style formatting into owned strings, the one way format texts become bytes.
#pragma once

#include <cstdarg>
#include <string>

namespace tolm {

#define TOLM_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// Formats like printf; embedded zero bytes (from "%c" with 0) are kept in the result.
std::string Format(const char* fmt, ...) TOLM_PRINTF(1, 2);

// The va_list form of Format.
std::string FormatV(const char* fmt, va_list args) TOLM_PRINTF(1, 0);

}  // namespace tolm
