#pragma once
// One state of the sensor's state machine: 77 bytes, identical in memory order on the link and in
// ".asm" files.
#include <array>
#include <cstdint>

namespace rivulet {

struct CounterTrigger {
    uint8_t increment = 0;
    uint8_t max_value = 0;
    uint8_t goto_state = 0;
    uint8_t kind = 0;  // 0 Inc Only, 1 Inc & Test, 2 Reset
    bool operator==(const CounterTrigger&) const = default;
};
inline constexpr uint8_t kCounterIncOnly = 0;
inline constexpr uint8_t kCounterIncAndTest = 1;
inline constexpr uint8_t kCounterReset = 2;

struct DepthTrigger {
    uint8_t reserved0 = 0;
    uint8_t level = 0;  // 0 no trigger, 1..3 pressure threshold P1..P3
    uint8_t goto_state = 0;
    uint8_t reserved3 = 0;
    bool operator==(const DepthTrigger&) const = default;
};

inline constexpr uint8_t kStopHall = 0;
inline constexpr uint8_t kStopStepCount = 1;
inline constexpr uint8_t kStopTimeout = 2;

struct StateRecord {
    static constexpr std::size_t kSize = 77;

    uint8_t format = 1;  // 1 current layout, 0 older layout (converted after every load)
    uint16_t valves_open = 0;
    std::array<uint16_t, 4> led_on{};  // 0 off, 0xFFFF on at the LED's default current
    uint8_t hall_power = 0;
    uint8_t photodiode_power = 0;
    uint8_t pump_on = 0;
    uint8_t pump_direction = 0;  // 0 inject, 1 withdraw
    uint16_t winding_current_ma = 0;
    uint32_t step_period_us = 0;
    uint8_t microstepping = 0;  // 0 16x .. 4 1x
    uint8_t stop_condition = 0;
    std::array<uint8_t, 4> reserved23{};
    uint8_t hall_timeout_next = 0;
    uint32_t step_count = 0;
    uint32_t stop_time_s = 0;
    uint8_t rec = 1;  // 1 On, 2 Off, 0 (older layouts) On
    uint8_t sync_value = 0;
    uint8_t default_next = 0;
    std::array<CounterTrigger, 6> counters{};
    DepthTrigger diving_trigger;
    DepthTrigger climbing_trigger;
    uint32_t delay_s = 0;
    uint8_t wait_for_schedule = 0;
    uint8_t mode = 0;  // SensorMode

    std::array<uint8_t, kSize> to_bytes() const;
    static StateRecord from_bytes(const uint8_t* p);
    bool operator==(const StateRecord&) const = default;
};

}  // namespace rivulet
