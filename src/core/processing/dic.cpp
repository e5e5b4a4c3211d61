/*
 * Turns DIC raw records into result rows by following changes of the record state. A change may
 * close a measurement window, start a sample's result at its intake, or open a new window; every
 * record in a measuring inlet's measurement state feeds channel 0 into a 30-slot ring and a
 * running minimum. When a window closes, its step is the ring mean minus the minimum: a CRM window
 * stores its step and value, and a sample window emits a result scaled by the latest CRM.
 * read_dic_header fills the parameters from a key table, and read_dic_records drives the state
 * over a file and ends with the end marker.
 */
#include "processing/dic.h"

#include <cmath>
#include <limits>

#include "util/time.h"

namespace rivulet {

namespace {

// Only sample and CRM inlets have measurement windows; inlets of other types are skipped by every
// loop below.
bool measuring(const DicInlet& in) { return in.type == kInletSample || in.type == kInletCrm; }

// The mean of the last min(count, 30) values, summed in order of arrival.
double ring_mean(const DicProcessingState& st) {
    // Below 30 values the ring fills from slot 0; past that, slot count % 30 holds the oldest
    // value. With count 35, n is 30 and the sum starts at slot 5, the slot written 30 values ago.
    const uint32_t n = st.count < DicProcessingState::kRing ? st.count : DicProcessingState::kRing;
    const uint32_t oldest = st.count <= DicProcessingState::kRing ? 0 : st.count % DicProcessingState::kRing;
    double sum = 0;
    for (uint32_t k = 0; k < n; ++k) sum += st.ring[(oldest + k) % DicProcessingState::kRing];
    return sum / n;
}

}  // namespace

bool process_dic_record(DicProcessingState& st, const DicRunParams& rp, const RawFileRecord& r, DicResult& out,
                        ProcessingLog& log) {
    const auto& inlets = rp.params.inlets;
    const uint8_t s = r.state;
    bool emitted = false;
    // Transitions are handled only when the state changes; a repeated state only feeds the open
    // window.
    if (s != st.previous_state) {
        const uint8_t prev = st.previous_state;
        // Because of the break, only the first measuring inlet whose measurement state was the
        // previous state is closed.
        for (int j = 0; j < 3; ++j) {
            const DicInlet& in = inlets[j];
            if (!measuring(in) || in.measurement_state != prev) continue;
            log.line("exited inlet %d measurement state (%u)", j, prev);
            // An empty window gives no step and no row.
            if (st.count >= 1) {
                const double step = ring_mean(st) - st.minimum;
                DicResult& res = st.result;
                if (in.type == kInletSample) {
                    res.validity = 2;
                    // A sample is good only after a CRM window closed with a step not near zero,
                    // which keeps the division finite. Example: sample step 0.4, CRM step 0.2 and
                    // CRM value 2000 give 0.4 / 0.2 * 2000 = 4000.
                    if (st.crm_available && std::fabs(st.crm_step) > 1e-11) {
                        res.measurement_state = prev;
                        res.validity = 1;
                        res.dic = step / st.crm_step * st.crm_value;
                        res.sample_step = static_cast<float>(step);
                        res.crm_step = static_cast<float>(st.crm_step);
                        res.temperature = static_cast<float>(st.temperature);
                        // The temperature stored for this row is then NaN, set while the window
                        // was fed, yet the row is still marked good.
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
                    // The emitted row keeps the time stamped when the sample's intake state was
                    // entered.
                    out = res;
                    emitted = true;
                } else {
                    // A CRM window emits no row; its step and value scale every later sample until
                    // another CRM window replaces them.
                    st.crm_step = step;
                    st.crm_value = in.crm_value;
                    st.crm_available = true;
                }
            }
            break;
        }
        // Entering a sample intake state starts a fresh result stamped with this record's sensor
        // time.
        for (int j = 0; j < 3; ++j) {
            if (inlets[j].type != kInletSample || inlets[j].intake_state != s) continue;
            log.line("entered inlet %d sample intake state (%u)", j, s);
            st.result = DicResult{};
            st.result.time = r.sensor_time;
            break;
        }
        // Entering a measurement state empties the window, so it holds only this measurement's
        // records.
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
    // Feeding runs after the transition handling, so the record that enters a window is already
    // its first value.
    for (const DicInlet& in : inlets) {
        if (!measuring(in) || in.measurement_state != s) continue;
        const double v = r.channel[0];
        st.ring[st.count % DicProcessingState::kRing] = v;
        // The first value of a window sets the minimum, since the reset value 0 could lie below
        // every reading.
        if (st.count == 0 || v < st.minimum) st.minimum = v;
        ++st.count;
        const ThermistorCalibration& cal = rp.thermistor;
        // The temperature follows the latest record of the window; an input channel above 7 gives
        // NaN.
        st.temperature = cal.input_channel <= 7 ? cal.temperature(r.channel[cal.input_channel])
                                                : std::numeric_limits<double>::quiet_NaN();
        break;
    }
    // Stored last, so the next record's transitions compare against this record's state.
    st.previous_state = s;
    return emitted;
}

namespace {
using Dh = DicHeader;
// Gives member M of inlet i, so one template serves every inlet row of the table.
template <auto M>
constexpr auto& inlet(Dh& h, std::size_t i) {
    return h.params.inlets[i].*M;
}
constexpr auto& dic_thermistors(Dh& h) { return h.thermistors.cal; }
// indexed_keys expands these into one row per inlet and key, such as CHEMISTRY.INLET.2.TYPE for
// the type of inlet 2.
constexpr std::array<HeaderKey<Dh>, 4> kInletKeys = {{
    {.name = "CHEMISTRY.INLET.", .at = &inlet<&DicInlet::type>, .tail = ".TYPE"},
    {.name = "CHEMISTRY.INLET.", .at = &inlet<&DicInlet::intake_state>, .tail = ".INTAKE_STATE"},
    {.name = "CHEMISTRY.INLET.", .at = &inlet<&DicInlet::measurement_state>, .tail = ".MEASUREMENT_STATE"},
    {.name = "CHEMISTRY.INLET.", .at = &inlet<&DicInlet::crm_value>, .tail = ".CRM_VALUE"},
}};
// An inlet's number is read as "%u"; only thermistor 0 is read.
constexpr auto kDicKeys = join_keys(
    std::to_array<HeaderKey<Dh>>({
        {"CHEMISTRY.TYPE", &chemistry_type<Dh>},
        {"CHEMISTRY.SENSOR_VERSION", [](Dh& h, std::size_t) -> auto& { return h.params.sensor_version; }},
    }),
    indexed_keys<std::tuple_size_v<decltype(DicParams::inlets)>>(HeaderIndex::number, kInletKeys),
    thermistor_keys<Dh, dic_thermistors, 1>());
// Checked at compile time: no key is spelled twice and micromolar text sits only on uint32_t
// fields.
static_assert(header_keys_sound(kDicKeys));
}  // namespace

std::span<const HeaderKey<DicHeader>> dic_header_keys() { return kDicKeys; }

DicHeader read_dic_header(LineReader& lines, KeptThermistors& kept) {
    DicHeader h;
    std::array<uint8_t, DicParams::kSize> zero{};
    // Parameters start from an all-zero block, so a key missing from the header leaves its field
    // zero.
    h.params = DicParams::from_bytes(zero.data());
    // Calibrations kept from earlier headers are the starting point; thermistor 0 keys in this
    // header overwrite them, and the result goes back through kept for the next file.
    h.thermistors = kept;
    // Every key and value found goes through the table; keys no row names are ignored.
    h.info.found = scan_header(lines, false, [&](std::string_view key, std::string_view value) {
        read_header_key(dic_header_keys(), h, key, value);
    });
    kept = h.thermistors;
    return h;
}

std::string crm_value_text(float value) { return format_real("%.2f", value + 0.001); }

std::vector<ResultColumn> dic_columns() {
    return {{"Time (platform)", 15}, {"Meas State", 10},     {"DIC (umol/kg)", 12}, {"Sample Step (V)", 12},
            {"CRM Step (V)", 12},    {"Temperature (C)", 12}, {"Validity", 12}};
}

std::vector<std::string> dic_row_cells(const DicResult& r) {
    // Validity 1 prints good; any other value, 2 or an untouched 0, prints bad.
    return {format_file_time(r.time),
            std::to_string(r.measurement_state),
            format_real("%.3f", r.dic),
            format_real("%.3f", r.sample_step),
            format_real("%.3f", r.crm_step),
            format_real("%.3f", r.temperature),
            r.validity == 1 ? "good" : "bad"};
}

bool read_dic_records(LineReader& lines, const DicRunParams& rp, ResultList& list, ProcessingLog& log) {
    // The list is emptied first, so a run never mixes its rows with an earlier run's.
    list.clear();
    DicProcessingState st;
    RawFileRecord rec;
    DicResult res;
    std::string_view line;
    while (lines.next(line)) {
        // Lines starting with % are header lines and carry no record.
        if (!line.empty() && line[0] == '%') continue;
        if (!ta_dic_accepts(scan_raw_record(line, rec))) continue;
        if (process_dic_record(st, rp, rec, res, log)) list.add_row(dic_row_cells(res));
    }
    if (lines.read_error()) return false;
    // The end marker goes through as one more record, so a window still open at the last record
    // can close and emit its row; after a read error this step is skipped.
    if (process_dic_record(st, rp, RawFileRecord::end_marker(), res, log)) list.add_row(dic_row_cells(res));
    return true;
}

}  // namespace rivulet
