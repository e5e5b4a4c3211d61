// The virtual device and provider: exclusive open, injected faults as the transport sees them,
// unplugging, numbered reports, and the demo sensors.
#include <poll.h>

#include <atomic>
#include <set>
#include <thread>

#include "link/discovery.h"
#include "link/identity.h"
#include "sensor_fixture.h"
#include "settings/chemistry.h"

namespace rivulet::testing {
namespace {

using namespace std::chrono_literals;

class FaultTest : public SensorTest {
protected:
    // Each exchange waits 100 ms for its reply unless a test reopens with a longer wait.
    static constexpr int kWaitMs = 100;
    void SetUp() override { connect(SensorProfile::current(kChemNitrate), kWaitMs); }
    // Only the transport result; the sensor's status is ignored.
    TransportResult status_exchange() { return send(GET_STATUS).transport; }
};

TEST_F(FaultTest, DroppedRepliesTimeOutAndTheNextCallWorks) {
    // Two replies dropped: two timeouts, then the third exchange succeeds.
    provider.drop_replies("s", 2);
    EXPECT_EQ(status_exchange(), transport::kTimeout);
    EXPECT_EQ(status_exchange(), transport::kTimeout);
    EXPECT_EQ(status_exchange(), transport::kOk);
}

TEST_F(FaultTest, AReplyDelayedPastTheWaitIsNeverTakenForTheNextOne) {
    // 250 ms is past the 100 ms wait, so the exchange times out while the reply is still on its
    // way.
    provider.delay_reply("s", 250ms);
    EXPECT_EQ(status_exchange(), transport::kTimeout);
    // 100 ms waited plus 200 ms slept is 300 ms, past the 250 ms delay.
    std::this_thread::sleep_for(200ms);  // the late reply would have arrived by now
    // A different command: had the late GET_STATUS reply been taken for this one, the code would
    // not match.
    const Reply r = send(GET_FIRMWARE_VERSION);
    EXPECT_EQ(r.transport, transport::kOk);
    EXPECT_EQ(r.frame.code(), GET_FIRMWARE_VERSION);
    EXPECT_EQ(status_exchange(), transport::kOk);
}

TEST_F(FaultTest, AReplyDelayedWithinTheWaitArrives) {
    // With a 2000 ms wait, a 30 ms delay is absorbed.
    reopen(2000);
    provider.delay_reply("s", 30ms);
    EXPECT_EQ(status_exchange(), transport::kOk);
}

TEST_F(FaultTest, AStaleSequenceNumberIsRejected) {
    // The reply carries an old sequence number and is discarded, so this exchange times out and
    // the next one works.
    provider.stale_reply("s");
    EXPECT_EQ(status_exchange(), transport::kTimeout);
    EXPECT_EQ(status_exchange(), transport::kOk);
}

TEST_F(FaultTest, ADisconnectedDeviceFailsUntilOpenedAgain) {
    provider.disconnect("s");
    // Every exchange fails after the disconnect, not only the first.
    EXPECT_EQ(status_exchange(), transport::kTimeout);
    EXPECT_EQ(status_exchange(), transport::kTimeout);
    IdentityRecord id;
    // Higher-level calls report it as kTransportFailed.
    EXPECT_EQ(get_identity(link, id), status::kTransportFailed);
    reopen(kWaitMs);
    EXPECT_EQ(status_exchange(), transport::kOk);
}

TEST_F(FaultTest, ARefusedCommandIsAnsweredWithTheStatusAndNotActedOn) {
    // Payload: the state index, a zero byte, then a state record with the given delay in seconds.
    const auto set_state = [&](uint8_t index, uint32_t delay) {
        std::vector<uint8_t> p{index, 0};
        const auto rec = StateBuilder(0).delay(delay).next(0).build().to_bytes();
        p.insert(p.end(), rec.begin(), rec.end());
        return send(SET_STATE, p).status;
    };
    const auto delay_of = [&](uint8_t index) {
        return StateRecord::from_bytes(get(GET_STATE, {index}).data()).delay_s;
    };
    // With these arguments the first SET_STATE passes and every later one is refused with
    // kInvalidArgument, as the steps below show.
    provider.refuse("s", SET_STATE, 1, sensor_status::kInvalidArgument);
    EXPECT_EQ(set_state(0, 11), 0);
    EXPECT_EQ(send(GET_STATUS).status, 0) << "other commands are answered as ever";
    EXPECT_EQ(set_state(1, 22), sensor_status::kInvalidArgument);
    EXPECT_EQ(set_state(2, 33), sensor_status::kInvalidArgument) << "every later one too";
    EXPECT_EQ(delay_of(0), 11u);
    EXPECT_NE(delay_of(1), 22u) << "a refused state is not stored";
    // Status 0 lifts the refusal.
    provider.refuse("s", SET_STATE, 0, 0);
    EXPECT_EQ(set_state(1, 22), 0);
    EXPECT_EQ(delay_of(1), 22u);
}

TEST_F(FaultTest, OpenIsExclusivePerSensor) {
    HidLink second(provider);
    EXPECT_FALSE(second.open("virtual:s", kWaitMs));
    EXPECT_TRUE(provider.is_open("s"));
    provider.add_sensor("t", SensorProfile::current(kChemPh));
    EXPECT_TRUE(second.open("virtual:t", kWaitMs));  // another sensor opens
    // Adding a name already present returns nullptr.
    EXPECT_EQ(provider.add_sensor("t", SensorProfile::current(kChemPh)), nullptr);  // names are unique
    link.close();
    // Closing releases the exclusive open.
    EXPECT_FALSE(provider.is_open("s"));
    second.close();
    EXPECT_TRUE(second.open("virtual:s", kWaitMs));
    EXPECT_FALSE(second.open("virtual:nobody", kWaitMs));
}

TEST_F(FaultTest, UnplugRemovesAndPlugBringsBack) {
    // unplug queues exactly one removal event for the monitor.
    provider.unplug("s");
    const auto removed = provider.monitor()->take_events();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].event_code, kDeviceRemoveComplete);
    EXPECT_EQ(removed[0].path, "virtual:s");
    // Once unplugged, the open link fails, a new open fails, and enumeration is empty.
    EXPECT_EQ(status_exchange(), transport::kTimeout);
    link.close();
    EXPECT_FALSE(link.open("virtual:s", kWaitMs));
    EXPECT_TRUE(provider.enumerate().empty());

