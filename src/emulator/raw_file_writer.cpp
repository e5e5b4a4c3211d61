/*
 * Produces raw output files by sending commands straight to a VirtualSensor's handler, as a host
 * would. raw_file_header asks for the chemistry configuration, the sensor's name and its parameter
 * block, plus two thermistor calibrations for pH. raw_file_header_keys turns these into header key
 * lines, and on-board processing reads those same lines back. write_raw_file starts the state
 * machine and advances a ManualClock one second per record. It fetches and prints each live record
 * and counts a cycle on each return to the start state. Once the machine has started, every exit
 * stops it. The text helpers fix the decimals of every real field.
 */
#include "emulator/raw_file_writer.h"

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
#include "processing/nutrient.h"
#include "processing/ph.h"
#include "util/format.h"
#include "util/le.h"

namespace rivulet {

namespace {

constexpr uint32_t kRecordIntervalMs = 1000;  // the virtual sensor takes one record a second
constexpr uint32_t kMaxCycleSeconds = 86400;

// One request to the sensor; the reply's payload on status 0, else nullopt with the status.
std::optional<std::vector<uint8_t>> ask_bytes(VirtualSensor& sensor, uint16_t code,
                                              std::span<const uint8_t> payload, uint8_t* status = nullptr) {
    // A handler that gives no reply reports status 0xFF. Any reply with a nonzero status yields
    // nullopt, and its status is passed back.
    const auto reply = sensor.handle(CommandFrame::request(code, payload));
    if (status) *status = reply ? reply->status() : 0xFF;
    if (!reply || reply->status() != 0) return std::nullopt;
    return std::vector<uint8_t>(reply->payload(), reply->payload() + reply->payload_length());
}
std::optional<std::vector<uint8_t>> ask(VirtualSensor& sensor, uint16_t code,
                                        std::initializer_list<uint8_t> payload, uint8_t* status = nullptr) {
    // Lets callers write the payload as a brace list such as {k}, viewed as a span for the
    // duration of the call.
    return ask_bytes(sensor, code, std::span<const uint8_t>(payload.begin(), payload.size()), status);
}

std::string sensor_name(VirtualSensor& sensor) {
    // Tries the current identity record, then the legacy one, and falls back to the profile's name
    // if both fail.
    if (auto id = ask(sensor, GET_IDENTITY, {}); id && id->size() >= IdentityRecord::kSize)
        return IdentityRecord::from_bytes(id->data()).name_text();
    // Older firmware keeps the name at the same place in its legacy identity record.
    if (auto id = ask(sensor, GET_IDENTITY_LEGACY, {}); id && id->size() >= 22)
        return std::string(reinterpret_cast<const char*>(id->data() + 2),
                           strnlen(reinterpret_cast<const char*>(id->data() + 2), 20));
    return sensor.profile().name;
}

std::optional<std::vector<uint8_t>> params_block(VirtualSensor& sensor, uint32_t length, uint8_t& status) {
    // The requested length goes out as a 4-byte payload. A successful reply shorter than that
    // counts as a failure with status still 0, while a longer one is kept whole.
    std::array<uint8_t, 4> n{};
    le::put_u32(n.data(), length);
    auto p = ask_bytes(sensor, GET_CHEMISTRY_PARAMS, n, &status);
    if (p && p->size() < length) return std::nullopt;
    return p;
}

std::optional<std::string> nutrient_keys(VirtualSensor& sensor, uint8_t chemistry, std::string& error) {
    uint8_t status = 0;
    auto block = params_block(sensor, NutrientParams::kSize, status);
    // A kBadLength refusal of the current size triggers a retry at the legacy size. The returned
    // block's length then picks the layout.
    if (!block && status == sensor_status::kBadLength) block = params_block(sensor, NutrientParams::kLegacySize, status);
    if (!block) {
        error = format("the sensor did not give its nutrient parameters (status %u)", status);
        return std::nullopt;
    }
    return raw_file_header_keys(chemistry, *block, {});
}

std::optional<std::string> ph_keys(VirtualSensor& sensor, uint8_t chemistry, std::string& error) {
    uint8_t status = 0;
    const auto block = params_block(sensor, PhParams::kSize, status);
    if (!block) {
        error = format("the sensor did not give its pH parameters (status %u)", status);
        return std::nullopt;
    }
    std::array<ThermistorCalibration, 2> thermistors{};
    // Calibrations 0 and 1 are asked for in turn, and the first failure reports its index and
    // status.
    for (uint8_t k = 0; k < thermistors.size(); ++k) {
        const auto cal = ask(sensor, GET_THERMISTOR_CAL, {k}, &status);
        if (!cal || cal->size() < ThermistorCalibration::kSize) {
            error = format("the sensor did not give thermistor calibration %u (status %u)", k, status);
            return std::nullopt;
        }
        thermistors[k] = ThermistorCalibration::from_bytes(cal->data());
    }
    return raw_file_header_keys(chemistry, *block, thermistors);
}

}  // namespace

std::optional<std::string> raw_file_header_keys(uint8_t chemistry, std::span<const uint8_t> params,
                                                const std::array<ThermistorCalibration, 2>& thermistors) {
    if (is_nutrient(chemistry)) {
        // Only a block of exactly the legacy size is read as legacy. Any other size below kSize is
        // rejected, and a longer block is read as the current layout.
        const bool legacy = params.size() == NutrientParams::kLegacySize;
        if (!legacy && params.size() < NutrientParams::kSize) return std::nullopt;
        NutrientHeader h;
        h.info.chemistry_type = chemistry;
        h.params =
            legacy ? NutrientParams::from_legacy_bytes(params.data()) : NutrientParams::from_bytes(params.data());
        if (legacy) {
            // Older sensors name one channel and, optionally, the channel that monitors its drift.
            h.legacy_input_channel = h.params.output_channel;
            h.legacy_drift_correction = h.params.drift_correction;
            h.legacy_drift_channel = h.params.drift_monitor_channel;
        }
        return header_key_lines(nutrient_header_keys(), h, legacy ? HeaderLayout::legacy : HeaderLayout::current);
    }
    if (chemistry == kChemPh) {
        if (params.size() < PhParams::kSize) return std::nullopt;
        PhHeader h;
        h.info.chemistry_type = chemistry;
        h.params = PhParams::from_bytes(params.data());
        // The interval of the records in this file, which the blank window is counted in.
        h.sample_interval_ms = kRecordIntervalMs;
        h.thermistors.cal = thermistors;
        return header_key_lines(ph_header_keys(), h, HeaderLayout::current);
    }
    return std::nullopt;
}

std::optional<std::string> raw_file_header(VirtualSensor& sensor, std::string& error) {
    uint8_t status = 0;
    const auto config_bytes = ask(sensor, GET_CHEMISTRY_CONFIG, {}, &status);
    if (!config_bytes || config_bytes->size() < ChemistryConfig::kSize) {
        error = format("the sensor did not give its chemistry configuration (status %u)", status);
        return std::nullopt;
    }
    const uint8_t chemistry = ChemistryConfig::from_bytes(config_bytes->data()).chemistry_type;
    // The chemistry is checked before any name or key request, so an unsupported sensor costs one
    // request.
    if (!is_nutrient(chemistry) && chemistry != kChemPh) {
        error = format("raw output files are written by nutrient and pH sensors only (chemistry type %u)",
                       chemistry);
        return std::nullopt;
    }
    const std::string name = sensor_name(sensor);
    const auto keys =
        chemistry == kChemPh ? ph_keys(sensor, chemistry, error) : nutrient_keys(sensor, chemistry, error);
    if (!keys) return std::nullopt;

    std::string text;
    const auto line = [&](std::string_view s) {
        text += s;
        text += '\n';
    };
    line(kHeaderStart);
    // The sensor name line is kHeaderPrefix, kSensorNameKey, "=" and the name.
    line(std::string(kHeaderPrefix) + std::string(kSensorNameKey) + "=" + name);
    text += *keys;
    line(kHeaderEnd);
    // Names the 20 columns in the order raw_file_record_line writes them.
    line(
        "%Counter,State,Ch 0,Ch 1,Ch 2,Ch 3,Ch 4,Ch 5,Ch 6,Ch 7,Temp (degC),Supply (V),Hall (I),Hall (W),"
        "Sensor Time,Platform Salinity (PSU),Platform Temp (degC),Platform DO (ml/l),Platform Depth (m),"
        "Platform Time");
    return text;
}

// Volts to 0.1 uV: the converter's step is 76 uV.
std::string raw_file_volts_text(uint16_t code) { return format("%.7f", RawRecord::code_to_volts(code)); }

// Three decimals with printf rounding, for example 12.5 gives "12.500" and 6.2 gives "6.200".
std::string raw_file_real_text(double value) { return format("%.3f", value); }

std::string raw_file_record_line(const RawRecord& r) {
    // The integer fields print exactly with %u. For example, temperature_mdeg 12500 gives "12.500"
    // and supply_mv 3300 gives "3.300".
    std::string s = format("%u,%u", r.counter, r.state);
    for (uint16_t code : r.channels) s.append(",").append(raw_file_volts_text(code));
    for (double v : {r.temperature_mdeg / 1000.0, r.supply_mv / 1000.0}) s.append(",").append(raw_file_real_text(v));
    s += format(",%u,%u,%u", r.hall_inject, r.hall_withdraw, r.sensor_time);
    // The platform floats widen to double, so the text is the float's own value rounded to three
    // places.
    for (float v : {r.platform_salinity, r.platform_temperature, r.platform_oxygen, r.platform_depth})
        s.append(",").append(raw_file_real_text(v));
    s += format(",%u", r.platform_time);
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
    // The start state is read before the header is built. START_STATE_MACHINE is sent only after
    // the header and start-state checks pass, so an earlier failure leaves no machine to stop.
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
    // With cycles 0 the loop never runs: the file is the header alone, and the machine is started
    // and stopped at once.
    while (summary.cycles < cycles) {
        clock.advance(1);
        const auto live = ask(sensor, GET_LIVE_RECORD, {}, &status);
        // The reply's first byte precedes the record, which is why decoding starts at data() + 1
        // and the size check adds 1.
        if (!live || live->size() < 1 + RawRecord::kSize) {
            error = format("the sensor gave no record (status %u)", status);
            ask(sensor, STOP_STATE_MACHINE, {});
            return std::nullopt;
        }
        const RawRecord r = RawRecord::from_bytes(live->data() + 1);
        out << raw_file_record_line(r) << '\n';
        ++summary.records;
        ++seconds;
        // A cycle ends on the first record back in the start state after at least one record
        // elsewhere. The opening records in the start state do not count. With start 3, states 3,
        // 3, 4, 5, 3 complete one cycle on the fifth record, and seconds restarts from 0.
        if (r.state != start) {
            away = true;
        } else if (away) {
            ++summary.cycles;
            away = false;
            seconds = 0;
            // The record that closed a cycle skips the running and time-out checks.
            continue;
        }
        // A machine that stops on its own ends the file early with the cycles counted so far, and
        // this is not an error.
        if (!sensor.state_machine_running()) break;
        // seconds counts records since the last cycle ended or since the start, so the 86401st
        // such record fails the run.
        if (seconds > kMaxCycleSeconds) {
            error = format("no measurement cycle ended within %u s of simulated time", kMaxCycleSeconds);
            ask(sensor, STOP_STATE_MACHINE, {});
            return std::nullopt;
        }
    }
    ask(sensor, STOP_STATE_MACHINE, {});
    out.flush();
    // The stream is checked only after the stop, so the state machine is stopped even when writing
    // failed. Write errors do not end the loop early.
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
    // The provider shares this clock with no added latency, so the sensor's time moves only as
    // write_raw_file advances it from start_time.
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
