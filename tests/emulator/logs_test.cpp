// What the sensor keeps for the application to read back: the diagnostics log, the task table,
// the restart log, the processed output, and the manual pump test.
#include <set>

#include "emulator/default_tables.h"
#include "link/identity.h"
#include "sensor_fixture.h"
#include "util/format.h"

namespace rivulet::testing {
namespace {

// One diagnostics entry as read_diagnostics unpacks it from a reply payload: the counter from byte
// 1, the task from byte 41, the severity from byte 42 and the message from byte 43 on.
struct Entry {
    int32_t counter;
    uint8_t task;
    uint8_t severity;
    std::string message;
};

class LogTest : public SensorTest {
protected:
    void SetUp() override { connect(SensorProfile::current(kChemNitrate)); }

    // Reads from the current read position until the sensor answers with a non-zero status such as
    // kNoData. It never sends OPEN_DIAGNOSTICS itself, so a second call returns only the entries
    // logged since the first call; callers reopen when they want the whole log again. The message
    // is taken as a C string, so it ends at the first zero byte after byte 43.
    std::vector<Entry> read_diagnostics() {
        std::vector<Entry> entries;
        for (Reply r = send(READ_DIAGNOSTICS, {0}); r.status == 0; r = send(READ_DIAGNOSTICS, {0})) {
            EXPECT_EQ(r.payload.size(), 114u);
            entries.push_back(Entry{le::i32(&r.payload[1]), r.payload[41], r.payload[42],
                                    reinterpret_cast<const char*>(&r.payload[43])});
        }
        return entries;
    }

    std::vector<std::vector<uint8_t>> restart_log() {
        std::vector<std::vector<uint8_t>> entries;
        // The first request carries 1 and each later one carries 0; the log comes back newest
        // first. Sending 1 again starts over from the newest entry, which is how the tests read
        // the log twice.
        for (Reply r = send(GET_RESTART_LOG_ENTRY, {1}); r.status == 0; r = send(GET_RESTART_LOG_ENTRY, {0}))
            entries.push_back(r.payload);
        return entries;
    }
};

// Covers the read position of the diagnostics log: opening rewinds it to the oldest entry, reading
// moves it forward until kNoData, new entries can be read without reopening, and clearing leaves
// the log empty.
TEST_F(LogTest, DiagnosticsAreReadInOrderRewoundByOpenAndWipedByClear) {
    ASSERT_EQ(send(OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF}).status, 0);
    auto entries = read_diagnostics();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Restarted after reset");
    EXPECT_EQ(entries[0].severity, emu::kSeverityInfo);
    EXPECT_EQ(send(READ_DIAGNOSTICS, {0}).status, sensor_status::kNoData);

    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    ASSERT_EQ(send(STOP_STATE_MACHINE).status, 0);
    entries = read_diagnostics();  // only what is new
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "State machine started at state 1");
    EXPECT_EQ(entries[1].message, "State machine stopped in state 1");

    ASSERT_EQ(send(OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF}).status, 0);
    entries = read_diagnostics();
    ASSERT_EQ(entries.size(), 3u);
    // Counters rise from entry to entry, so the reopened log lists the power-up entry and both
    // state machine entries oldest first.
    EXPECT_LT(entries[0].counter, entries[1].counter);
    EXPECT_LT(entries[1].counter, entries[2].counter);

    ASSERT_EQ(send(CLEAR_DIAGNOSTICS).status, 0);
    ASSERT_EQ(send(OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF}).status, 0);
    EXPECT_TRUE(read_diagnostics().empty());
    // A 9 V supply is below the 10.5 V that the low-supply message names, so the sensor refuses
    // the start, and the refusal is the one entry logged after the clear.
    sensor->set_supply_mv(9000);
    EXPECT_EQ(send(START_STATE_MACHINE, {1}).status, sensor_status::kVoltageTooLow);
    entries = read_diagnostics();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].severity, emu::kSeverityError);
}

