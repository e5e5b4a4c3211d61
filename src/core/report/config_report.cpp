/*
 * Builds the configuration report by reading each settings block from the sensor over the HID link
 * and turning it into labelled items. Builder::run walks ten sections in a fixed order. It calls
 * the progress callback before each section and checks for a stop request before and after it, so
 * a stop anywhere discards the whole report. A failed command becomes an item that carries its
 * status, and the report goes on with the next section. The chemistry section records the
 * chemistry type, which the optics section then uses to decide whether to read the PMT and
 * conductivity blocks, so chemistry has to run before optics.
 */
#include "report/config_report.h"

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>

#include "firmware/version.h"
#include "link/identity.h"
#include "params/chemistry_config.h"
#include "params/chemistry_params.h"
#include "settings/chemistry.h"
#include "settings/clock_schedule.h"
#include "settings/optics_pump.h"
#include "settings/platform.h"
#include "settings/serial.h"
#include "settings/thermistors.h"
#include "util/format.h"

namespace rivulet {

namespace {

// ---- Items ----------------------------------------------------------------------------------

ReportItem text_line(std::string label, std::string text) {
    // The text is kept twice: as the line's display text and as its single unnamed field.
    ReportItem item{std::move(label), text, {}, std::nullopt};
    item.fields.push_back({"", std::move(text)});
    return item;
}

// The field holds the value cast to int64_t; the display text is formatted from the same number,
// so both agree.
ReportItem uint_line(std::string label, uint64_t value) {
    ReportItem item{
        std::move(label), format("%llu", static_cast<unsigned long long>(value)), {}, std::nullopt};
    item.fields.push_back({"", static_cast<int64_t>(value)});
    return item;
}

// Signed values such as the platform time offset keep their sign in both the text and the field.
ReportItem int_line(std::string label, int64_t value) {
    ReportItem item{std::move(label), format("%lld", static_cast<long long>(value)), {}, std::nullopt};
    item.fields.push_back({"", value});
    return item;
}

// A real as the line shows it: the JSON number is read back from the text, so both say the same
// (0.1f shown "%.5f" is 0.1, not 0.10000000149). A text that is not a finite number stays text.
ReportScalar shown_real(const std::string& text) {
    // from_chars must use up the whole text and give a finite value. "nan" parses but is not
    // finite, and a text with anything after the number fails the p != end check, so both stay
    // strings.
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || !std::isfinite(v)) return text;
    return v;
}

// fmt sets both the shown precision and the field value: 2.5 with "%.3f" shows 2.500 and stores
// 2.5.
ReportItem real_line(std::string label, const char* fmt, double value) {
    ReportItem item{std::move(label), format(fmt, value), {}, std::nullopt};
    item.fields.push_back({"", shown_real(item.text)});
    return item;
}

// A failure item has no fields and carries the command status, so a reader of the report can tell
// it apart from a value.
ReportItem failure(std::string key, std::string line, CommandStatus st) {
    return ReportItem{std::move(key), std::move(line), {}, st};
}

// A line whose text is a name picked by a code: the name, or "unknown (%u)" for any other code.
struct Named {
    unsigned code;
    const char* name;
};
template <std::size_t N>
ReportItem named_line(std::string label, const Named (&names)[N], unsigned code,
                      const char* unknown = "unknown (%u)") {
    // The first entry with the code wins, and the lookup does not depend on table order, as
    // kNutrientTriggerNames shows. A code missing from the table, such as 3 in
    // kOutputChannelNames, gives "unknown (3)" with the default format.
    for (const auto& n : names)
        if (n.code == code) return text_line(std::move(label), n.name);
    return text_line(std::move(label), format(unknown, code));
}

std::string enabled_text(bool on) { return on ? "enabled" : "disabled"; }

// A start state or channel byte: the number, or its text for the "none" value.
ReportItem state_or(std::string label, uint8_t value, uint8_t none_value, const char* none_text) {
    // For example, an automatic deployment start equal to kStartStateNone shows "disabled", and
    // any other value shows its number as an unsigned field.
    return value == none_value ? text_line(std::move(label), none_text) : uint_line(std::move(label), value);
}

// ---- Names ----------------------------------------------------------------------------------

constexpr Named kChemistryNames[] = {
    {kChemGeneric, "Generic"},  {kChemNitrate, "Nitrate"}, {kChemPhosphate, "Phosphate"},
    {kChemSilicate, "Silicate"}, {kChemPh, "pH"},           {kChemNitrite, "Nitrite"},
    {kChemIron, "Iron"},         {kChemTa, "Total Alkalinity (TA)"},
    {kChemDic, "Dissolved Inorganic Carbon (DIC)"},          {kChemAmmonia, "Ammonia"},
};
constexpr Named kMultiplexerNames[] = {{0, "none"}, {1, "pH"}};
constexpr Named kOutputChannelNames[] = {{0, "Medium"}, {1, "Short"}, {2, "Long"}, {254, "Adaptive"}};
constexpr Named kAdjustmentNames[] = {{0, "Standard 1"}, {1, "Standard 2"}, {2, "Linear"}};
constexpr Named kNutrientTriggerNames[] = {{3, "Blank"}, {2, "Sample"}, {0, "Standard 1"}, {1, "Standard 2"}};
constexpr Named kTaTriggerNames[] = {
    {0, "Blank (LED1)"}, {1, "Blank (LED2)"}, {2, "Sample (LED1)"}, {3, "Sample (LED2)"}};
constexpr Named kPmtNames[] = {{PmtDefaults::kInstrumentNone, "None"},
                               {PmtDefaults::kInstrumentH10492, "Hamamatsu H10492"}};
// 1 (a step count) is one of the stop conditions the pump dialog offers.
constexpr Named kStopConditionNames[] = {{0, "Hall Sensors"}, {1, "Step Count"}, {2, "Time"}};
constexpr Named kRs232ProtocolNames[] = {
    {0, "None"},         {1, "Seaglider"},         {2, "Storm Logger"},     {4, "Slocum Glider"},
    {5, "BRIDGES Glider"}, {9, "ESM2 Logger"},     {11, "CMEP Hub"},        {12, "Generic Polled"},
    {13, "Generic Streaming"}, {14, "F250 Thermometer"},
};
constexpr Named kRs485ProtocolNames[] = {{0, "None"}, {1, "SenseOCEAN Hub"}, {2, "Storm Logger"}};
constexpr Named kDirectionNames[] = {{kDirectionSurfaced, "Surfaced"}, {kDirectionDiving, "Diving"},
                                     {kDirectionClimbing, "Climbing"}, {kDirectionHovering, "Hovering"},
                                     {kDirectionFixed, "Fixed"}};
constexpr Named kParityNames[] = {{kParityNone, "None"},   {kParityEven, "Even"}, {kParityOdd, "Odd"},
                                  {kParitySpace, "Space"}, {kParityMark, "Mark"}};

// Sensor seconds are turned into a calendar date before formatting.
std::string sensor_time_text(uint32_t seconds) { return format_calendar(calendar_from_seconds(seconds)); }

// ---- The sections ---------------------------------------------------------------------------

class Builder {
public:
    // Both members are references, so the link and the options must outlive the Builder;
    // build_config_report uses a temporary that ends with the call.
    Builder(HidLink& link, const ReportOptions& options) : link_(link), options_(options) {}

