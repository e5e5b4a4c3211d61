#pragma once
// The settings blocks and small records of the sensor that have no core record yet, kept as bytes
// with their defaults, and the schedule arithmetic the sensor does for GET_NEXT_MEASUREMENT.
// When core gains a record for one of these blocks, the sensor can switch to it here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/clock_schedule.h"

namespace rivulet::emu {

using Block = std::vector<uint8_t>;

inline constexpr std::size_t kClockSize = 8;
inline constexpr std::size_t kFramFactorySize = 9;
inline constexpr std::size_t kDriverBoardSize = 5;
inline constexpr std::size_t kPumpDefaultsSize = 25;
inline constexpr std::size_t kPumpTestSize = 26;
inline constexpr std::size_t kPumpTestStatusSize = 7;
inline constexpr std::size_t kOpticsDefaultsSize = 11;
inline constexpr std::size_t kPmtSize = 20;
inline constexpr std::size_t kDicSize = 9;
inline constexpr std::size_t kThermistorSize = 18;
inline constexpr std::size_t kRs232Size = 13;
inline constexpr std::size_t kRs485Size = 17;
inline constexpr std::size_t kPlatformDefaultsSize = 36;
inline constexpr std::size_t kScheduleSize = MeasurementSchedule::kSize;
inline constexpr std::size_t kProcessedRecordSize = 53;
inline constexpr std::size_t kDiagnosticEntrySize = 114;
inline constexpr std::size_t kTaskInfoSize = 48;
inline constexpr std::size_t kTaskFilterSize = 26;
inline constexpr std::size_t kTaskCount = 17;
inline constexpr std::size_t kRestartEntrySize = 14;
inline constexpr std::size_t kFirmwareBlockSize = 77;
inline constexpr std::size_t kFirmwareBlockData = 64;
inline constexpr uint32_t kFirmwareImageBase = 0xA000;
inline constexpr uint32_t kBootloaderImageBase = 0;

Block default_pump_defaults();
Block default_optics_defaults();
Block default_pmt_config();
Block default_dic_config();
Block default_thermistor(int index);
Block default_rs232_config();
Block default_rs485_config();
Block default_platform_defaults();
Block default_fram_factory(uint8_t board_serial, uint32_t stroke_meter);
Block default_driver_board(uint8_t serial);

// Fields of the platform defaults block that the sensor's own records carry.
struct PlatformValues {
    uint16_t dive = 0;
    float salinity = 0, temperature = 0, oxygen = 0, depth = 0;
    uint8_t direction = 0;
    int32_t time_offset = 0;
    int32_t p1 = 0, p2 = 0, p3 = 0;
};
PlatformValues platform_values(const Block& platform_defaults);

// GET_CLOCK / SET_CLOCK: byte 0 unused, year, month, day, hour, minute, second.
std::array<uint8_t, kClockSize> clock_bytes(int64_t seconds);
// Seconds since 1970 of a clock block; nullopt when a field is out of range or the time does not
// fit the link's unsigned 32-bit seconds.
std::optional<int64_t> clock_seconds(const uint8_t* p);

// The sensor keeps its schedule in the record the application reads and writes.
using Schedule = MeasurementSchedule;
inline constexpr uint8_t kScheduleContinuous = kIntervalContinuously;
inline constexpr uint8_t kScheduleEvery30Minutes = kIntervalHalfHour;
inline constexpr uint8_t kScheduleEveryHours = kIntervalHours;
inline constexpr uint8_t kScheduleEveryMinutes = kIntervalMinutes;

// The first scheduled measurement time at or after `now`. Repeating kinds count whole intervals
// from the start time; an interval of 0 counts as continuous. When the stop time is enabled and the
// next time would lie after it, no measurement is left: stop_reached is set and next is 0.
NextMeasurement next_measurement(const Schedule& schedule, uint32_t now);

// Processed result record (53 bytes).
struct ProcessedOutput {
    uint16_t dive = 0;
    uint32_t sensor_time = 0;
    uint32_t platform_time = 0;
    float salinity = 0, temperature = 0, depth = 0;
    double value = 0;
    uint8_t validity = 1;
    uint8_t direction = 0;
    float p1 = 0, p2 = 0, p3 = 0;
    std::array<uint8_t, kProcessedRecordSize> to_bytes() const;
};

// Diagnostics log entry (114 bytes). Severity: 1 error, 2 info, 4 debug (the task filter's bits).
inline constexpr uint8_t kSeverityError = 1;
inline constexpr uint8_t kSeverityInfo = 2;
inline constexpr uint8_t kSeverityDebug = 4;

struct DiagnosticEntry {
    int32_t counter = 0;
    std::string function;  // cut to 31 characters on the link
    int32_t line = 0;
    uint8_t task = 0;
    uint8_t severity = kSeverityInfo;
    std::string message;  // cut to 70 characters on the link
    std::array<uint8_t, kDiagnosticEntrySize> to_bytes() const;
};

// Task table entry (48 bytes).
struct TaskInfo {
    std::string_view name;  // cut to 32 characters
    uint32_t stack_start = 0, stack_end = 0, stack_top = 0;
    uint8_t active = 1;
    uint8_t log_filter = 0;
    std::array<uint8_t, kTaskInfoSize> to_bytes() const;
};
TaskInfo firmware_task(std::size_t index, uint8_t log_filter);

// Restart log entry (14 bytes).
inline constexpr uint16_t kResetRtcChanged = 0;
inline constexpr uint16_t kResetPowerOn = 1;
inline constexpr uint16_t kResetExternal = 4;
inline constexpr uint16_t kResetWatchdog = 8;

struct RestartEntry {
    uint8_t usb_connected = 1;
    uint16_t cause = kResetPowerOn;
    uint16_t supply_tenths = 120;
    uint32_t counter = 0;
    uint32_t time = 0;
    std::array<uint8_t, kRestartEntrySize> to_bytes() const;
};

}  // namespace rivulet::emu