TEST_F(LogTest, TaskFiltersDecideWhatIsLogged) {
    for (uint8_t i = 0; i < 17; ++i) {
        // Each task reply is 48 bytes. Byte 1 is the first byte of the name. The three u32 values
        // compared below are the stack start at byte 34, the top at byte 42 and the end at byte
        // 38. Index 17 is rejected, so the indices run from 0 to 16.
        const auto task = get(GET_TASK, {i});
        ASSERT_EQ(task.size(), 48u);
        EXPECT_NE(task[1], 0) << "named";
        EXPECT_LE(le::u32(&task[34]), le::u32(&task[42]));  // stack top between start and end
        EXPECT_LE(le::u32(&task[42]), le::u32(&task[38]));
    }
    EXPECT_EQ(send(GET_TASK, {17}).status, sensor_status::kInvalidArgument);

    // The filter request is 26 bytes. Byte 0 stays 0, and bytes 1 to 17 hold the filters of tasks
    // 0 to 16. The value i % 8 gives each task one of the eight values 0 to 7, and byte 47 of
    // GET_TASK must echo that value back.
    std::vector<uint8_t> filters(26, 0);
    for (int i = 0; i < 17; ++i) filters[1 + i] = static_cast<uint8_t>(i % 8);
    filters[1 + 2] = emu::kSeverityError;
    ASSERT_EQ(send(SET_TASKS, filters).status, 0);
    for (uint8_t i = 0; i < 17; ++i) EXPECT_EQ(get(GET_TASK, {i})[47], filters[1 + i]);

    // The state machine task (2) logs errors only now: a start is not logged, a refused one is.
    ASSERT_EQ(send(CLEAR_DIAGNOSTICS).status, 0);
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    ASSERT_EQ(send(STOP_STATE_MACHINE).status, 0);
    sensor->set_supply_mv(9000);
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, sensor_status::kVoltageTooLow);
    ASSERT_EQ(send(OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF}).status, 0);
    const auto entries = read_diagnostics();
    // With every other task keeping its i % 8 filter, the whole log after the clear is only this
    // one error from task 2.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].task, 2);
}

TEST_F(LogTest, RestartLogListsAtMostTenNewestFirst) {
    // Before anything else the log holds three restarts. The newest is the power-on at kStart,
    // with 120 tenths, which is 12.0 V. It is followed by a watchdog restart whose counter at byte
    // 6 is one lower.
    auto log = restart_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(le::u16(&log[0][2]), emu::kResetPowerOn);
    EXPECT_EQ(le::u32(&log[0][10]), kStart);
    EXPECT_EQ(le::u16(&log[0][4]), 120);  // tenths of a volt
    EXPECT_EQ(le::u32(&log[0][6]), le::u32(&log[1][6]) + 1);
    EXPECT_EQ(le::u16(&log[1][2]), emu::kResetWatchdog);
    EXPECT_EQ(send(GET_RESTART_LOG_ENTRY, {0}).status, sensor_status::kNoData);

    // Setting the clock is logged as a restart cause of its own.
    for (int i = 0; i < 12; ++i) {
        const auto t = emu::clock_bytes(kStart + 1000 * i);
        ASSERT_EQ(send(SET_CLOCK, std::span<const uint8_t>(t)).status, 0);
    }
    log = restart_log();
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(le::u16(&log[0][2]), emu::kResetRtcChanged);
    for (std::size_t i = 1; i < log.size(); ++i) EXPECT_EQ(le::u32(&log[i - 1][6]), le::u32(&log[i][6]) + 1);
}