    // run moves report_ out, so each Builder gives one report only.
    std::optional<ConfigReport> run() {
        using Section = void (Builder::*)(ReportSection&);
        static constexpr struct {
            const char* key;
            const char* heading;
            Section read;
        } kSections[] = {
            {"identification", "SENSOR IDENTIFICATION:", &Builder::identification},
            {"time", "TIME CONFIGURATION:", &Builder::time},
            {"chemistry", "CHEMISTRY CONFIGURATION:", &Builder::chemistry},
            {"optics", "OPTICS, VALVES & PUMP DEFAULTS CONFIGURATION:", &Builder::optics},
            {"thermistors", "THERMISTORS CONFIGURATION:", &Builder::thermistors},
            {"rs232", "RS232 CONFIGURATION:", &Builder::rs232},
            {"rs485", "RS485 CONFIGURATION:", &Builder::rs485},
            {"platform", "PLATFORM DEFAULTS CONFIGURATION:", &Builder::platform},
            {"schedule", "SCHEDULE CONFIGURATION:", &Builder::schedule},
            {"software", "SOFTWARE CONFIGURATION:", &Builder::software},
        };
        // The table must have one entry per section counted in kReportSections, the total passed
        // to the progress callback.
        static_assert(std::size(kSections) == kReportSections);

        int number = 0;
        for (const auto& s : kSections) {
            ++number;
            // Progress uses a 1-based number and comes before the stop check, so the first call is
            // (1, 10).
            if (options_.progress) options_.progress(number, kReportSections);
            if (stopped()) return std::nullopt;
            // Each section starts empty with its key and heading, and the reader adds the items.
            ReportSection section{s.key, s.heading, {}};
            (this->*s.read)(section);
            // A reader returns early on a stop request and leaves a partial section; this check
            // then drops the whole report rather than keep it.
            if (stopped()) return std::nullopt;
            report_.sections.push_back(std::move(section));
        }
        return std::move(report_);
    }

private:
    bool stopped() const { return options_.stop.stop_requested(); }

