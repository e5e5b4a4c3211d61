/*
 * Checks scan::u32, scan::f64 and scan::FieldScanner against the C library's "%u" and "%lf"
 * conversions, table by table. Each scanner takes the text and its end, writes the value and
 * returns the position after what it consumed, or nullptr with the output left as it was.
 * FieldScanner chains such reads over a comma-separated line and counts the fields it accepted.
 */
#include "util/scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstring>
#include <string>


namespace rivulet {
namespace {

// One row: the input, whether a number is found, the expected value and how many characters are
// consumed; value and consumed are checked only when ok is true.
struct UCase {
    const char* text;
    bool ok;
    uint32_t value;
    int consumed;
};

// What glibc's "%u" makes of each text (strtoul, then cut to unsigned int).
TEST(Scan, UnsignedFollowsPercentU) {
    // Worked rows: "-1" gives 2^32 - 1 = 4294967295, and "12abc" stops after two characters with
    // 12. Leading blanks and a sign are consumed, but a sign with no digit right after it fails.
    const UCase cases[] = {
        {"0", true, 0, 1},
        {" \t12", true, 12, 4},
        {"+7", true, 7, 2},
        {"-1", true, 4294967295u, 2},            // negated modulo 2^32
        {"-5", true, 4294967291u, 2},
        {"4294967295", true, 4294967295u, 10},
        {"4294967296", true, 0, 10},             // fits 64 bits: low 32 bits kept
        {"18446744073709551615", true, 4294967295u, 20},
        {"18446744073709551616", true, 4294967295u, 20},  // above 64 bits: saturates
        {"12abc", true, 12, 2},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {"+ 1", false, 0, 0},
        {"x1", false, 0, 0},
        {".5", false, 0, 0},
    };
    for (const auto& c : cases) {
        // 77 is a sentinel: a failed scan must leave the output untouched.
        uint32_t v = 77;
        // The end is passed explicitly, so the scanners are not relying on the terminating NUL.
        const char* end = c.text + std::strlen(c.text);
        const char* p = scan::u32(c.text, end, v);
        EXPECT_EQ(p != nullptr, c.ok) << c.text;
        // Also guarded on p, so an unexpected failure is reported once and no subtraction is done
        // from nullptr.
        if (c.ok && p) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(p - c.text, c.consumed) << c.text;
        } else {
            EXPECT_EQ(v, 77u) << c.text;
        }
    }
}

struct FCase {
    const char* text;
    bool ok;
    double value;  // NaN: expect a NaN
    int consumed;
};

TEST(Scan, RealFollowsPercentLf) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows follow strtod: "0x1.8p1" is 1.5 * 2^1 = 3, "1e999" overflows to infinity and
    // "1e-999" underflows to zero. A partial word such as "infi" or "na", or a lone "0x", fails
    // altogether.
    const FCase cases[] = {
        {"1.5", true, 1.5, 3},
        {"  -2.25", true, -2.25, 7},
        {"+3", true, 3, 2},
        {".5", true, 0.5, 2},
        {"-.5,", true, -0.5, 3},
        {"9007199254740993", true, 9007199254740992.0, 16},  // above 2^53: still rounded once
        {"0.1000000000000000000001", true, 0.1, 24},
        {"5.", true, 5, 2},
        {"1e3", true, 1000, 3},
        {"1E-2", true, 0.01, 4},
        {"1e", true, 1, 2},      // the dangling exponent is consumed
        {"1e+,", true, 1, 3},
        {"1.2.3", true, 1.2, 3},
        {"0x1.8p1", true, 3, 7},
        {"-0X10", true, -16, 5},
        {"inf", true, inf, 3},
        {"-Infinity", true, -inf, 9},
        {"nan", true, nan, 3},
        {"NaN(123)", true, nan, 3},  // scanf reads "nan" and leaves "(123)"
        {"1e999", true, inf, 5},
        {"-1e999", true, -inf, 6},
        {"1e-999", true, 0, 6},
        {"4.9e-324", true, 4.9e-324, 8},  // subnormal, as strtod gives it
        {"0x", false, 0, 0},
        {"infi", false, 0, 0},
        {"na", false, 0, 0},
        {".", false, 0, 0},
        {"-", false, 0, 0},
        {"e5", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        double v = 77;
        const char* end = c.text + std::strlen(c.text);
        const char* p = scan::f64(c.text, end, v);
        EXPECT_EQ(p != nullptr, c.ok) << c.text;
        if (!c.ok || !p) {
            EXPECT_EQ(v, 77) << c.text;
            continue;
        }
        EXPECT_EQ(p - c.text, c.consumed) << c.text;
        // NaN never equals itself, so a NaN row is checked with isnan instead of EXPECT_EQ.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(v)) << c.text;
        } else {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Scan, FieldsNeedCommasDirectlyAfterNumbers) {
    struct Case {
        const char* line;
        int count;
    };
    const Case cases[] = {
        {"1,2,3.5", 3},
        {"1, 2,\t3.5", 3},  // blanks before numbers are fine
        {"1 ,2,3.5", 1},    // not before a comma
        {"1,,3", 1},
        {"1,2.5,3", 2},     // "%u" stops at the '.', which is no comma
        {"", 0},
        {"   ", 0},
    };
    for (const auto& c : cases) {
        scan::FieldScanner s(c.line);
        uint32_t a = 0, b = 0;
        double d = 0;
        // The && chain stops at the first refused read, so count() is the length of the accepted
        // prefix: for "1,2.5,3" the reads of 1 and 2 succeed and the f64 read fails at the '.',
        // giving 2.
        s.u32(a) && s.u32(b) && s.f64(d);
        EXPECT_EQ(s.count(), c.count) << c.line;
    }
}


}  // namespace
}  // namespace rivulet
