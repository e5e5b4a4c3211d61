/*
 * Declares the command codes the application uses, the shape of one catalogue row and the two
 * lookups over the table in catalogue.cpp. The codes come in groups with gaps between them, so a
 * code is no index into the table, and find_command searches by value instead.
 */
#pragma once
// The command catalogue: every code the application sends, with its request and reply payload
// lengths. The command functions and the virtual sensor both read this one table.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rivulet {

// These are the numbers set_code writes into bytes 1 and 2 of a frame. They are not contiguous:
// 296 is followed by 298, and 626 comes alone after 482.
enum Command : uint16_t {
    GET_IDENTITY_LEGACY = 256,
    SET_IDENTITY_LEGACY = 257,
    START_APPLICATION = 258,
    WRITE_FIRMWARE_BLOCK = 259,
    GET_IDENTITY = 260,
    SET_IDENTITY = 261,
    GET_DEVICE_INFO = 262,
    GET_CLOCK = 290,
    SET_CLOCK = 291,
    GET_FRAM_FACTORY = 292,
    SET_FRAM_FACTORY = 293,
    GET_FIRMWARE_VERSION = 294,
    GET_STATUS = 295,
    TOGGLE_LED = 296,
    GET_RESTART_LOG_ENTRY = 298,
    SET_TASKS = 305,
    GET_TASK = 306,
    READ_DIAGNOSTICS = 307,
    CLEAR_DIAGNOSTICS = 308,
    OPEN_DIAGNOSTICS = 309,
    GET_DRIVER_BOARD_NVRAM = 322,
    SET_DRIVER_BOARD_NVRAM = 323,
    GET_PUMP_DEFAULTS = 352,
    SET_PUMP_DEFAULTS = 353,
    START_PUMP_TEST = 354,
    STOP_PUMP_TEST = 355,
    GET_PUMP_TEST_STATUS = 356,
    START_VALVE_TEST = 357,
    STOP_VALVE_TEST = 358,
    GET_OPTICS_DEFAULTS = 368,
    SET_OPTICS_DEFAULTS = 369,
    START_OPTICS_TEST_LEGACY = 370,
    STOP_OPTICS_TEST = 371,
    GET_DIC_CONFIG = 372,
    SET_DIC_CONFIG = 373,
    GET_PMT_CONFIG = 374,
    SET_PMT_CONFIG = 375,
    GET_CHEMISTRY_CONFIG = 400,
    SET_CHEMISTRY_CONFIG = 401,
    GET_CHEMISTRY_PARAMS = 402,
    SET_CHEMISTRY_PARAMS = 403,
    GET_THERMISTOR_CAL = 404,
    SET_THERMISTOR_CAL = 405,
    GET_LIVE_RECORD = 418,
    OPEN_OUTPUT_STREAM = 419,
    READ_OUTPUT_RECORD = 420,
    CLEAR_OUTPUT = 421,
    GET_STATE_MACHINE_FILE = 422,
    GET_STATE_COUNT = 434,
    GET_STATE = 435,
    SET_STATE = 436,
    START_STATE_MACHINE = 437,
    STOP_STATE_MACHINE = 438,
    GET_PLATFORM_DEFAULTS = 440,
    SET_PLATFORM_DEFAULTS = 441,
    GET_SCHEDULE = 442,
    SET_SCHEDULE = 443,
    GET_PLATFORM_DATA = 444,
    GET_NEXT_MEASUREMENT = 445,
    GET_RS232_CONFIG = 448,
    SET_RS232_CONFIG = 449,
    GET_RS485_CONFIG = 464,
    SET_RS485_CONFIG = 465,
    MOUNT_AS_DRIVE = 482,
    START_OPTICS_TEST = 626,
};

// The underlying chars are the letters R, W and A, so a direction can be shown as a single
// character.
enum class Direction : char { Read = 'R', Write = 'W', Action = 'A' };

// Payload lengths in bytes; kVariable where the length travels in the request (402, 403).
inline constexpr int kVariable = -1;
// kNoReply equals 0, so a row cannot tell a command with no reply from one whose reply payload is
// empty. Request lengths of 0 in the table are written as plain 0.
inline constexpr int kNoReply = 0;

// Lengths count payload bytes only, not the 6 header bytes before them, and none exceeds 123; the
// largest is READ_DIAGNOSTICS's reply of 114.
struct CommandInfo {
    uint16_t code;
    std::string_view name;
    Direction dir;
    int request_length;
    int reply_length;
};

std::span<const CommandInfo> command_catalogue();
// Gives nullopt for any code without a row, for example 297 or 0.
std::optional<CommandInfo> find_command(uint16_t code);

}  // namespace rivulet