    // Device info is read first, and the identity only when that succeeded and no stop was
    // requested; either failure gives a single unlabelled failure item.
    void identification(ReportSection& s) {
        DeviceInfo info;
        IdentityRecord id;
        CommandStatus st = get_device_info(link_, info);
        if (st == status::kOk) {
            if (stopped()) return;
            st = get_identity(link_, id);
        }
        if (st != status::kOk) {
            s.items.push_back(failure(
                "", format("unable to read DEVICE state/configuration from sensor (status=%d)", st), st));
            return;
        }
        s.items.push_back(text_line("Sensor Device", device_type_name(info.device_type)));
        s.items.push_back(text_line("Sensor Name", id.name_text()));
        s.items.push_back(uint_line("Sensor Serial Number", id.sensor_serial));
        s.items.push_back(uint_line("Processing Board Serial Number", id.board_serial));
        s.items.push_back(uint_line("Bootloader Version", info.bootloader_version));
        // A sensor without a name keeps the default, so the file name never starts with "_".
        if (!id.name_text().empty()) report_.name = id.name_text();
    }

    void time(ReportSection& s) {
        // pc_utc_now lets the caller supply the PC clock, with utc_now used otherwise; the PC time
        // line is added even when the sensor clock cannot be read.
        const CalendarTime pc = options_.pc_utc_now ? options_.pc_utc_now() : utc_now();
        s.items.push_back(text_line("PC time now", format_calendar(pc) + " UTC"));
        if (stopped()) return;
        ClockTime clock;
        const CommandStatus st = get_clock(link_, clock);
        if (st != status::kOk) {
            s.items.push_back(
                failure("Sensor time now",
                        format("unable to read DEVICE configuration from sensor (status=%d)", st), st));
            return;
        }
        // Shown day first, as day/month/year hour:minute:second with zero padding.
        s.items.push_back(
            text_line("Sensor time now", format("%02d/%02d/%04d %02d:%02d:%02d", clock.day, clock.month,
                                                clock.year, clock.hour, clock.minute, clock.second)));
    }

    void chemistry(ReportSection& s) {
        ChemistryConfig config;
        const CommandStatus st = get_chemistry_config(link_, config);
        if (st != status::kOk) {
            s.items.push_back(failure(
                "", format("unable to read chemistry configuration from sensor (status=%d)", st), st));
            return;
        }
        const uint8_t type = config.chemistry_type;
        // An unknown chemistry type gives only the type line, with no parameters or start states.
        // chemistry_type_ then stays empty, so optics later reads neither the PMT block nor the
        // conductivity block.
        const auto row = chemistry_row(type);
        if (!row) {
            s.items.push_back(text_line("Chemistry Type", format("unknown (%u)", type)));
            return;
        }
        chemistry_type_ = type;
        s.items.push_back(named_line("Chemistry Type", kChemistryNames, type));
        s.items.push_back(uint_line("Sample Interval (ms)", config.sample_interval_ms));
        s.items.push_back(named_line("Multiplexer", kMultiplexerNames, config.multiplexer));

        if (stopped()) return;
        // The block is zeroed at its full size and only params_length bytes are requested, so the
        // from_bytes readers below see zeros past what the sensor sent.
        std::array<uint8_t, kMaxChemistryParams> block{};
        const std::span<uint8_t> params(block.data(), kChemistryTable[*row].params_length);
        const CommandStatus pst = get_chemistry_params(link_, type, params);
        // A failed parameter read adds a labelled failure item, but the rest of the section still
        // runs.
        if (pst != status::kOk) {
            s.items.push_back(failure(
                "Processing Parameters",
                format("unable to read chemistry processing parameters from sensor (status=%d)", pst), pst));
        } else {
            parameter_lines(s, type, block.data());
        }

        // The start states are shown whether or not the parameter read succeeded.
        s.items.push_back(state_or("Automatic Deployment Start State", config.auto_deploy_start,
                                   kStartStateNone, "disabled"));
        s.items.push_back(
            state_or("Manual Priming Start State", config.manual_prime_start, kStartStateNone, "disabled"));
        s.items.push_back(
            state_or("Manual Flushing Start State", config.manual_flush_start, kStartStateNone, "disabled"));
        s.items.push_back(state_or("Manual Deployment Start State", config.manual_deploy_start,
                                   kStartStateNone, "disabled"));
    }