TEST_F(LogTest, OutputStreamIsRewoundByOpenAndWipedByClear) {
    EXPECT_EQ(send(READ_OUTPUT_RECORD, {2}).status, sensor_status::kNoData);
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    clock->advance(100);
    // Reads records until a non-zero status without reopening the stream. A second call therefore
    // returns only records that are newer than the last one read.
    auto read_all = [&] {
        std::vector<std::vector<uint8_t>> records;
        for (Reply r = send(READ_OUTPUT_RECORD, {2}); r.status == 0; r = send(READ_OUTPUT_RECORD, {2}))
            records.push_back(r.payload);
        return records;
    };
    ASSERT_EQ(send(OPEN_OUTPUT_STREAM, {2, 0xFF, 0xFF}).status, 0);
    const auto first = read_all();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(le::u16(&first[0][1]), 1);              // dive number from the platform defaults
    EXPECT_FLOAT_EQ(le::f32(&first[0][11]), 35.0f);   // salinity
    EXPECT_EQ(first[0][40], 5);                       // direction
    // Everything has been read, so the stream is now empty until the next open, which replays the
    // same records byte for byte.
    EXPECT_TRUE(read_all().empty());
    ASSERT_EQ(send(OPEN_OUTPUT_STREAM, {2, 0xFF, 0xFF}).status, 0);
    EXPECT_EQ(read_all(), first);

    ASSERT_EQ(send(CLEAR_OUTPUT).status, 0);
    ASSERT_EQ(send(OPEN_OUTPUT_STREAM, {2, 0xFF, 0xFF}).status, 0);
    EXPECT_TRUE(read_all().empty());
    clock->advance(50);
    // After the clear and open, the read position keeps up with the new results, so records taken
    // in the next 50 s are returned without another open.
    EXPECT_FALSE(read_all().empty());  // new results after the wipe
}

TEST_F(LogTest, TheStateMachineTaskLogsEachStateChangeOfARun) {
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    // The clear comes after the start, so the "State machine started" entry is gone, and the log
    // holds only the state changes of the run.
    ASSERT_EQ(send(CLEAR_DIAGNOSTICS).status, 0);
    // The changes as the live records show them (the default table has no state that follows
    // itself, which the records could not show).
    std::vector<std::string> expected;
    // Polls the live record once a second and builds the expected log line each time the state
    // changes. For example, if state 4 first shows at second 6 while state 1 was entered at second
    // 0, the line is "State 1 -> 4 after 6 s", and entered becomes 6.
    int state = 1, entered = 0;
    for (int second = 1; second <= 100; ++second) {
        clock->advance(1);
        const int now = live_record().state;
        if (now == state) continue;
        expected.push_back(format("State %d -> %d after %d s", state, now, second - entered));
        state = now;
        entered = second;
    }
    ASSERT_GE(expected.size(), 20u) << "two cycles of the default table";
    ASSERT_EQ(send(OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF}).status, 0);
    std::vector<std::string> logged;
    for (const Entry& e : read_diagnostics()) {
        if (e.task != 2) continue;
        EXPECT_EQ(e.severity, emu::kSeverityInfo);
        logged.push_back(e.message);
    }
    EXPECT_EQ(logged, expected);
}

TEST_F(LogTest, PumpAndOpticsTasksLogDebugEntriesOnlyWithTheirDebugBit) {
    // All 17 tasks log errors and info in both passes. Only the second pass adds the debug bit,
    // and only for tasks 3 and 5.
    const uint8_t info = emu::kSeverityError | emu::kSeverityInfo;
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        std::vector<uint8_t> filters(26, 0);
        for (int i = 0; i < 17; ++i) filters[1 + i] = info;
        if (debug) filters[1 + 3] = filters[1 + 5] = info | emu::kSeverityDebug;  // Pump, Optics
        ASSERT_EQ(send(SET_TASKS, filters).status, 0);
        ASSERT_EQ(send(CLEAR_DIAGNOSTICS).status, 0);
        // The u32 at byte 5 of the factory FRAM block is the stroke meter. Its rise over the run
        // is the number of strokes, and each stroke should produce exactly one "Pump " debug
        // entry.
        const uint32_t strokes = le::u32(&get(GET_FRAM_FACTORY)[5]);
        ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
        // The default table lights its LEDs (mask 0x3) in the blank, standard and sample
        // measurements: states 3, 5 and 8.
        int lit = 0, previous = 1;
        for (int second = 0; second < 100; ++second) {
            clock->advance(1);
            const int now = live_record().state;
            // Counts entries into states 3, 5 and 8, not the seconds spent in them, because each
            // entry lights the LEDs once.
            if (now != previous && (now == 3 || now == 5 || now == 8)) ++lit;
            previous = now;
        }
        ASSERT_EQ(send(STOP_STATE_MACHINE).status, 0);
        const uint32_t stroked = le::u32(&get(GET_FRAM_FACTORY)[5]) - strokes;
        ASSERT_GT(stroked, 10u);
        ASSERT_GT(lit, 4);
        ASSERT_EQ(send(OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF}).status, 0);
        uint32_t stroke_entries = 0;
        int led_entries = 0, other_debug = 0;
        for (const Entry& e : read_diagnostics()) {
            if (e.severity != emu::kSeverityDebug) continue;
            if (e.task == 3 && e.message.starts_with("Pump ")) {
                ++stroke_entries;
            } else if (e.task == 5 && e.message == "LEDs 0x3 on, photodiodes powered") {
                ++led_entries;
            } else if (e.task != 3 && e.task != 5) {
                ++other_debug;
            }
        }
        EXPECT_EQ(stroke_entries, debug ? stroked : 0);
        EXPECT_EQ(led_entries, debug ? lit : 0);
        EXPECT_EQ(other_debug, 0);
    }
}

