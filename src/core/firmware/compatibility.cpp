/*
 * Holds the static table of known sensor firmware versions, newest first, and turns version text
 * into a comparable number so compatibility_report can place a sensor's version against that
 * table. parse_firmware_version tries three scanf-style patterns through scan, which matches
 * literals and %d and reports how many numbers it read, and compose folds major, minor and build
 * into one integer. compatibility_report parses every table row once, carrying the number of the
 * row above over rows whose names do not parse, then parses the sensor's text, picks one verdict
 * branch and lists warnings from the newest row down to the sensor's version. It also builds one
 * history row per table row, marking those whose number equals the sensor's.
 */
#include "firmware/compatibility.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

#include "firmware/version.h"
#include "util/format.h"

namespace rivulet {

namespace {

// clang-format off
constexpr KnownFirmwareVersion kVersions[] = {
    {"RIVULET_2_8_3", "01/02/2021", "Added support for Ammonia chemistry", "Do not try to configure Ammonia chemistry"},
    {"RIVULET_2_8_2", "15/12/2020", "Added Special1/2/3 commands to RS232 Generic Polled interface", ""},
    {"RIVULET_2_8_1", "02/11/2020", "Fixed pump step count lost after a long hibernation", ""},
    {"RIVULET_2_8_0", "14/09/2020", "Faster USB transfer of state machine tables", ""},
    {"RIVULET_2_7_28", "29/06/2020", "Corrected rounding of the sample interval in the schedule", ""},
    {"RIVULET_2_7_27", "11/05/2020", "Added RS485 interface settings", "Do not change settings in Configure/RS485"},
    {"RIVULET_2_7_26", "23/03/2020", "Fixed stray restart log entry after a watchdog reset", ""},
    {"RIVULET_2_7_25", "04/02/2020", "Shorter photomultiplier gain settling time", ""},
    {"RIVULET_2_7_24", "16/12/2019", "Fixed clock drift correction across month boundaries", ""},
    {"RIVULET_2_7_22", "28/10/2019", "Lower valve driver current while idle", ""},
    {"RIVULET_2_7_21", "09/09/2019", "Fixed occasional lost record in the processed output stream", ""},
    {"RIVULET_2_7_20", "17/07/2019", "Added PRIME and FLUSH to the Generic Polled RS232 interface + pH S,T,DO from file",
     "PRIME and FLUSH commands won't work, can't process old pH data files"},
    {"RIVULET_2_7_19", "24/06/2019", "Added calibration of the second thermistor",
     "Do not save a second thermistor calibration in Configure/Thermistors"},
    {"RIVULET_2_7_18", "31/05/2019", "Fixed pump direction after a manual test", ""},
    {"RIVULET_2_7_17", "09/05/2019", "Added DIC chemistry", "Do not try to configure DIC chemistry"},
    {"RIVULET_2_7_16", "15/04/2019", "Added diagnostics read-out over USB", "Do not open the Diagnostics view"},
    {"RIVULET_2_7_15", "20/03/2019", "Fixed schedule start time ignored after a clock change", ""},
    {"RIVULET_2_7_13", "26/02/2019", "Added autostart of the state machine after power-up",
     "Do not tick Autostart in the Sensor Control group"},
    {"RIVULET_2_7_12", "04/02/2019", "Corrected LED current limit on the driver board", ""},
    {"RIVULET_2_7_11", "14/01/2019", "Added pump test status to the manual test",
     "Do not run the manual pump test in Configure/Optics"},
    {"RIVULET_2_7_10", "18/12/2018", "Fixed thermistor reading on sensors without a driver board", ""},
    {"RIVULET_2_7_9", "27/11/2018", "Added loaded state machine name to the sensor status",
     "Do not rely on the state machine name shown in the status bar"},
    {"RIVULET_2_7_8", "06/11/2018", "Tighter blank and standard valve timing", ""},
    {"RIVULET_2_7_7", "15/10/2018", "Added measurement schedule with start time and interval",
     "Do not set a schedule in Configure/Measurement Schedule"},
    {"RIVULET_2_7_6", "24/09/2018", "Fixed RS232 baud rate lost on restart", ""},
    {"RIVULET_2_7_5", "03/09/2018", "Added sensor name and serial numbers to the identity",
     "Do not change the sensor identification"},
    {"RIVULET_2_7_4", "13/08/2018", "Fixed watchdog restart during long pump moves", ""},
    {"RIVULET_2_7_3", "23/07/2018", "Added processed output records for pH",
     "Do not open the processed output views on a pH sensor"},
    {"RIVULET_2_7_2", "02/07/2018", "Fixed start state ignored after a stop", ""},
    {"RIVULET_2_7_1", "11/06/2018", "Added seven start states to the chemistry configuration",
     "Do not save start states in Configure/Start States"},
    {"RIVULET_2_6_T9", "03/01/2018", "Added GENERIC POLLED/STREAMING RS232 interfaces",
     "Do not set Platform to GENERIC POLLED or GENERIC STREAMING in Configure/RS232"},
    {"RIVULET_2_6_T7", "12/12/2017", "Added GLIDER STREAMING RS232 interface",
     "Do not set Platform to GLIDER STREAMING in Configure/RS232"},
    {"RIVULET_2_6_T6", "21/11/2017", "Fixed RS232 receive buffer overrun at 115200 baud", ""},
    {"RIVULET_2_6_T5", "31/10/2017", "Added platform defaults for the logger interface",
     "Do not save platform defaults in Configure/Platform"},
    {"RIVULET_2_6_T4", "10/10/2017", "Fixed time stamp of the first record after a restart", ""},
    {"RIVULET_2_6_T3", "19/09/2017", "Added TA chemistry", "Do not try to configure TA chemistry"},
    {"RIVULET_2_6_T2", "29/08/2017", "Steadier optics reference channel", ""},
    {"RIVULET_2_5_T10", "08/08/2017", "Added Nitrite chemistry", "Do not try to configure Nitrite chemistry"},
    {"RIVULET_2_5_T9", "18/07/2017", "Fixed pump speed above 200 steps per second", ""},
    {"RIVULET_2_5_T8", "27/06/2017", "Added restart log read-out", "Do not read the restart log"},
    {"RIVULET_2_5_T7", "06/06/2017", "Fixed valve states after a stop in the middle of a state", ""},
    {"RIVULET_2_5_T6", "16/05/2017", "Added optics test with LED current sweep",
     "Do not run the optics test in Configure/Optics"},
    {"RIVULET_2_5_T5", "25/04/2017", "Fixed clock setting losing the seconds", ""},
    {"RIVULET_2_5_T4", "04/04/2017", "Added mounting of the sensor as a USB drive",
     "Do not mount the sensor as a drive"},
    {"RIVULET_2_5_T3", "14/03/2017", "Fixed silicate reagent valve timing", ""},
    {"RIVULET_2_5_T2", "21/02/2017", "State tables of up to 255 states",
     "Do not save state machines of more than 128 states to the sensor"},
    {"RIVULET_2_5_T1", "31/01/2017", "Fixed supply voltage reading at low battery", ""},
    {"RIVULET_2_4_T12", "10/01/2017", "Added Phosphate chemistry", "Do not try to configure Phosphate chemistry"},
    {"RIVULET_2_4_T11", "20/12/2016", "Fixed sample intervals longer than one day", ""},
    {"RIVULET_2_4_T10", "29/11/2016", "Added pH chemistry", "Do not try to configure pH chemistry"},
    {"RIVULET_2_4_T9", "08/11/2016", "Fixed LEDs left on after a stop", ""},
    {"RIVULET_2_4_T8", "18/10/2016", "Added LOGGER RS232 interface", "Do not set Platform to LOGGER in Configure/RS232"},
    {"RIVULET_2_4_T7", "27/09/2016", "Better photodiode offset compensation", ""},
    {"RIVULET_2_4_T6", "06/09/2016", "Added sleeping between measurements",
     "Do not set a sample interval long enough for the sensor to sleep"},
    {"RIVULET_2_4_T5", "16/08/2016", "Fixed time-out in long USB transfers", ""},
    {"RIVULET_2_4_T4", "26/07/2016", "Added thermistor calibration coefficients",
     "Do not save thermistor calibrations in Configure/Thermistors"},
    {"RIVULET_2_4_T3", "05/07/2016", "Fixed pump position lost after hibernation", ""},
    {"RIVULET_2_4_T2", "14/06/2016", "Added hibernating mode", "Do not put the sensor into hibernation"},
    {"RIVULET_2_4_T1", "24/05/2016", "Fixed bootloader entry from the Connect view", ""},
    {"RIVULET_2_3_X", "03/05/2016", "Experimental pump driver build", ""},
    {"RIVULET_2_3_T1", "12/04/2016", "Added Silicate chemistry", "Do not try to configure Silicate chemistry"},
    {"RIVULET_2_2_X", "22/03/2016", "Experimental optics build", ""},
    {"RIVULET_2_2_T12", "01/03/2016", "Added live platform data read-out",
     "Do not show platform data in the raw output views"},
    {"RIVULET_2_2_T11", "15/02/2016", "Fixed valve numbering in the state table",
     "Do not load state machines written for newer firmware: valves 5 to 8 are swapped"},
    {"RIVULET_2_2_T10", "01/02/2016", "Added clock setting over USB", "Do not set the clock in Configure/Clock"},
    {"RIVULET_2_2_T9", "20/01/2016", "Fixed lock-up when the state table is empty", ""},
    {"RIVULET_2_2_T8", "11/01/2016", "Added processed output stream", "Do not open the processed output views"},
    {"RIVULET_2_2_T7", "04/01/2016", "Fixed raw record time stamps", ""},
    {"RIVULET_2_2_T5", "21/12/2015", "Added starting and stopping the state machine over USB",
     "Do not start or stop the sensor from the Sensor Control group"},
    {"RIVULET_2_2_T4", "15/12/2015", "Added state machine transfer over USB",
     "Do not load or save state machines on the sensor"},
    {"RIVULET_2_2_T3", "10/12/2015", "Added Nitrate chemistry", "Do not try to configure Nitrate chemistry"},
    {"RIVULET_1_0_2_T2", "04/12/2015", "Fixed USB reply lost while the sensor is busy", ""},
    {"RIVULET_1_0_2_T1", "30/11/2015", "Added board serial number to the identity",
     "Do not save the identity from the factory settings"},
    {"RIVULET_1_0_1", "26/11/2015", "First release for field trials", ""},
    {"RIVULET_1_0_1_T24", "24/11/2015", "Added bootloader version to the device information",
     "Do not upgrade the bootloader from the factory settings"},
    {"RIVULET_1_0_1_T23", "23/11/2015", "Fixed LED current reset to zero after a restart", ""},
    {"RIVULET_1_0_1_T22", "20/11/2015", "Added firmware upgrade over USB",
     "Do not upgrade firmware from the Connect view; use the programming cable"},
    {"RIVULET_1_0_1_T21", "19/11/2015", "Fixed sequence number check on USB replies", ""},
    {"RIVULET_1_0_1_T20", "18/11/2015", "Faster photodiode sampling", ""},
    {"RIVULET_1_0_1_T18", "17/11/2015", "Added pump speed and step count defaults",
     "Do not change pump defaults in Configure/Optics"},
    {"RIVULET_1_0_1_T17", "16/11/2015", "Fixed valve 4 stuck open after power-up", ""},
    {"RIVULET_1_0_1_T16", "13/11/2015", "Added watchdog restart", ""},
    {"RIVULET_1_0_1_T15", "12/11/2015", "Fixed pump stall at low supply voltage", ""},
    {"RIVULET_1_0_1_T14", "11/11/2015", "Added supply voltage and temperature to the status",
     "Do not trust the supply voltage and temperature in the status bar"},
    {"RIVULET_1_0_1_T13", "10/11/2015", "Added valve and LED control from the state table", ""},
    {"RIVULET_1_0_1_T11", "09/11/2015", "Fixed state durations longer than 65535 s", ""},
    {"RIVULET_1_0_1_T10", "06/11/2015", "Added stepper pump control", ""},
    {"RIVULET_1_0_1_T9", "05/11/2015", "Fixed USB enumeration behind some hubs", ""},
    {"RIVULET_1_0_1_T8", "04/11/2015", "Added live raw record read-out", "Do not open the live raw output views"},
    {"RIVULET_1_0_1_T7", "03/11/2015", "Added analogue converter channel selection", ""},
    {"RIVULET_1_0_1_T6", "02/11/2015", "Fixed real-time clock running fast", ""},
    {"RIVULET_1_0_1_T5", "30/10/2015", "Added real-time clock", ""},
    {"RIVULET_1_0_1_T4", "28/10/2015", "More reliable USB HID link", ""},
    {"RIVULET_1_0_1_T3", "26/10/2015", "Fixed start-up hang without a photomultiplier", ""},
    {"RIVULET_1_0_1_T2", "20/10/2015", "First release (for testing)", ""},
};
// clang-format on
static_assert(std::size(kVersions) == 95);

// The six characters the C locale counts as white space; scan skips them wherever a %d or a
// white-space pattern character allows, as formatted scanning does.
bool is_scan_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What one scan call achieved: how many numbers were stored before the first mismatch, whether it
// stopped on a number out of 32-bit range, and which numbers carried a sign.
struct ScanOutcome {
    int converted = 0;
    bool overflow = false;
    unsigned signed_numbers = 0;  // bit i: conversion i was written with a '+' or '-'
};

// The 32-bit limits held as 64-bit values, so parsed values and composed version numbers can be
// compared with them before any narrowing cast.
constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();

// Matches `pattern` against `text` as scanf would with only literals and %d, counting the
// conversions made before the first mismatch.
ScanOutcome scan(std::string_view text, std::string_view pattern, std::span<int32_t> out) {
    // Each early return keeps the conversions already stored, so callers read converted to learn
    // how far the text matched; out must have a slot for every %d in the pattern, since the index
    // into it is not checked.
    ScanOutcome result;
    // t is the read position in text; it only moves forward and may reach text.size(), which every
    // read checks first.
    std::size_t t = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        // Only the two-character sequence %d is a conversion; a '%' followed by anything else, or
        // at the pattern's end, falls to the literal branch below and must appear in the text as
        // is.
        if (pattern[p] == '%' && p + 1 < pattern.size() && pattern[p + 1] == 'd') {
            ++p;
            while (t < text.size() && is_scan_space(text[t])) ++t;
            bool negative = false;
            bool has_sign = false;
            // At most one sign is taken, so "+-5" then fails the digit test below.
            if (t < text.size() && (text[t] == '+' || text[t] == '-')) {
                has_sign = true;
                negative = text[t++] == '-';
            }
            // A sign or literal with no digit after it ends the scan without counting this
            // conversion: for "RIVULET_2_3_X" the third %d meets 'X' and the outcome has converted
            // 2.
            if (t >= text.size() || text[t] < '0' || text[t] > '9') return result;
            // The magnitude alone goes through from_chars, which knows no '+', and is wide enough
            // for -2147483648.
            int64_t magnitude = 0;
            // from_chars reads digits up to the first non-digit and reports result_out_of_range
            // when they exceed int64_t, which is treated as overflow just like a value outside
            // int32.
            const auto [end, ec] = std::from_chars(text.data() + t, text.data() + text.size(), magnitude);
            const int64_t value = negative ? -magnitude : magnitude;
            // Only int32 values are accepted: "2147483648" overflows, while "-2147483648" fits
            // because the negated magnitude equals kMin.
            if (ec != std::errc{} || value < kMin || value > kMax) {
                result.overflow = true;
                return result;
            }
            // The bit index is the conversion's position, at most 3 for the patterns used in this
            // file, so the shift stays within unsigned.
            if (has_sign) result.signed_numbers |= 1u << result.converted;
            out[static_cast<std::size_t>(result.converted++)] = static_cast<int32_t>(value);
            // end points just past the last digit read, so the next pattern character is matched
            // from there.
            t = static_cast<std::size_t>(end - text.data());
        } else if (is_scan_space(pattern[p])) {
            while (t < text.size() && is_scan_space(text[t])) ++t;
        } else {
            // A literal must match exactly; a mismatch or the end of the text ends the scan, e.g.
            // 'T' in the pattern against 'X' in the text.
            if (t >= text.size() || text[t] != pattern[p]) return result;
            ++t;
        }
    }
    // Reaching the pattern's end succeeds whatever text remains, so trailing characters are
    // ignored: "RIVULET_1_0_1_X" gives three conversions against "RIVULET_%d_%d_%d".
    return result;
}

// Folds the three numbers into one comparable value, e.g. 2, 8, 3 gives 2008003; the sum is formed
// in 64 bits, so a large major cannot wrap before the range test.
std::optional<ParsedVersion> compose(int32_t major, int32_t minor, int32_t build, int32_t test) {
    const int64_t number = int64_t{major} * 1000000 + int64_t{minor} * 1000 + build;
    // A sum outside int32 makes the version unrecognised rather than truncated into some other
    // number.
    if (number < kMin || number > kMax) return std::nullopt;
    return ParsedVersion{static_cast<int32_t>(number), test};
}

}  // namespace