    // Decodes the block by chemistry type, with all nutrient types sharing one layout through
    // is_nutrient; a type with no branch adds nothing.
    static void parameter_lines(ReportSection& s, uint8_t type, const uint8_t* block) {
        auto& items = s.items;
        if (type == kChemGeneric) {
            const GenericParams g = GenericParams::from_bytes(block);
            items.push_back(uint_line("Sample Intake State", g.sample_intake_state));
            items.push_back(uint_line("Sample Measurement State", g.sample_measurement_state));
            // Each of the eight channels gives one line with two named real fields, each read back
            // from its "%.5f" text.
            for (int ch = 0; ch < 8; ++ch) {
                ReportItem item{format("Ch %d", ch),
                                format("scale=%.5f, offset=%.5f", static_cast<double>(g.scale[ch]),
                                       static_cast<double>(g.offset[ch])),
                                {},
                                std::nullopt};
                item.fields.push_back(
                    {"scale", shown_real(format("%.5f", static_cast<double>(g.scale[ch])))});
                item.fields.push_back(
                    {"offset", shown_real(format("%.5f", static_cast<double>(g.offset[ch])))});
                items.push_back(std::move(item));
            }
        } else if (is_nutrient(type)) {
            const NutrientParams n = NutrientParams::from_bytes(block);
            items.push_back(uint_line("Sensor Version", n.sensor_version));
            static constexpr const char* kPaths[] = {"Medium", "Short", "Long"};
            // Each of the three paths gives a measurement channel and a monitoring channel; a
            // monitoring channel equal to kNoMonitor shows None.
            for (int path = 0; path < 3; ++path) {
                items.push_back(
                    uint_line(format("%s Measurement Channel", kPaths[path]), n.measurement_channel[path]));
                items.push_back(state_or(format("%s Monitoring Channel", kPaths[path]),
                                         n.monitoring_channel[path], NutrientParams::kNoMonitor, "None"));
            }
            items.push_back(named_line("Output Channel", kOutputChannelNames, n.output_channel));
            items.push_back(uint_line("Sample Intake State", n.sample_intake_state));
            items.push_back(uint_line("Sample Measurement State", n.sample_measurement_state));
            items.push_back(uint_line("Blank Measurement State", n.blank_measurement_state));
            items.push_back(named_line("Standard Adjustment", kAdjustmentNames, n.standard_adjustment));
            // Adjustment 0 (Standard 1) shows only standard 1, 1 (Standard 2) only standard 2, and
            // 2 (Linear) or any other value shows both. Concentrations are stored in nanomolar, so
            // 2500 shows as 2.500 uM.
            if (n.standard_adjustment != 1) {
                items.push_back(uint_line("Standard 1 Measurement State", n.standard1_measurement_state));
                items.push_back(real_line("Standard 1 Measurement Concentration (uM)", "%.3f",
                                          n.standard1_nanomolar / 1000.0));
            }
            if (n.standard_adjustment != 0) {
                items.push_back(uint_line("Standard 2 Measurement State", n.standard2_measurement_state));
                items.push_back(real_line("Standard 2 Measurement Concentration (uM)", "%.3f",
                                          n.standard2_nanomolar / 1000.0));
            }
            items.push_back(named_line("Processing Trigger", kNutrientTriggerNames, n.processing_trigger));
            // The two optical correction states are listed only when correction is on.
            if (n.optical_correction != 0) {
                items.push_back(text_line("Optical Correction", "enabled"));
                items.push_back(uint_line("Optical Correction State (sample)", n.oc_sample_state));
                items.push_back(uint_line("Optical Correction State (blank)", n.oc_blank_state));
            } else {
                items.push_back(text_line("Optical Correction", "disabled"));
            }
        } else if (type == kChemPh) {
            const PhParams p = PhParams::from_bytes(block);
            items.push_back(uint_line("Sensor Version", p.sensor_version));
            items.push_back(uint_line("Input Channel (434nm)", p.input_channel_434));
            items.push_back(uint_line("Input Channel (578nm)", p.input_channel_578));
            items.push_back(uint_line("Sample Intake State", p.sample_intake_state));
            items.push_back(uint_line("Sample Measurement State", p.sample_measurement_state));
            items.push_back(uint_line("Blank Start Offset (seconds)", p.blank_start_offset_s));
            items.push_back(uint_line("Blank End Offset (seconds)", p.blank_end_offset_s));
            items.push_back(real_line("Absorbance Min (434nm)", "%.5f", p.absorbance_min_434));
            items.push_back(real_line("Absorbance Max (578nm)", "%.5f", p.absorbance_max_578));
            items.push_back(real_line("dpH/dT", "%.5f", p.dph_dt));
            items.push_back(real_line("R-adjustment (scale)", "%.5f", p.r_adjust_scale));
            items.push_back(real_line("R-adjustment (offset)", "%.5f", p.r_adjust_offset));
            items.push_back(real_line("T1-adjustment (scale)", "%.5f", p.t1_adjust_scale));
            items.push_back(real_line("T2-adjustment (scale)", "%.5f", p.t2_adjust_scale));
        } else if (type == kChemTa) {
            const TaParams t = TaParams::from_bytes(block);
            items.push_back(uint_line("Sensor Version", t.sensor_version));
            items.push_back(uint_line("Measurement Channel", t.measurement_channel));
            items.push_back(uint_line("Sample Intake State", t.sample_intake_state));
            items.push_back(uint_line("Blank Measurement State (LED1)", t.blank_state_led1));
            items.push_back(uint_line("Blank Measurement State (LED2)", t.blank_state_led2));
            items.push_back(uint_line("Sample Measurement State (LED1)", t.sample_state_led1));
            items.push_back(uint_line("Sample Measurement State (LED2)", t.sample_state_led2));
            items.push_back(named_line("Processing Trigger", kTaTriggerNames, t.processing_trigger));
            // The molarity is the float at 19 and Ct the one at 11 (15 is reserved), as the TA
            // page reads and writes them.
            items.push_back(real_line("Titrant Acid Molarity (M)", "%g", t.acid_molarity));
            items.push_back(real_line("Temperature Coefficient (Ct)", "%g", t.ct));
            items.push_back(uint_line("Monitoring Channel (LED1)", t.monitoring_channel_led1));
            items.push_back(uint_line("Monitoring Channel (LED2)", t.monitoring_channel_led2));
            items.push_back(real_line("pKa", "%g", t.pka));
            items.push_back(real_line("e1", "%g", t.e1));
            items.push_back(real_line("e2", "%g", t.e2));
            items.push_back(real_line("e3", "%g", t.e3));
        } else if (type == kChemDic) {
            const DicParams d = DicParams::from_bytes(block);
            items.push_back(uint_line("Sensor Version", d.sensor_version));
            for (int i = 0; i < 3; ++i) {
                const DicInlet& inlet = d.inlets[static_cast<std::size_t>(i)];
                // Any inlet type other than unused or sample is shown as a CRM inlet with its
                // measurement state and value.
                if (inlet.type == kInletUnused) {
                    items.push_back(text_line(format("Inlet %d type", i), "Unused"));
                } else if (inlet.type == kInletSample) {
                    items.push_back(text_line(format("Inlet %d type", i), "Sample"));
                    items.push_back(uint_line(format("Inlet %d intake state", i), inlet.intake_state));
                    items.push_back(
                        uint_line(format("Inlet %d measurement state", i), inlet.measurement_state));
                } else {
                    items.push_back(text_line(format("Inlet %d type", i), "CRM"));
                    items.push_back(
                        uint_line(format("Inlet %d measurement state", i), inlet.measurement_state));
                    items.push_back(real_line(format("Inlet %d CRM value (umol/kg)", i), "%.2f",
                                              static_cast<double>(inlet.crm_value) + 0.001));
                }
            }
        }
        // Ammonia: the block is read, but holds nothing to show.
    }