TEST_F(LogTest, AHallSensorTimeoutIsLoggedOnceInEveryTwentyMinutesOfTheSensorsClock) {
    // kStart lies 800 s into a 20-minute period of the sensor's clock: the first stroke of the run
    // in the next period, from kStart + 400 on, misses its Hall sensor once, and so on.
    ASSERT_EQ(kStart % 1200, 800);
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    auto timeouts = [&] {
        // Each call reopens the log, so the counts are totals since the start, not increments.
        EXPECT_EQ(send(OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF}).status, 0);
        int n = 0;
        for (const Entry& e : read_diagnostics()) {
            if (e.severity != emu::kSeverityError) continue;
            EXPECT_EQ(e.task, 3);
            EXPECT_TRUE(e.message.starts_with("Hall sensor timeout on ")) << e.message;
            ++n;
        }
        return n;
    };
    clock->advance(399);
    EXPECT_EQ(timeouts(), 0);
    clock->advance(60);  // a stroke starts every few seconds
    EXPECT_EQ(timeouts(), 1);
    clock->advance(1199 - 60);
    EXPECT_EQ(timeouts(), 1);
    clock->advance(60);
    EXPECT_EQ(timeouts(), 2);
    // The missed Hall sensor is logged as an error, but the run goes on: the state machine is
    // still running after two timeouts.
    EXPECT_TRUE(sensor->state_machine_running()) << "the stroke went on after its retry";
}

TEST_F(LogTest, ALowSupplyIsLoggedAtPowerUpAndEveryTenMinutesOfTheSensorsClock) {
    // Swaps the fixture's sensor for a low-supply one. The link must be closed and reopened on the
    // new sensor's path before any command reaches it.
    link.close();
    sensor = provider.add_sensor("low", SensorProfile::low_supply(kChemNitrate));
    ASSERT_TRUE(link.open(VirtualProvider::path_for("low"), 1000));
    ASSERT_EQ(send(OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF}).status, 0);
    auto entries = read_diagnostics();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "Restarted after reset");
    EXPECT_EQ(entries[1].message, "Supply 9.6 V, below the 10.5 V needed to run");
    EXPECT_EQ(entries[1].severity, emu::kSeverityError);
    EXPECT_EQ(entries[1].task, 0);
    // kStart is 200 s into a ten-minute period: 20 minutes on, two more checks have said so.
    ASSERT_EQ(kStart % 600, 200);
    clock->advance(1200);
    entries = read_diagnostics();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, entries[1].message);
    EXPECT_EQ(entries[1].counter, entries[0].counter + 1);
    sensor->set_supply_mv(12000);
    clock->advance(1200);
    EXPECT_TRUE(read_diagnostics().empty()) << "not on a good supply";
}

