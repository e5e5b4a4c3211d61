// Byte layouts of a state: the 77-byte record of the link and ".asm" files, and the 102-byte
// record of ".dat" files, both ways.
#include <gtest/gtest.h>

#include "state_builder.h"
#include "statemachine/files.h"
#include "statemachine/state_record.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

// Every field with a value that shows its offset, width and byte order.
StateRecord every_field() {
    // Valves 0, 5, 10 and 15 open.
    return StateBuilder(3).format(1).valves(0x8421).leds({0xFFFF, 0, 0x1234, 0xFFFF}).power(1, 1)
        .pump(1, 1).motor(1600, 131071, 3).stop(kStopTimeout, 0x0A0B0C0D).reserved({0xA1, 0xA2, 0xA3, 0xA4})
        .hall_next(0x2B).steps(0x01020304).rec(2).sync(0x37).next(0x38)
        .counters({CounterTrigger{1, 2, 3, 1}, CounterTrigger{4, 5, 6, 0}, CounterTrigger{7, 8, 9, 2},
                   CounterTrigger{10, 11, 12, 1}, CounterTrigger{13, 14, 15, 0}, CounterTrigger{16, 17, 18, 2}})
        .depth(DepthTrigger{0, 3, 0x40, 1}, DepthTrigger{0, 1, 0x41, 0}).delay(86400).wait_for_schedule(1);
}

}  // namespace

TEST(StateRecordBytes, EveryFieldAtItsOffsetBothWays) {
    const std::array<uint8_t, 77> expected{
        0x01,                                            // 0 format
        0x21, 0x84,                                      // 1 valves
        0xFF, 0xFF, 0x00, 0x00, 0x34, 0x12, 0xFF, 0xFF,  // 3 LEDs
        0x01, 0x01, 0x01, 0x01,                          // 11 Hall power, photodiode power, pump on, direction
        0x40, 0x06,                                      // 15 winding current 1600
        0xFF, 0xFF, 0x01, 0x00,                          // 17 step period 131071
        0x03, 0x02,                                      // 21 microstepping, stop condition
        0xA1, 0xA2, 0xA3, 0xA4,                          // 23 reserved
        0x2B,                                            // 27 Hall time-out next
        0x04, 0x03, 0x02, 0x01,                          // 28 step count
        0x0D, 0x0C, 0x0B, 0x0A,                          // 32 stop time
        0x02, 0x37, 0x38,                                // 36 rec, sync value, default next
        1, 2, 3, 1, 4, 5, 6, 0, 7, 8, 9, 2,              // 39 counters 1-3: increment, max, goto, kind
        10, 11, 12, 1, 13, 14, 15, 0, 16, 17, 18, 2,     // counters 4-6
        0x00, 0x03, 0x40, 0x01,                          // 63 diving trigger
        0x00, 0x01, 0x41, 0x00,                          // 67 climbing trigger
        0x80, 0x51, 0x01, 0x00,                          // 71 delay 86400
        0x01, 0x03,                                      // 75 wait for schedule, mode
    };
    EXPECT_EQ(every_field().to_bytes(), expected);
    EXPECT_EQ(StateRecord::from_bytes(expected.data()), every_field());
}