    void optics(ReportSection& s) {
        // chemistry_type_ is empty when the chemistry section failed, and then it equals neither
        // ammonia nor DIC.
        const bool ammonia = chemistry_type_ == kChemAmmonia;
        OpticsDefaults optics;
        PmtDefaults pmt;
        PumpDefaults pump;
        CommandStatus st = get_optics_defaults(link_, optics);
        // Each further read runs only while no stop is requested. On a stop, st stays ok, the
        // remaining reads are skipped, and the section returns before showing half-read defaults.
        if (st == status::kOk && ammonia) st = stopped() ? st : get_pmt_defaults(link_, pmt);
        if (st == status::kOk) st = stopped() ? st : get_pump_defaults(link_, pump);
        if (stopped()) return;
        if (st != status::kOk) {
            s.items.push_back(
                failure("Optics, Valves & Pump Defaults",
                        format("unable to read optics, valves and pump defaults configuration from sensor "
                               "(status=%d)",
                               st),
                        st));
        } else {
            // LED currents are stored in microamps: 20000 shows as 20.000 mA.
            for (int led = 0; led < 4; ++led)
                s.items.push_back(real_line(format("LED %d current (mA)", led), "%.3f",
                                            optics.led_current_ua[static_cast<std::size_t>(led)] / 1000.0));
            s.items.push_back(text_line("Photodiodes 5V Power", enabled_text(optics.photodiode_power != 0)));
            s.items.push_back(text_line("Hall Sensors 5V Power", enabled_text(pump.hall_power != 0)));
            // The PMT lines appear only for ammonia, matching the extra read above.
            if (ammonia) {
                s.items.push_back(named_line("PMT Instrument", kPmtNames, pmt.instrument));
                s.items.push_back(real_line("PMT Control", "%.5f", pmt.control_volts));
            }
            s.items.push_back(uint_line("Pump Current (mA)", pump.winding_current_ma));
            s.items.push_back(uint_line("Pump Step Period (us)", pump.step_period_us));
            static constexpr int kMicrosteps[] = {16, 8, 4, 2, 1};
            // The microstepping byte is an index into kMicrosteps: 0 means 16 microsteps, 4 means
            // 1, and 5 or more is shown as unknown.
            if (pump.microstepping < std::size(kMicrosteps))
                s.items.push_back(int_line("Pump Microstepping", kMicrosteps[pump.microstepping]));
            else
                s.items.push_back(
                    text_line("Pump Microstepping", format("unknown (%u)", pump.microstepping)));
            // Direction 0 is Inject, and every other value shows Withdraw.
            s.items.push_back(text_line("Pump Direction", pump.direction == 0 ? "Inject" : "Withdraw"));
            s.items.push_back(named_line("Pump Stop Condition", kStopConditionNames, pump.stop_condition));
            s.items.push_back(uint_line("Pump Inject Hall Sensor Limit", pump.hall_stop_inject));
            s.items.push_back(uint_line("Pump Withdraw Hall Sensor Limit", pump.hall_stop_withdraw));
            s.items.push_back(uint_line("Pump Timeout (s)", pump.stop_time_s));
            s.items.push_back(uint_line("Valves Spike Time (ms)", pump.valve_spike_ms));
        }

        // The conductivity block is a block of its own: it is read whatever became of the others.
        if (chemistry_type_ != kChemDic) return;
        // Only DIC reads the conductivity block. It is read even when the optics read failed, but
        // not after a stop during that read, because the section has already returned.
        ConductivityDefaults dic;
        const CommandStatus dst = get_conductivity_defaults(link_, dic);
        if (dst != status::kOk) {
            s.items.push_back(failure("DIC Configuration",
                                      format("unable to read DIC configuration from sensor (status=%d)", dst),
                                      dst));
            return;
        }
        s.items.push_back(uint_line("DIC Frequency (kHz)", dic.frequency_khz));
        s.items.push_back(uint_line("DIC Excitation (%)", dic.excitation_percent));
        // Any nonzero gain byte shows ON.
        s.items.push_back(text_line("DIC RXGAIN", dic.rx_gain != 0 ? "ON" : "OFF"));
        s.items.push_back(real_line("DIC Offset (V)", "%.4f", dic.offset_volts));
    }