// The span views the static array, so its string_views, and those copied into history rows, stay
// valid for the program's run.
std::span<const KnownFirmwareVersion> known_firmware_versions() {
    return kVersions;
}

// The patterns are tried most specific first: the release pattern also matches the first three
// numbers of a test build, so "RIVULET_1_0_1_T24" would pass for release 1.0.1 if it ran first.
// Old-style names such as "RIVULET_2_6_T9" stop the first two patterns after two numbers, at the
// '_T', and are read by the last pattern as release 2.6.9.
std::optional<ParsedVersion> parse_firmware_version(std::string_view text) {
    // v is shared by all three scans; a pattern that reaches its expected count has overwritten
    // every slot it then reads.
    std::array<int32_t, 4> v{};
    // Any overflow rejects the text outright: otherwise "RIVULET_1_0_1_T99999999999" would fall
    // through to the release pattern and pass for release 1.0.1.
    const ScanOutcome test_build = scan(text, "RIVULET_%d_%d_%d_T%d", v);
    if (test_build.overflow) return std::nullopt;
    // Test builds are numbered from 0 up, never with a sign. "T-1" would otherwise pass for a
    // release (-1), which the verdict calls safe, and falling through to the release pattern
    // would do the same; so a signed test number makes the text unrecognised.
    if (test_build.converted == 4 && (test_build.signed_numbers & (1u << 3)) != 0) return std::nullopt;
    // Four numbers make a test build, e.g. "RIVULET_1_0_1_T24" gives number 1000001 with test 24.
    if (test_build.converted == 4) return compose(v[0], v[1], v[2], v[3]);

    const ScanOutcome release = scan(text, "RIVULET_%d_%d_%d", v);
    if (release.overflow) return std::nullopt;
    // Three numbers fill v[0] to v[2]; the fourth slot is not read here, so any value left in it
    // by the first scan has no effect.
    if (release.converted == 3) return compose(v[0], v[1], v[2], ParsedVersion::kRelease);

    const ScanOutcome old_release = scan(text, "RIVULET_%d_%d_T%d", v);
    if (old_release.overflow) return std::nullopt;
    // e.g. "RIVULET_2_6_T9" gives release 2006009, the T number taking the build position.
    if (old_release.converted == 3) return compose(v[0], v[1], v[2], ParsedVersion::kRelease);
    // Too few numbers under every pattern, e.g. two for "RIVULET_2_3_X", means the text is not a
    // version.
    return std::nullopt;
}

