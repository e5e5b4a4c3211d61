/*
 * Wraps one StateRecord. Each setter writes one or a few fields, and the last write goes through
 * set, which returns the builder so calls chain. The record comes out as a copy, either by
 * implicit conversion or by build(), so the same builder can go on to produce further records.
 */
#pragma once
// States of the state machine for tests, built from the parts a test cares about; every other
// field keeps its default. For the tests of the modules that see the state machine (statemachine,
// the emulator, the GUI).
//
//   StateRecord s = StateBuilder(kModeOperating).next(3).delay(10);
//   StateRecord p = StateBuilder().pump(1, 0).motor(250, 1200, 1).stop(kStopHall, 30).hall_next(7);
#include <array>
#include <cstddef>
#include <cstdint>

#include "statemachine/state_record.h"

namespace rivulet::testing {

class StateBuilder {
public:
    // Only mode is set here; it defaults to 0.
    explicit StateBuilder(uint8_t mode = 0) { r_.mode = mode; }

    StateBuilder& next(uint8_t state) { return set(r_.default_next, state); }
    StateBuilder& delay(uint32_t seconds) { return set(r_.delay_s, seconds); }
    StateBuilder& wait_for_schedule(uint8_t wait = 1) { return set(r_.wait_for_schedule, wait); }
    StateBuilder& valves(uint16_t open) { return set(r_.valves_open, open); }
    StateBuilder& leds(std::array<uint16_t, 4> on) { return set(r_.led_on, on); }
    StateBuilder& power(uint8_t hall, uint8_t photodiode) {
        r_.hall_power = hall;
        return set(r_.photodiode_power, photodiode);
    }
    StateBuilder& pump(uint8_t on, uint8_t direction) {
        r_.pump_on = on;
        return set(r_.pump_direction, direction);
    }
    StateBuilder& motor(uint16_t current_ma, uint32_t step_period_us, uint8_t microstepping = 0) {
        r_.winding_current_ma = current_ma;
        r_.step_period_us = step_period_us;
        return set(r_.microstepping, microstepping);
    }
    StateBuilder& stop(uint8_t condition, uint32_t time_s = 0) {
        r_.stop_condition = condition;
        return set(r_.stop_time_s, time_s);
    }
    StateBuilder& hall_next(uint8_t state) { return set(r_.hall_timeout_next, state); }
    StateBuilder& steps(uint32_t count) { return set(r_.step_count, count); }
    StateBuilder& rec(uint8_t rec) { return set(r_.rec, rec); }
    StateBuilder& sync(uint8_t value) { return set(r_.sync_value, value); }
    // counters.at(j) throws std::out_of_range when j is past the end of the counters array,
    // instead of writing outside it.
    StateBuilder& counter(std::size_t j, CounterTrigger c) { return set(r_.counters.at(j), c); }
    StateBuilder& counters(const std::array<CounterTrigger, 6>& c) { return set(r_.counters, c); }
    StateBuilder& depth(DepthTrigger diving, DepthTrigger climbing) {
        r_.diving_trigger = diving;
        return set(r_.climbing_trigger, climbing);
    }
    StateBuilder& reserved(std::array<uint8_t, 4> bytes) { return set(r_.reserved23, bytes); }
    StateBuilder& format(uint8_t format) { return set(r_.format, format); }

    // The implicit conversion lets a chain of calls initialise a StateRecord directly, as in
    // StateRecord s = StateBuilder(...).next(3).
    operator StateRecord() const { return r_; }
    StateRecord build() const { return r_; }

private:
    // A template, so that one helper assigns fields of every type and returns the builder.
    template <class Field, class Value>
    StateBuilder& set(Field& field, Value value) {
        field = value;
        return *this;
    }
    StateRecord r_;
};

// The aggregate's members are filled in declaration order: increment, max_value, goto_state, then
// the trigger kind kCounterIncAndTest.
inline CounterTrigger inc_and_test(uint8_t increment, uint8_t max_value, uint8_t goto_state) {
    return CounterTrigger{increment, max_value, goto_state, kCounterIncAndTest};
}

}  // namespace rivulet::testing