    void thermistors(ReportSection& s) {
        // A stop request is checked before each thermistor; a failed read adds a failure item for
        // that thermistor and moves on to the next.
        for (int i = 0; i < kThermistorCount; ++i) {
            if (stopped()) return;
            ThermistorCalibration cal;
            const CommandStatus st = get_thermistor_calibration(link_, static_cast<uint8_t>(i), cal);
            if (st != status::kOk) {
                s.items.push_back(failure(
                    format("Thermistor %d", i),
                    format("unable to read thermistor %d configuration from sensor (status=%d)", i, st), st));
                continue;
            }
            // Each coefficient is formatted once, and the same text feeds both the display line
            // and its field, so they cannot disagree.
            const std::string a = format("%.5f", static_cast<double>(cal.a));
            const std::string b = format("%.5f", static_cast<double>(cal.b));
            const std::string c = format("%.5f", static_cast<double>(cal.c));
            const std::string d = format("%.5f", static_cast<double>(cal.d));
            ReportItem item{format("Thermistor %d", i),
                            format("input channel=%u, temperature(C)=%s volt^3 + %s volt^2 + %s volt + %s",
                                   cal.input_channel, a.c_str(), b.c_str(), c.c_str(), d.c_str()),
                            {},
                            std::nullopt};
            item.fields = {{"input channel", int64_t{cal.input_channel}},
                           {"volt^3", shown_real(a)},
                           {"volt^2", shown_real(b)},
                           {"volt", shown_real(c)},
                           {"constant", shown_real(d)}};
            s.items.push_back(std::move(item));
        }
    }

