/*
 * Covers the live-monitoring code: the bounded LiveRing and its bookmark reads, one LivePoller
 * cycle and tick against a scripted link, the poller's own thread, a simulated run of hours
 * against a virtual sensor, and the raw-list and sensor-control helpers the view uses. Scripted
 * replies are consumed strictly in the order the poller sends its commands, so each test queues
 * them in that order. Sink turns every notification into a short string so that a whole run can be
 * compared as one list.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "emulator/virtual_provider.h"
#include "eventually.h"
#include "link/catalogue.h"
#include "monitor/live_poller.h"
#include "monitor/raw_list.h"
#include "monitor/sensor_control.h"
#include "scripted_link.h"

using namespace rivulet;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

// sensor_time grows one second per counter from 1700000000, so record(42) carries 1700000042,
// which the raw list shows as 14/11/2023 22:14:02.
RawRecord record(uint32_t counter, uint8_t state = 3) {
    RawRecord r;
    r.counter = counter;
    r.state = state;
    r.sensor_time = 1700000000 + counter;
    return r;
}

// The mutex is needed because the poller's own thread posts here while the test reads size() or
// events.
struct Sink : PollerSink {
    std::mutex m;
    std::vector<std::string> events;
    std::size_t size() {
        std::lock_guard l(m);
        return events.size();
    }
    void link_status(bool ok, const StatusSnapshot& s) override {
        std::lock_guard l(m);
        events.push_back(std::string(ok ? "ok " : "error ") + std::to_string(s.supply_mv));
    }
    // The file name is appended only when present; the scripted cycles refuse that request, so
    // they post "running" with the mode alone.
    void sensor_running(uint8_t mode, const std::optional<std::string>& file) override {
        std::lock_guard l(m);
        events.push_back("running " + std::to_string(mode) + (file ? " " + *file : ""));
    }
    void sensor_idle(uint8_t mode) override {
        std::lock_guard l(m);
        events.push_back("idle " + std::to_string(mode));
    }
};

// Scripts one poller cycle: status, live record (with status), the state machine's file name when
// the mode is Operating or Sleeping (refused here), platform data.
void script_cycle(Script& s, uint8_t live_status, uint8_t mode, const RawRecord& r, int supply_mv = 12000) {
    // The replies must follow the poller's order: status, live record, file name, platform data.
    // The live payload is 59 bytes, the mode in byte 0 and the record's bytes from byte 1.
    StatusSnapshot st;
    st.supply_mv = supply_mv;
    s.reply(0, st.to_bytes());
    std::array<uint8_t, 59> live{};
    live[0] = mode;
    const auto rb = r.to_bytes();
    std::copy(rb.begin(), rb.end(), live.begin() + 1);
    s.reply(live_status, live);
    // A file-name reply is queued only in the cases where the poller asks for one; an extra or
    // missing reply would shift every later answer onto the wrong command.
    if ((live_status == 0 || live_status == status::kVoltageTooLow) && (mode == kModeOperating || mode == kModeSleeping))
        s.reply(1);
    PlatformSnapshot ps;
    ps.depth = 12.5f;
    s.reply(0, ps.to_bytes());
}

// sink must be declared before poller, since members are initialised in declaration order and the
// poller takes the sink at construction.
struct PollerFixture : ScriptedLinkTest {
    PollerFixture() : ScriptedLinkTest(50) {}
    std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    LivePoller poller{shared_link, sink};
};

}  // namespace

// The ring keeps 3600 records, so inserting 1..3700 leaves 101..3700; newest(k) counts back from
// the newest, making newest(3599) record 101 and newest(3600) empty.
TEST(LiveRing, KeepsTheNewest3600AndReadsByBookmark) {
    LiveRing ring;
    for (uint32_t i = 1; i <= 3700; ++i) ring.insert(record(i));
    EXPECT_EQ(ring.count(), 3600u);
    EXPECT_EQ(ring.newest(0)->counter, 3700u);
    EXPECT_EQ(ring.newest(3599)->counter, 101u);
    EXPECT_FALSE(ring.newest(3600));
    const auto last = ring.last(1000);
    ASSERT_EQ(last.size(), 1000u);
    EXPECT_EQ(last.front().counter, 2701u) << "oldest of the last 1000 first";
    EXPECT_EQ(last.back().counter, 3700u);
    uint64_t mark = 0;
    // Reading everything once moves the bookmark past record 3700, so the next since() returns
    // only 3701 and 3702.
    ring.since(0, 5000, &mark);
    ring.insert(record(3701));
    ring.insert(record(3702));
    const auto fresh = ring.since(mark, 1000, &mark);
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_EQ(fresh[0].counter, 3701u);
    ring.clear();
    // After clear() an old bookmark finds nothing, and a bookmark behind the ring's contents still
    // yields at most the one record the ring holds.
    EXPECT_TRUE(ring.since(mark, 1000, &mark).empty());
    ring.insert(record(1));
    EXPECT_EQ(ring.since(mark - 5, 1000, &mark).size(), 1u) << "never more than the ring holds";
}

// The second cycle repeats counter 10, which is not stored again, so the ring ends with 10 and 11.
// The file name is asked for only in the first cycle's position within the sent list, after its
// live record request.
TEST_F(PollerFixture, StoresEachCounterOnceAndReportsLinkAndMode) {
    script_cycle(script, 0, kModeOperating, record(10));
    script_cycle(script, 0, kModeOperating, record(10));  // same counter again
    script_cycle(script, 0, kModeIdle, record(11));
    for (int i = 0; i < 3; ++i) poller.cycle();
    const auto ring = poller.ring();
    EXPECT_EQ(ring->count(), 2u);
    EXPECT_EQ(ring->newest()->counter, 11u);
    EXPECT_FLOAT_EQ(poller.platform().depth, 12.5f);
    EXPECT_EQ(sink->events, (std::vector<std::string>{"ok 12000", "running 0", "ok 12000", "running 0", "ok 12000", "idle 2"}));
    const auto sent = script.sent();
    EXPECT_EQ(sent[0].code(), GET_STATUS);
    EXPECT_EQ(sent[1].code(), GET_LIVE_RECORD);
    EXPECT_EQ(sent[2].code(), GET_STATE_MACHINE_FILE);
    EXPECT_EQ(sent[3].code(), GET_PLATFORM_DATA);
}

// Three cycles: status 6 posts the mode and stores no record; status 3 posts nothing; the refused
// and then silent exchange posts "error 0" and zeroes both the status and the platform snapshots.
TEST_F(PollerFixture, Status6UpdatesModeWithoutARecordAndFailuresPostAsExpected) {
    script_cycle(script, status::kVoltageTooLow, kModeIdle, record(20));
    poller.cycle();
    EXPECT_EQ(poller.ring()->count(), 0u) << "status 6 carries a mode but no record";
    // Refused with another status: nothing is posted, the snapshots are kept per command.
    script_cycle(script, 3, kModeIdle, record(21));
    poller.cycle();
    // A failed exchange: link error, and the status snapshot of this cycle is zeroed.
    script.reply(2);
    script.silence();
    script.reply(2);
    poller.cycle();
    EXPECT_EQ(sink->events, (std::vector<std::string>{"ok 12000", "idle 2", "error 0"}));
    EXPECT_EQ(poller.status().supply_mv, 0);
    EXPECT_FLOAT_EQ(poller.platform().depth, 0.0f);
}

// With a 20 ms period at least four notifications appear soon after start(); stop() must return
// within 500 ms and leave the ring no longer being fed.
TEST_F(PollerFixture, ThreadRunsAtOnceAndStopsWithinItsBound) {
    script.set_default_ok(true);
    poller.start(20ms);
    EXPECT_TRUE(eventually([&] { return sink->size() >= 4; }));
    const auto begin = std::chrono::steady_clock::now();
    poller.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 500ms);
    EXPECT_FALSE(poller.ring()->feeding());
    std::lock_guard l(sink->m);
    EXPECT_GE(sink->events.size(), 4u);
}

// Only the first of the two ticks sends status and platform requests, so the second tick needs
// just the hand-built live reply for record 31; both records reach the ring while notifications
// come from the first tick only.
TEST_F(PollerFixture, TicksAskForTheLiveRecordTwiceAsOftenAsForStatusAndPlatform) {
    script_cycle(script, 0, kModeIdle, record(30));
    std::array<uint8_t, 59> live{};
    live[0] = kModeIdle;
    const auto rb = record(31).to_bytes();
    std::copy(rb.begin(), rb.end(), live.begin() + 1);
    script.reply(0, live);
    poller.tick();
    poller.tick();
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{GET_STATUS, GET_LIVE_RECORD, GET_PLATFORM_DATA, GET_LIVE_RECORD}));
    EXPECT_EQ(poller.ring()->count(), 2u);
    EXPECT_EQ(sink->events, (std::vector<std::string>{"ok 12000", "idle 2"})) << "notifications once a second";
}

// The sensor makes a record each second of its own clock; the poller's ticks come late by up to
// a few hundred milliseconds, at a phase to the sensor's second that the test varies. Over hours
// of simulated time, every counter the sensor made must reach the ring.
TEST(LivePollerOnVirtualSensor, NoRecordIsLostOverHoursOfJitteredTicks) {
    // Each tick sets the clock to kStart plus (tick × tick_ms + late + 900) / 1000 whole seconds;
    // for example tick × tick_ms = 2000 with late = 350 gives 3250 / 1000, so 3 s after the start.
    constexpr int64_t kStart = 1'700'000'000;
    constexpr int kHours = 2;
    auto clock = std::make_shared<ManualClock>(kStart);
    auto provider = std::make_shared<VirtualProvider>(clock);
    provider->add_sensor("s", SensorProfile::current(kChemNitrate));
    auto link = std::make_shared<HidLink>(provider);
    ASSERT_TRUE(link->open(VirtualProvider::path_for("s"), 2000));
    LivePoller poller(link, std::make_shared<Sink>());

    // A fixed seed makes the jitter, and so any failure, repeat on every run.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> late_ms(0, 350);
    const int64_t phase_ms = 900;  // the sensor's second turns just after a tick
    const int64_t tick_ms = LivePoller::kTickPeriod.count();
    uint64_t bookmark = 0;
    uint32_t expected = 0;
    std::size_t missing = 0;
    for (int64_t tick = 0; tick < kHours * 3600 * 1000 / tick_ms; ++tick) {
        clock->set(kStart + (tick * tick_ms + late_ms(random) + phase_ms) / 1000);
        poller.tick();
        // Only records after the bookmark are read each tick; expected is 0 until the first
        // record, and any jump between consecutive counters adds the size of the gap to missing.
        for (const RawRecord& r : poller.ring()->since(bookmark, LiveRing::kCapacity, &bookmark)) {
            if (expected != 0 && r.counter != expected) missing += r.counter - expected;
            expected = r.counter + 1;
        }
    }
    EXPECT_EQ(missing, 0u);
    // Two hours of one record per second means at least 7200 counters must have been seen.
    EXPECT_GE(expected, static_cast<uint32_t>(kHours * 3600)) << "records were made and kept";
    link->close();
}

// Channel cells scale the 16-bit value to 5 V as value × 5 / 65536: 65535 gives 4.99992, 32768
// gives 2.50000, 1 gives 0.00008 and 13107 gives 0.99998. Temperature in millidegrees and supply
// in millivolts show one decimal, and cells 15 to 19 read n/a while no platform is present.
TEST(RawList, CellsFollowTheColumnRules) {
    RawRecord r = record(42);
    r.temperature_mdeg = 21549;
    r.supply_mv = 12049;
    r.channels = {0, 65535, 32768, 1, 0, 0, 0, 13107};
    r.hall_inject = 4095;
    r.platform_present = 0;
    RawCells c = raw_record_cells(r);
    EXPECT_EQ(c[0], "42");
    EXPECT_EQ(c[1], "3");
    EXPECT_EQ(c[2], "0.00000");
    EXPECT_EQ(c[3], "4.99992");
    EXPECT_EQ(c[4], "2.50000");
    EXPECT_EQ(c[5], "0.00008");
    EXPECT_EQ(c[9], "0.99998");
    EXPECT_EQ(c[10], "21.5");
    EXPECT_EQ(c[11], "12.0");
    EXPECT_EQ(c[12], "4095");
    EXPECT_EQ(c[14], "14/11/2023 22:14:02");
    for (int i = 15; i < 20; ++i) EXPECT_EQ(c[i], "n/a");
    r.platform_present = 1;
    r.platform_depth = 10.25f;
    // A platform time the calendar rule rejects is shown as its plain decimal value, here
    // 4294901760.
    r.platform_time = 0xFFFF0000u;  // rejected by the calendar rule
    c = raw_record_cells(r);
    EXPECT_EQ(c[18], "10.250");
    EXPECT_EQ(c[19], "4294901760");
    EXPECT_EQ(std::string(kRawColumns[10].title), "Temp (\xB0" "C)");
}

// A new feeder's first look shows the last 1000 records, here 501 to 1500; later looks return only
// records newer than the previous one.
TEST(RawList, BacklogThenEveryNewRecordPauseAndClear) {
    auto ring = std::make_shared<LiveRing>();
    for (uint32_t i = 1; i <= 1500; ++i) ring->insert(record(i));
    RawListFeeder feeder(ring);
    RawListUpdate u = feeder.look(false);
    ASSERT_EQ(u.rows.size(), 1000u) << "a new view shows the last 1000 at once";
    EXPECT_EQ(u.rows.front()[0], "501");
    EXPECT_EQ(u.rows.back()[0], "1500");
    EXPECT_TRUE(feeder.look(false).rows.empty());
    ring->insert(record(1501));
    ring->insert(record(1502));
    u = feeder.look(false);
    ASSERT_EQ(u.rows.size(), 2u) << "both records that arrived between two looks are shown";
    EXPECT_EQ(u.rows[0][0], "1501");

    ring->insert(record(1503));
    // A paused look still moves past 1503, so it is never shown, and only 1504 appears afterwards.
    EXPECT_TRUE(feeder.look(true).rows.empty());
    EXPECT_TRUE(feeder.look(false).rows.empty()) << "what arrived while paused is never shown";
    ring->insert(record(1504));
    EXPECT_EQ(feeder.look(false).rows.at(0)[0], "1504");

    // clear is reported only if the ring is still empty at the look; once the poller has refilled
    // it, the list simply continues with the new record.
    ring->clear();  // a successful start empties the ring
    u = feeder.look(false);
    EXPECT_TRUE(u.clear);
    EXPECT_TRUE(u.rows.empty());
    ring->insert(record(1));
    u = feeder.look(false);
    EXPECT_FALSE(u.clear);
    ASSERT_EQ(u.rows.size(), 1u);

    ring->clear();
    ring->insert(record(2));  // the poller was quicker than the view: the list goes on
    u = feeder.look(false);
    EXPECT_FALSE(u.clear);
    EXPECT_EQ(u.rows.at(0)[0], "2");

    ring->close();
    EXPECT_TRUE(feeder.look(false).clear) << "a stopped poller empties the list";
}

// Only starts not set to kStartStateNone become entries, and the special slots keep their
// positional names, so Special2 is left out. Autostart is checked exactly when auto_deploy_start
// is set; an unreadable config offers no modes and no autostart.
TEST(SensorControl, StartModesAndEnabling) {
    ChemistryConfig c;
    c.manual_deploy_start = 4;
    c.manual_prime_start = 20;
    c.manual_flush_start = kStartStateNone;
    c.special_start = {7, kStartStateNone, 9};
    c.auto_deploy_start = kStartStateNone;
    EXPECT_EQ(start_mode_entries(c), (std::vector<StartStateEntry>{{"Deploy", 4}, {"Prime", 20}, {"Special1", 7}, {"Special3", 9}}));
    EXPECT_FALSE(autostart_checked(c));
    c.auto_deploy_start = 0;
    EXPECT_TRUE(autostart_checked(c));
    const ChemistryConfig none = unreadable_chemistry_config();
    EXPECT_TRUE(start_mode_entries(none).empty());
    EXPECT_FALSE(autostart_checked(none));

    struct Case {
        uint32_t flags;
        std::size_t modes;
        SensorControlEnabling expected;
    };
    const Case cases[] = {
        {0, 3, {false, false, false, false, true}},
        {kFlagConnected, 3, {true, true, false, true, true}},
        {kFlagConnected, 0, {false, false, false, true, true}},
        {kFlagConnected | kFlagRunning, 3, {false, false, true, true, true}},
    };
    // The table fixes each enabling field: the first two need a connection, at least one mode and
    // no running sensor, the third needs running, the fourth needs a connection, and the fifth is
    // true in every case.
    for (const auto& k : cases) EXPECT_EQ(sensor_control_enabling(k.flags, k.modes), k.expected) << k.flags;
}
