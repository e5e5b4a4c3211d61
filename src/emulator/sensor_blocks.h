#pragma once
// The sensor's settings blocks, kept as bytes with their defaults (from core's records where core
// has one), the records only the sensor writes, and the schedule arithmetic the sensor does for
// GET_NEXT_MEASUREMENT.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/diagnostics.h"
#include "monitor/processed_record.h"
#include "settings/clock_schedule.h"
#include "settings/platform.h"
#include "util/record_layout.h"

namespace rivulet::emu {

using Block = std::vector<uint8_t>;

template <typename R>
Block block_of(const R& record) {
    const auto bytes = record.to_bytes();
    return Block(bytes.begin(), bytes.end());
}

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

// The platform defaults block, whose values the sensor's own records carry.
using PlatformValues = PlatformDefaults;
// All 0 for a block shorter than the platform defaults.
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

// The records only the sensor writes are core's, as the application reads them.
using ProcessedOutput = ProcessedRecord;
using rivulet::DiagnosticEntry;
using rivulet::kSeverityDebug;
using rivulet::kSeverityError;
using rivulet::kSeverityInfo;
using rivulet::kTaskCount;
using rivulet::kTaskFilterSize;
using rivulet::RestartEntry;
using rivulet::TaskInfo;
using rivulet::kResetExternal;
using rivulet::kResetPowerOn;
using rivulet::kResetRtcChanged;
using rivulet::kResetWatchdog;
TaskInfo firmware_task(std::size_t index, uint8_t log_filter);

}  // namespace rivulet::emu