    // Shared by the RS232 and RS485 sections, which both store these four line settings.
    static void line_settings(ReportSection& s, uint32_t baud, uint8_t data_bits, uint8_t stop_bits,
                              uint8_t parity) {
        s.items.push_back(uint_line("Baud Rate", baud));
        s.items.push_back(uint_line("Data Bits", data_bits));
        s.items.push_back(uint_line("Stop Bits", stop_bits));
        s.items.push_back(text_line("Parity", report_parity_name(parity)));
    }

    void rs232(ReportSection& s) {
        Rs232Config c;
        const CommandStatus st = get_rs232_config(link_, c);
        if (st != status::kOk) {
            s.items.push_back(
                failure("", format("unable to read RS232 configuration from sensor (status=%d)", st), st));
            return;
        }
        line_settings(s, c.baud, c.data_bits, c.stop_bits, c.parity);
        // An unknown protocol code here reads "unknown or obsolete (n)" rather than the plain
        // "unknown (n)".
        s.items.push_back(
            named_line("Protocol", kRs232ProtocolNames, c.protocol, "unknown or obsolete (%u)"));
        // Mode 0 is Normal, and every other value shows Debug.
        s.items.push_back(text_line("Mode", c.mode == 0 ? "Normal" : "Debug"));
    }

    void rs485(ReportSection& s) {
        Rs485Config c;
        const CommandStatus st = get_rs485_config(link_, c);
        if (st != status::kOk) {
            s.items.push_back(
                failure("", format("unable to read RS485 configuration from sensor (status=%d)", st), st));
            return;
        }
        line_settings(s, c.baud, c.data_bits, c.stop_bits, c.parity);
        s.items.push_back(named_line("Protocol", kRs485ProtocolNames, c.protocol));
        s.items.push_back(uint_line("Slave Address", c.slave_address));
        s.items.push_back(uint_line("Poll Rate (s)", c.poll_rate_s));
    }

