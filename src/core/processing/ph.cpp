/*
 * Turns raw records into pH values. process_ph_record follows state changes. Sample intake starts
 * a result with the platform's salinity, temperature and oxygen. Each record of the sample
 * measurement state goes to handle_point, which first averages a blank reference over an index
 * window and then tracks absorbance points. Leaving that state runs close_measurement, which fits
 * the points and converts the ratio with ph_from_ratio. read_ph_header carries thermistor
 * calibrations in and out across reads; read_ph_records drives the step over one file.
 */
#include "processing/ph.h"

#include <cmath>

#include "params/chemistry_config.h"
#include "util/format.h"
#include "util/time.h"

namespace rivulet {

std::optional<PhBlankWindow> ph_blank_window(const PhParams& p, uint32_t sample_interval_ms) {
    // Offsets in seconds become sample indices, truncated. Example: 2 s to 5 s at 500 ms gives
    // indices 4 to 10.
    if (sample_interval_ms == 0 || p.blank_end_offset_s < p.blank_start_offset_s) return std::nullopt;
    return PhBlankWindow{p.blank_start_offset_s * 1000u / sample_interval_ms,
                         p.blank_end_offset_s * 1000u / sample_interval_ms};
}

std::optional<std::string> ph_parameter_problem(const PhParams& p, uint32_t sample_interval_ms) {
    // Checks the same two conditions under which ph_blank_window gives no window, worded for the
    // user.
    if (sample_interval_ms == 0) return std::string("The sample interval must not be 0 ms.");
    if (p.blank_end_offset_s < p.blank_start_offset_s)
        return format("The blank end offset (%u s) must not be before the blank start offset (%u s).",
                      p.blank_end_offset_s, p.blank_start_offset_s);
    return std::nullopt;
}

bool ph_from_ratio(const PhParams& p, double S, double r, double t, double& ph) {
    // T is in kelvin, and R is the ratio after the sensor calibration. The step fails when the
    // denominator is near zero or z is not positive, since log10 needs z > 0.
    const double T = t + 273.15;
    const double R = p.r_adjust_scale * r + p.r_adjust_offset;
    const double k = (S - 35) * 0.00010436 + (T * 0.000260262 - 0.020813);
    const double d = 1 - k * R;
    if (std::fabs(d) <= 1e-11) return false;
    const double e1 = T * 4.5174e-05 - 0.007762;
    const double z = (R - e1) / d;
    if (z <= 1e-11) return false;
    ph = (44.493382 - 0.052711 * S) * std::log(T) + (7229.23864 - 7.098137 * S - 0.057034 * S * S) / T +
         (0.315971 * S - 246.64209 + 0.00028855 * S * S) - 0.0781344 * T + std::log10(z);
    return true;
}

namespace {

// Once per measurement, a channel that is not one of the record's eight.
bool channel_ok(PhMeasurement& m, unsigned channel, const char* what, ProcessingLog& log) {
    if (channel <= 7) return true;
    // Only the first fault of a measurement is logged; the point is refused every time.
    if (!m.channel_fault_logged) log.line("%s input channel %u out of range (0-7)", what, channel);
    m.channel_fault_logged = true;
    return false;
}

void handle_point(PhProcessingState& st, const PhRunParams& rp, const RawFileRecord& r, ProcessingLog& log) {
    PhMeasurement& m = st.m;
    const PhParams& p = rp.params;
    const auto w = ph_blank_window(p, rp.sample_interval_ms);
    if (!w) return;
    const uint32_t i = m.sample_index;
    // Points before the blank window are ignored, though their index still advances in the caller.
    if (i < w->start) return;
    if (!channel_ok(m, p.input_channel_434, "434nm", log) || !channel_ok(m, p.input_channel_578, "578nm", log))
        return;
    const double i434 = r.channel[p.input_channel_434];
    const double i578 = r.channel[p.input_channel_578];
    // Each blank point adds 1/width, so after all of them the reference is their mean. Example:
    // indices 4 to 10 give width 7.
    if (i <= w->end) {
        const uint32_t width = w->end - w->start + 1;
        m.reference_434 += i434 / width;
        m.reference_578 += i578 / width;
        return;
    }
    // Both references and both intensities must be positive for the logarithms below.
    if (!(m.reference_434 > 1e-11 && m.reference_578 > 1e-11 && i434 > 1e-11 && i578 > 1e-11)) return;

    // A thermistor whose scale is 0 adds nothing, so its channel is not needed.
    double t = 0;
    const float scale[2] = {p.t1_adjust_scale, p.t2_adjust_scale};
    for (int k = 0; k < 2; ++k) {
        const ThermistorCalibration& cal = rp.thermistors[k];
        if (cal.input_channel > 7 && scale[k] == 0) continue;
        if (!channel_ok(m, cal.input_channel, k == 0 ? "thermistor 0" : "thermistor 1", log)) return;
        // The temperature is a weighted sum over the two thermistors; with the default scales of
        // 0.5 it is their mean.
        t += cal.temperature(r.channel[cal.input_channel]) * scale[k];
    }

    // x is the 434 nm absorbance and y the 578 nm absorbance, both against the blank reference.
    const PhPoint c{i, -std::log10(i434 / m.reference_434), -std::log10(i578 / m.reference_578), t};
    const double amax = p.absorbance_max_578;
    const double amin = p.absorbance_min_434;
    bool accepted = true;
    // A new 578 nm peak restarts the range and the sums. A point closer to absorbance_max_578 than
    // the current start restarts from that point. A point closer to absorbance_min_434 than the
    // current end extends the range. Any other point is refused.
    if (m.running.n == 0 || c.y > m.peak_578.y) {
        m.peak_578 = m.start = m.end = c;
        m.running = PhSums{};
    } else if (std::fabs(c.y - amax) < std::fabs(m.start.y - amax)) {
        m.start = m.end = c;
        m.running = PhSums{};
    } else if (std::fabs(c.x - amin) < std::fabs(m.end.x - amin)) {
        m.end = c;
    } else {
        accepted = false;
    }
    // Refused points still add to the running sums, but only an accepted point copies them into
    // the window. The window thus ends at the last accepted point.
    PhSums& s = m.running;
    s.n += 1;
    s.x2 += c.x * c.x;
    s.x3 += c.x * c.x * c.x;
    s.x4 += c.x * c.x * c.x * c.x;
    s.xy += c.x * c.y;
    s.x2y += c.x * c.x * c.y;
    s.t += c.t;
    if (accepted) m.window = s;
}

bool close_measurement(PhProcessingState& st, const PhRunParams& rp, uint8_t prev, PhResult& out,
                       ProcessingLog& log) {
    const PhMeasurement& m = st.m;
    const PhParams& p = rp.params;
    const PhBlankWindow w = ph_blank_window(p, rp.sample_interval_ms).value_or(PhBlankWindow{});
    log.line("exiting sample measurement state (%d)", prev);
    log.line("blank_start_index=%u, blank_end_index=%u", w.start, w.end);
    log.line("abs434ref=%f, abs578ref=%f", m.reference_434, m.reference_578);
    auto point = [&](const char* name, const PhPoint& q) {
        log.line("%s(i,x,y,t) = (%d,%f,%f,%f)", name, static_cast<int>(q.index), q.x, q.y, q.t);
    };
    point("abs578max", m.peak_578);
    point("absmax", m.start);
    point("absmin", m.end);
    const PhSums& s = m.window;
    log.line("num samples = %u", s.n);
    log.line("sensor cal scale=%f, offset=%f", static_cast<double>(p.r_adjust_scale),
             static_cast<double>(p.r_adjust_offset));
    // More than 10 points are needed; exactly 10 is refused.
    if (s.n <= 10) {
        log.line("Too few samples for regression (%u<=%u)", s.n, 10u);
        return false;
    }
    const double det = s.x4 * s.x2 - s.x3 * s.x3;
    if (std::fabs(det) <= 1e-11) {
        log.line("Regression impossible");
        return false;
    }
    // Least squares for y = r*x + q*x² with no intercept, solving [x2 x3; x3 x4]·[r q] = [xy x2y]
    // for r.
    const double r = (s.xy * s.x4 - s.x2y * s.x3) / det;
    const double tm = s.t / s.n;
    PhResult& res = st.result;
    log.line("r=%f,t=%f,s=%f", r, tm, static_cast<double>(res.salinity));
    double ph = 0;
    if (!ph_from_ratio(p, res.salinity, r, tm, ph)) {
        log.line("time=%u,pH=failed", res.time);
        return false;
    }
    log.line("time=%u,pH=%f", res.time, ph);
    // Moves the pH from the thermistor mean to the platform temperature. Example: tm 20,
    // temperature 22 and dph_dt -0.01 take off 0.02.
    res.ph = ph + (res.temperature - tm) * p.dph_dt;
    res.r = r;
    res.r_adjusted = p.r_adjust_scale * r + p.r_adjust_offset;
    res.thermistor_temperature = tm;
    res.valid = 1;
    out = res;
    return true;
}

}  // namespace

bool process_ph_record(PhProcessingState& st, const PhRunParams& rp, const RawFileRecord& r, PhResult& out,
                       ProcessingLog& log) {
    const PhParams& p = rp.params;
    const uint8_t s = r.state;
    bool emitted = false;
    // Closing comes first because it reads st.m and st.result, which the intake and measurement
    // branches below reset.
    if (s != st.previous_state) {
        if (st.previous_state == p.sample_measurement_state)
            emitted = close_measurement(st, rp, st.previous_state, out, log);
        if (s == p.sample_intake_state) {
            log.line("entered sample intake state (%d)", s);
            st.result = PhResult{};
            st.result.time = r.sensor_time;
            st.result.salinity = static_cast<float>(r.salinity);
            st.result.temperature = static_cast<float>(r.temperature);
            st.result.oxygen = static_cast<float>(r.oxygen);
            log.line("platform s=%.3f,t=%.3f,do=%.3f", static_cast<double>(st.result.salinity),
                     static_cast<double>(st.result.temperature), static_cast<double>(st.result.oxygen));
        }
        if (s == p.sample_measurement_state) {
            log.line("entering sample measurement state (%u)", s);
            st.m = PhMeasurement{};
        }
    }
    // The index advances on every record, and entering a measurement resets it, so that
    // measurement's first record is index 0.
    if (s == p.sample_measurement_state) handle_point(st, rp, r, log);
    ++st.m.sample_index;
    st.previous_state = s;
    return emitted;
}

PhParams ph_header_defaults() {
    std::array<uint8_t, PhParams::kSize> zero{};
    PhParams p = PhParams::from_bytes(zero.data());
    // Scales of 0.5 average the two thermistors, and an r scale of 1 leaves the ratio as measured.
    p.t1_adjust_scale = 0.5f;
    p.t2_adjust_scale = 0.5f;
    p.r_adjust_scale = 1.0f;
    return p;
}

namespace {
using Ph = PhHeader;
template <auto M>
constexpr auto& param(Ph& h, std::size_t) {
    return h.params.*M;
}
constexpr auto& ph_thermistors(Ph& h) { return h.thermistors.cal; }
constexpr auto kPhKeys = join_keys(
    std::to_array<HeaderKey<Ph>>({
        {"CHEMISTRY.TYPE", &chemistry_type<Ph>},
        {"CHEMISTRY.SENSOR_VERSION", &param<&PhParams::sensor_version>},
        {"CHEMISTRY.SAMPLE_INTERVAL", [](Ph& h, std::size_t) -> auto& { return h.sample_interval_ms; }},
        {"CHEMISTRY.INPUT_CHANNEL_434", &param<&PhParams::input_channel_434>},
        {"CHEMISTRY.INPUT_CHANNEL_578", &param<&PhParams::input_channel_578>},
        {"CHEMISTRY.SAMPLE_INTAKE_STATE", &param<&PhParams::sample_intake_state>},
        {"CHEMISTRY.SAMPLE_MEASUREMENT_STATE", &param<&PhParams::sample_measurement_state>},
        {"CHEMISTRY.BLANK_START_OFFSET", &param<&PhParams::blank_start_offset_s>},
        {"CHEMISTRY.BLANK_END_OFFSET", &param<&PhParams::blank_end_offset_s>},
        {"CHEMISTRY.ABSORBANCE_MIN_434", &param<&PhParams::absorbance_min_434>},
        {"CHEMISTRY.ABSORBANCE_MAX_578", &param<&PhParams::absorbance_max_578>},
        {"CHEMISTRY.DPH_BY_DT", &param<&PhParams::dph_dt>},
        {"CHEMISTRY.R_ADJUSTMENT_SCALE", &param<&PhParams::r_adjust_scale>},
        {"CHEMISTRY.R_ADJUSTMENT_OFFSET", &param<&PhParams::r_adjust_offset>},
        {"CHEMISTRY.T1_ADJUSTMENT_SCALE", &param<&PhParams::t1_adjust_scale>},
        {"CHEMISTRY.T2_ADJUSTMENT_SCALE", &param<&PhParams::t2_adjust_scale>},
    }),
    thermistor_keys<Ph, ph_thermistors, 2>());
static_assert(header_keys_sound(kPhKeys));
}  // namespace

std::span<const HeaderKey<PhHeader>> ph_header_keys() { return kPhKeys; }

PhHeader read_ph_header(LineReader& lines, KeptThermistors& kept) {
    PhHeader h;
    h.params = ph_header_defaults();
    h.info.chemistry_type = kChemPh;
    // Kept calibrations are seeded before the scan and written back after it. Thermistor values
    // read from one header therefore stay for the next read when its keys are absent.
    h.thermistors = kept;
    h.info.found = scan_header(lines, true, [&](std::string_view key, std::string_view value) {
        read_header_key(ph_header_keys(), h, key, value);
    });
    kept = h.thermistors;
    return h;
}

std::vector<ResultColumn> ph_columns() {
    return {{"Time (platform)", 15}, {"pH", 10},      {"r", 10},       {"r (adjusted)", 10},
            {"T (thermistor)", 10},  {"S (PSU)", 10}, {"T (degC)", 10}, {"DO (ml/l)", 10}};
}

std::vector<std::string> ph_row_cells(const PhResult& r) {
    return {format_file_time(r.time),
            format_real("%.3f", r.ph),
            format_real("%.4f", r.r),
            format_real("%.4f", r.r_adjusted),
            format_real("%.3f", r.thermistor_temperature),
            format_real("%.3f", r.salinity),
            format_real("%.3f", r.temperature),
            format_real("%.3f", r.oxygen)};
}

bool read_ph_records(LineReader& lines, const PhRunParams& rp, ResultList& list, ProcessingLog& log) {
    // The list is always emptied first; pH has no batch append.
    list.clear();
    PhProcessingState st;
    RawFileRecord rec;
    PhResult res;
    std::string_view line;
    while (lines.next(line)) {
        if (!line.empty() && line[0] == '%') continue;
        if (!ph_accepts(scan_raw_record(line, rec))) continue;
        if (process_ph_record(st, rp, rec, res, log)) list.add_row(ph_row_cells(res));
    }
    if (lines.read_error()) return false;
    // The end marker closes a measurement still open at the end of the input; after a read error
    // this step is skipped.
    if (process_ph_record(st, rp, RawFileRecord::end_marker(), res, log)) list.add_row(ph_row_cells(res));
    return true;
}

}  // namespace rivulet
