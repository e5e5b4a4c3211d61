/*
 * Holds the command table as one compile-time array sorted by code, and answers lookups on it. A
 * static_assert checks that order when the program is built, so find_command can binary-search the
 * rows. command_catalogue hands out the whole array as a read-only span for code that walks every
 * command. Each row pairs a code with its printable name, its direction and its request and reply
 * payload lengths in bytes.
 */
#include "link/catalogue.h"

#include <algorithm>
#include <array>

namespace rivulet {

namespace {
using D = Direction;
// The size must match the number of rows. With one row too few, the last element is
// value-initialised with code 0, which breaks the order after 626 and fails the static_assert
// below. A new command goes in at its code's place, not at the end: for example, 300 goes between
// 298 and 305.
constexpr std::array<CommandInfo, 65> kCatalogue{{
    {GET_IDENTITY_LEGACY, "GET_IDENTITY_LEGACY", D::Read, 0, 27},
    {SET_IDENTITY_LEGACY, "SET_IDENTITY_LEGACY", D::Write, 27, kNoReply},
    {START_APPLICATION, "START_APPLICATION", D::Action, 0, kNoReply},
    {WRITE_FIRMWARE_BLOCK, "WRITE_FIRMWARE_BLOCK", D::Write, 77, kNoReply},
    {GET_IDENTITY, "GET_IDENTITY", D::Read, 0, 29},
    {SET_IDENTITY, "SET_IDENTITY", D::Write, 29, kNoReply},
    {GET_DEVICE_INFO, "GET_DEVICE_INFO", D::Read, 0, 5},
    {GET_CLOCK, "GET_CLOCK", D::Read, 0, 8},
    {SET_CLOCK, "SET_CLOCK", D::Write, 8, kNoReply},
    {GET_FRAM_FACTORY, "GET_FRAM_FACTORY", D::Read, 0, 9},
    {SET_FRAM_FACTORY, "SET_FRAM_FACTORY", D::Write, 9, kNoReply},
    {GET_FIRMWARE_VERSION, "GET_FIRMWARE_VERSION", D::Read, 0, 26},
    {GET_STATUS, "GET_STATUS", D::Read, 0, 17},
    {TOGGLE_LED, "TOGGLE_LED", D::Action, 1, kNoReply},
    {GET_RESTART_LOG_ENTRY, "GET_RESTART_LOG_ENTRY", D::Read, 1, 14},
    {SET_TASKS, "SET_TASKS", D::Write, 26, kNoReply},
    {GET_TASK, "GET_TASK", D::Read, 1, 48},
    {READ_DIAGNOSTICS, "READ_DIAGNOSTICS", D::Read, 1, 114},
    {CLEAR_DIAGNOSTICS, "CLEAR_DIAGNOSTICS", D::Action, 0, kNoReply},
    {OPEN_DIAGNOSTICS, "OPEN_DIAGNOSTICS", D::Action, 3, kNoReply},
    {GET_DRIVER_BOARD_NVRAM, "GET_DRIVER_BOARD_NVRAM", D::Read, 0, 5},
    {SET_DRIVER_BOARD_NVRAM, "SET_DRIVER_BOARD_NVRAM", D::Write, 5, kNoReply},
    {GET_PUMP_DEFAULTS, "GET_PUMP_DEFAULTS", D::Read, 0, 25},
    {SET_PUMP_DEFAULTS, "SET_PUMP_DEFAULTS", D::Write, 25, kNoReply},
    {START_PUMP_TEST, "START_PUMP_TEST", D::Write, 26, kNoReply},
    {STOP_PUMP_TEST, "STOP_PUMP_TEST", D::Action, 0, kNoReply},
    {GET_PUMP_TEST_STATUS, "GET_PUMP_TEST_STATUS", D::Read, 0, 7},
    {START_VALVE_TEST, "START_VALVE_TEST", D::Write, 4, kNoReply},
    {STOP_VALVE_TEST, "STOP_VALVE_TEST", D::Action, 0, kNoReply},
    {GET_OPTICS_DEFAULTS, "GET_OPTICS_DEFAULTS", D::Read, 0, 11},
    {SET_OPTICS_DEFAULTS, "SET_OPTICS_DEFAULTS", D::Write, 11, kNoReply},
    {START_OPTICS_TEST_LEGACY, "START_OPTICS_TEST_LEGACY", D::Write, 16, kNoReply},
    {STOP_OPTICS_TEST, "STOP_OPTICS_TEST", D::Action, 0, kNoReply},
    {GET_DIC_CONFIG, "GET_DIC_CONFIG", D::Read, 0, 9},
    {SET_DIC_CONFIG, "SET_DIC_CONFIG", D::Write, 9, kNoReply},
    {GET_PMT_CONFIG, "GET_PMT_CONFIG", D::Read, 0, 20},
    {SET_PMT_CONFIG, "SET_PMT_CONFIG", D::Write, 20, kNoReply},
    {GET_CHEMISTRY_CONFIG, "GET_CHEMISTRY_CONFIG", D::Read, 0, 18},
    {SET_CHEMISTRY_CONFIG, "SET_CHEMISTRY_CONFIG", D::Write, 18, kNoReply},
    {GET_CHEMISTRY_PARAMS, "GET_CHEMISTRY_PARAMS", D::Read, 4, kVariable},
    {SET_CHEMISTRY_PARAMS, "SET_CHEMISTRY_PARAMS", D::Write, kVariable, kNoReply},
    {GET_THERMISTOR_CAL, "GET_THERMISTOR_CAL", D::Read, 1, 18},
    {SET_THERMISTOR_CAL, "SET_THERMISTOR_CAL", D::Write, 19, kNoReply},
    {GET_LIVE_RECORD, "GET_LIVE_RECORD", D::Read, 0, 59},
    {OPEN_OUTPUT_STREAM, "OPEN_OUTPUT_STREAM", D::Action, 3, kNoReply},
    {READ_OUTPUT_RECORD, "READ_OUTPUT_RECORD", D::Read, 1, 53},
    {CLEAR_OUTPUT, "CLEAR_OUTPUT", D::Action, 0, kNoReply},
    {GET_STATE_MACHINE_FILE, "GET_STATE_MACHINE_FILE", D::Read, 0, 13},
    {GET_STATE_COUNT, "GET_STATE_COUNT", D::Read, 1, 2},
    {GET_STATE, "GET_STATE", D::Read, 1, 77},
    {SET_STATE, "SET_STATE", D::Write, 79, kNoReply},
    {START_STATE_MACHINE, "START_STATE_MACHINE", D::Action, 1, kNoReply},
    {STOP_STATE_MACHINE, "STOP_STATE_MACHINE", D::Action, 0, kNoReply},
    {GET_PLATFORM_DEFAULTS, "GET_PLATFORM_DEFAULTS", D::Read, 0, 36},
    {SET_PLATFORM_DEFAULTS, "SET_PLATFORM_DEFAULTS", D::Write, 36, kNoReply},
    {GET_SCHEDULE, "GET_SCHEDULE", D::Read, 0, 13},
    {SET_SCHEDULE, "SET_SCHEDULE", D::Write, 13, kNoReply},
    {GET_PLATFORM_DATA, "GET_PLATFORM_DATA", D::Read, 0, 36},
    {GET_NEXT_MEASUREMENT, "GET_NEXT_MEASUREMENT", D::Read, 0, 9},
    {GET_RS232_CONFIG, "GET_RS232_CONFIG", D::Read, 0, 13},
    {SET_RS232_CONFIG, "SET_RS232_CONFIG", D::Write, 13, kNoReply},
    {GET_RS485_CONFIG, "GET_RS485_CONFIG", D::Read, 0, 17},
    {SET_RS485_CONFIG, "SET_RS485_CONFIG", D::Write, 17, kNoReply},
    {MOUNT_AS_DRIVE, "MOUNT_AS_DRIVE", D::Action, 0, kNoReply},
    {START_OPTICS_TEST, "START_OPTICS_TEST", D::Write, 36, kNoReply},
}};

// Runs only inside the static_assert, at compile time. It requires each code to be strictly
// greater than the one before, which keeps lower_bound valid and also rejects a duplicate code.
constexpr bool sorted_by_code() {
    for (std::size_t i = 1; i < kCatalogue.size(); ++i)
        if (kCatalogue[i - 1].code >= kCatalogue[i].code) return false;
    return true;
}
static_assert(sorted_by_code(), "the catalogue is kept in code order, one row per code");
}  // namespace

// The span views the static array itself, so it stays valid for the whole run and nothing is
// copied.
std::span<const CommandInfo> command_catalogue() { return kCatalogue; }

std::optional<CommandInfo> find_command(uint16_t code) {
    // lower_bound returns the first row whose code is not below `code`, or end() when `code` is
    // above 626.
    auto it = std::lower_bound(kCatalogue.begin(), kCatalogue.end(), code,
                               [](const CommandInfo& c, uint16_t v) { return c.code < v; });
    // A code that falls between two rows lands on the next row (297 lands on 298), so the code
    // must be compared as well. Both kinds of miss give nullopt.
    if (it == kCatalogue.end() || it->code != code) return std::nullopt;
    // Returns a copy of the row; its name still refers to the string literal held in the table.
    return *it;
}

}  // namespace rivulet
