#pragma once
// Number scanning with the semantics of the C library's "%u", "%f" and "%lf" conversions as glibc
// implements them, on bounded text (no terminating NUL needed) and without locale: the decimal
// point is always '.'.
//
// What the conversions accept, and what these functions therefore accept:
//  - leading white space (' ', '\t', '\n', '\v', '\f', '\r'), then one optional '+' or '-';
//  - "%u": decimal digits. A '-' negates modulo 2^32 ("-1" gives 4294967295), a value that fits
//    in 64 bits keeps its low 32 bits (4294967296 gives 0), and a larger one saturates to
//    4294967295 (strtoul's ERANGE value cut to unsigned int);
//  - "%f"/"%lf": decimal numbers with an optional fraction and exponent, hexadecimal numbers
//    ("0x1.8p3"), "inf", "infinity" and "nan" in any case. Overflow gives +-inf and underflow
//    +-0 or a subnormal, as strtod does.
//
// The extent of a number is the run of characters the conversion would consume, not the longest
// valid number: "1e,2" is 1 followed by ",2" ("%lf" swallows the dangling 'e'), while "0x" with no
// hexadecimal digit and a lone sign or '.' are not numbers. "nan(...)" is read as "nan" followed
// by "(...)", as glibc's scanf does (unlike strtod).
//
// Deliberate differences from sscanf: the decimal point is '.' whatever the locale (the GUI sets
// the user's), and a line with no field counts 0 where sscanf returns EOF.
#include <cstdint>
#include <string_view>

namespace rivulet::scan {

namespace detail {
const char* u32_general(const char* p, const char* end, uint32_t& out);
const char* f64_general(const char* p, const char* end, double& out);
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline bool digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
}  // namespace detail

// Each returns the position just after the number, or nullptr when nothing was converted
// (out is then unchanged). The common forms of record files are handled inline; everything
// else goes to the general code.
inline const char* u32(const char* p, const char* end, uint32_t& out) {
    // Up to 19 digits with no sign or blank before them fit in 64 bits; "%u" keeps the low 32.
    const char* q = p;
    uint64_t v = 0;
    const char* limit = end - p > 19 ? p + 19 : end;
    while (q != limit && detail::digit(*q)) v = v * 10 + static_cast<unsigned>(*q++ - '0');
    if (q == p || (q != end && detail::digit(*q))) return detail::u32_general(p, end, out);
    out = static_cast<uint32_t>(v);
    return q;
}

inline const char* f64(const char* p, const char* end, double& out) {
    // [-]digits[.digits] with no exponent: an integer below 2^53 divided by an exact power of
    // ten is rounded once, so it is the correctly rounded value strtod gives.
    const char* q = p;
    const bool neg = q != end && *q == '-';
    q += neg;
    const char* first = q;
    uint64_t m = 0;
    while (q != end && detail::digit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
    const long int_digits = q - first;
    long fraction = 0;
    if (q != end && *q == '.') {
        const char* f = ++q;
        while (q != end && detail::digit(*q)) m = m * 10 + static_cast<unsigned>(*q++ - '0');
        fraction = q - f;
    }
    const long digits = int_digits + fraction;
    if (digits == 0 || digits > 19 || m > (uint64_t{1} << 53) ||
        (q != end && ((*q | 0x20) == 'e' || (*q | 0x20) == 'x')))
        return detail::f64_general(p, end, out);
    const double v = static_cast<double>(m) / detail::kPow10[fraction];
    out = neg ? -v : v;
    return q;
}

const char* f32(const char* p, const char* end, float& out);

// Fields of a comma-separated line scanned as by a format such as "%u,%u,%lf,%lf": every field
// but the first must be preceded directly by a ',' (no blank before the comma), blanks before a
// number are allowed, and scanning stops at the first field that does not convert. count() is
// then the number of fields converted, which is what the format's sscanf would have returned
// (except that an empty line counts 0 rather than EOF).
class FieldScanner {
public:
    explicit FieldScanner(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

    bool u32(uint32_t& out) { return field(out); }
    bool f64(double& out) { return field(out); }
    int count() const { return count_; }

private:
    template <typename T>
    bool field(T& out) {
        if (failed_) return false;
        const char* p = p_;
        if (count_ > 0) {
            if (p == end_ || *p != ',') return fail();
            ++p;
        }
        const char* q;
        if constexpr (sizeof(T) == sizeof(uint32_t)) {
            q = scan::u32(p, end_, out);
        } else {
            q = scan::f64(p, end_, out);
        }
        if (q == nullptr) return fail();
        p_ = q;
        ++count_;
        return true;
    }
    bool fail() {
        failed_ = true;
        return false;
    }

    const char* p_;
    const char* end_;
    int count_ = 0;
    bool failed_ = false;
};

}  // namespace rivulet::scan
