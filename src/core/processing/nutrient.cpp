/*
 * Turns raw records into nutrient concentrations. process_nutrient_record sums the eight channels
 * while a state lasts. On each state change it averages the window of the state just left,
 * computes the three paths' results when that state is the trigger, starts a new result on sample
 * intake, and resets the sums when a measurement state begins. nutrient_concentration works from
 * those averages only. The header reader maps the older single-channel layout onto the three
 * paths. read_nutrient_records drives the step over one file and adds a row per emitted result.
 */
#include "processing/nutrient.h"

#include <cmath>

#include "params/chemistry_config.h"
#include "util/format.h"
#include "util/time.h"

namespace rivulet {

namespace {

// Indexed by path k, in the same order as NutrientResult::path and output_channel.
constexpr const char* kPathName[3] = {"medium", "short", "long"};

bool is_measurement_state(const NutrientParams& p, uint8_t s) {
    return s == p.blank_measurement_state || s == p.sample_measurement_state ||
           s == p.standard1_measurement_state || s == p.standard2_measurement_state || s == p.oc_blank_state ||
           s == p.oc_sample_state;
}

}  // namespace

bool nutrient_concentration(const NutrientProcessingState& st, uint8_t nutrient_type, const NutrientParams& p,
                            uint8_t m, uint8_t n, double& out, ProcessingLog& log) {
    // Channels index the eight-element average arrays, so anything above 7 is refused before any
    // read.
    if (m > 7) {
        log.line("measurement channel %u out of range (0-7)", m);
        return false;
    }
    if (n != NutrientParams::kNoMonitor && n > 7) {
        log.line("monitoring channel %u out of range (0-7)", n);
        return false;
    }
    const auto& av = st.averages;
    const double B = av[kWinBlank][m];
    double S = av[kWinSample][m];
    double S1 = av[kWinStd1][m];
    double S2 = av[kWinStd2][m];
    const double Ob = av[kWinOcBlank][m];
    double Os = av[kWinOcSample][m];

    if (n != NutrientParams::kNoMonitor) {
        const double Bn = av[kWinBlank][n];
        const double Sn = av[kWinSample][n];
        const double S1n = av[kWinStd1][n];
        const double S2n = av[kWinStd2][n];
        const double Obn = av[kWinOcBlank][n];
        const double Osn = av[kWinOcSample][n];
        // Each state's reading is scaled by the blank's monitor reading over that state's monitor
        // reading, so drift seen on the monitor channel cancels. Example: S=100, Bn=50, Sn=40
        // gives S=125. A monitor average near zero leaves the value as it is.
        if (std::fabs(Sn) > 1e-11) S = S * Bn / Sn;
        if (std::fabs(S1n) > 1e-11) S1 = S1 * Bn / S1n;
        if (std::fabs(S2n) > 1e-11) S2 = S2 * Bn / S2n;
        if (std::fabs(Osn) > 1e-11) Os = Os * Obn / Osn;
    }

    double oc = 0;
    // The correction applies only when the flag is exactly 1 and both averages are positive;
    // otherwise oc stays 0.
    if (p.optical_correction == 1 && Ob > 0 && Os > 0) oc = -std::log10(Os / Ob);

    if (!(B > 0 && S > 0)) return false;
    // Absorbance of the sample against the blank. Example: B=100, S=10 gives 1, before the diluted
    // optical correction is taken off.
    const double a = -std::log10(S / B) - oc / optical_correction_dilution(nutrient_type);
    // Standard concentrations are held in nanomolar; dividing by 1000 gives the result in uM.
    const double c1 = p.standard1_nanomolar / 1000.0;
    const double c2 = p.standard2_nanomolar / 1000.0;

    // Case 0 scales by standard 1 alone and case 1 by standard 2 alone. Case 0 example: a=0.5,
    // A1=0.25, c1=2 gives 1.0.
    switch (p.standard_adjustment) {
        case 0: {
            if (!(S1 > 0)) return false;
            const double A1 = -std::log10(S1 / B);
            log.line("nutrient = (%f / %f) * %f", a, A1, c1);
            out = a / A1 * c1;
            return true;
        }
        case 1: {
            if (!(S2 > 0)) return false;
            const double A2 = -std::log10(S2 / B);
            log.line("nutrient = (%f / %f) * %f", a, A2, c2);
            out = a / A2 * c2;
            return true;
        }
        // Least-squares line through the origin over both standards: slope = (A1*c1 + A2*c2) /
        // (c1² + c2²). Example: c1=1, c2=2, A1=0.1, A2=0.2 gives slope 0.1, so a=0.3 gives 3.
        case 2: {
            if (!(S1 > 0 && S2 > 0)) return false;
            const double A1 = -std::log10(S1 / B);
            const double A2 = -std::log10(S2 / B);
            const double D = c1 * c1 + c2 * c2;
            if (std::fabs(D) <= 1e-11) return false;
            const double slope = (A1 * c1 + A2 * c2) / D;
            if (std::fabs(slope) <= 1e-11) return false;
            log.line("nutrient = (%f - %f) / %f", a, 0.0, slope);
            out = (a - 0) / slope;
            return true;
        }
        default:
            log.line("Unknown nutrient standard ajustment %u", p.standard_adjustment);
            return false;
    }
}

bool process_nutrient_record(NutrientProcessingState& st, uint8_t nutrient_type, const NutrientParams& p,
                             const RawFileRecord& r, NutrientResult& out, ProcessingLog& log) {
    const uint8_t s = r.state;
    bool emitted = false;
    // Still the same state: the record is added to the open window unless that window already
    // holds kWindowCap records.
    if (s == st.previous_state) {
        if (st.count >= kWindowCap) return false;
    } else {
        // With standard_adjustment 1, the standard 1 window is closed only when it is the trigger;
        // with 0, standard 2 is handled the same way. The branch order decides which window a
        // state value shared by several parameters closes.
        const bool use_std1 = !(p.standard_adjustment == 1 && p.processing_trigger != 0);
        const bool use_std2 = !(p.standard_adjustment == 0 && p.processing_trigger != 1);
        const uint8_t prev = st.previous_state;
        int window = -1;
        bool triggered = false;
        if (prev == p.blank_measurement_state) {
            log.line("exited blank measurement state (%u)", prev);
            window = kWinBlank;
            triggered = p.processing_trigger == 3;
        } else if (prev == p.sample_measurement_state) {
            log.line("exited sample measurement state (%u)", prev);
            window = kWinSample;
            triggered = p.processing_trigger == 2;
        } else if (use_std1 && prev == p.standard1_measurement_state) {
            log.line("exited standard1 measurement state (%u)", prev);
            window = kWinStd1;
            triggered = p.processing_trigger == 0;
        } else if (use_std2 && prev == p.standard2_measurement_state) {
            log.line("exited standard2 measurement state (%u)", prev);
            window = kWinStd2;
            triggered = p.processing_trigger == 1;
        } else if (p.optical_correction != 0 && prev == p.oc_blank_state) {
            log.line("exited optical correction blank measurement state (%u)", prev);
            window = kWinOcBlank;
        } else if (p.optical_correction != 0 && prev == p.oc_sample_state) {
            log.line("exited optical correction sample measurement state (%u)", prev);
            window = kWinOcSample;
        }
        // An empty window leaves the earlier average of that window in place.
        if (window >= 0 && st.count > 0)
            for (int c = 0; c < 8; ++c) st.averages[window][c] = st.sums[c] / st.count;

        // Status 2 marks a result until the output path succeeds. The result was begun at the last
        // sample intake and is copied to `out`.
        if (triggered) {
            NutrientResult& res = st.result;
            res.status = 2;
            for (int k = 0; k < 3; ++k) {
                double v = 0;
                if (nutrient_concentration(st, nutrient_type, p, p.measurement_channel[k], p.monitoring_channel[k], v,
                                           log)) {
                    res.path[k] = static_cast<float>(v);
                    if (p.output_channel == k) {
                        res.selected = v;
                        res.status = 1;
                    }
                    log.line("processed nutrient result (%s) at %u = %f", kPathName[k], res.platform_time, v);
                } else {
                    log.line("processed nutrient result (%s) at %u failed", kPathName[k], res.platform_time);
                }
            }
            out = res;
            emitted = true;
        }

        // This runs after the trigger, so a move from the trigger state straight into intake still
        // emits the old result before it is replaced.
        if (s == p.sample_intake_state) {
            log.line("entered sample intake state");
            st.result = NutrientResult{};
            st.result.sensor_time = r.sensor_time;
            st.result.platform_time = r.platform_time;
            st.result.salinity = static_cast<float>(r.salinity);
            st.result.temperature = static_cast<float>(r.temperature);
            st.result.depth = static_cast<float>(r.depth);
        }

        // Sums are reset only on entering a measurement state. Records of other states keep adding
        // to them, but no window of such a state is ever averaged. The entering record itself is
        // counted below.
        if (is_measurement_state(p, s)) {
            log.line("entering a measurement state (%u)", s);
            st.sums = {};
            st.count = 0;
        } else if (st.count >= kWindowCap) {
            // A full window takes no more records, but the state still moves on: otherwise every
            // later record of this state would close the same window again.
            st.previous_state = s;
            return emitted;
        }
    }
    // The count also limits a state's window at kWindowCap: once it is reached, records of the
    // same state are refused above.
    ++st.count;
    for (int c = 0; c < 8; ++c) st.sums[c] += r.channel[c];
    st.previous_state = s;
    return emitted;
}

NutrientParams nutrient_header_defaults() {
    // Every byte zero, read through from_bytes, so all parameters start at 0 before the monitors
    // are set to none.
    std::array<uint8_t, NutrientParams::kSize> zero{};
    NutrientParams p = NutrientParams::from_bytes(zero.data());
    p.monitoring_channel = {NutrientParams::kNoMonitor, NutrientParams::kNoMonitor, NutrientParams::kNoMonitor};
    return p;
}

namespace {
using Nh = NutrientHeader;
using Np = NutrientParams;
// The std::size_t argument is the index the key table passes; single fields ignore it.
template <auto M>
constexpr auto& param(Nh& h, std::size_t) {
    return h.params.*M;
}
// The measurement or monitoring channel of an optical path.
template <auto M, std::size_t Path>
constexpr uint8_t& channel(Nh& h, std::size_t) {
    return (h.params.*M)[Path];
}
constexpr auto kCurrent = HeaderLayout::current;
constexpr auto kLegacy = HeaderLayout::legacy;
constexpr auto kEvery = HeaderLayout::every;
// Keys marked kLegacy are read only in the older layout and those marked kCurrent only in the
// current one. The standard concentrations are given the micromolar text form over their nanomolar
// fields.
constexpr auto kNutrientKeys = std::to_array<HeaderKey<Nh>>({
    {"CHEMISTRY.TYPE", &chemistry_type<Nh>},
    {"CHEMISTRY.SENSOR_VERSION", &param<&Np::sensor_version>},
    {"CHEMISTRY.INPUT_CHANNEL", [](Nh& h, std::size_t) -> auto& { return h.legacy_input_channel; }, kLegacy},
    {"CHEMISTRY.ENABLE_DRIFT_CORRECTION_STATE",
     [](Nh& h, std::size_t) -> auto& { return h.legacy_drift_correction; }, kLegacy},
    {"CHEMISTRY.DRIFT_MONITORING_CHANNEL", [](Nh& h, std::size_t) -> auto& { return h.legacy_drift_channel; },
     kLegacy},
    {"CHEMISTRY.MEASUREMENT_CHANNEL_MEDIUM", &channel<&Np::measurement_channel, 0>, kCurrent},
    {"CHEMISTRY.MONITORING_CHANNEL_MEDIUM", &channel<&Np::monitoring_channel, 0>, kCurrent},
    {"CHEMISTRY.MEASUREMENT_CHANNEL_SHORT", &channel<&Np::measurement_channel, 1>, kCurrent},
    {"CHEMISTRY.MONITORING_CHANNEL_SHORT", &channel<&Np::monitoring_channel, 1>, kCurrent},
    {"CHEMISTRY.MEASUREMENT_CHANNEL_LONG", &channel<&Np::measurement_channel, 2>, kCurrent},
    {"CHEMISTRY.MONITORING_CHANNEL_LONG", &channel<&Np::monitoring_channel, 2>, kCurrent},
    {"CHEMISTRY.OUTPUT_CHANNEL_SELECTION", &param<&Np::output_channel>, kCurrent},
    {"CHEMISTRY.SAMPLE_INTAKE_STATE", &param<&Np::sample_intake_state>},
    {"CHEMISTRY.SAMPLE_MEASUREMENT_STATE", &param<&Np::sample_measurement_state>},
    {"CHEMISTRY.BLANK_MEASUREMENT_STATE", &param<&Np::blank_measurement_state>},
    {"CHEMISTRY.STANDARD1_MEASUREMENT_STATE", &param<&Np::standard1_measurement_state>},
    {"CHEMISTRY.STANDARD2_MEASUREMENT_STATE", &param<&Np::standard2_measurement_state>},
    {"CHEMISTRY.STANDARD1_CONCENTRATION", &param<&Np::standard1_nanomolar>, kEvery, HeaderText::micromolar},
    {"CHEMISTRY.STANDARD2_CONCENTRATION", &param<&Np::standard2_nanomolar>, kEvery, HeaderText::micromolar},
    {"CHEMISTRY.STANDARD_ADJUSTMENT", &param<&Np::standard_adjustment>},
    {"CHEMISTRY.PROCESSING_TRIGGER", &param<&Np::processing_trigger>},
    {"CHEMISTRY.ENABLE_OPTICAL_CORRECTION", &param<&Np::optical_correction>},
    {"CHEMISTRY.OC_SAMPLE_MEASUREMENT_STATE", &param<&Np::oc_sample_state>},
    {"CHEMISTRY.OC_BLANK_MEASUREMENT_STATE", &param<&Np::oc_blank_state>},
});
// Checked at compile time by header_keys_sound.
static_assert(header_keys_sound(kNutrientKeys));
}  // namespace

std::span<const HeaderKey<NutrientHeader>> nutrient_header_keys() { return kNutrientKeys; }

NutrientHeader read_nutrient_header(LineReader& lines) {
    NutrientHeader h;
    h.params = nutrient_header_defaults();
    h.info.found = scan_header(lines, false, [&](std::string_view key, std::string_view value) {
        // The sensor name is not a table key; it is read separately for batch processing.
        if (key == kSensorNameKey) {
            h.sensor_name = sensor_name_from_line(value);
        } else {
            read_header_key(nutrient_header_keys(), h, key, value);
        }
    });

    NutrientParams& p = h.params;
    // Older layout: paths 0, 1 and 2 measure channels 0, 1 and 2. The input channel picks the
    // output path, falling back to 0 above 2. With drift correction on, only the output path gets
    // the drift channel as its monitor. Example: input 1, drift on, drift channel 5 gives path 1
    // monitored by channel 5.
    if (h.legacy_input_channel) {
        p.measurement_channel = {0, 1, 2};
        p.output_channel = *h.legacy_input_channel <= 2 ? *h.legacy_input_channel : 0;
        if (h.legacy_drift_correction != 0) p.monitoring_channel[p.output_channel] = h.legacy_drift_channel;
    }
    return h;
}

std::vector<ResultColumn> nutrient_columns() {
    return {{"Time (platform)", 15}, {"Time (sensor)", 15},      {"Nutrient (Medium:uM)", 15},
            {"Nutrient (Short:uM)", 15}, {"Nutrient (Long:uM)", 15}, {"Depth (m)", 10},
            {"S (PSU)", 10},           {"T (degC)", 10}};
}

std::vector<ResultColumn> batch_nutrient_columns() {
    auto cols = nutrient_columns();
    cols.push_back({"Sensor Name", 20});
    return cols;
}

std::vector<std::string> nutrient_row_cells(const NutrientResult& r) {
    // The cell order matches nutrient_columns.
    return {format_file_time(r.platform_time),  format_file_time(r.sensor_time), format_real("%.3f", r.path[0]),
            format_real("%.3f", r.path[1]),     format_real("%.3f", r.path[2]),  format_real("%.2f", r.depth),
            format_real("%.3f", r.salinity),    format_real("%.3f", r.temperature)};
}

bool read_nutrient_records(LineReader& lines, uint8_t nutrient_type, const NutrientParams& p, ResultList& list,
                           ProcessingLog& log, const std::string* batch_sensor_name) {
    // A batch appends to rows of earlier files; a single file starts from an empty list.
    if (batch_sensor_name == nullptr) list.clear();
    // A fresh state per call, so no window or result carries over from one file to the next in a
    // batch.
    NutrientProcessingState st;
    RawFileRecord rec;
    NutrientResult res;
    auto add = [&] {
        auto cells = nutrient_row_cells(res);
        if (batch_sensor_name != nullptr) cells.push_back(*batch_sensor_name);
        list.add_row(std::move(cells));
    };
    std::string_view line;
    while (lines.next(line)) {
        // Lines starting with '%' are skipped, as are records nutrient_accepts refuses.
        if (!line.empty() && line[0] == '%') continue;
        if (!nutrient_accepts(scan_raw_record(line, rec))) continue;
        if (process_nutrient_record(st, nutrient_type, p, rec, res, log)) add();
    }
    // On a read error, the end marker is not processed and a pending result is not added.
    if (lines.read_error()) return false;
    // The end marker goes through the same step, which closes the last state's window and emits
    // its result when it is the trigger.
    if (process_nutrient_record(st, nutrient_type, p, RawFileRecord::end_marker(), res, log)) add();
    return true;
}

const char* nutrient_name(uint8_t nutrient_type) {
    switch (nutrient_type) {
        case kChemNitrate: return "Nitrate";
        case kChemPhosphate: return "Phosphate";
        case kChemSilicate: return "Silicate";
        case kChemNitrite: return "Nitrite";
        case kChemIron: return "Iron";
        default: return nullptr;
    }
}

bool nutrient_labels(uint8_t nutrient_type, std::string& title, std::array<std::string, 3>& headings) {
    const char* name = nutrient_name(nutrient_type);
    // An unknown type leaves title and headings untouched.
    if (name == nullptr) return false;
    title = format("Process Raw %s Data", name);
    headings = {format("%s (Medium.uM)", name), format("%s (Short.uM)", name), format("%s (Long.uM)", name)};
    return true;
}

}  // namespace rivulet