TEST_F(LogTest, TheTaskTableHasSeventeenNamedTasksWhoseStacksFitTheirRam) {
    std::set<std::string> names;
    uint32_t previous_end = 0;
    for (uint8_t i = 0; i < 17; ++i) {
        SCOPED_TRACE(static_cast<int>(i));
        const auto bytes = get(GET_TASK, {i});
        // TaskInfo parses the same 48-byte reply that the earlier test reads by offset.
        ASSERT_EQ(bytes.size(), TaskInfo::kSize);
        const TaskInfo t = TaskInfo::from_bytes(bytes.data());
        EXPECT_TRUE(names.insert(t.name).second) << t.name;
        // Requires the tasks to be listed in rising stack address order, with each start past the
        // previous end.
        EXPECT_GT(t.stack_start, previous_end) << "no two stacks share a byte";
        previous_end = t.stack_end;
        // Stacks grow down from their end; a firmware that leaves less than a quarter of a stack
        // unused is one overflow away from a fault.
        const uint32_t size = t.stack_end - t.stack_start + 1;
        const uint32_t used = t.stack_end - t.stack_top + 1;
        EXPECT_LE(t.stack_start, t.stack_top);
        EXPECT_LE(t.stack_top, t.stack_end);
        EXPECT_GT(used, 0u);
        EXPECT_LE(used, size * 3 / 4) << task_row_texts(t).stack_usage;
    }
    EXPECT_FALSE(names.count(""));
}

// Builds the demo sensors and calls handle directly, without a link, using the same
// first-then-continue requests as restart_log.
TEST(DemoRestartLogs, DemoSensorsComeWithRestartsOfEveryCauseNewestFirst) {
    constexpr int64_t kNow = 1'700'000'000;
    const auto clock = std::make_shared<ManualClock>(kNow);
    const auto provider = make_demo_provider(clock, std::chrono::milliseconds(0));
    for (const char* name : {"nitrate", "ph", "legacy"}) {
        SCOPED_TRACE(name);
        VirtualSensor& sensor = *provider->sensor(name);
        std::vector<RestartEntry> log;
        for (uint8_t first = 1;; first = 0) {
            const auto reply = sensor.handle(CommandFrame::request(GET_RESTART_LOG_ENTRY, std::array<uint8_t, 1>{first}));
            ASSERT_TRUE(reply);
            if (reply->status() != 0) break;
            log.push_back(RestartEntry::from_bytes(reply->payload()));
        }
        ASSERT_GE(log.size(), 5u);
        ASSERT_LE(log.size(), 10u);
        EXPECT_EQ(log[0].cause, emu::kResetPowerOn) << "its own power-up";
        EXPECT_EQ(log[0].time, kNow);
        std::set<uint16_t> causes;
        for (std::size_t i = 0; i < log.size(); ++i) {
            causes.insert(log[i].cause);
            if (i == 0) continue;
            EXPECT_LE(log[i].time, log[i - 1].time) << "newest first";
            EXPECT_EQ(log[i].counter + 1, log[i - 1].counter);
        }
        // Each demo sensor's log must contain exactly these four causes, no more and no fewer.
        EXPECT_EQ(causes, (std::set<uint16_t>{emu::kResetRtcChanged, emu::kResetPowerOn, emu::kResetExternal,
                                              emu::kResetWatchdog}));
    }
}

// Starts from the default pump block and overrides three fields: the direction at byte 1, the stop
// condition at byte 9 and the timeout in seconds as a u32 at byte 18. The continuous flag is
// appended as one extra trailing byte.
std::vector<uint8_t> pump_test_request(uint8_t direction, uint8_t stop_condition, uint32_t timeout_s, bool continuous) {
    auto p = emu::default_pump_defaults();
    p[1] = direction;
    p[9] = stop_condition;
    le::put_u32(&p[18], timeout_s);
    p.push_back(continuous ? 1 : 0);
    return p;
}

