#include "emulator/sensor_blocks.h"

#include <algorithm>
#include <limits>

#include "util/le.h"
#include "util/time.h"

namespace rivulet::emu {

namespace {
void put_text(uint8_t* p, std::size_t field, std::string_view text) {
    const std::size_t n = std::min(text.size(), field - 1);  // always leaves a terminator
    std::copy_n(text.begin(), n, p);
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}
}  // namespace

Block default_pump_defaults() {
    Block b(kPumpDefaultsSize, 0);
    b[1] = 1;                     // withdraw
    le::put_u16(&b[2], 400);      // winding current, mA
    le::put_u32(&b[4], 2000);     // step period, us
    b[8] = 0;                     // 16x microstepping
    b[9] = 0;                     // stop on the Hall sensors
    le::put_u16(&b[10], 2600);    // Hall stop value, injecting
    le::put_u16(&b[12], 2400);    // Hall stop value, withdrawing
    le::put_u32(&b[14], 0);       // step count
    le::put_u32(&b[18], 30);      // Hall stop time-out, s
    b[22] = 1;                    // Hall sensors powered
    le::put_u16(&b[23], 50);      // valve spike, ms
    return b;
}

Block default_optics_defaults() {
    Block b(kOpticsDefaultsSize, 0);
    b[1] = 1;
    b[2] = 1;  // photodiodes powered
    le::put_u16(&b[3], 12000);  // LED currents, uA
    le::put_u16(&b[5], 15000);
    le::put_u16(&b[7], 8000);
    le::put_u16(&b[9], 0);
    return b;
}

Block default_pmt_config() {
    Block b(kPmtSize, 0);
    b[1] = 0;  // no PMT fitted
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
    Block b(kThermistorSize, 0);
    b[1] = static_cast<uint8_t>(7 - index);  // channels 7, 6, 5
    le::put_f32(&b[2], 0.0f);
    le::put_f32(&b[6], 1.25f);
    le::put_f32(&b[10], -16.0f + static_cast<float>(index) * 0.05f);
    le::put_f32(&b[14], 48.5f);
    return b;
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
    Block b(kPlatformDefaultsSize, 0);
    b[0] = 1;
    le::put_u16(&b[1], 1);         // dive number
    le::put_f32(&b[3], 35.0f);     // PSU
    le::put_f32(&b[7], 12.5f);     // degC
    le::put_f32(&b[11], 6.2f);     // ml/l
    le::put_f32(&b[15], 5.0f);     // m
    b[19] = 5;                     // fixed
    le::put_i32(&b[20], 0);
    le::put_i32(&b[24], 100);
    le::put_i32(&b[28], 200);
    le::put_i32(&b[32], 300);
    return b;
}

Block default_fram_factory(uint8_t board_serial, uint32_t stroke_meter) {
    Block b(kFramFactorySize, 0);
    b[0] = 2;
    b[1] = board_serial;
    le::put_u32(&b[5], stroke_meter);
    return b;
}

Block default_driver_board(uint8_t serial) {
    Block b(kDriverBoardSize, 0);
    b[1] = serial;
    return b;
}

PlatformValues platform_values(const Block& d) {
    PlatformValues v;
    if (d.size() < kPlatformDefaultsSize) return v;
    v.dive = le::u16(&d[1]);
    v.salinity = le::f32(&d[3]);
    v.temperature = le::f32(&d[7]);
    v.oxygen = le::f32(&d[11]);
    v.depth = le::f32(&d[15]);
    v.direction = d[19];
    v.time_offset = le::i32(&d[20]);
    v.p1 = le::i32(&d[24]);
    v.p2 = le::i32(&d[28]);
    v.p3 = le::i32(&d[32]);
    return v;
}

std::array<uint8_t, kClockSize> clock_bytes(int64_t seconds) {
    const CalendarTime t = calendar_from_seconds(seconds);
    std::array<uint8_t, kClockSize> b{};
    le::put_u16(&b[1], static_cast<uint16_t>(t.year));
    b[3] = static_cast<uint8_t>(t.month);
    b[4] = static_cast<uint8_t>(t.day);
    b[5] = static_cast<uint8_t>(t.hour);
    b[6] = static_cast<uint8_t>(t.minute);
    b[7] = static_cast<uint8_t>(t.second);
    return b;
}

std::optional<int64_t> clock_seconds(const uint8_t* p) {
    CalendarTime t;
    t.year = le::u16(&p[1]);
    t.month = p[3];
    t.day = p[4];
    t.hour = p[5];
    t.minute = p[6];
    t.second = p[7];
    if (t.year < 1970 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    const int64_t s = seconds_from_calendar(t);
    if (s > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return s;
}

NextMeasurement next_measurement(const Schedule& s, uint32_t now) {
    int64_t interval = 0;
    switch (s.interval_kind) {
        case kScheduleEveryHours: interval = int64_t{s.interval_value} * 3600; break;
        case kScheduleEveryMinutes: interval = int64_t{s.interval_value} * 60; break;
        case kScheduleEvery30Minutes: interval = 1800; break;
        default: interval = 0; break;
    }
    int64_t next = s.start_time;
    if (now > s.start_time) {
        const int64_t since = int64_t{now} - s.start_time;
        next = interval == 0 ? int64_t{now} : s.start_time + (since + interval - 1) / interval * interval;
    }
    NextMeasurement nm;
    nm.sensor_now = now;
    const bool past_stop = s.stop_enabled != 0 && next > int64_t{s.stop_time};
    if (past_stop || next > std::numeric_limits<uint32_t>::max()) {
        nm.stop_reached = past_stop ? 1 : 0;
        nm.next_measurement = 0;
    } else {
        nm.next_measurement = static_cast<uint32_t>(next);
    }
    return nm;
}

std::array<uint8_t, kProcessedRecordSize> ProcessedOutput::to_bytes() const {
    std::array<uint8_t, kProcessedRecordSize> b{};
    le::put_u16(&b[1], dive);
    le::put_u32(&b[3], sensor_time);
    le::put_u32(&b[7], platform_time);
    le::put_f32(&b[11], salinity);
    le::put_f32(&b[15], temperature);
    le::put_f32(&b[19], depth);
    le::put_f64(&b[23], value);
    b[39] = validity;
    b[40] = direction;
    le::put_f32(&b[41], p1);
    le::put_f32(&b[45], p2);
    le::put_f32(&b[49], p3);
    return b;
}

std::array<uint8_t, kDiagnosticEntrySize> DiagnosticEntry::to_bytes() const {
    std::array<uint8_t, kDiagnosticEntrySize> b{};
    le::put_i32(&b[1], counter);
    put_text(&b[5], 32, function);
    le::put_i32(&b[37], line);
    b[41] = task;
    b[42] = severity;
    put_text(&b[43], 71, message);
    return b;
}

std::array<uint8_t, kTaskInfoSize> TaskInfo::to_bytes() const {
    std::array<uint8_t, kTaskInfoSize> b{};
    put_text(&b[1], 33, name);
    le::put_u32(&b[34], stack_start);
    le::put_u32(&b[38], stack_end);
    le::put_u32(&b[42], stack_top);
    b[46] = active;
    b[47] = log_filter;
    return b;
}

TaskInfo firmware_task(std::size_t index, uint8_t log_filter) {
    static constexpr std::string_view kNames[kTaskCount] = {
        "Supervisor", "USB", "StateMachine", "Pump", "Valves", "Optics", "Converter", "Processing",
        "RS232", "RS485", "Platform", "Clock", "Logger", "FileSystem", "Thermistors", "Watchdog", "Idle"};
    TaskInfo t;
    t.name = kNames[index % kTaskCount];
    const auto i = static_cast<uint32_t>(index);
    const uint32_t size = i == 1 || i == 13 ? 0x1000 : 0x800;
    t.stack_start = 0x20001000 + i * 0x1000;
    t.stack_end = t.stack_start + size - 1;
    t.stack_top = t.stack_end - (size / 4 + i * 24);  // a few hundred bytes used, deterministic
    t.active = i == 14 ? 0 : 1;  // thermistors are read on demand only
    t.log_filter = log_filter;
    return t;
}

std::array<uint8_t, kRestartEntrySize> RestartEntry::to_bytes() const {
    std::array<uint8_t, kRestartEntrySize> b{};
    b[1] = usb_connected;
    le::put_u16(&b[2], cause);
    le::put_u16(&b[4], supply_tenths);
    le::put_u32(&b[6], counter);
    le::put_u32(&b[10], time);
    return b;
}

}  // namespace rivulet::emu
