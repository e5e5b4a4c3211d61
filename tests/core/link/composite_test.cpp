/*
 * Checks how a composite provider merges its members. It offers a monitor only when at least one
 * member has one, and that monitor lists the members' descriptors in the order the providers were
 * added. Taking events drains each member in that same order. The fake providers each enumerate
 * one device under their own prefix and open nothing.
 */
#include <gtest/gtest.h>

#include <utility>

#include "link/device.h"

using namespace rivulet;

namespace {

struct FakeMonitor : DeviceMonitor {
    int descriptor;
    std::vector<DeviceEvent> events;
    explicit FakeMonitor(int d) : descriptor(d) {}
    int fd() const override { return descriptor; }
    // std::exchange hands back the queued events and leaves the list empty, so a second take
    // returns nothing.
    std::vector<DeviceEvent> take_events() override { return std::exchange(events, {}); }
};

struct FakeProvider : DeviceProvider {
    std::string prefix;
    std::unique_ptr<FakeMonitor> events;
    explicit FakeProvider(std::string p, std::unique_ptr<FakeMonitor> m = nullptr)
        : prefix(std::move(p)), events(std::move(m)) {}
    std::vector<HidDeviceDescriptor> enumerate() override { return {{prefix + "0", {"HID\\VID_04D8&PID_EABC"}}}; }
    bool handles(const std::string& path) const override { return path.starts_with(prefix); }
    std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
    DeviceMonitor* monitor() override { return events.get(); }
};

}  // namespace

TEST(CompositeProvider, OneMonitorOverItsProvidersInTheirOrder) {
    CompositeProvider none;
    none.add(std::make_shared<FakeProvider>("quiet:"));
    EXPECT_EQ(none.monitor(), nullptr) << "no provider has events";

    auto a = std::make_shared<FakeProvider>("a:", std::make_unique<FakeMonitor>(7));
    auto b = std::make_shared<FakeProvider>("b:", std::make_unique<FakeMonitor>(9));
    CompositeProvider all;
    all.add(a);
    all.add(std::make_shared<FakeProvider>("quiet:"));
    all.add(b);
    DeviceMonitor* m = all.monitor();
    ASSERT_NE(m, nullptr);
    // The quiet provider, added in between, contributes no descriptor.
    EXPECT_EQ(m->fds(), (std::vector<int>{7, 9}));
    b->events->events.push_back({kDeviceArrival, "b:0", true});
    a->events->events.push_back({kDeviceRemoveComplete, "a:0", true});
    // Events come out in provider order, a before b, though b's event was queued first.
    const auto taken = m->take_events();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].path, "a:0");
    EXPECT_EQ(taken[1].path, "b:0");
    EXPECT_TRUE(m->take_events().empty());
    EXPECT_EQ(all.enumerate().size(), 3u);
}
