/*
 * Moves the three thermistor calibration records between the sensor and the rows of the thermistor
 * dialog. Each record is read or written with its own indexed command. read_thermistors and
 * write_thermistors walk indices 0, 1 and 2, stop at the first failure, and report how far they
 * got. A row holds the channel and the four coefficients as text: loading formats records into
 * rows, and saving parses every row first, then writes all three records, reads them back and
 * returns rows rebuilt from the read-back.
 */
#include "settings/thermistors.h"

#include <algorithm>

#include "link/catalogue.h"
#include "link/command.h"
#include "settings/save_outcome.h"
#include "util/format.h"

namespace rivulet {

CommandStatus get_thermistor_calibration(HidLink& link, uint8_t index, ThermistorCalibration& out) {
    return command_get(link, GET_THERMISTOR_CAL, out, {&index, 1});
}

CommandStatus set_thermistor_calibration(HidLink& link, uint8_t index, const ThermistorCalibration& cal) {
    // The request is the index byte followed by the record's bytes, so the array is one byte
    // longer than the record.
    std::array<uint8_t, 1 + ThermistorCalibration::kSize> request{index};
    const auto bytes = cal.to_bytes();
    std::copy(bytes.begin(), bytes.end(), request.begin() + 1);
    return command_exchange(link, SET_THERMISTOR_CAL, request);
}

ThermistorTransfer read_thermistors(HidLink& link, ThermistorCalibrations& out) {
    ThermistorTransfer t;
    // done doubles as the loop index, so when a command fails it already equals the number of
    // thermistors finished. A failure at thermistor 1 leaves done at 1, with that command's
    // status.
    for (; t.done < kThermistorCount; ++t.done) {
        const auto i = static_cast<uint8_t>(t.done);
        ThermistorCalibration cal;
        t.status = get_thermistor_calibration(link, i, cal);
        if (t.status != status::kOk) break;
        out[i] = cal;
    }
    return t;
}

ThermistorTransfer write_thermistors(HidLink& link, const ThermistorCalibrations& cals) {
    ThermistorTransfer t;
    for (; t.done < kThermistorCount; ++t.done) {
        const auto i = static_cast<uint8_t>(t.done);
        t.status = set_thermistor_calibration(link, i, cals[i]);
        if (t.status != status::kOk) break;
    }
    return t;
}

ThermistorRow thermistor_fill_row(const ThermistorCalibration& cal) {
    ThermistorRow row;
    // A channel outside the combo's range, such as 9, is shown as channel 0.
    row.channel = cal.input_channel < kThermistorChannels ? cal.input_channel : 0;
    const float values[4] = {cal.a, cal.b, cal.c, cal.d};
    for (std::size_t k = 0; k < 4; ++k) row.coefficients[k] = format("%.5f", static_cast<double>(values[k]));
    return row;
}

std::optional<ThermistorCalibration> thermistor_read_row(const ThermistorRow& row, int index, std::string& problem) {
    ThermistorCalibration cal;
    cal.reserved0 = 0;
    cal.input_channel = row.channel;
    float* fields[4] = {&cal.a, &cal.b, &cal.c, &cal.d};
    for (std::size_t k = 0; k < 4; ++k) {
        const std::string caption = format("Thermistor %d coefficient %s", index, thermistor_text::kCoefficientNames[k]);
        // The entry is checked before conversion, so the dereference below is reached only when
        // real_entry_problem found nothing wrong.
        if (const auto p = real_entry_problem(caption, row.coefficients[k])) {
            problem = *p;
            return std::nullopt;
        }
        *fields[k] = *real_from_entry(row.coefficients[k]);
    }
    return cal;
}

namespace {

ThermistorRows rows_of(const ThermistorCalibrations& cals) {
    ThermistorRows rows;
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = thermistor_fill_row(cals[i]);
    return rows;
}

}  // namespace

std::optional<ThermistorRows> thermistors_load(HidLink& link, UserMessages& ui) {
    ThermistorCalibrations cals{};
    if (!read_thermistors(link, cals).ok()) {
        ui.show("Thermistors Configuration", "Unable to retrieve thermistors settings from device");
        return std::nullopt;
    }
    return rows_of(cals);
}

std::optional<ThermistorRows> thermistors_save(HidLink& link, UserMessages& ui, const ThermistorRows& rows) {
    ThermistorCalibrations cals{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string problem;
        // The index passed is 0-based, so a problem in the first row names thermistor 0.
        const auto cal = thermistor_read_row(rows[i], static_cast<int>(i), problem);
        if (!cal) {
            show_entry_refused(ui, problem);
            return std::nullopt;
        }
        cals[i] = *cal;
    }
    ThermistorCalibrations back{};
    const bool saved = write_thermistors(link, cals).ok() && read_thermistors(link, back).ok();
    show_save_outcome(ui, saved);
    if (!saved) return std::nullopt;
    return rows_of(back);
}

}  // namespace rivulet
