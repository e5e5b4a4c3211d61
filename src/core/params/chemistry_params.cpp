/*
 * Converts nutrient parameter blocks between the current 29-byte layout and the older 23-byte one.
 * It also supplies the configuration pages' helpers: dilution factors and texts, which nutrient
 * controls are enabled, and the reading of typed state numbers, reals and concentrations. The
 * micromolar reader works on the decimal digits themselves, so truncation to nanomolar is exact.
 */
#include "params/chemistry_params.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/entry.h"
#include "util/format.h"
#include "util/scan.h"

namespace rivulet {

// The older layout is the current one cut after its drift channel, with layout version 0.
std::array<uint8_t, NutrientParams::kLegacySize> NutrientParams::to_legacy_bytes() const {
    NutrientParams older = *this;
    older.layout_version = 0;
    const auto full = older.to_bytes();
    std::array<uint8_t, kLegacySize> b{};
    // Bytes 0 to 22 end at drift_monitor_channel, so the channel arrays at 23 to 28 are dropped.
    std::copy_n(full.begin(), kLegacySize, b.begin());
    return b;
}

NutrientParams NutrientParams::from_legacy_bytes(const uint8_t* p) {
    // The missing bytes 23 to 28 decode as zeros and are replaced below.
    std::array<uint8_t, kSize> b{};
    std::copy_n(p, kLegacySize, b.begin());
    NutrientParams n = from_bytes(b.data());
    n.layout_version = 1;
    // Output channels above 3, such as Adaptive (254), become Medium (0).
    if (n.output_channel > 3) n.output_channel = 0;
    n.measurement_channel = {0, 1, 2};
    n.monitoring_channel = {kNoMonitor, kNoMonitor, kNoMonitor};
    // Output channel 3 has no path slot, so its drift channel is not carried over.
    if (n.drift_correction != 0 && n.output_channel <= 2) n.monitoring_channel[n.output_channel] = n.drift_monitor_channel;
    return n;
}

double optical_correction_dilution(uint8_t nutrient_type) {
    switch (nutrient_type) {
        case 1: return 1.5;
        case 2: return 3.0;
        case 3: return 4.0;
        case 5: return 2.0;
        case 6: return 1.135;
        default: return 1.0;
    }
}

std::string dilution_text(uint8_t nutrient_type) {
    return format("1:%.3f", optical_correction_dilution(nutrient_type));
}

std::string standard_concentration_text(uint32_t nanomolar) { return format("%.3f", nanomolar / 1000.0); }

NutrientEnabling nutrient_enabling(int a, int t, bool optical_correction) {
    constexpr int kStandard1 = 0, kStandard2 = 1;
    // Standard 1's state stays enabled unless the adjustment is Standard 2 and the trigger is not
    // Standard 1, and the reverse holds for Standard 2. Linear Fit (2) enables all four.
    return NutrientEnabling{
        .standard1_state = !(a == kStandard2 && t != kStandard1),
        .standard2_state = a != kStandard1 || t == kStandard2,
        .standard1_concentration = a != kStandard2,
        .standard2_concentration = a != kStandard1,
        .optical_correction_fields = optical_correction,
    };
}

NutrientEnabling nutrient_enabling(const NutrientParams& p) {
    return nutrient_enabling(p.standard_adjustment, p.processing_trigger, p.optical_correction != 0);
}

uint8_t state_number_from_entry(uint64_t value) { return value >= 255 ? 254 : static_cast<uint8_t>(value); }

std::optional<float> real_from_entry(std::string_view text) { return parse_float_entry(text); }

std::optional<std::string> real_entry_problem(std::string_view caption, std::string_view text) {
    if (real_from_entry(text)) return std::nullopt;
    const std::string c(caption);
    // Blank here means only the six whitespace characters, the same set the number scan below
    // skips.
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos) return format("%s is empty", c.c_str());
    return format("%s is not a number: \"%s\"", c.c_str(), std::string(text).c_str());
}