CompatibilityReport compatibility_report(const std::optional<std::string>& sensor_version) {
    CompatibilityReport report;
    // No version text: only failure is set, leaving verdict and history empty.
    if (!sensor_version) {
        report.failure = CompatibilityFailure{"Connect", "Can't read firmware version from sensor"};
        return report;
    }
    const auto table = known_firmware_versions();
    auto& lines = report.verdict;
    // Appends a verdict line; lines default to Black, so only warnings and the safe verdicts pass
    // a colour.
    const auto add = [&lines](std::string text, RowColour colour = RowColour::Black) {
        lines.push_back({std::move(text), colour});
    };

    add(format("Sensor's Firmware Version: %s", sensor_version->c_str()));
    add(format("Latest Firmware Version supported by this GUI: %s", std::string(table.front().name).c_str()));
    add(format("This GUI Version: %s", kGuiVersion));
    add("");

    // A row whose name does not parse ("RIVULET_2_3_X") stands for the number of the row above it.
    std::vector<std::optional<int32_t>> row_numbers;
    row_numbers.reserve(table.size());
    // carried starts empty, so rows before the first parsable name would get no number; the first
    // row of this table parses.
    std::optional<int32_t> carried;
    for (const auto& row : table) {
        // e.g. "RIVULET_2_3_X" takes 2004001 from "RIVULET_2_4_T1" above it, and "RIVULET_2_2_X"
        // takes 2003001 from "RIVULET_2_3_T1".
        if (const auto parsed = parse_firmware_version(row.name)) carried = parsed->number;
        row_numbers.push_back(carried);
    }
    // value() requires the first row to have parsed; this is the number every release is compared
    // with, 2008003 for this table.
    const int32_t latest = row_numbers.front().value();

    // The sensor's text goes through the same parser as the table names, so both sides compare on
    // the same scale.
    const auto sensor = parse_firmware_version(*sensor_version);
    if (!sensor) {
        add("The firmware you are running is unrecognised.", RowColour::Red);
        add("Please do not deploy this firmware.", RowColour::Red);
    } else if (sensor->test >= 0) {
        add("The firmware you are running is for testing only.", RowColour::Red);
        add("Please do not deploy this firmware.", RowColour::Red);
    } else if (sensor->number > latest) {
        add("The firmware you are running is newer than than the latest known to this GUI so there may be "
            "compatbility problems.",
            RowColour::Red);
        add("Please check your firmware's release notes or upgrade to the latest GUI.", RowColour::Red);
        add("");
        add("Starting & stopping the sensor and downloading data files will be safe.");
    } else if (sensor->number == latest) {
        add("The firmware you are running is the latest supported by this GUI.");
        add("");
        add("All operations are safe.", RowColour::Green);
    } else {
        add("The firmware you are running is not the latest supported by this GUI.");
        add("Please observe any compatibility warnings listed here:");
        add("");
        bool warned = false;
        for (std::size_t i = 0; i < table.size(); ++i) {
            // Stop at the sensor's version or, for a version missing from the table, at the first
            // older one: warnings of versions the sensor already has do not apply to it.
            if (row_numbers[i] && *row_numbers[i] <= sensor->number) break;
            if (table[i].has_warning()) {
                add(std::string(table[i].warning), RowColour::Red);
                warned = true;
            }
        }
        // Whether any warning was listed decides between the qualified safe line and the green
        // one.
        if (warned) {
            add("");
            add("All other operations are safe.");
        } else {
            add("All operations are safe.", RowColour::Green);
        }
    }

    report.history.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        // row_numbers[i] is an optional compared with an int32: rows with no number never match,
        // and every row sharing the sensor's number is Black, e.g. a sensor on "RIVULET_1_0_1_T24"
        // (number 1000001) marks "RIVULET_1_0_1" and all its T rows. An unparsed sensor text
        // leaves every row Grey.
        const bool own = sensor && row_numbers[i] == sensor->number;
        report.history.push_back(
            {table[i].name, table[i].date, table[i].change, own ? RowColour::Black : RowColour::Grey});
    }
    return report;
}

}  // namespace rivulet
