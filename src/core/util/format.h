#pragma once
// printf-style formatting into std::string. The system's texts are printf formats, so they are
// kept as such and checked by the compiler.
#include <cstdarg>
#include <string>

// Lets the compiler check a printf-style format against its arguments where it can.
#if defined(__GNUC__) || defined(__clang__)
#define RIVULET_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define RIVULET_PRINTF(format_index, first_argument)
#endif

namespace rivulet {

std::string format(const char* fmt, ...) RIVULET_PRINTF(1, 2);
std::string vformat(const char* fmt, va_list args) RIVULET_PRINTF(1, 0);

// Like format, but cut to at most `limit` characters (list cells, log lines, status texts).
std::string format_limited(std::size_t limit, const char* fmt, ...) RIVULET_PRINTF(2, 3);

}  // namespace rivulet
