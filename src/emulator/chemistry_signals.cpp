#include "emulator/chemistry_signals.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "emulator/default_tables.h"
#include "emulator/sensor_blocks.h"
#include "monitor/raw_record.h"
#include "processing/ph.h"
#include "params/chemistry_config.h"

namespace rivulet {

namespace {

constexpr int kDarkLevel = 700;
constexpr double kCodesPerVolt = 65536.0 / 5.0;

// Clear-water level of a lit photodiode, in converter codes.
double clear_level(int channel) {
    return 52000.0 - 1500.0 * channel;
}

uint16_t to_code(double level) {
    return static_cast<uint16_t>(std::clamp(std::lround(level), 0L, 65535L));
}

uint16_t dark_code(const SignalInputs& in, int channel, int amplitude) {
    return to_code(kDarkLevel + 40 * channel + signal_noise(in.counter, channel, in.state, amplitude));
}

}  // namespace

// ---- state timer ---------------------------------------------------------------------------------

uint32_t StateTimer::seconds(const SignalInputs& in) {
    std::lock_guard lock(mutex_);
    bool entered = !seen_ || in.state != state_ || in.counter <= last_;
    if (!entered && in.record && in.record->wait_for_schedule == 0) {
        // Every state lasts at least one second; one that names itself as next starts again.
        entered = in.counter - entered_ >= std::max<uint32_t>(1, in.record->delay_s);
    }
    if (entered) {
        seen_ = true;
        state_ = in.state;
        entered_ = in.counter;
    }
    last_ = in.counter;
    return in.counter - entered_;
}

// ---- nutrient ------------------------------------------------------------------------------------

NutrientSignalModel::NutrientSignalModel(NutrientSignalSetup setup) : setup_(std::move(setup)) {}

double NutrientSignalModel::absorbance(int channel, uint8_t state) const {
    const NutrientParams& p = setup_.params;
    int path = -1;
    for (int k = 0; k < 3 && path < 0; ++k)
        if (p.measurement_channel[static_cast<std::size_t>(k)] == channel) path = k;
    if (path < 0) return 0;

    // The windows processing takes, in the order it tells them apart.
    const bool use_std1 = !(p.standard_adjustment == 1 && p.processing_trigger != 0);
    const bool use_std2 = !(p.standard_adjustment == 0 && p.processing_trigger != 1);
    double c = 0;
    if (state == p.blank_measurement_state) {
        c = 0;
    } else if (state == p.sample_measurement_state) {
        c = setup_.concentration_um;
    } else if (use_std1 && state == p.standard1_measurement_state) {
        c = p.standard1_nanomolar / 1000.0;
    } else if (use_std2 && state == p.standard2_measurement_state) {
        c = p.standard2_nanomolar / 1000.0;
    }
    return setup_.absorptivity * setup_.path_cm[static_cast<std::size_t>(path)] * c;
}

std::array<uint16_t, 8> NutrientSignalModel::channels(const SignalInputs& in) const {
    std::array<uint16_t, 8> codes{};
    const bool on = lights_on(in);
    for (int ch = 0; ch < 8; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        if (!on) {
            codes[i] = dark_code(in, ch, setup_.noise_codes);
            continue;
        }
        const double a = in.optics_test ? 0 : absorbance(ch, in.state);
        codes[i] = to_code(clear_level(ch) * std::pow(10.0, -a) +
                           signal_noise(in.counter, ch, in.state, setup_.noise_codes));
    }
    return codes;
}

MeasurementResult NutrientSignalModel::result(uint8_t, uint32_t) const {
    const auto c = static_cast<float>(setup_.concentration_um);
    return MeasurementResult{setup_.concentration_um, c, c, c, true};
}

double NutrientSignalModel::tolerance_um() const {
    const NutrientParams& p = setup_.params;
    // Largest error of a window's average: the noise, the rounding to whole codes, and the volts
    // written with seven decimals.
    const double e = setup_.noise_codes + 0.5 + 1e-3;
    const double log10e = 1.0 / std::log(10.0);
    // Worst-case error of -log10(X / Y) for levels X and Y.
    auto absorbance_error = [&](double x, double y) { return log10e * (e / x + e / y); };

    std::vector<double> standards;
    if (p.standard_adjustment != 1) standards.push_back(p.standard1_nanomolar / 1000.0);
    if (p.standard_adjustment != 0) standards.push_back(p.standard2_nanomolar / 1000.0);

    const double c = setup_.concentration_um;
    double worst = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const int ch = p.measurement_channel[k];
        if (ch > 7) continue;
        const double per_um = setup_.absorptivity * setup_.path_cm[k];  // absorbance per uM
        const double blank = clear_level(ch);
        const double sample = blank * std::pow(10.0, -per_um * c);
        // Drift correction multiplies each window by a ratio of two monitoring averages.
        const int mon = p.monitoring_channel[k];
        const double drift = mon <= 7 ? absorbance_error(clear_level(mon), clear_level(mon)) : 0;
        // The concentration is the sample's absorbance over the standards' absorbance per uM.
        double relative_standard = 0;
        for (double cs : standards) {
            if (cs <= 0) continue;
            const double standard = blank * std::pow(10.0, -per_um * cs);
            relative_standard =
                std::max(relative_standard, (absorbance_error(standard, blank) + drift) / (per_um * cs));
        }
        const double err = (absorbance_error(sample, blank) + drift) / per_um + c * relative_standard;
        worst = std::max(worst, err);
    }
    return 1.25 * worst;
}

