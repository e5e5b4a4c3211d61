// GET_NEXT_MEASUREMENT: the sensor works the next measurement out from its clock and schedule.
#include "sensor_fixture.h"

namespace rivulet::testing {
namespace {

// Every time in the cases below is an offset from S, so a row reads as "seconds after the schedule
// starts".
constexpr uint32_t S = 1'700'000'400;  // a schedule's start time

// One row of the table. The test turns it into a schedule, a clock setting and the reply it
// expects.
struct Case {
    const char* what;
    uint8_t kind;
    uint16_t value;
    int64_t now;  // relative to S
    // Because 0 means "no stop time", a stop exactly at S cannot be written in this table.
    int64_t stop;  // relative to S; 0: no stop time
    // Only compared when stop_reached is false. Rows that expect the stop use -1, which is never
    // read.
    int64_t next;  // relative to S; expected
    bool stop_reached;
};

// Worked example for "every 2 hours, days later": slots fall at S + k*7200. Now is 259201, one
// second past slot 36 (259200). The next slot is 37*7200 = 266400, which is 259200 + 7200. Before
// the start, the next measurement is the start itself.
const Case kCases[] = {
    {"continuous, before the start", emu::kScheduleContinuous, 0, -500, 0, 0, false},
    {"continuous, after the start", emu::kScheduleContinuous, 0, 12345, 0, 12345, false},
    {"every 2 hours, just after a measurement", emu::kScheduleEveryHours, 2, 1, 0, 7200, false},
    {"every 2 hours, exactly on one", emu::kScheduleEveryHours, 2, 14400, 0, 14400, false},
    {"every 2 hours, days later", emu::kScheduleEveryHours, 2, 3 * 86400 + 1, 0, 3 * 86400 + 7200, false},
    {"every 15 minutes", emu::kScheduleEveryMinutes, 15, 901, 0, 1800, false},
    {"every 30 minutes whatever the value", emu::kScheduleEvery30Minutes, 0, 1, 0, 1800, false},
    {"start in the future", emu::kScheduleEveryHours, 1, -500, 0, 0, false},
    {"an interval of 0 measures continuously", emu::kScheduleEveryHours, 0, 77, 0, 77, false},
    {"the last one falls on the stop time", emu::kScheduleEveryHours, 1, 10, 3600, 3600, false},
    {"the next one would fall after the stop time", emu::kScheduleEveryHours, 1, 10, 3599, -1, true},
    {"the stop time has passed", emu::kScheduleEveryHours, 1, 7200, 3600, -1, true},
    {"continuous, stop time passed", emu::kScheduleContinuous, 0, 100, 50, -1, true},
};

TEST_F(SensorTest, NextMeasurementFollowsTheScheduleAndTheSensorsClock) {
    connect(SensorProfile::current(kChemNitrate));
    // Each case sends a fresh schedule and a fresh clock, so no case depends on what an earlier
    // one left on the sensor.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        emu::Schedule s;
        s.interval_kind = c.kind;
        s.interval_value = c.value;
        s.start_time = S;
        // The stop is enabled only for a nonzero offset, and the stop time is sent as an absolute
        // 32-bit time.
        s.stop_enabled = c.stop != 0;
        s.stop_time = c.stop != 0 ? static_cast<uint32_t>(S + c.stop) : 0;
        const auto schedule = s.to_bytes();
        ASSERT_EQ(send(SET_SCHEDULE, std::span<const uint8_t>(schedule)).status, 0);
        const auto now = emu::clock_bytes(S + c.now);
        ASSERT_EQ(send(SET_CLOCK, std::span<const uint8_t>(now)).status, 0);

        const auto reply = get(GET_NEXT_MEASUREMENT);
        // Reply layout, little-endian: bytes 0-3 are the sensor's current time, bytes 4-7 the next
        // measurement, and byte 8 the stop-reached flag.
        ASSERT_EQ(reply.size(), 9u);
        EXPECT_EQ(le::u32(&reply[0]), S + c.now);
        EXPECT_EQ(reply[8] != 0, c.stop_reached);
        // Once the stop is reached the sensor reports 0 as the next time, whatever the row's next
        // value.
        EXPECT_EQ(le::u32(&reply[4]), c.stop_reached ? 0 : S + c.next);
    }
}

// At S+590 the next 10-minute slot is S+600. After 11 s the clock reads S+601, so the slot after
// that, S+1200, is due.
TEST_F(SensorTest, NextMeasurementMovesOnWithTheClock) {
    connect(SensorProfile::current(kChemNitrate));
    emu::Schedule s;
    s.interval_kind = emu::kScheduleEveryMinutes;
    s.interval_value = 10;
    s.start_time = S;
    const auto schedule = s.to_bytes();
    ASSERT_EQ(send(SET_SCHEDULE, std::span<const uint8_t>(schedule)).status, 0);
    const auto now = emu::clock_bytes(S + 590);
    ASSERT_EQ(send(SET_CLOCK, std::span<const uint8_t>(now)).status, 0);
    EXPECT_EQ(le::u32(&get(GET_NEXT_MEASUREMENT)[4]), S + 600);
    // Advancing the fixture's ManualClock alone moves the sensor's time; no second SET_CLOCK is
    // sent.
    clock->advance(11);
    const auto later = get(GET_NEXT_MEASUREMENT);
    EXPECT_EQ(le::u32(&later[0]), S + 601);
    EXPECT_EQ(le::u32(&later[4]), S + 1200);
}

// Calls next_measurement directly, without a sensor. 65535 hours is 235,926,000 s. From start 0,
// slot 18 is at 4,246,668,000, which is before now (0xFFFF0000). Slot 19 would be 4,482,594,000,
// past 2^32, so 0 is expected with the stop not reached.
TEST(NextMeasurement, NeverSchedulesBeyondThe32BitClock) {
    emu::Schedule s;
    s.interval_kind = emu::kScheduleEveryHours;
    s.interval_value = 65535;
    s.start_time = 0;
    const auto nm = emu::next_measurement(s, 0xFFFF0000u);
    EXPECT_EQ(nm.next_measurement, 0u);
    EXPECT_EQ(nm.stop_reached, 0);
}

}  // namespace
}  // namespace rivulet::testing
