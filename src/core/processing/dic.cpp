#include "processing/dic.h"

#include <cmath>
#include <limits>

#include "util/scan.h"
#include "util/time.h"

namespace rivulet {

namespace {

bool measuring(const DicInlet& in) { return in.type == kInletSample || in.type == kInletCrm; }

// The mean of the last min(count, 30) values, summed in order of arrival.
double ring_mean(const DicProcessingState& st) {
    const int n = st.count < DicProcessingState::kRing ? st.count : DicProcessingState::kRing;
    const int oldest = st.count <= DicProcessingState::kRing ? 0 : st.count % DicProcessingState::kRing;
    double sum = 0;
    for (int k = 0; k < n; ++k) sum += st.ring[(oldest + k) % DicProcessingState::kRing];
    return sum / n;
}

}  // namespace

bool process_dic_record(DicProcessingState& st, const DicRunParams& rp, const RawFileRecord& r, DicResult& out,
                        ProcessingLog& log) {
    const auto& inlets = rp.params.inlets;
    const uint8_t s = r.state;
    bool emitted = false;
    if (s != st.previous_state) {
        const uint8_t prev = st.previous_state;
        for (int j = 0; j < 3; ++j) {
            const DicInlet& in = inlets[j];
            if (!measuring(in) || in.measurement_state != prev) continue;
            log.line("exited inlet %d measurement state (%u)", j, prev);
            if (st.count >= 1) {
                const double step = ring_mean(st) - st.minimum;
                DicResult& res = st.result;
                if (in.type == kInletSample) {
                    res.validity = 2;
                    if (st.crm_available && std::fabs(st.crm_step) > 1e-11) {
                        res.measurement_state = prev;
                        res.validity = 1;
                        res.dic = step / st.crm_step * st.crm_value;
                        res.sample_step = static_cast<float>(step);
                        res.crm_step = static_cast<float>(st.crm_step);
                        res.temperature = static_cast<float>(st.temperature);
                        if (rp.thermistor.input_channel > 7)
                            log.line("thermistor 0 input channel %u out of range (0-7)", rp.thermistor.input_channel);
                        log.line("processed DIC result at %u = %f", res.time, res.dic);
                    } else {
                        // A bad row shows zeros, never what an earlier row left behind.
                        res.measurement_state = 0;
                        res.dic = 0;
                        res.sample_step = 0;
                        res.crm_step = 0;
                        res.temperature = 0;
                        log.line("processed DIC result at %u failed", res.time);
                    }
                    out = res;
                    emitted = true;
                } else {
                    st.crm_step = step;
                    st.crm_value = in.crm_value;
                    st.crm_available = true;
                }
            }
            break;
        }
        for (int j = 0; j < 3; ++j) {
            if (inlets[j].type != kInletSample || inlets[j].intake_state != s) continue;
            log.line("entered inlet %d sample intake state (%u)", j, s);
            st.result = DicResult{};
            st.result.time = r.sensor_time;
            break;
        }
        for (int j = 0; j < 3; ++j) {
            if (!measuring(inlets[j]) || inlets[j].measurement_state != s) continue;
            log.line("entering inlet %d sample measurement state (%u)", j, s);
            st.count = 0;
            st.ring = {};
            st.minimum = 0;
            st.temperature = 0;
            break;
        }
    }
    for (const DicInlet& in : inlets) {
        if (!measuring(in) || in.measurement_state != s) continue;
        const double v = r.channel[0];
        st.ring[st.count % DicProcessingState::kRing] = v;
        if (st.count == 0 || v < st.minimum) st.minimum = v;
        ++st.count;
        const ThermistorCalibration& cal = rp.thermistor;
        st.temperature = cal.input_channel <= 7 ? cal.temperature(r.channel[cal.input_channel])
                                                : std::numeric_limits<double>::quiet_NaN();
        break;
    }
    st.previous_state = s;
    return emitted;
}

DicHeader read_dic_header(LineReader& lines, KeptThermistors& kept) {
    DicHeader h;
    std::array<uint8_t, DicParams::kSize> zero{};
    h.params = DicParams::from_bytes(zero.data());
    h.info.found = scan_header(lines, false, [&](std::string_view key, std::string_view value) {
        uint32_t u = 0;
        if (key == "CHEMISTRY.TYPE") {
            if (header_u32(value, u)) h.info.chemistry_type = static_cast<uint8_t>(u);
        } else if (key == "CHEMISTRY.SENSOR_VERSION") {
            if (header_u32(value, u)) h.params.sensor_version = static_cast<uint8_t>(u);
        } else if (key.starts_with("CHEMISTRY.INLET.")) {
            // "CHEMISTRY.INLET.<i>.<FIELD>", the index read as "%u"
            const std::string_view rest = key.substr(16);
            uint32_t i = 0;
            const char* after = scan::u32(rest.data(), rest.data() + rest.size(), i);
            if (after == nullptr || i > 2) return;
            const std::string_view field(after, static_cast<std::size_t>(rest.data() + rest.size() - after));
            DicInlet& in = h.params.inlets[i];
            if (field == ".TYPE") {
                if (header_u32(value, u)) in.type = static_cast<uint8_t>(u);
            } else if (field == ".INTAKE_STATE") {
                if (header_u32(value, u)) in.intake_state = static_cast<uint8_t>(u);
            } else if (field == ".MEASUREMENT_STATE") {
                if (header_u32(value, u)) in.measurement_state = static_cast<uint8_t>(u);
            } else if (field == ".CRM_VALUE") {
                header_f32(value, in.crm_value);
            }
        } else {
            thermistor_key(key, value, kept.cal.data(), 1);
        }
    });
    return h;
}

std::string crm_value_text(float value) { return format_real("%.2f", value + 0.001); }

std::vector<ResultColumn> dic_columns() {
    return {{"Time (platform)", 15}, {"Meas State", 10},     {"DIC (umol/kg)", 12}, {"Sample Step (V)", 12},
            {"CRM Step (V)", 12},    {"Temperature (C)", 12}, {"Validity", 12}};
}

std::vector<std::string> dic_row_cells(const DicResult& r) {
    return {format_file_time(r.time),
            std::to_string(r.measurement_state),
            format_real("%.3f", r.dic),
            format_real("%.3f", r.sample_step),
            format_real("%.3f", r.crm_step),
            format_real("%.3f", r.temperature),
            r.validity == 1 ? "good" : "bad"};
}

bool read_dic_records(LineReader& lines, const DicRunParams& rp, ResultList& list, ProcessingLog& log) {
    list.clear();
    DicProcessingState st;
    RawFileRecord rec;
    DicResult res;
    std::string_view line;
    while (lines.next(line)) {
        if (!line.empty() && line[0] == '%') continue;
        if (!ta_dic_accepts(scan_raw_record(line, rec))) continue;
        if (process_dic_record(st, rp, rec, res, log)) list.add_row(dic_row_cells(res));
    }
    if (lines.read_error()) return false;
    if (process_dic_record(st, rp, RawFileRecord::end_marker(), res, log)) list.add_row(dic_row_cells(res));
    return true;
}

}  // namespace rivulet
