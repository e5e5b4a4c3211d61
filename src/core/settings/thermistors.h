#pragma once
// The three thermistor calibrations on the sensor, and the rules of "Configure Thermistors".
#include <array>
#include <optional>
#include <string>

#include "link/frame.h"
#include "link/hid_link.h"
#include "params/chemistry_params.h"
#include "util/messages.h"

namespace rivulet {

inline constexpr int kThermistorCount = 3;
using ThermistorCalibrations = std::array<ThermistorCalibration, kThermistorCount>;

// GET_THERMISTOR_CAL for thermistor `index` (0..2).
CommandStatus get_thermistor_calibration(HidLink& link, uint8_t index, ThermistorCalibration& out);
// SET_THERMISTOR_CAL: the index, then the 18-byte record.
CommandStatus set_thermistor_calibration(HidLink& link, uint8_t index, const ThermistorCalibration& cal);

// How far a transfer of the three calibrations got: each thermistor is one command, and the first
// failure ends the transfer. The sensor takes each write as it arrives, so a write that fails at
// thermistor k leaves 0..k-1 written and k.. as they were.
struct ThermistorTransfer {
    int done = 0;                        // thermistors transferred before the failure (3: all)
    CommandStatus status = status::kOk;  // the failing command's status
    bool ok() const { return done == kThermistorCount; }
};
// Reads thermistors 0, 1, 2 in turn into `out` (those after a failure are left as they were).
ThermistorTransfer read_thermistors(HidLink& link, ThermistorCalibrations& out);
// Writes thermistors 0, 1, 2 in turn.
ThermistorTransfer write_thermistors(HidLink& link, const ThermistorCalibrations& cals);

// ---- "Configure Thermistors" ---------------------------------------------------------------

namespace thermistor_text {
inline constexpr const char* kTitle = "Configure Thermistors";
inline constexpr const char* kInputChannel = "Input Channel";
inline constexpr const char* kTemperature = "Temperature (\xB0" "C)";  // the code page's degree sign
inline constexpr std::array<const char*, 4> kCoefficientNames{"a", "b", "c", "d"};
}  // namespace thermistor_text

inline constexpr int kThermistorChannels = 8;  // the channel combo offers "0".."7"

// One row of the dialog: the channel its combo selects and the coefficients a, b, c, d as typed.
struct ThermistorRow {
    uint8_t channel = 0;
    std::array<std::string, 4> coefficients;
    bool operator==(const ThermistorRow&) const = default;
};
using ThermistorRows = std::array<ThermistorRow, kThermistorCount>;

// A stored channel outside 0..7 selects "0"; the coefficients are shown "%.5f".
ThermistorRow thermistor_fill_row(const ThermistorCalibration& cal);
// The record of a row (byte 0 written 0); nullopt, with `problem` naming the thermistor and the
// coefficient, when a coefficient is not a number (a decimal comma counts as the point).
std::optional<ThermistorCalibration> thermistor_read_row(const ThermistorRow& row, int index, std::string& problem);

// Opening: the three rows, or nullopt after "Unable to retrieve thermistors settings from device"
// (caption "Thermistors Configuration") when any read fails; the dialog then closes.
std::optional<ThermistorRows> thermistors_load(HidLink& link, UserMessages& ui);
// "Save": every row is checked first, and a coefficient that is not a number is refused before
// anything is written. Then the writes (stopping at the first failure) and, when all three took,
// the read-back; "Settings saved" or "Failed to save settings" (caption "Save"). Returns the rows
// refilled from the sensor when everything succeeded; else nullopt and the dialog keeps the
// entries, so that the thermistors not written can be saved again.
std::optional<ThermistorRows> thermistors_save(HidLink& link, UserMessages& ui, const ThermistorRows& rows);

}  // namespace rivulet
