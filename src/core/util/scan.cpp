#include "util/scan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace rivulet::scan {

namespace {

inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
inline bool is_xdigit(char c) {
    const char l = static_cast<char>(c | 0x20);
    return is_digit(c) || (l >= 'a' && l <= 'f');
}
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Case-insensitive match of the lower-case word w at p.
bool match_word(const char* p, const char* end, std::string_view w) {
    if (static_cast<std::size_t>(end - p) < w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (lower(p[i]) != w[i]) return false;
    return true;
}

const char* skip_space(const char* p, const char* end) {
    while (p != end && is_space(*p)) ++p;
    return p;
}

// from_chars leaves the value alone on overflow and underflow, where strtod returns +-HUGE_VAL or
// +-0. The two are told apart by the magnitude of the number's text, which is far from 1 when
// the conversion is out of range.
bool text_overflows(const char* p, const char* end, bool hex) {
    const int digit_bits = hex ? 4 : 1;  // decimal: count digits; hex: count bits
    const char exp_char = hex ? 'p' : 'e';
    long long magnitude = 0;
    bool seen_nonzero = false, after_dot = false;
    for (; p != end && (is_xdigit(*p) || *p == '.') && lower(*p) != exp_char; ++p) {
        if (*p == '.') {
            after_dot = true;
            continue;
        }
        if (*p != '0') seen_nonzero = true;
        if (!after_dot && seen_nonzero) magnitude += digit_bits;
        if (after_dot && !seen_nonzero) magnitude -= digit_bits;
    }
    long long exponent = 0;
    if (p != end && lower(*p) == exp_char) {
        ++p;
        bool neg = false;
        if (p != end && (*p == '+' || *p == '-')) neg = *p++ == '-';
        for (; p != end && is_digit(*p); ++p)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
        if (neg) exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

template <typename T>
const char* scan_real(const char* p, const char* end, T& out) {
    p = skip_space(p, end);
    bool neg = false;
    if (p != end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    if (p == end) return nullptr;

    const char first = lower(*p);
    if (first == 'n') {
        if (!match_word(p, end, "nan")) return nullptr;
        out = neg ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
        return p + 3;
    }
    if (first == 'i') {
        if (!match_word(p, end, "inf")) return nullptr;
        p += 3;
        // Once an 'i' follows "inf" the conversion is committed to "infinity".
        if (p != end && lower(*p) == 'i') {
            if (!match_word(p, end, "inity")) return nullptr;
            p += 5;
        }
        out = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        return p;
    }

    const bool hex = first == '0' && end - p >= 2 && lower(p[1]) == 'x';
    const char* start = hex ? p + 2 : p;
    const char exp_char = hex ? 'p' : 'e';

    // The characters the conversion consumes (glibc's collection loop). Plain decimals also
    // gather their digits for the exact fast path below.
    const char* q = start;
    bool got_digit = false, got_dot = false, got_e = false;
    uint64_t mantissa = 0;
    int digits = 0, fraction_digits = 0;
    while (q != end) {
        const char c = *q;
        if (is_digit(c)) {
            got_digit = true;
            if (!got_e) {
                mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
                ++digits;
                fraction_digits += got_dot;
            }
        } else if (hex && !got_e && is_xdigit(c)) {
            got_digit = true;
        } else if (got_e && lower(q[-1]) == exp_char && (c == '+' || c == '-')) {
        } else if (got_digit && !got_e && lower(c) == exp_char) {
            got_e = got_dot = true;
        } else if (!got_dot && c == '.') {
            got_dot = true;
        } else {
            break;
        }
        ++q;
    }
    if (q == start) return nullptr;  // a lone sign, or "0x" with nothing after it

    // An integer below 2^53 divided by an exact power of ten is rounded once, so it is the
    // correctly rounded value strtod gives (Clinger's fast path).
    if constexpr (std::is_same_v<T, double>) {
        if (!hex && !got_e && got_digit && digits <= 19 && mantissa <= (uint64_t{1} << 53)) {
            const double v = static_cast<double>(mantissa) / detail::kPow10[fraction_digits];
            out = neg ? -v : v;
            return q;
        }
    }

    T v{};
    const auto r = std::from_chars(start, q, v, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        // Nothing valid in the extent: "." fails; after "0x" strtod still reads the "0".
        if (!hex) return nullptr;
        v = 0;
    } else if (r.ec == std::errc::result_out_of_range) {
        v = text_overflows(start, q, hex) ? std::numeric_limits<T>::infinity() : T{0};
    }
    out = neg ? -v : v;
    return q;
}

}  // namespace

const char* detail::u32_general(const char* p, const char* end, uint32_t& out) {
    p = skip_space(p, end);
    bool neg = false;
    if (p != end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    if (p == end || !is_digit(*p)) return nullptr;
    // Nineteen digits always fit in 64 bits; only longer numbers need the overflow check.
    uint64_t v = 0;
    const char* q = p;
    const char* safe_end = end - p > 19 ? p + 19 : end;
    for (; q != safe_end && is_digit(*q); ++q) v = v * 10 + static_cast<unsigned>(*q - '0');
    bool overflow = false;
    for (; q != end && is_digit(*q); ++q) {
        const unsigned d = static_cast<unsigned>(*q - '0');
        if (overflow || v > (std::numeric_limits<uint64_t>::max() - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
    }
    if (overflow)
        out = std::numeric_limits<uint32_t>::max();
    else
        out = static_cast<uint32_t>(neg ? 0 - v : v);
    return q;
}

const char* detail::f64_general(const char* p, const char* end, double& out) { return scan_real(p, end, out); }
const char* f32(const char* p, const char* end, float& out) { return scan_real(p, end, out); }

}  // namespace rivulet::scan