    // plug makes the monitor readable with one arrival; after take_events it is no longer
    // readable.
    provider.plug("s");
    pollfd p{provider.monitor()->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    const auto arrived = provider.monitor()->take_events();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].event_code, kDeviceArrival);
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    ASSERT_TRUE(link.open("virtual:s", kWaitMs));
    EXPECT_EQ(status_exchange(), transport::kOk);
}

TEST_F(FaultTest, NumberedReportsCarryReportIdOne) {
    link.close();
    // The report-id setting is changed while the link is closed and seen by the next open.
    provider.set_uses_report_id_1("s", true);
    ASSERT_TRUE(link.open("virtual:s", kWaitMs));
    EXPECT_EQ(link.report_id(), 1);
    // The reply frame carries the same report id.
    EXPECT_EQ(send(GET_STATUS).frame.report_id(), 1);
}

TEST_F(FaultTest, LatencyKeepsEveryExchangeWorking) {
    // With this latency every one of 20 exchanges still completes within the 100 ms wait.
    provider.set_latency("s", 1ms, 2ms);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(status_exchange(), transport::kOk);
}

// Pollers on two threads while a third steps the clock (meant for the thread sanitizer too).
TEST_F(FaultTest, ConcurrentRequestersAndClockSteps) {
    // A 2 s wait, so replies slowed by the contention do not time out.
    reopen(2000);
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    // Taken before the clock moves, to compare after the 300 steps.
    const uint32_t first = sensor->record_counter();
    std::atomic<bool> stepped{false};
    std::atomic<int> failures{0};
    auto poll_sensor = [&](uint16_t code, int* exchanges) {
        // Each poller runs until the stepping is done and it has made at least 50 exchanges, so
        // both overlap the clock steps and meet the counts checked below.
        while (!stepped || *exchanges < 50) {
            CommandFrame f = CommandFrame::request(code);
            // A failure is a transport error, a reply with another command's code, or a non-zero
            // status.
            if (link.transact(f) != transport::kOk || f.code() != code || f.status() != 0) ++failures;
            // Each counter is written only by its own thread and read only after join.
            ++*exchanges;
        }
    };
    int live = 0, status = 0;
    std::thread a(poll_sensor, GET_LIVE_RECORD, &live);
    std::thread b(poll_sensor, GET_STATUS, &status);
    for (int i = 0; i < 300; ++i) {
        // One second per step, so 300 steps should yield exactly 300 records.
        clock->advance(1);
        std::this_thread::sleep_for(100us);
    }
    stepped = true;
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GE(live, 50);
    EXPECT_GE(status, 50);
    EXPECT_EQ(sensor->record_counter(), first + 300);  // one record per second, none lost or doubled
}

TEST(DemoProvider, ListsTheFourDemoSensors) {
    auto clock = std::make_shared<ManualClock>(1'700'000'000);
    auto demo = make_demo_provider(clock, 0ms);
    SensorDeviceList list;
    hid_enumerate_sensors(*demo, list);
    // The list holds the four sensors in the order of the table below, which the loop relies on.
    ASSERT_EQ(list.count(), 4u);

    struct Expected {
        const char* path;
        uint8_t program;
        const char* firmware;  // nullptr in the bootloader
        uint8_t chemistry;
    };
    const Expected expected[] = {
        {"virtual:nitrate", kRunningFirmware, "RIVULET_2_8_3", kChemNitrate},
        {"virtual:ph", kRunningFirmware, "RIVULET_2_8_3", kChemPh},
        {"virtual:legacy", kRunningFirmware, "RIVULET_2_7_19", kChemPhosphate},
        {"virtual:bootloader", kRunningBootloader, nullptr, kChemNitrate},
    };
    std::set<std::string> names;
    for (std::size_t i = 0; i < 4; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.path);
        EXPECT_EQ(list.entries[i].path, e.path);
        HidLink link(*demo);
        ASSERT_TRUE(link.open(e.path, kProbeWaitMs));
        IdentityRecord id;
        ASSERT_EQ(get_identity(link, id), 0);
        EXPECT_FALSE(id.name_text().empty());
        EXPECT_NE(id.sensor_serial, 0);
        names.insert(id.name_text());
        DeviceInfo info;
        ASSERT_EQ(get_device_info(link, info), 0);
        EXPECT_EQ(info.running_program, e.program);
        EXPECT_EQ(info.device_type, 7310);
        // The bootloader sensor has no firmware to ask, so version and chemistry are checked only
        // for the others.
        if (e.firmware) {
            FirmwareVersion v;
            ASSERT_EQ(get_firmware_version(link, v), 0);
            EXPECT_EQ(v.text(), e.firmware);
            ChemistryConfig c;
            ASSERT_EQ(get_chemistry_config(link, c), 0);
            EXPECT_EQ(c.chemistry_type, e.chemistry);
        }
    }
    // Four distinct names show that no two demo sensors share one.
    EXPECT_EQ(names.size(), 4u);
}

}  // namespace
}  // namespace rivulet::testing