// ---- pH ------------------------------------------------------------------------------------------

namespace {

// The converter code at which a thermistor reads `temperature`, or the nearer end of the range.
uint16_t thermistor_code(const ThermistorCalibration& cal, double temperature) {
    auto f = [&](double code) { return cal.temperature(code / kCodesPerVolt) - temperature; };
    double lo = 0, hi = 65535;
    const double flo = f(lo), fhi = f(hi);
    if ((flo > 0) == (fhi > 0)) return std::fabs(flo) < std::fabs(fhi) ? 0 : 65535;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        if ((f(mid) > 0) == (flo > 0))
            lo = mid;
        else
            hi = mid;
    }
    return to_code((lo + hi) / 2);
}

// The adjusted ratio R at which processing's pH at temperature t is `ph`: the pH rises with R
// between the two poles of the dye equation, so bisection finds it.
double ratio_for_ph(PhParams p, double salinity, double t, double ph) {
    p.r_adjust_scale = 1.0f;
    p.r_adjust_offset = 0.0f;
    const double T = t + 273.15;
    const double e1 = T * 4.5174e-05 - 0.007762;
    const double k = (salinity - 35) * 0.00010436 + (T * 0.000260262 - 0.020813);
    double lo = e1 + 1e-9;
    double hi = k > 0 ? 1 / k - 1e-9 : 100.0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        double v = 0;
        if (!ph_from_ratio(p, salinity, mid, t, v) || v < ph)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

// Shape of the dye plug over time, 1 at its top (u = 1): u e^(1 - u).
double plug(double u) {
    return u <= 0 ? 0 : u * std::exp(1 - u);
}

}  // namespace

PhSignalModel::PhSignalModel(PhSignalSetup setup) : setup_(std::move(setup)) {
    const PhParams& p = setup_.params;
    const float scale[2] = {p.t1_adjust_scale, p.t2_adjust_scale};
    for (std::size_t k = 0; k < 2; ++k) {
        const ThermistorCalibration& cal = setup_.thermistors[k];
        thermistor_codes_[k] = thermistor_code(cal, setup_.cell_temperature);
        if (cal.input_channel <= 7)
            sensed_temperature_ += cal.temperature(RawRecord::code_to_volts(thermistor_codes_[k])) * scale[k];
    }
    // Processing corrects the pH at the thermistors' temperature to the platform's with dpH/dT.
    const double ph_at_cell =
        setup_.ph - (static_cast<double>(setup_.platform_temperature) - sensed_temperature_) * p.dph_dt;
    const double R = ratio_for_ph(p, setup_.platform_salinity, sensed_temperature_, ph_at_cell);
    ratio_ = p.r_adjust_scale != 0 ? (R - p.r_adjust_offset) / p.r_adjust_scale : R;
    // High enough that the 578 nm absorbance passes its target and the 434 nm one falls through
    // its own well inside the plug's tail.
    const double amin = p.absorbance_min_434 > 0 ? p.absorbance_min_434 : 0.1;
    const double amax = p.absorbance_max_578 > 0 ? p.absorbance_max_578 : 0.6;
    peak_434_ = std::max(5 * amin, ratio_ > 0 ? 1.5 * amax / ratio_ : 0.0);
}

