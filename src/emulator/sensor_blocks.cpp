/*
 * Builds the factory-default settings blocks the emulated sensor starts with, and converts between
 * the sensor's clock bytes and seconds since 1970. Typed blocks are filled as structs and encoded
 * with block_of. Byte-built blocks set fields at fixed offsets in a zeroed buffer of the block's
 * size, so byte 0 and every unset byte stay zero. next_measurement works out a schedule's next due
 * time from the sensor's clock, and firmware_task supplies per-task stack figures from a fixed
 * table.
 */
#include "emulator/sensor_blocks.h"

#include <limits>

#include "params/chemistry_params.h"
#include "settings/optics_pump.h"
#include "shell/factory.h"
#include "util/le.h"
#include "util/time.h"

namespace rivulet::emu {

namespace {
// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12 to index the table. For example, month 2 of 2024 gives 29.
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}
}  // namespace

Block default_pump_defaults() {
    PumpDefaults d;
    d.direction = 1;  // withdraw
    d.winding_current_ma = 400;
    d.step_period_us = 2000;
    d.microstepping = 0;   // 16x
    d.stop_condition = 0;  // the Hall sensors
    d.hall_stop_inject = 2600;
    d.hall_stop_withdraw = 2400;
    d.step_count = 0;
    d.stop_time_s = 30;  // Hall stop time-out
    d.hall_power = 1;
    d.valve_spike_ms = 50;
    return block_of(d);
}

Block default_optics_defaults() {
    OpticsDefaults o;
    o.reserved1 = 1;
    o.photodiode_power = 1;
    o.led_current_ua = {12000, 15000, 8000, 0};
    return block_of(o);
}

Block default_pmt_config() {
    Block b(kPmtSize, 0);
    b[1] = 0;  // no PMT fitted
    // le::put_f32 writes the float into bytes 2 to 5.
    le::put_f32(&b[2], 0.8f);
    return b;
}

Block default_dic_config() {
    Block b(kDicSize, 0);
    b[1] = 0;
    le::put_f32(&b[2], 0.0125f);
    le::put_u16(&b[6], 200);  // kHz
    b[8] = 50;                // percent
    return b;
}

Block default_thermistor(int index) {
    ThermistorCalibration t;
    // Indexes 0, 1 and 2 give channels 7, 6, 5 and c values of -16.0, -15.95 and -15.9.
    t.input_channel = static_cast<uint8_t>(7 - index);  // channels 7, 6, 5
    t.a = 0.0f;
    t.b = 1.25f;
    t.c = -16.0f + static_cast<float>(index) * 0.05f;
    t.d = 48.5f;
    return block_of(t);
}

Block default_rs232_config() {
    Block b(kRs232Size, 0);
    le::put_u32(&b[1], 9600);
    b[5] = 4;  // no parity
    b[6] = 8;
    b[7] = 1;
    le::put_u32(&b[8], 0);  // no platform protocol
    b[12] = 0;              // normal mode
    return b;
}

Block default_rs485_config() {
    Block b(kRs485Size, 0);
    // Same layout as the RS-232 block through byte 12, plus a 32-bit zero at byte 13.
    le::put_u32(&b[1], 9600);
    b[5] = 4;
    b[6] = 8;
    b[7] = 1;
    le::put_u32(&b[8], 0);
    b[12] = 0;
    le::put_u32(&b[13], 0);
    return b;
}

Block default_platform_defaults() {
    PlatformValues v;
    v.layout_version = 1;
    v.dive = 1;
    v.salinity = 35.0f;     // PSU
    v.temperature = 12.5f;  // degC
    v.oxygen = 6.2f;        // ml/l
    v.depth = 5.0f;         // m
    v.direction = 5;        // fixed
    v.time_offset = 0;
    v.p1 = 100;
    v.p2 = 200;
    v.p3 = 300;
    return block_of(v);
}

Block default_fram_factory(uint8_t board_serial, uint32_t stroke_meter) {
    FramFactoryBlock f;
    f.format = 2;
    f.board_serial = board_serial;
    f.pump_stroke_meter = stroke_meter;
    return block_of(f);
}

Block default_driver_board(uint8_t serial) {
    DriverBoardBlock d;
    d.board_serial = serial;
    return block_of(d);
}

PlatformValues platform_values(const Block& d) {
    // A block shorter than kPlatformDefaultsSize gives default-constructed values instead of
    // decoding past its end.
    if (d.size() < kPlatformDefaultsSize) return PlatformValues{};
    return layout::decode<PlatformValues>(d.data());
}

