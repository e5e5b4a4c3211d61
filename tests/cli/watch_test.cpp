// The watch of a sensor that monitor and plot share, on a virtual sensor whose clock the test
// steps: records reach the feed once each and in order, and the sensor's removal ends the watch.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "cli/watch.h"
#include "emulator/virtual_provider.h"
#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet::cli {
namespace {

using std::chrono::milliseconds;

// A limit against hanging only: every watch here ends on its own long before.
constexpr milliseconds kLimit{60'000};

// The same devices without their arrival and removal events: only failing exchanges then tell
// that a sensor has gone.
class WithoutEvents : public DeviceProvider {
public:
    explicit WithoutEvents(std::shared_ptr<DeviceProvider> inner) : inner_(std::move(inner)) {}
    std::vector<HidDeviceDescriptor> enumerate() override { return inner_->enumerate(); }
    bool handles(const std::string& path) const override { return inner_->handles(path); }
    std::unique_ptr<HidDevice> open(const std::string& path) override { return inner_->open(path); }

private:
    std::shared_ptr<DeviceProvider> inner_;
};

struct Rig {
    explicit Rig(bool events = true) {
        sensors->add_sensor("nitrate", SensorProfile::current(kChemNitrate));
        sensors->set_latency("nitrate", std::chrono::microseconds(0));
        provider = events ? std::shared_ptr<DeviceProvider>(sensors) : std::make_shared<WithoutEvents>(sensors);
        link = std::make_shared<HidLink>(provider);
        // A short wait: exchanges with a sensor gone fail only when it has passed.
        EXPECT_TRUE(link->open("virtual:nitrate", 200));
    }
    WatchEnd watch(WatchFeed feed, WatchStream stream = WatchStream::raw, milliseconds duration = kLimit,
                   int interrupt_fd = -1) {
        WatchOptions options;
        options.stream = stream;
        options.duration = duration;
        options.interrupt_fd = interrupt_fd;
        return watch_sensor(link, *provider, options, std::move(feed));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);  // after the schedule's start
    std::shared_ptr<VirtualProvider> sensors = std::make_shared<VirtualProvider>(clock);
    std::shared_ptr<DeviceProvider> provider;
    std::shared_ptr<HidLink> link;
};

// The sensor makes a record a second of its clock; the clock moves a second per record fed, so
// each look of the poller finds one new record.
TEST(CliWatch, EveryRecordReachesTheFeedOnceAndInOrder) {
    Rig rig;
    std::vector<uint32_t> counters;
    WatchFeed feed;
    feed.raw = [&](const RawRecord& r) {
        counters.push_back(r.counter);
        rig.clock->advance(1);
        return counters.size() < 4;
    };
    ASSERT_EQ(rig.watch(feed), WatchEnd::fed_enough);
    ASSERT_EQ(counters.size(), 4u);
    for (std::size_t i = 1; i < counters.size(); ++i) EXPECT_EQ(counters[i], counters[i - 1] + 1);
}

TEST(CliWatch, ProcessedRecordsAreTheSensorsOutputStream) {
    Rig rig;
    const uint8_t start = 1;
    ASSERT_EQ(command_exchange(*rig.link, START_STATE_MACHINE, {&start, 1}), status::kOk);
    rig.clock->advance(100);  // results of a few measurement cycles
    std::vector<ProcessedRecord> stored;
    ASSERT_EQ(command_exchange(*rig.link, OPEN_OUTPUT_STREAM, kOpenOutputRequest), status::kOk);
    for (std::array<uint8_t, ProcessedRecord::kSize> bytes{};
         command_exchange(*rig.link, READ_OUTPUT_RECORD, kReadOutputRequest, bytes) == status::kOk;)
        stored.push_back(ProcessedRecord::from_bytes(bytes.data()));
    ASSERT_GE(stored.size(), 2u);

    std::vector<ProcessedRecord> fed;
    WatchFeed feed;
    feed.raw = [](const RawRecord&) -> bool { ADD_FAILURE() << "a raw record fed to a processed watch"; return false; };
    feed.processed = [&](const ProcessedRecord& r) {
        fed.push_back(r);
        return fed.size() < stored.size();
    };
    ASSERT_EQ(rig.watch(feed, WatchStream::processed), WatchEnd::fed_enough);
    EXPECT_EQ(fed, stored);
}

// Removed before the watch or while it runs, announced by a device event or not: the watch ends.
TEST(CliWatch, RemovalEndsIt) {
    for (const bool events : {true, false}) {
        for (const bool at_once : {true, false}) {
            Rig rig(events);
            if (at_once) rig.sensors->unplug("nitrate");
            int fed = 0;
            WatchFeed feed;
            feed.raw = [&](const RawRecord&) {
                if (++fed == 1) rig.sensors->unplug("nitrate");
                return true;
            };
            EXPECT_EQ(rig.watch(feed), WatchEnd::removed) << "events " << events << ", at once " << at_once;
            EXPECT_EQ(fed, at_once ? 0 : 1);
        }
    }
}

// Failing exchanges of a sensor still listed are a link error, not a removal: the watch goes on.
TEST(CliWatch, AFailingLinkToAListedSensorIsNoRemoval) {
    Rig rig;
    rig.sensors->disconnect("nitrate");
    WatchFeed feed;
    feed.raw = [](const RawRecord&) { return true; };
    EXPECT_EQ(rig.watch(feed, WatchStream::raw, milliseconds(1500)), WatchEnd::time_up);
}

TEST(CliWatch, TheInterruptDescriptorEndsIt) {
    Rig rig;
    const int fd = ::eventfd(1, EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    WatchFeed feed;
    feed.raw = [](const RawRecord&) { return true; };
    EXPECT_EQ(rig.watch(feed, WatchStream::raw, kLimit, fd), WatchEnd::interrupted);
    ::close(fd);
}

}  // namespace
}  // namespace rivulet::cli
