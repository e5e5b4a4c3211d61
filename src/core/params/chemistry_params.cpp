#include "params/chemistry_params.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "util/entry.h"
#include "util/format.h"
#include "util/le.h"
#include "util/scan.h"

namespace rivulet {

std::array<uint8_t, NutrientParams::kSize> NutrientParams::to_bytes() const {
    std::array<uint8_t, kSize> b{};
    b[0] = layout_version;
    b[1] = sensor_version;
    b[2] = output_channel;
    b[3] = sample_intake_state;
    b[4] = sample_measurement_state;
    b[5] = blank_measurement_state;
    b[6] = standard1_measurement_state;
    b[7] = standard2_measurement_state;
    le::put_u32(&b[8], standard1_nanomolar);
    le::put_u32(&b[12], standard2_nanomolar);
    b[16] = standard_adjustment;
    b[17] = processing_trigger;
    b[18] = optical_correction;
    b[19] = oc_sample_state;
    b[20] = oc_blank_state;
    b[21] = drift_correction;
    b[22] = drift_monitor_channel;
    for (int i = 0; i < 3; ++i) {
        b[23 + i] = measurement_channel[i];
        b[26 + i] = monitoring_channel[i];
    }
    return b;
}

NutrientParams NutrientParams::from_bytes(const uint8_t* p) {
    NutrientParams n;
    n.layout_version = p[0];
    n.sensor_version = p[1];
    n.output_channel = p[2];
    n.sample_intake_state = p[3];
    n.sample_measurement_state = p[4];
    n.blank_measurement_state = p[5];
    n.standard1_measurement_state = p[6];
    n.standard2_measurement_state = p[7];
    n.standard1_nanomolar = le::u32(&p[8]);
    n.standard2_nanomolar = le::u32(&p[12]);
    n.standard_adjustment = p[16];
    n.processing_trigger = p[17];
    n.optical_correction = p[18];
    n.oc_sample_state = p[19];
    n.oc_blank_state = p[20];
    n.drift_correction = p[21];
    n.drift_monitor_channel = p[22];
    for (int i = 0; i < 3; ++i) {
        n.measurement_channel[i] = p[23 + i];
        n.monitoring_channel[i] = p[26 + i];
    }
    return n;
}

std::array<uint8_t, NutrientParams::kLegacySize> NutrientParams::to_legacy_bytes() const {
    const auto full = to_bytes();
    std::array<uint8_t, kLegacySize> b{};
    std::memcpy(b.data(), full.data(), kLegacySize);
    b[0] = 0;
    return b;
}

NutrientParams NutrientParams::from_legacy_bytes(const uint8_t* p) {
    std::array<uint8_t, kSize> b{};
    std::memcpy(b.data(), p, kLegacySize);
    b[0] = 1;
    if (b[2] > 3) b[2] = 0;
    NutrientParams n = from_bytes(b.data());
    n.measurement_channel = {0, 1, 2};
    n.monitoring_channel = {kNoMonitor, kNoMonitor, kNoMonitor};
    if (n.drift_correction != 0 && n.output_channel <= 2) n.monitoring_channel[n.output_channel] = n.drift_monitor_channel;
    return n;
}

std::array<uint8_t, PhParams::kSize> PhParams::to_bytes() const {
    std::array<uint8_t, kSize> b{};
    b[0] = layout_version;
    b[1] = sensor_version;
    b[2] = input_channel_434;
    b[3] = input_channel_578;
    b[4] = sample_intake_state;
    b[5] = sample_measurement_state;
    le::put_u16(&b[6], blank_start_offset_s);
    le::put_u16(&b[8], blank_end_offset_s);
    le::put_f32(&b[10], absorbance_min_434);
    le::put_f32(&b[14], absorbance_max_578);
    le::put_f32(&b[18], dph_dt);
    le::put_f32(&b[22], r_adjust_scale);
    le::put_f32(&b[26], r_adjust_offset);
    le::put_f32(&b[30], t1_adjust_scale);
    le::put_f32(&b[34], t2_adjust_scale);
    return b;
}

PhParams PhParams::from_bytes(const uint8_t* p) {
    PhParams h;
    h.layout_version = p[0];
    h.sensor_version = p[1];
    h.input_channel_434 = p[2];
    h.input_channel_578 = p[3];
    h.sample_intake_state = p[4];
    h.sample_measurement_state = p[5];
    h.blank_start_offset_s = le::u16(&p[6]);
    h.blank_end_offset_s = le::u16(&p[8]);
    h.absorbance_min_434 = le::f32(&p[10]);
    h.absorbance_max_578 = le::f32(&p[14]);
    h.dph_dt = le::f32(&p[18]);
    h.r_adjust_scale = le::f32(&p[22]);
    h.r_adjust_offset = le::f32(&p[26]);
    h.t1_adjust_scale = le::f32(&p[30]);
    h.t2_adjust_scale = le::f32(&p[34]);
    return h;
}

std::array<uint8_t, TaParams::kSize> TaParams::to_bytes() const {
    std::array<uint8_t, kSize> b{};
    b[0] = reserved0;
    b[1] = sensor_version;
    b[2] = measurement_channel;
    b[3] = monitoring_channel_led1;
    b[4] = monitoring_channel_led2;
    b[5] = sample_intake_state;
    b[6] = blank_state_led1;
    b[7] = blank_state_led2;
    b[8] = sample_state_led1;
    b[9] = sample_state_led2;
    b[10] = processing_trigger;
    le::put_f32(&b[11], ct);
    le::put_f32(&b[15], reserved15);
    le::put_f32(&b[19], acid_molarity);
    le::put_f32(&b[23], pka);
    le::put_f32(&b[27], e1);
    le::put_f32(&b[31], e2);
    le::put_f32(&b[35], e3);
    return b;
}

TaParams TaParams::from_bytes(const uint8_t* p) {
    TaParams t;
    t.reserved0 = p[0];
    t.sensor_version = p[1];
    t.measurement_channel = p[2];
    t.monitoring_channel_led1 = p[3];
    t.monitoring_channel_led2 = p[4];
    t.sample_intake_state = p[5];
    t.blank_state_led1 = p[6];
    t.blank_state_led2 = p[7];
    t.sample_state_led1 = p[8];
    t.sample_state_led2 = p[9];
    t.processing_trigger = p[10];
    t.ct = le::f32(&p[11]);
    t.reserved15 = le::f32(&p[15]);
    t.acid_molarity = le::f32(&p[19]);
    t.pka = le::f32(&p[23]);
    t.e1 = le::f32(&p[27]);
    t.e2 = le::f32(&p[31]);
    t.e3 = le::f32(&p[35]);
    return t;
}

std::array<uint8_t, DicParams::kSize> DicParams::to_bytes() const {
    std::array<uint8_t, kSize> b{};
    b[0] = reserved0;
    b[1] = sensor_version;
    b[2] = reserved2[0];
    b[3] = reserved2[1];
    for (std::size_t i = 0; i < inlets.size(); ++i) {
        uint8_t* q = &b[4 + 7 * i];
        q[0] = inlets[i].type;
        q[1] = inlets[i].intake_state;
        q[2] = inlets[i].measurement_state;
        le::put_f32(&q[3], inlets[i].crm_value);
    }
    return b;
}

DicParams DicParams::from_bytes(const uint8_t* p) {
    DicParams d;
    d.reserved0 = p[0];
    d.sensor_version = p[1];
    d.reserved2 = {p[2], p[3]};
    for (std::size_t i = 0; i < d.inlets.size(); ++i) {
        const uint8_t* q = &p[4 + 7 * i];
        d.inlets[i] = DicInlet{q[0], q[1], q[2], le::f32(&q[3])};
    }
    return d;
}

std::array<uint8_t, ThermistorCalibration::kSize> ThermistorCalibration::to_bytes() const {
    std::array<uint8_t, kSize> out{};
    out[0] = reserved0;
    out[1] = input_channel;
    le::put_f32(&out[2], a);
    le::put_f32(&out[6], b);
    le::put_f32(&out[10], c);
    le::put_f32(&out[14], d);
    return out;
}

ThermistorCalibration ThermistorCalibration::from_bytes(const uint8_t* p) {
    ThermistorCalibration t;
    t.reserved0 = p[0];
    t.input_channel = p[1];
    t.a = le::f32(&p[2]);
    t.b = le::f32(&p[6]);
    t.c = le::f32(&p[10]);
    t.d = le::f32(&p[14]);
    return t;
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

uint8_t state_number_from_entry(uint64_t value) { return value >= 255 ? 254 : static_cast<uint8_t>(value); }

std::optional<float> real_from_entry(std::string_view text) { return parse_float_entry(text); }

std::optional<std::string> real_entry_problem(std::string_view caption, std::string_view text) {
    if (real_from_entry(text)) return std::nullopt;
    const std::string c(caption);
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos) return format("%s is empty", c.c_str());
    return format("%s is not a number: \"%s\"", c.c_str(), std::string(text).c_str());
}

std::optional<uint32_t> nanomolar_from_micromolar_text(std::string_view text) {
    // A decimal comma: read the text again with a point in its place.
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos && text.find('.') == std::string_view::npos) {
        std::string pointed(text);
        pointed[comma] = '.';
        return nanomolar_from_micromolar_text(pointed);
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    double approx = 0;
    const char* stop = scan::f64(begin, end, approx);
    if (stop == nullptr) return std::nullopt;
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

    // Where the number's text starts, after blanks and sign.
    const char* p = begin;
    while (p != stop && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    const bool negative = p != stop && *p == '-';
    if (p != stop && (*p == '+' || *p == '-')) ++p;
    const bool plain_decimal = p != stop && ((*p >= '0' && *p <= '9') || *p == '.') &&
                               !(stop - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'));
    if (!plain_decimal) {
        // Hexadecimal, infinity or NaN: no decimal text to truncate.
        if (std::isnan(approx) || approx <= 0) return 0u;
        const double nm = approx * 1000.0;
        return nm >= 4294967295.0 ? kMax : static_cast<uint32_t>(nm);
    }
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
        if (ndigits == 0 && *p == '0') {  // leading zeros carry no value
            if (after_dot) --int_digits;
            continue;
        }
        if (ndigits < static_cast<int>(sizeof digits)) {
            digits[ndigits++] = *p;
            if (!after_dot) ++int_digits;
        } else if (!after_dot) {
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
    if (whole <= 0) return 0u;
    if (whole > 10) return kMax;
    uint64_t v = 0;
    for (long long i = 0; i < whole; ++i) v = v * 10 + static_cast<uint64_t>(i < ndigits ? digits[i] - '0' : 0);
    return v > kMax ? kMax : static_cast<uint32_t>(v);
}

}  // namespace rivulet