std::array<uint8_t, kClockSize> clock_bytes(int64_t seconds) {
    return ClockTime::from_calendar(calendar_from_seconds(seconds)).to_bytes();
}

std::optional<int64_t> clock_seconds(const uint8_t* p) {
    const CalendarTime t = ClockTime::from_bytes(p).calendar();
    // Every calendar field must be in range, including day 29 of February outside leap years. The
    // month test comes first so days_in_month is never indexed out of range, and years before 1970
    // are refused.
    if (t.year < 1970 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    const int64_t s = seconds_from_calendar(t);
    // Times that do not fit the 32-bit sensor clock are refused.
    if (s > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return s;
}

NextMeasurement next_measurement(const Schedule& s, uint32_t now) {
    int64_t interval = 0;
    switch (s.interval_kind) {
        // Multiplying in 64 bits keeps a large hour count from overflowing.
        case kScheduleEveryHours: interval = int64_t{s.interval_value} * 3600; break;
        case kScheduleEveryMinutes: interval = int64_t{s.interval_value} * 60; break;
        case kScheduleEvery30Minutes: interval = 1800; break;
        // An unknown kind gives interval 0, which makes any time after the start due at now.
        default: interval = 0; break;
    }
    int64_t next = s.start_time;
    if (now > s.start_time) {
        const int64_t since = int64_t{now} - s.start_time;
        // Rounds up to the next slot on the start's grid. With start 1000, interval 1800 and now
        // 5000, since is 4000, which rounds up to 3 slots and gives 6400. A now that lies on the
        // grid, such as 4600, is its own next time. At or before the start, the start itself is
        // next.
        next = interval == 0 ? int64_t{now} : s.start_time + (since + interval - 1) / interval * interval;
    }
    NextMeasurement nm;
    nm.sensor_now = now;
    const bool past_stop = s.stop_enabled != 0 && next > int64_t{s.stop_time};
    // Past an enabled stop time, stop_reached is 1 and next is 0. A time beyond 32 bits gives next
    // 0 with stop_reached 0.
    if (past_stop || next > std::numeric_limits<uint32_t>::max()) {
        nm.stop_reached = past_stop ? 1 : 0;
        nm.next_measurement = 0;
    } else {
        nm.next_measurement = static_cast<uint32_t>(next);
    }
    return nm;
}

TaskInfo firmware_task(std::size_t index, uint8_t log_filter) {
    struct Task {
        std::string_view name;
        uint32_t stack_bytes;
        uint32_t used_bytes;  // the deepest the stack has been
    };
    // Sized by the firmware's authors with room to spare: deepest where printf and the file
    // system are called, shallowest in the tasks that only wait on a queue.
    static constexpr Task kTasks[kTaskCount] = {
        {"Supervisor", 1024, 412},  {"USB", 2048, 1156},      {"StateMachine", 2048, 988},
        {"Pump", 1024, 436},        {"Valves", 768, 244},     {"Optics", 1024, 520},
        {"Converter", 1024, 604},   {"Processing", 3072, 2212}, {"RS232", 1536, 700},
        {"RS485", 1536, 652},       {"Platform", 2048, 1264}, {"Clock", 768, 300},
        {"Logger", 2048, 1380},     {"FileSystem", 4096, 2964}, {"Thermistors", 768, 96},
        {"Watchdog", 512, 148},     {"Idle", 512, 92}};
    // The stacks lie one after the other in RAM, above the kernel's own.
    uint32_t start = 0x20000400;
    // The index wraps modulo kTaskCount, so any index names a task.
    const std::size_t i = index % kTaskCount;
    // A task's stack starts after the sizes of all earlier tasks. For index 2 this is 0x20000400 +
    // 1024 + 2048 = 0x20001000, ending at 0x200017FF.
    for (std::size_t k = 0; k < i; ++k) start += kTasks[k].stack_bytes;
    TaskInfo t;
    t.name = kTasks[i].name;
    t.stack_start = start;
    t.stack_end = start + kTasks[i].stack_bytes - 1;
    // The stacks grow down from their end: the usage shown is end - top + 1.
    t.stack_top = t.stack_end + 1 - kTasks[i].used_bytes;
    // Position 14 in the table is Thermistors, so reordering the table must keep this index in
    // step.
    t.active = i == 14 ? 0 : 1;  // thermistors are read on demand only
    t.log_filter = log_filter;
    return t;
}

}  // namespace rivulet::emu
