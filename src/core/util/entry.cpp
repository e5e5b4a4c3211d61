/*
 * Parses a whole field as a real number. It trims blanks, takes the sign itself and requires a
 * digit or a separator next. A single comma is turned into a point, and the rest goes to
 * std::from_chars in general format, which has to consume all of it. One template serves double
 * and float, so a float is parsed straight from the text.
 */
#include "util/entry.h"

#include <charconv>
#include <cmath>
#include <string>

namespace rivulet {

namespace {

// Besides a space, blank covers the characters 9 to 13: tab, newline, vertical tab, form feed and
// carriage return.
bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

template <typename Real>
std::optional<Real> parse_entry(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // from_chars never sees the sign, which is applied after parsing; "-0" therefore gives -0.0.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would also take "inf", "nan" and a second sign: only a digit or a point may start.
    if (text.empty() || !(digit(text.front()) || text.front() == '.' || text.front() == ',')) return std::nullopt;

    // The text is copied because the comma is replaced, and a string_view cannot be written.
    std::string number(text);
    const std::size_t comma = number.find(',');
    if (comma != std::string::npos) {
        // Refuses a second comma, or any point alongside a comma, as in "1,2,3" or "1.000,5". An
        // exponent after the comma still reads: "1,5e2" gives 150.
        if (number.find_first_of(".,", comma + 1) != std::string::npos || number.find('.') < comma)
            return std::nullopt;
        number[comma] = '.';
    }
    Real value = 0;
    const char* end = number.data() + number.size();
    const auto [ptr, ec] = std::from_chars(number.data(), end, value, std::chars_format::general);
    // ec catches overflow, underflow and a lone "."; ptr != end catches anything left over, such
    // as "1.5x" or "1 5" with an inner blank.
    if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_real_entry(std::string_view text) { return parse_entry<double>(text); }
std::optional<float> parse_float_entry(std::string_view text) { return parse_entry<float>(text); }

}  // namespace rivulet