std::optional<uint32_t> nanomolar_from_micromolar_text(std::string_view text) {
    // A decimal comma: read the text again with a point in its place.
    const std::size_t comma = text.find(',');
    // Only a text without a point is rewritten, and the rewritten text has a point, so the call
    // recurses at most once.
    if (comma != std::string_view::npos && text.find('.') == std::string_view::npos) {
        std::string pointed(text);
        pointed[comma] = '.';
        return nanomolar_from_micromolar_text(pointed);
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    double approx = 0;
    const char* stop = scan::f64(begin, end, approx);
    // A null end from scan::f64 means no number was read; otherwise that end bounds every later
    // scan.
    if (stop == nullptr) return std::nullopt;
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

    // Where the number's text starts, after blanks and sign.
    const char* p = begin;
    while (p != stop && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    const bool negative = p != stop && *p == '-';
    if (p != stop && (*p == '+' || *p == '-')) ++p;
    // A leading 0x marks hexadecimal, which is left to the floating-point path.
    const bool plain_decimal = p != stop && ((*p >= '0' && *p <= '9') || *p == '.') &&
                               !(stop - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'));
    if (!plain_decimal) {
        // Hexadecimal, infinity or NaN: no decimal text to truncate.
        if (std::isnan(approx) || approx <= 0) return 0u;
        const double nm = approx * 1000.0;
        return nm >= 4294967295.0 ? kMax : static_cast<uint32_t>(nm);
    }
    // "-0" falls through and yields 0 from its digits; any other negative value gives 0 here.
    if (negative && approx != 0) return 0u;

    // Digits of the mantissa, the count of digits before its point, and the exponent.
    char digits[64];
    int ndigits = 0, int_digits = 0;
    bool after_dot = false, overflow_digits = false;
    for (; p != stop && ((*p >= '0' && *p <= '9') || *p == '.'); ++p) {
        if (*p == '.') {
            after_dot = true;
            continue;
        }
        // Zeros after the point but before the first digit shift the point: "0.005" gives
        // int_digits of -2, and so 5 nM.
        if (ndigits == 0 && *p == '0') {  // leading zeros carry no value
            if (after_dot) --int_digits;
            continue;
        }
        if (ndigits < static_cast<int>(sizeof digits)) {
            digits[ndigits++] = *p;
            if (!after_dot) ++int_digits;
        } else if (!after_dot) {
            // More than 64 integer digits exceed any uint32, and extra fraction digits lie past
            // the truncation, so they are dropped.
            overflow_digits = true;
        }
    }
    long long exponent = 0;
    if (p != stop && (*p == 'e' || *p == 'E')) {
        ++p;
        bool neg_exp = false;
        if (p != stop && (*p == '+' || *p == '-')) neg_exp = *p++ == '-';
        for (; p != stop && *p >= '0' && *p <= '9'; ++p)
            if (exponent < 1'000'000) exponent = exponent * 10 + (*p - '0');
        if (neg_exp) exponent = -exponent;
    }
    if (ndigits == 0) return 0u;
    if (overflow_digits) return kMax;
    // Nanomolar is micromolar with the point moved three places right; keep the integer part.
    const long long whole = int_digits + exponent + 3;
    // whole counts the integer digits of the nanomolar value: "4.35" gives 1 + 0 + 3 = 4 digits,
    // so 4350, and "1e3" gives 7, so 1000000.
    if (whole <= 0) return 0u;
    if (whole > 10) return kMax;
    uint64_t v = 0;
    // Positions past the stored digits read as 0, and v is clamped because ten digits can reach
    // 9999999999.
    for (long long i = 0; i < whole; ++i) v = v * 10 + static_cast<uint64_t>(i < ndigits ? digits[i] - '0' : 0);
    return v > kMax ? kMax : static_cast<uint32_t>(v);
}

}  // namespace rivulet