    void platform(ReportSection& s) {
        PlatformDefaults p;
        const CommandStatus st = get_platform_defaults(link_, p);
        if (st != status::kOk) {
            s.items.push_back(failure(
                "", format("unable to read platform defaults configuration from sensor (status=%d)", st),
                st));
            return;
        }
        s.items.push_back(uint_line("Dive Number", p.dive));
        s.items.push_back(real_line("Salinity (PSU)", "%.3f", p.salinity));
        s.items.push_back(real_line("Temperature (C)", "%.3f", p.temperature));
        s.items.push_back(real_line("Dissolved Oxygen (ml/l)", "%.3f", p.oxygen));
        s.items.push_back(real_line("Depth (m)", "%.3f", p.depth));
        s.items.push_back(named_line("Direction", kDirectionNames, p.direction));
        // The offset is platform time minus sensor time: a platform behind the sensor is negative.
        s.items.push_back(int_line("Time Offset (s)", p.time_offset));
        s.items.push_back(int_line("P1", p.p1));
        s.items.push_back(int_line("P2", p.p2));
        s.items.push_back(int_line("P3", p.p3));
    }

    void schedule(ReportSection& s) {
        MeasurementSchedule m;
        const CommandStatus st = get_schedule(link_, m);
        if (st != status::kOk) {
            s.items.push_back(
                failure("", format("unable to read schedule configuration from sensor (status=%d)", st), st));
            return;
        }
        s.items.push_back(text_line("Start Time", sensor_time_text(m.start_time)));
        // The value counts hours or minutes depending on the kind, and a count of 1 drops the
        // plural s: 1 gives "Measure every 1 hour" and 2 gives "Measure every 2 hours".
        const unsigned count = m.interval_value;
        const char* plural = count == 1 ? "" : "s";
        switch (m.interval_kind) {
            case kIntervalContinuously:
                s.items.push_back(text_line("Interval", "Measure Continuously"));
                break;
            case kIntervalHours:
                s.items.push_back(text_line("Interval", format("Measure every %u hour%s", count, plural)));
                break;
            case kIntervalMinutes:
                s.items.push_back(text_line("Interval", format("Measure every %u minute%s", count, plural)));
                break;
            // Schedule format 2's one minute interval, which its dialog saves for "Minutes".
            case kIntervalHalfHour:
                s.items.push_back(text_line("Interval", "Measure every 30 minutes"));
                break;
            default: s.items.push_back(text_line("Interval", format("unknown (%u)", m.interval_kind))); break;
        }
        // The stop time is formatted only when enabled; otherwise the text is "disabled".
        s.items.push_back(text_line(
            "Stop Time", m.stop_enabled == 0 ? std::string("disabled") : sensor_time_text(m.stop_time)));
    }

    void software(ReportSection& s) {
        FirmwareVersion version;
        const CommandStatus st = get_firmware_version(link_, version);
        if (st != status::kOk) {
            s.items.push_back(
                failure("", format("unable to read SOFTWARE configuration from sensor (status=%d)", st), st));
            return;
        }
        // The GUI version line appears only when the firmware version was read.
        s.items.push_back(text_line("GUI Version", kGuiVersion));
        s.items.push_back(text_line("Firmware Version", version.text()));
    }

    HidLink& link_;
    const ReportOptions& options_;
    // Starts with a default name, which identification replaces with the sensor's name when it has
    // one.
    ConfigReport report_;
    // The chemistry type read in the chemistry section; none when that failed or was not known.
    std::optional<uint8_t> chemistry_type_;
};

}  // namespace

// Each call makes a fresh Builder, so nothing carries over between reports; nullopt means a stop
// was requested.
std::optional<ConfigReport> build_config_report(HidLink& link, const ReportOptions& options) {
    return Builder(link, options).run();
}

// Uses the same lookup as named_line but returns plain text; a code outside kParityNames gives
// "unknown (n)".
std::string report_parity_name(uint8_t parity) {
    for (const auto& n : kParityNames)
        if (n.code == parity) return n.name;
    return format("unknown (%u)", parity);
}

// Uses the same 1-based numbering as the progress callback, giving for example "Reading section 3
// of 10...".
std::string report_progress_text(int section, int total) {
    return format("Reading section %d of %d...", section, total);
}

}  // namespace rivulet