TEST_F(LogTest, APumpStrokeRunsForItsTimeAndCountsOnTheStrokeMeter) {
    const uint32_t meter = le::u32(&get(GET_FRAM_FACTORY)[5]);
    ASSERT_EQ(send(START_PUMP_TEST, pump_test_request(0, kStopTimeout, 3, false)).status, 0);
    auto status = get(GET_PUMP_TEST_STATUS);
    ASSERT_EQ(status.size(), 7u);
    // The 7-byte status has a running flag at byte 1 and a direction at byte 2. Both are set while
    // a stroke runs, and both are 0 once it ends.
    EXPECT_NE(status[1], 0);
    EXPECT_NE(status[2], 0);
    clock->advance(2);
    const RawRecord r = live_record();
    EXPECT_GT(r.hall_inject, 1000) << "the inject Hall sensor moves towards its stop value";
    EXPECT_NE(get(GET_PUMP_TEST_STATUS)[1], 0);
    clock->advance(1);
    status = get(GET_PUMP_TEST_STATUS);
    EXPECT_EQ(status[1], 0);
    EXPECT_EQ(status[2], 0);
    // A single 3 s stroke ends on its timeout and adds exactly one to the stroke meter.
    EXPECT_EQ(le::u32(&get(GET_FRAM_FACTORY)[5]), meter + 1);
}

TEST_F(LogTest, AContinuousPumpTestTurnsAtEachStrokeUntilStopped) {
    // Direction 1 starts by withdrawing, status 2. After its 2 s timeout it turns to injecting,
    // status 1, and a continuous test keeps running until STOP_PUMP_TEST.
    ASSERT_EQ(send(START_PUMP_TEST, pump_test_request(1, kStopTimeout, 2, true)).status, 0);
    EXPECT_EQ(get(GET_PUMP_TEST_STATUS)[2], 2);  // withdrawing
    clock->advance(2);
    EXPECT_EQ(get(GET_PUMP_TEST_STATUS)[2], 1);  // injecting
    clock->advance(20);
    EXPECT_NE(get(GET_PUMP_TEST_STATUS)[1], 0);
    ASSERT_EQ(send(STOP_PUMP_TEST).status, 0);
    EXPECT_EQ(get(GET_PUMP_TEST_STATUS)[1], 0);
}

TEST_F(LogTest, ManualTestsWaitForTheStateMachineAndStartingItEndsThem) {
    // A continuous pump test is running when the state machine starts. The start ends the test,
    // and from then on every manual test and MOUNT_AS_DRIVE is refused as busy.
    ASSERT_EQ(send(START_PUMP_TEST, pump_test_request(0, kStopHall, 30, true)).status, 0);
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    EXPECT_EQ(get(GET_PUMP_TEST_STATUS)[1], 0);
    EXPECT_EQ(send(START_PUMP_TEST, pump_test_request(0, kStopHall, 30, false)).status, sensor_status::kBusy);
    EXPECT_EQ(send(START_VALVE_TEST, {0x0F, 0, 50, 0}).status, sensor_status::kBusy);
    EXPECT_EQ(send(START_OPTICS_TEST, std::vector<uint8_t>(36, 0)).status, sensor_status::kBusy);
    EXPECT_EQ(send(MOUNT_AS_DRIVE).status, sensor_status::kBusy);
}

TEST_F(LogTest, TheOpticsTestLightsTheChannels) {
    clock->advance(1);
    // Channel 0 is sampled after one second with the optics off. It must rise by more than 10000
    // counts while the test runs and fall back to within 100 counts of this dark value after the
    // stop.
    const uint16_t dark = live_record().channels[0];
    ASSERT_EQ(send(START_OPTICS_TEST, std::vector<uint8_t>(36, 0)).status, 0);
    clock->advance(1);
    const uint16_t lit = live_record().channels[0];
    EXPECT_GT(lit, dark + 10000);
    ASSERT_EQ(send(STOP_OPTICS_TEST).status, 0);
    clock->advance(1);
    EXPECT_LT(live_record().channels[0], dark + 100);
}

}  // namespace
}  // namespace rivulet::testing
