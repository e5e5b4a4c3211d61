/*
 * Declares the state record and its two four-byte trigger groups as plain structs. Each struct's
 * kFields gives the byte offset of every member, so layout::encode and layout::decode can produce
 * and read the bytes. A nested trigger or an array is laid out through its own kSize and kFields.
 * The member defaults are what a record holds before anything is decoded into it, and equality
 * compares every member.
 */
#pragma once
// One state of the sensor's state machine: 77 bytes, identical in memory order on the link and in
// ".asm" files.
#include <array>
#include <cstdint>

#include "util/record_layout.h"

namespace rivulet {

// Four one-byte members at offsets 0..3; kind takes one of the kCounter values declared below.
struct CounterTrigger {
    static constexpr std::size_t kSize = 4;
    uint8_t increment = 0;
    uint8_t max_value = 0;
    uint8_t goto_state = 0;
    uint8_t kind = 0;  // 0 Inc Only, 1 Inc & Test, 2 Reset
    static constexpr auto kFields = std::make_tuple(
        layout::field(&CounterTrigger::increment, 0), layout::field(&CounterTrigger::max_value, 1),
        layout::field(&CounterTrigger::goto_state, 2), layout::field(&CounterTrigger::kind, 3));
    bool operator==(const CounterTrigger&) const = default;
};
// Values of CounterTrigger::kind.
inline constexpr uint8_t kCounterIncOnly = 0;
inline constexpr uint8_t kCounterIncAndTest = 1;
inline constexpr uint8_t kCounterReset = 2;

// Both reserved bytes are listed in kFields, so whatever they hold is carried through a decode and
// encode unchanged.
struct DepthTrigger {
    static constexpr std::size_t kSize = 4;
    uint8_t reserved0 = 0;
    uint8_t level = 0;  // 0 no trigger, 1..3 pressure threshold P1..P3
    uint8_t goto_state = 0;
    uint8_t reserved3 = 0;
    static constexpr auto kFields = std::make_tuple(
        layout::field(&DepthTrigger::reserved0, 0), layout::field(&DepthTrigger::level, 1),
        layout::field(&DepthTrigger::goto_state, 2), layout::field(&DepthTrigger::reserved3, 3));
    bool operator==(const DepthTrigger&) const = default;
};

inline constexpr uint8_t kStopHall = 0;
inline constexpr uint8_t kStopStepCount = 1;
inline constexpr uint8_t kStopTimeout = 2;

struct StateRecord {
    // 77 is the offset of the last member, mode at 76, plus its one byte; the layout check refuses
    // any field that reaches past this.
    static constexpr std::size_t kSize = 77;

    uint8_t format = 1;  // 1 current layout, 0 older layout (converted after every load)
    uint16_t valves_open = 0;
    // Each word is two bytes, so the four take bytes 3..10 on the wire.
    std::array<uint16_t, 4> led_on{};  // 0 off, 0xFFFF on at the LED's default current
    uint8_t hall_power = 0;
    uint8_t photodiode_power = 0;
    uint8_t pump_on = 0;
    uint8_t pump_direction = 0;  // 0 inject, 1 withdraw
    uint16_t winding_current_ma = 0;
    uint32_t step_period_us = 0;
    uint8_t microstepping = 0;  // 0 16x .. 4 1x
    uint8_t stop_condition = 0;
    // Bytes 23..26 are named here so that they round-trip instead of being written as 0.
    std::array<uint8_t, 4> reserved23{};
    uint8_t hall_timeout_next = 0;
    uint32_t step_count = 0;
    uint32_t stop_time_s = 0;
    uint8_t rec = 1;  // 1 On, 2 Off, 0 (older layouts) On
    uint8_t sync_value = 0;
    uint8_t default_next = 0;
    // 6 × 4 = 24 bytes at 39..62, ending just before diving_trigger at 63.
    std::array<CounterTrigger, 6> counters{};
    DepthTrigger diving_trigger;
    DepthTrigger climbing_trigger;
    uint32_t delay_s = 0;
    uint8_t wait_for_schedule = 0;
    uint8_t mode = 0;  // SensorMode

    // The offsets must neither overlap nor pass kSize, or encode and decode fail to compile.
    // Multi-byte members sit at offsets such as 17 for step_period_us, which do not match the
    // struct's in-memory layout, so the bytes are built member by member rather than copied.
    static constexpr auto kFields = std::make_tuple(
        layout::field(&StateRecord::format, 0), layout::field(&StateRecord::valves_open, 1),
        layout::field(&StateRecord::led_on, 3), layout::field(&StateRecord::hall_power, 11),
        layout::field(&StateRecord::photodiode_power, 12), layout::field(&StateRecord::pump_on, 13),
        layout::field(&StateRecord::pump_direction, 14), layout::field(&StateRecord::winding_current_ma, 15),
        layout::field(&StateRecord::step_period_us, 17), layout::field(&StateRecord::microstepping, 21),
        layout::field(&StateRecord::stop_condition, 22), layout::field(&StateRecord::reserved23, 23),
        layout::field(&StateRecord::hall_timeout_next, 27), layout::field(&StateRecord::step_count, 28),
        layout::field(&StateRecord::stop_time_s, 32), layout::field(&StateRecord::rec, 36),
        layout::field(&StateRecord::sync_value, 37), layout::field(&StateRecord::default_next, 38),
        layout::field(&StateRecord::counters, 39), layout::field(&StateRecord::diving_trigger, 63),
        layout::field(&StateRecord::climbing_trigger, 67), layout::field(&StateRecord::delay_s, 71),
        layout::field(&StateRecord::wait_for_schedule, 75), layout::field(&StateRecord::mode, 76));

    // encode zeroes any byte that no field covers, though this list covers all 77.
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    // p must hold kSize readable bytes.
    static StateRecord from_bytes(const uint8_t* p) { return layout::decode<StateRecord>(p); }
    bool operator==(const StateRecord&) const = default;
};

}  // namespace rivulet
