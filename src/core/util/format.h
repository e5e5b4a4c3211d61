#pragma once
// printf-style formatting into std::string. The system's texts are printf formats, so they are
// kept as such and checked by the compiler.
#include <cstdarg>
#include <string>

namespace rivulet {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Like format, but cut to at most `limit` characters (list cells, log lines, status texts).
std::string format_limited(std::size_t limit, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rivulet
