/*
 * Turns a TA raw file into result rows. read_ta_records skips comment lines and records that
 * ta_dic_accepts rejects, feeds each remaining record to process_ta_record, and adds a row
 * whenever a result comes back. process_ta_record keeps running sums in TaProcessingState while
 * the state stays the same. At each state change it stores the closed window's average in b1, b2,
 * s1 or s2, and when that window is the trigger, compute_result turns the four averages and the
 * thermistor means into alkalinity. The header is read on its own, starting from all-zero
 * parameters filled in through the kTaKeys table.
 */
#include "processing/ta.h"

#include <cmath>

#include "processing/nutrient.h"
#include "util/time.h"

namespace rivulet {

namespace {

// Every channel is checked before any math, so a bad header gives one failure line and no row
// rather than a result built from sums that skipped the channel. On success it fills st.result in
// place and copies it to out, so the time set at sample intake stays in the state.
bool compute_result(TaProcessingState& st, const TaRunParams& rp, TaResult& out, ProcessingLog& log) {
    const TaParams& p = rp.params;
    TaResult& res = st.result;
    bool channels_ok = true;
    if (p.measurement_channel > 7) {
        log.line("measurement channel %u out of range (0-7)", p.measurement_channel);
        channels_ok = false;
    }
    for (int k = 0; k < 2; ++k) {
        if (rp.thermistors[k].input_channel > 7) {
            log.line("thermistor %d input channel %u out of range (0-7)", k, rp.thermistors[k].input_channel);
            channels_ok = false;
        }
    }
    if (!channels_ok) {
        log.line("processed ta result at %u failed", res.time);
        return false;
    }
    log.line("meas b1=%f,b2=%f,s1=%f,s2=%f", st.b1, st.b2, st.s1, st.s2);
    log.line("t1=%f,t2=%f", st.t1, st.t2);
    // Absorbance is -log10(sample/blank): a sample average one tenth of its blank gives 1.0.
    const double A1 = -std::log10(st.s1 / st.b1);
    const double A2 = -std::log10(st.s2 / st.b2);
    // t1 and t2 were refreshed when the trigger window closed (if it held any records), so T is
    // that window's mean temperature: 20 and 22 give 21.
    const double T = 0.5 * st.t1 + 0.5 * st.t2;
    // Corrects the ratio to 25 degrees: with ct 0.01 and T 21 the factor is 1 + 0.01 * 4 = 1.04.
    const double R = (A2 / A1) * (1 + p.ct * (25 - T));
    const double ph = p.pka + std::log10((R - p.e1) / (p.e2 - R * p.e3));
    const double h = std::pow(10.0, -ph);
    res.ta = (p.acid_molarity - 9.819 * h) / 8.819 * 1000000.0;
    res.absorbance_led1 = static_cast<float>(A1);
    res.absorbance_led2 = static_cast<float>(A2);
    res.temperature = static_cast<float>(T);
    res.valid = 1;
    log.line("processed ta result at %u = %f", res.time, res.ta);
    out = res;
    return true;
}

}  // namespace

// Works as a state machine over consecutive records: the same state adds to the open window, and a
// new state first closes the old window, may compute a result, and then starts or skips the new
// one.
bool process_ta_record(TaProcessingState& st, const TaRunParams& rp, const RawFileRecord& r, TaResult& out,
                       ProcessingLog& log) {
    const TaParams& p = rp.params;
    const uint8_t s = r.state;
    bool emitted = false;
    if (s == st.previous_state) {
        // A window that already holds kWindowCap records ignores further records of the same
        // state, so they change neither the sums nor the count.
        if (st.count >= kWindowCap) return false;
    } else {
        const uint8_t prev = st.previous_state;
        double* average = nullptr;
        int window = -1;
        // Only leaving one of the four measurement states closes a window; leaving any other state
        // leaves the stored averages alone.
        if (prev == p.blank_state_led1) {
            log.line("exited blank (led1) measurement state (%u)", prev);
            average = &st.b1;
            window = 0;
        } else if (prev == p.blank_state_led2) {
            log.line("exited blank (led2) measurement state (%u)", prev);
            average = &st.b2;
            window = 1;
        } else if (prev == p.sample_state_led1) {
            log.line("exited sample (led1) measurement state (%u)", prev);
            average = &st.s1;
            window = 2;
        } else if (prev == p.sample_state_led2) {
            log.line("exited sample (led2) measurement state (%u)", prev);
            average = &st.s2;
            window = 3;
        }
        // An empty window keeps the previous average, which avoids a division by zero; the
        // thermistor means are overwritten by every non-empty window that closes.
        if (average != nullptr && st.count > 0) {
            *average = st.sum / st.count;
            st.t1 = st.sum_t1 / st.count;
            st.t2 = st.sum_t2 / st.count;
        }
        // The result is computed after the average is stored and before an intake state resets
        // st.result, so the row keeps the time of the intake that began this cycle.
        if (window >= 0 && window == p.processing_trigger) emitted = compute_result(st, rp, out, log);

        if (s == p.sample_intake_state) {
            log.line("entered sample intake state");
            st.result = TaResult{};
            st.result.time = r.sensor_time;
        }
        // Entering a measurement state clears the sums; its first record is counted just below.
        if (s == p.blank_state_led1 || s == p.blank_state_led2 || s == p.sample_state_led1 ||
            s == p.sample_state_led2) {
            log.line("entering a measurement state (%u)", s);
            st.sum = st.sum_t1 = st.sum_t2 = 0;
            st.count = 0;
        } else if (st.count >= kWindowCap) {
            // A full window takes no more records, but the state still moves on (see nutrient).
            st.previous_state = s;
            return emitted;
        }
    }
    // Records in other states also add to the sums, but those sums are cleared when the next
    // measurement window starts and are never stored as an average.
    ++st.count;
    // A channel outside the record is left out of its sum; the result then fails (above).
    if (p.measurement_channel <= 7) st.sum += r.channel[p.measurement_channel];
    const ThermistorCalibration& c0 = rp.thermistors[0];
    const ThermistorCalibration& c1 = rp.thermistors[1];
    if (c0.input_channel <= 7) st.sum_t1 += c0.temperature(r.channel[c0.input_channel]);
    if (c1.input_channel <= 7) st.sum_t2 += c1.temperature(r.channel[c1.input_channel]);
    st.previous_state = s;
    return emitted;
}

namespace {
using Ta = TaHeader;
// param ignores its index argument and returns the TaParams member named by M inside the header.
template <auto M>
constexpr auto& param(Ta& h, std::size_t) {
    return h.run.params.*M;
}
constexpr auto& ta_thermistors(Ta& h) { return h.run.thermistors; }
constexpr auto kTaKeys = join_keys(
    std::to_array<HeaderKey<Ta>>({
        {"CHEMISTRY.TYPE", &chemistry_type<Ta>},
        {"CHEMISTRY.SENSOR_VERSION", &param<&TaParams::sensor_version>},
        {"CHEMISTRY.MEASUREMENT_CHANNEL", &param<&TaParams::measurement_channel>},
        {"CHEMISTRY.MONITORING_CHANNEL_LED1", &param<&TaParams::monitoring_channel_led1>},
        {"CHEMISTRY.MONITORING_CHANNEL_LED2", &param<&TaParams::monitoring_channel_led2>},
        {"CHEMISTRY.SAMPLE_INTAKE_STATE", &param<&TaParams::sample_intake_state>},
        {"CHEMISTRY.BLANK_MEASUREMENT_STATE_LED1", &param<&TaParams::blank_state_led1>},
        {"CHEMISTRY.BLANK_MEASUREMENT_STATE_LED2", &param<&TaParams::blank_state_led2>},
        {"CHEMISTRY.SAMPLE_MEASUREMENT_STATE_LED1", &param<&TaParams::sample_state_led1>},
        {"CHEMISTRY.SAMPLE_MEASUREMENT_STATE_LED2", &param<&TaParams::sample_state_led2>},
        {"CHEMISTRY.PROCESSING_TRIGGER", &param<&TaParams::processing_trigger>},
        {"CHEMISTRY.CT", &param<&TaParams::ct>},
        {"CHEMISTRY.ACID_MOLARITY", &param<&TaParams::acid_molarity>},
        {"CHEMISTRY.pKa", &param<&TaParams::pka>},
        {"CHEMISTRY.e1", &param<&TaParams::e1>},
        {"CHEMISTRY.e2", &param<&TaParams::e2>},
        {"CHEMISTRY.e3", &param<&TaParams::e3>},
    }),
    thermistor_keys<Ta, ta_thermistors, 2>());
// Checked at compile time, so a key table that fails the check stops the build.
static_assert(header_keys_sound(kTaKeys));
}  // namespace

std::span<const HeaderKey<TaHeader>> ta_header_keys() { return kTaKeys; }

TaHeader read_ta_header(LineReader& lines) {
    TaHeader h;
    // Parameters start from an all-zero byte block, so any key missing from the header stays zero.
    std::array<uint8_t, TaParams::kSize> zero{};
    h.run.params = TaParams::from_bytes(zero.data());
    // Each key/value pair the scan finds is matched against the TA key table; h.info.found takes
    // the scan's result.
    h.info.found = scan_header(lines, false, [&](std::string_view key, std::string_view value) {
        read_header_key(ta_header_keys(), h, key, value);
    });
    return h;
}

// The column order matches the cell order of ta_row_cells.
std::vector<ResultColumn> ta_columns() {
    return {{"Time (platform)", 15},
            {"TA (uM)", 15},
            {"Absorbance LED1", 15},
            {"Absorbance LED2", 15},
            {"Temperature (C)", 15}};
}

std::vector<std::string> ta_row_cells(const TaResult& r) {
    return {format_file_time(r.time), format_real("%.3f", r.ta), format_real("%.6f", r.absorbance_led1),
            format_real("%.6f", r.absorbance_led2), format_real("%.6f", r.temperature)};
}

bool read_ta_records(LineReader& lines, const TaRunParams& rp, ResultList& list, ProcessingLog& log) {
    list.clear();
    TaProcessingState st;
    RawFileRecord rec;
    TaResult res;
    std::string_view line;
    while (lines.next(line)) {
        // Lines starting with '%' are not records and are skipped.
        if (!line.empty() && line[0] == '%') continue;
        if (!ta_dic_accepts(scan_raw_record(line, rec))) continue;
        if (process_ta_record(st, rp, rec, res, log)) list.add_row(ta_row_cells(res));
    }
    // On a read error the end marker is not passed on, so a window still open at that point gives
    // no row; rows added so far stay in the list.
    if (lines.read_error()) return false;
    // The end marker goes through the same step as any record, so a window still open at the end
    // of the file can close and, if it is the trigger, add a last row.
    if (process_ta_record(st, rp, RawFileRecord::end_marker(), res, log)) list.add_row(ta_row_cells(res));
    return true;
}

}  // namespace rivulet
