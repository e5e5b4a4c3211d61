#include "emulator/raw_file_writer.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <span>
#include <vector>

#include "emulator/virtual_provider.h"
#include "link/catalogue.h"
#include "link/identity.h"
#include "params/chemistry_config.h"
#include "params/chemistry_params.h"
#include "util/format.h"
#include "util/le.h"

namespace rivulet {

namespace {

constexpr uint32_t kRecordIntervalMs = 1000;  // the virtual sensor takes one record a second
constexpr uint32_t kMaxCycleSeconds = 86400;

// One request to the sensor; the reply's payload on status 0, else nullopt with the status.
std::optional<std::vector<uint8_t>> ask_bytes(VirtualSensor& sensor, uint16_t code,
                                              std::span<const uint8_t> payload, uint8_t* status = nullptr) {
    const auto reply = sensor.handle(CommandFrame::request(code, payload));
    if (status) *status = reply ? reply->status() : 0xFF;
    if (!reply || reply->status() != 0) return std::nullopt;
    return std::vector<uint8_t>(reply->payload(), reply->payload() + reply->payload_length());
}
std::optional<std::vector<uint8_t>> ask(VirtualSensor& sensor, uint16_t code,
                                        std::initializer_list<uint8_t> payload, uint8_t* status = nullptr) {
    return ask_bytes(sensor, code, std::span<const uint8_t>(payload.begin(), payload.size()), status);
}

// The shortest decimal that reads back as the same float, without an exponent ("%f" reads it).
std::string real(float v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : format("%f", static_cast<double>(v));
}

// Micromolar text of a nanomolar value, exact ("20.000").
std::string micromolar(uint32_t nanomolar) {
    return format("%u.%03u", nanomolar / 1000, nanomolar % 1000);
}

class Header {
public:
    void key(const char* name, unsigned value) {
        text_ += format("%%RIVULET.CHEMISTRY.%s=%u\n", name, value);
    }
    void key(const char* name, const std::string& value) {
        text_ += format("%%RIVULET.CHEMISTRY.%s=%s\n", name, value.c_str());
    }
    void line(const std::string& s) { text_ += s + '\n'; }
    std::string& text() { return text_; }

private:
    std::string text_;
};

std::string sensor_name(VirtualSensor& sensor) {
    if (auto id = ask(sensor, GET_IDENTITY, {}); id && id->size() >= IdentityRecord::kSize)
        return IdentityRecord::from_bytes(id->data()).name_text();
    // Older firmware keeps the name at the same place in its legacy identity record.
    if (auto id = ask(sensor, GET_IDENTITY_LEGACY, {}); id && id->size() >= 22)
        return std::string(reinterpret_cast<const char*>(id->data() + 2),
                           strnlen(reinterpret_cast<const char*>(id->data() + 2), 20));
    return sensor.profile().name;
}

std::optional<std::vector<uint8_t>> params_block(VirtualSensor& sensor, uint32_t length, uint8_t& status) {
    std::array<uint8_t, 4> n{};
    le::put_u32(n.data(), length);
    auto p = ask_bytes(sensor, GET_CHEMISTRY_PARAMS, n, &status);
    if (p && p->size() < length) return std::nullopt;
    return p;
}

bool nutrient_keys(VirtualSensor& sensor, Header& h, std::string& error) {
    uint8_t status = 0;
    auto block = params_block(sensor, NutrientParams::kSize, status);
    bool legacy = false;
    if (!block && status == sensor_status::kBadLength) {
        block = params_block(sensor, NutrientParams::kLegacySize, status);
        legacy = true;
    }
    if (!block) {
        error = format("the sensor did not give its nutrient parameters (status %u)", status);
        return false;
    }
    const NutrientParams p =
        legacy ? NutrientParams::from_legacy_bytes(block->data()) : NutrientParams::from_bytes(block->data());
    h.key("SENSOR_VERSION", p.sensor_version);
    if (legacy) {
        // Older sensors name one channel and, optionally, the channel that monitors its drift.
        h.key("INPUT_CHANNEL", p.output_channel);
        h.key("ENABLE_DRIFT_CORRECTION_STATE", p.drift_correction);
        h.key("DRIFT_MONITORING_CHANNEL", p.drift_monitor_channel);
    } else {
        const char* path[3] = {"MEDIUM", "SHORT", "LONG"};
        for (std::size_t k = 0; k < 3; ++k) {
            h.line(
                format("%%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_%s=%u", path[k], p.measurement_channel[k]));
            h.line(format("%%RIVULET.CHEMISTRY.MONITORING_CHANNEL_%s=%u", path[k], p.monitoring_channel[k]));
        }
        h.key("OUTPUT_CHANNEL_SELECTION", p.output_channel);
    }
    h.key("SAMPLE_INTAKE_STATE", p.sample_intake_state);
    h.key("SAMPLE_MEASUREMENT_STATE", p.sample_measurement_state);
    h.key("BLANK_MEASUREMENT_STATE", p.blank_measurement_state);
    h.key("STANDARD1_MEASUREMENT_STATE", p.standard1_measurement_state);
    h.key("STANDARD2_MEASUREMENT_STATE", p.standard2_measurement_state);
    h.key("STANDARD1_CONCENTRATION", micromolar(p.standard1_nanomolar));
    h.key("STANDARD2_CONCENTRATION", micromolar(p.standard2_nanomolar));
    h.key("STANDARD_ADJUSTMENT", p.standard_adjustment);
    h.key("PROCESSING_TRIGGER", p.processing_trigger);
    h.key("ENABLE_OPTICAL_CORRECTION", p.optical_correction);
    h.key("OC_SAMPLE_MEASUREMENT_STATE", p.oc_sample_state);
    h.key("OC_BLANK_MEASUREMENT_STATE", p.oc_blank_state);
    return true;
}

bool ph_keys(VirtualSensor& sensor, Header& h, std::string& error) {
    uint8_t status = 0;
    const auto block = params_block(sensor, PhParams::kSize, status);
    if (!block) {
        error = format("the sensor did not give its pH parameters (status %u)", status);
        return false;
    }
    const PhParams p = PhParams::from_bytes(block->data());
    h.key("SENSOR_VERSION", p.sensor_version);
    // The interval of the records in this file, which the blank window is counted in.
    h.key("SAMPLE_INTERVAL", kRecordIntervalMs);
    h.key("INPUT_CHANNEL_434", p.input_channel_434);
    h.key("INPUT_CHANNEL_578", p.input_channel_578);
    h.key("SAMPLE_INTAKE_STATE", p.sample_intake_state);
    h.key("SAMPLE_MEASUREMENT_STATE", p.sample_measurement_state);
    h.key("BLANK_START_OFFSET", p.blank_start_offset_s);
    h.key("BLANK_END_OFFSET", p.blank_end_offset_s);
    h.key("ABSORBANCE_MIN_434", real(p.absorbance_min_434));
    h.key("ABSORBANCE_MAX_578", real(p.absorbance_max_578));
    h.key("DPH_BY_DT", real(p.dph_dt));
    h.key("R_ADJUSTMENT_SCALE", real(p.r_adjust_scale));
    h.key("R_ADJUSTMENT_OFFSET", real(p.r_adjust_offset));
    h.key("T1_ADJUSTMENT_SCALE", real(p.t1_adjust_scale));
    h.key("T2_ADJUSTMENT_SCALE", real(p.t2_adjust_scale));
    for (uint8_t k = 0; k < 2; ++k) {
        const auto cal = ask(sensor, GET_THERMISTOR_CAL, {k}, &status);
        if (!cal || cal->size() < ThermistorCalibration::kSize) {
            error = format("the sensor did not give thermistor calibration %u (status %u)", k, status);
            return false;
        }
        const ThermistorCalibration t = ThermistorCalibration::from_bytes(cal->data());
        h.line(format("%%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.%u=%u", k, t.input_channel));
        const std::pair<char, float> coefficients[] = {{'A', t.a}, {'B', t.b}, {'C', t.c}, {'D', t.d}};
        for (const auto& [name, value] : coefficients)
            h.line(format("%%RIVULET.CHEMISTRY.THERMISTOR_CAL_%c.%u=%s", name, k, real(value).c_str()));
    }
    return true;
}

}  // namespace

std::optional<std::string> raw_file_header(VirtualSensor& sensor, std::string& error) {
    uint8_t status = 0;
    const auto config_bytes = ask(sensor, GET_CHEMISTRY_CONFIG, {}, &status);
    if (!config_bytes || config_bytes->size() < ChemistryConfig::kSize) {
        error = format("the sensor did not give its chemistry configuration (status %u)", status);
        return std::nullopt;
    }
    const uint8_t chemistry = ChemistryConfig::from_bytes(config_bytes->data()).chemistry_type;
    if (!is_nutrient(chemistry) && chemistry != kChemPh) {
        error = format("raw output files are written by nutrient and pH sensors only (chemistry type %u)",
                       chemistry);
        return std::nullopt;
    }

    Header h;
    h.line("%RIVULET.HEADER_START");
    h.line("%RIVULET.CORE.SENSOR_NAME=" + sensor_name(sensor));
    h.key("TYPE", chemistry);
    if (!(chemistry == kChemPh ? ph_keys(sensor, h, error) : nutrient_keys(sensor, h, error)))
        return std::nullopt;
    h.line("%RIVULET.HEADER_END");
    h.line(
        "%Counter,State,Ch 0,Ch 1,Ch 2,Ch 3,Ch 4,Ch 5,Ch 6,Ch 7,Temp (degC),Supply (V),Hall (I),Hall (W),"
        "Sensor Time,Platform Salinity (PSU),Platform Temp (degC),Platform DO (ml/l),Platform Depth (m),"
        "Platform Time");
    return std::move(h.text());
}

std::string raw_file_record_line(const RawRecord& r) {
    std::string s = format("%u,%u", r.counter, r.state);
    // Volts to 0.1 uV: the converter's step is 76 uV.
    for (uint16_t code : r.channels) s += format(",%.7f", RawRecord::code_to_volts(code));
    s += format(",%.3f,%.3f,%u,%u,%u,%.3f,%.3f,%.3f,%.3f,%u", r.temperature_mdeg / 1000.0,
                r.supply_mv / 1000.0, r.hall_inject, r.hall_withdraw, r.sensor_time,
                static_cast<double>(r.platform_salinity), static_cast<double>(r.platform_temperature),
                static_cast<double>(r.platform_oxygen), static_cast<double>(r.platform_depth),
                r.platform_time);
    return s;
}

std::optional<RawFileSummary> write_raw_file(VirtualSensor& sensor, ManualClock& clock, uint32_t cycles,
                                             std::ostream& out, std::string& error) {
    uint8_t status = 0;
    const auto config_bytes = ask(sensor, GET_CHEMISTRY_CONFIG, {}, &status);
    if (!config_bytes || config_bytes->size() < ChemistryConfig::kSize) {
        error = format("the sensor did not give its chemistry configuration (status %u)", status);
        return std::nullopt;
    }
    const uint8_t start = ChemistryConfig::from_bytes(config_bytes->data()).manual_deploy_start;
    const auto header = raw_file_header(sensor, error);
    if (!header) return std::nullopt;
    if (start == kStartStateNone) {
        error = "the sensor has no deployment start state";
        return std::nullopt;
    }
    if (!ask(sensor, START_STATE_MACHINE, {start}, &status)) {
        error = format("the sensor did not start its state machine at state %u (status %u)", start, status);
        return std::nullopt;
    }

    out << *header;
    RawFileSummary summary;
    bool away = false;  // the run has left the start state since the last cycle ended
    uint32_t seconds = 0;
    while (summary.cycles < cycles) {
        clock.advance(1);
        const auto live = ask(sensor, GET_LIVE_RECORD, {}, &status);
        if (!live || live->size() < 1 + RawRecord::kSize) {
            error = format("the sensor gave no record (status %u)", status);
            ask(sensor, STOP_STATE_MACHINE, {});
            return std::nullopt;
        }
        const RawRecord r = RawRecord::from_bytes(live->data() + 1);
        out << raw_file_record_line(r) << '\n';
        ++summary.records;
        ++seconds;
        if (r.state != start) {
            away = true;
        } else if (away) {
            ++summary.cycles;
            away = false;
            seconds = 0;
            continue;
        }
        if (!sensor.state_machine_running()) break;
        if (seconds > kMaxCycleSeconds) {
            error = format("no measurement cycle ended within %u s of simulated time", kMaxCycleSeconds);
            ask(sensor, STOP_STATE_MACHINE, {});
            return std::nullopt;
        }
    }
    ask(sensor, STOP_STATE_MACHINE, {});
    out.flush();
    if (!out) {
        error = "the file could not be written";
        return std::nullopt;
    }
    return summary;
}

std::optional<RawFileSummary> write_demo_raw_file(uint8_t chemistry, uint32_t cycles, int64_t start_time,
                                                  std::ostream& out, std::string& error) {
    if (chemistry != kChemNitrate && chemistry != kChemPh) {
        error = "the demo has a nitrate and a pH sensor only";
        return std::nullopt;
    }
    auto clock = std::make_shared<ManualClock>(start_time);
    const auto provider = make_demo_provider(clock, std::chrono::milliseconds(0));
    const auto sensor = provider->sensor(chemistry == kChemPh ? "ph" : "nitrate");
    if (!sensor) {
        error = "the demo sensor is missing";
        return std::nullopt;
    }
    return write_raw_file(*sensor, *clock, cycles, out, error);
}

}  // namespace rivulet
