/*
 * Parses whole-number fields and builds the text that refuses one. Both parsers trim blanks and
 * take a sign. magnitude() then accepts digits only and converts them into a uint64_t with
 * from_chars. The signed parser maps that magnitude into the int64_t range before comparing it
 * with the limits. The problem functions run the parser and format a message only when it fails.
 */
#include "util/integer_entry.h"

#include <charconv>

#include "util/format.h"

namespace rivulet {

namespace {

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The digits of `text` as a magnitude; nullopt for anything but one or more digits, or an overflow.
std::optional<uint64_t> magnitude(std::string_view digits) {
    // The first-character check refuses an empty view and a second sign such as "+-5". from_chars
    // reports an overflow for digits above UINT64_MAX.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    uint64_t v = 0;
    const char* end = digits.data() + digits.size();
    const auto [p, ec] = std::from_chars(digits.data(), end, v);
    if (ec != std::errc{} || p != end) return std::nullopt;
    return v;
}

// The text is quoted as typed, untrimmed; blanks alone count as empty.
std::string problem(std::string_view caption, std::string_view text, const std::string& range) {
    const std::string c(caption);
    if (trimmed(text).empty()) return format("%s is empty", c.c_str());
    return format("%s must be a whole number from %s: \"%s\"", c.c_str(), range.c_str(), std::string(text).c_str());
}

}  // namespace

std::optional<uint64_t> parse_unsigned_entry(std::string_view text, uint64_t max) {
    text = trimmed(text);
    // Only "+" is taken, so "-0" or "-5" leaves a "-" that magnitude() refuses.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto v = magnitude(text);
    // max is inclusive: with max 255, "255" reads and "256" does not.
    if (!v || *v > max) return std::nullopt;
    return v;
}

std::optional<int64_t> parse_signed_entry(std::string_view text, int64_t min, int64_t max) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto m = magnitude(text);
    if (!m) return std::nullopt;
    // INT64_MIN's magnitude is one more than INT64_MAX.
    constexpr uint64_t kMaxMagnitude = static_cast<uint64_t>(INT64_MAX) + 1;
    // "-9223372036854775808" has magnitude 2^63 and reads only with the minus sign; the same
    // digits without it are refused.
    if (*m > kMaxMagnitude || (!negative && *m == kMaxMagnitude)) return std::nullopt;
    // 0 - *m wraps in unsigned arithmetic to the two's-complement bit pattern, so the cast gives
    // -m; for 2^63 it gives INT64_MIN without negating an int64_t.
    const int64_t v = negative ? static_cast<int64_t>(0 - *m) : static_cast<int64_t>(*m);
    if (v < min || v > max) return std::nullopt;
    return v;
}

std::optional<std::string> unsigned_entry_problem(std::string_view caption, std::string_view text, uint64_t max) {
    if (parse_unsigned_entry(text, max)) return std::nullopt;
    // With max 100 the message reads, for example, "Count must be a whole number from 0 to 100:
    // \"abc\"".
    return problem(caption, text, format("0 to %llu", static_cast<unsigned long long>(max)));
}

std::optional<std::string> signed_entry_problem(std::string_view caption, std::string_view text, int64_t min,
                                                int64_t max) {
    // The parsed value serves only as a check and is discarded.
    if (parse_signed_entry(text, min, max)) return std::nullopt;
    return problem(caption, text, format("%lld to %lld", static_cast<long long>(min), static_cast<long long>(max)));
}

}  // namespace rivulet