TEST(Sc1RecordBytes, WrittenFromAState) {
    std::array<uint8_t, 102> expected{};
    const std::vector<std::pair<int, std::vector<uint8_t>>> parts{
        {1, {0x38}},                                            // default next
        {2, {0x80, 0x51, 0x01, 0x00}},                          // delay
        {6, {0}},                                               // 0: waits for the schedule
        {7, {2}},                                               // Hibernating is written as 2
        {8, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},  // valves 0, 5, 10, 15
        {24, {1, 1}},                                           // Hall and photodiode power
        {31, {0xFF, 0xFF, 0x00, 0x00, 0x58, 0x18, 0xFF, 0xFF}},  // 0x1234 x 1.33744... = 6232
        {39, {1, 3, 0, 0, 1}},                                  // withdraw, pump on, stop flags: time-out
        {44, {0x40, 0x06}},
        {46, {0xFF, 0xFF, 0x01, 0x00}},
        {50, {0x04, 0x03, 0x02, 0x01}},
        {54, {0x0D, 0x0C, 0x0B, 0x0A}},
        {58, {0x2B, 0xA1, 0xA2, 0xA3, 0xA4}},  // Hall time-out next, reserved words
        {63, {2, 0, 1}},                       // microstepping 3 as divisor 2; rec Off
        // Groups: increment, goto, max, reset flag; then the depth triggers the same way.
        {69, {1, 3, 2, 0, 4, 6, 5, 0, 7, 9, 8, 1, 10, 12, 11, 0, 13, 15, 14, 0, 16, 18, 17, 1}},
        {93, {0, 0x40, 3, 0, 0, 0x41, 1, 0}},
    };
    for (const auto& [offset, bytes] : parts) std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
    EXPECT_EQ(sc1_record_from_state(every_field()), expected);
}

TEST(Sc1RecordBytes, ReadIntoAState) {
    std::array<uint8_t, 102> b{};
    b[1] = 7;
    b[2] = 10;                           // delay 10
    b[6] = 1;                            // 1: waits the delay
    b[7] = 9;                            // any mode but 0 and 1 reads as Idle
    b[8 + 2] = 5;                        // any nonzero byte opens the valve
    b[8 + 15] = 1;
    b[25] = 1;
    b[31] = 0xE8, b[32] = 0x03;          // 1000 x 0.74769... = 747
    b[37] = 0xFF, b[38] = 0xFF;          // LED 3: on stays on
    b[39] = 2;                           // not 1: inject
    b[40] = 2;                           // not 3: pump off
    b[42] = 1;                           // step count
    b[44] = 100;
    b[50] = 0x10, b[51] = 0x27;          // 10000 steps
    b[58] = 4;
    b[63] = 8;                           // divisor 8: code 1
    b[69 + 0] = 2, b[69 + 1] = 9, b[69 + 2] = 5;  // max 5, no reset flag: "Inc & Test"
    b[73 + 0] = 3, b[73 + 3] = 1;                 // reset flag: "Reset"
    b[77 + 0] = 4;                                // max 0: "Inc Only"
    b[93 + 1] = 12, b[93 + 2] = 2;                // diving below P2 to 12: byte 3 comes back as 1
    // Every field the record does not give is 0, the format and rec bytes too.
    const StateRecord expected =
        StateBuilder(2).format(0).rec(0).next(7).delay(10).wait_for_schedule(0).valves((1u << 2) | (1u << 15))
            .power(0, 1).leds({747, 0, 0, 0xFFFF}).motor(100, 0, 1).stop(kStopStepCount).steps(10000).hall_next(4)
            .counter(0, CounterTrigger{2, 5, 9, kCounterIncAndTest}).counter(1, CounterTrigger{3, 0, 0, kCounterReset})
            .counter(2, CounterTrigger{4, 0, 0, kCounterIncOnly}).depth(DepthTrigger{0, 2, 12, 1}, DepthTrigger{});
    EXPECT_EQ(state_from_sc1_record(b.data()), expected);

    // The other rows of the stop condition and microstepping tables.
    b[41] = 1;
    b[63] = 3;
    const StateRecord hall = state_from_sc1_record(b.data());
    EXPECT_EQ(hall.stop_condition, kStopHall);
    EXPECT_EQ(hall.microstepping, 4);
    b[41] = 0, b[42] = 0, b[64] = 1, b[6] = 0;
    const StateRecord timeout = state_from_sc1_record(b.data());
    EXPECT_EQ(timeout.stop_condition, kStopTimeout);
    EXPECT_EQ(timeout.rec, 1);
    EXPECT_EQ(timeout.wait_for_schedule, 1);
}