double PhSignalModel::absorbance_434(uint32_t seconds_in_state) const {
    const double arrival = setup_.params.blank_end_offset_s + static_cast<double>(setup_.dye_delay_s);
    return peak_434_ * plug((seconds_in_state - arrival) / setup_.dye_rise_s);
}

uint32_t PhSignalModel::measurement_seconds_needed() const {
    // Until the 434 nm absorbance is well below its target on the way down.
    const double amin = setup_.params.absorbance_min_434 > 0 ? setup_.params.absorbance_min_434 : 0.1;
    const double level = 0.8 * amin / peak_434_;
    double u = 1;
    while (plug(u) > level && u < 100) u += 0.01;
    const double arrival = setup_.params.blank_end_offset_s + static_cast<double>(setup_.dye_delay_s);
    return static_cast<uint32_t>(std::ceil(arrival + u * setup_.dye_rise_s)) + 1;
}

std::array<uint16_t, 8> PhSignalModel::channels(const SignalInputs& in) const {
    const PhParams& p = setup_.params;
    const uint32_t seconds = timer_.seconds(in);
    const bool on = lights_on(in);
    const double x =
        on && !in.optics_test && in.state == p.sample_measurement_state ? absorbance_434(seconds) : 0;
    std::array<uint16_t, 8> codes{};
    for (int ch = 0; ch < 8; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        const int noise = signal_noise(in.counter, ch, in.state, setup_.noise_codes);
        double a = 0;
        if (ch == p.input_channel_434)
            a = x;
        else if (ch == p.input_channel_578)
            a = ratio_ * x;
        codes[i] = on ? to_code(clear_level(ch) * std::pow(10.0, -a) + noise)
                      : dark_code(in, ch, setup_.noise_codes);
    }
    // The thermistors read whether or not the LEDs are on.
    for (std::size_t k = 0; k < 2; ++k) {
        const uint8_t ch = setup_.thermistors[k].input_channel;
        if (ch > 7) continue;
        codes[ch] = to_code(thermistor_codes_[k] + signal_noise(in.counter, ch, in.state, 1));
    }
    return codes;
}

MeasurementResult PhSignalModel::result(uint8_t, uint32_t) const {
    return MeasurementResult{setup_.ph, setup_.platform_oxygen, static_cast<float>(ratio_),
                             static_cast<float>(sensed_temperature_), true};
}

// ---- factory setups ------------------------------------------------------------------------------

NutrientSignalSetup default_nutrient_signal_setup(uint8_t nutrient_type) {
    NutrientSignalSetup s;
    s.params = NutrientParams::from_bytes(emu::default_chemistry_params(nutrient_type).data());
    switch (nutrient_type) {
        case kChemPhosphate:
            s.concentration_um = 0.82;
            s.absorptivity = 0.025;
            break;
        case kChemSilicate:
            s.concentration_um = 5.2;
            s.absorptivity = 0.02;
            break;
        case kChemNitrite:
            s.concentration_um = 0.35;
            s.absorptivity = 0.045;
            break;
        case kChemIron:
            s.concentration_um = 0.5;
            s.absorptivity = 0.028;
            break;
        default:
            s.concentration_um = 12.5;
            break;
    }
    return s;
}

NutrientSignalSetup default_nitrate_signal_setup() { return default_nutrient_signal_setup(kChemNitrate); }

PhSignalSetup default_ph_signal_setup() {
    PhSignalSetup s;
    s.params = PhParams::from_bytes(emu::default_chemistry_params(kChemPh).data());
    for (int k = 0; k < 2; ++k)
        s.thermistors[static_cast<std::size_t>(k)] =
            ThermistorCalibration::from_bytes(emu::default_thermistor(k).data());
    const emu::PlatformValues v = emu::platform_values(emu::default_platform_defaults());
    s.platform_salinity = v.salinity;
    s.platform_temperature = v.temperature;
    s.platform_oxygen = v.oxygen;
    s.ph = 8.05;
    return s;
}

}  // namespace rivulet
