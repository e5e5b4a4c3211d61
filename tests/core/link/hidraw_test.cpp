/*
 * Tests the Linux hidraw layer in several parts. Discovery reads a fake sysfs tree to build
 * hardware ID strings and pick out sensors. HidrawDevice is driven over a Unix socket pair whose
 * far end plays the kernel and the sensor, covering report framing, cancellation, flushing and a
 * closed peer. HidLink runs whole request and reply exchanges over that device against a threaded
 * echo peer. The hot-plug checks cover only the udev event mapping and the monitor's descriptor.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "temp_tree.h"
#include "link/discovery.h"
#include "link/hid_link.h"
#include "link/hidraw.h"
#include "link/udev_monitor.h"

using namespace rivulet;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Report = std::array<uint8_t, kReportSize>;

using rivulet::testing::TempDir;
using rivulet::testing::write_file;

// A sysfs tree laid out as the kernel does: the HID device below its USB interface, the hidraw
// node below the HID device with a "device" link back up, and /sys/class/hidraw linking to it.
class FakeSysfs {
public:
    explicit FakeSysfs(const fs::path& root) : root_(root) {}

    // Each ID is written with a trailing newline, as sysfs does. A null rev leaves out bcdDevice,
    // so that device has no revision.
    void usb_device(const std::string& dir, const char* vid, const char* pid, const char* rev) {
        write_file(root_ / "devices" / dir / "idVendor", std::string(vid) + "\n");
        write_file(root_ / "devices" / dir / "idProduct", std::string(pid) + "\n");
        if (rev) write_file(root_ / "devices" / dir / "bcdDevice", std::string(rev) + "\n");
    }

    // `uevent` nullopt: the HID device has no readable uevent.
    void hidraw(const std::string& node, const std::string& hid_dir, std::optional<std::string> uevent) {
        const fs::path hid = root_ / "devices" / hid_dir;
        const fs::path node_dir = hid / "hidraw" / node;
        fs::create_directories(node_dir);
        if (uevent) write_file(hid / "uevent", *uevent);
        // The link climbs two levels, from hidraw/<node> back to the HID device directory.
        fs::create_directory_symlink("../..", node_dir / "device");
        fs::create_directories(root_ / "class" / "hidraw");
        // The class entry is a relative link, so the tree resolves wherever the temporary root
        // lies.
        fs::create_directory_symlink(fs::relative(node_dir, root_ / "class" / "hidraw"),
                                     root_ / "class" / "hidraw" / node);
    }

private:
    fs::path root_;
};

// HID_ID holds bus, vendor and product as eight-digit hex fields. The expected IDs show that only
// the last four digits of vendor and product are kept.
std::string uevent(const char* hid_id) {
    return std::string("DRIVER=hid-generic\nHID_ID=") + hid_id + "\nHID_NAME=Some Device\nMODALIAS=hid:b0003\n";
}

}  // namespace

// --- discovery -----------------------------------------------------------------------------------

TEST(HidrawDiscovery, BuildsHardwareIdsFromSysfsInNumericOrder) {
    TempDir tmp("rivulet-hidraw");
    FakeSysfs sys(tmp.path() / "sys");
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/";
    sys.usb_device(usb + "1-1", "046d", "c31c", "6400");
    sys.hidraw("hidraw0", usb + "1-1/1-1:1.0/0003:046D:C31C.0001", uevent("0003:0000046D:0000C31C"));
    // With no uevent, hidraw1 is left out of the results.
    sys.hidraw("hidraw1", usb + "1-1/1-1:1.1/0003:046D:C31C.0002", std::nullopt);
    sys.usb_device(usb + "1-2", "04d8", "eabc", "0100");
    sys.hidraw("hidraw2", usb + "1-2/1-2:1.0/0003:04D8:EABC.0003", uevent("0003:000004D8:0000EABC"));
    // A Bluetooth device below a USB radio must not take the radio's revision.
    sys.usb_device(usb + "1-3", "8087", "0a2b", "0001");
    sys.hidraw("hidraw3", usb + "1-3/1-3:1.0/bluetooth/hci0/hci0:256/0005:04D8:EABD.0004",
               uevent("0005:000004D8:0000EABD"));
    // A HID_ID with non-hex digits keeps hidraw4 out.
    sys.hidraw("hidraw4", usb + "1-3/1-3:1.0/0003:04D8:EABE.0005", uevent("0003:zz:0000EABE"));
    // Nor a device paired through a USB receiver (same vendor, another product).
    sys.usb_device(usb + "1-5", "046d", "c52b", "1211");
    sys.hidraw("hidraw5", usb + "1-5/1-5:1.2/0003:046D:C52B.0007/0003:046D:4082.0008", uevent("0003:0000046D:00004082"));
    // No bcdDevice, so hidraw10 gets only the ID without REV_.
    sys.usb_device(usb + "1-4", "7a3d", "b4ba", nullptr);
    sys.hidraw("hidraw10", usb + "1-4/1-4:1.0/0003:7A3D:B4BA.0006", uevent("0003:00007A3D:0000B4BA"));

    // The second argument is the directory node paths are built under, so results read
    // /devroot/hidrawN though nothing exists there.
    HidrawProvider provider((tmp.path() / "sys").string(), "/devroot");
    const auto found = provider.enumerate();
    // A USB device with a revision yields the REV_ form first, then the plain one. hidraw10 coming
    // after hidraw5 shows the order is by node number, not by string.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"/devroot/hidraw0", {"HID\\VID_046D&PID_C31C&REV_6400", "HID\\VID_046D&PID_C31C"}},
        {"/devroot/hidraw2", {"HID\\VID_04D8&PID_EABC&REV_0100", "HID\\VID_04D8&PID_EABC"}},
        {"/devroot/hidraw3", {"HID\\VID_04D8&PID_EABD"}},
        {"/devroot/hidraw5", {"HID\\VID_046D&PID_4082"}},
        {"/devroot/hidraw10", {"HID\\VID_7A3D&PID_B4BA"}},
    };
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].path, expected[i].first);
        EXPECT_EQ(found[i].hardware_ids, expected[i].second) << found[i].path;
    }

    SensorDeviceList list;
    hid_enumerate_sensors(provider, list);
    ASSERT_EQ(list.count(), 3u);
    EXPECT_EQ(list.entries[0].path, "/devroot/hidraw2");
    EXPECT_EQ(list.entries[1].path, "/devroot/hidraw3");
    EXPECT_EQ(list.entries[2].path, "/devroot/hidraw10");

    // A sysfs root that doesn't exist gives an empty list, not an error.
    EXPECT_TRUE(HidrawProvider((tmp.path() / "nothing").string()).enumerate().empty());
}

TEST(HidrawDiscovery, MatchRuleOnHardwareIdStrings) {
    struct Case {
        std::vector<std::string> ids;
        bool matches;
    };
    // Only the first ID in a list is tested, as a case-sensitive substring; an empty list never
    // matches.
    const Case cases[] = {
        {{"HID\\VID_04D8&PID_EABC&REV_0100&MI_00", "HID\\VID_04D8&PID_EABC"}, true},  // inside a longer ID
        {{"HID\\VID_046D&PID_C31C&REV_6400", "HID\\VID_04D8&PID_EABC"}, false},       // only the second
        {{"HID\\VID_04d8&PID_eabc&REV_0100"}, false},                                 // case-sensitive
        {{}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(hardware_id_matches(c.ids), c.matches) << ::testing::PrintToString(c.ids);
}

TEST(HidrawProvider, OpenIsExclusiveAndRestrictedToTheDevRoot) {
    TempDir tmp("rivulet-hidraw");
    const std::string node = (tmp.path() / "hidraw2").string();
    write_file(node, "");
    HidrawProvider provider("/sys", tmp.path().string());

    EXPECT_TRUE(provider.handles(node));
    // Starts with the dev root but climbs out of it with .., so it is refused.
    EXPECT_FALSE(provider.handles(tmp.path().string() + "/../hidraw2"));
    EXPECT_FALSE(provider.handles("/elsewhere/hidraw2"));
    EXPECT_FALSE(provider.handles("virtual:nitrate"));

    // The first open takes the node exclusively; a second open fails until that device is
    // released.
    auto first = provider.open(node);
    ASSERT_NE(first, nullptr);
    // A plain file has no report descriptor: the capabilities can't be read.
    EXPECT_EQ(first->uses_report_id_1(), std::nullopt);
    EXPECT_EQ(provider.open(node), nullptr);  // held by `first`
    first.reset();
    EXPECT_NE(provider.open(node), nullptr);

    // A node that doesn't exist can't be opened.
    EXPECT_EQ(provider.open((tmp.path() / "hidraw9").string()), nullptr);
}

// --- device I/O on a socket pair standing in for the node -----------------------------------------

namespace {

// One end is the device under test, the other plays the kernel and the sensor.
struct DevicePair {
    // A sequenced-packet socket keeps each send as one message, as a hidraw node gives one report
    // per read. Both HidrawDevice flags get the same value.
    explicit DevicePair(bool numbered) : numbered(numbered) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        // The device takes fds[0]; DevicePair itself closes only the peer end.
        device = std::make_unique<HidrawDevice>(fds[0], numbered, numbered);
        peer = fds[1];
    }
    ~DevicePair() { close_peer(); }

    // Setting peer to -1 makes a second close harmless, so the destructor can run after an
    // explicit close.
    void close_peer() {
        if (peer >= 0) ::close(peer);
        peer = -1;
    }
    // What the sensor sends: with the ID byte only when its input reports are numbered.
    void send_input(uint8_t fill, std::size_t length = kReportSize - 1) const {
        std::vector<uint8_t> bytes;
        if (numbered) bytes.push_back(1);
        // length defaults to a full report minus the ID byte.
        bytes.insert(bytes.end(), length, fill);
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // One report written by the device, or nullopt when none is waiting.
    std::optional<std::vector<uint8_t>> take_output() const {
        // The buffer is larger than a report, so an over-long write would show in the returned
        // size. MSG_DONTWAIT makes an empty socket return at once.
        std::vector<uint8_t> buf(512);
        const ssize_t n = ::recv(peer, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n < 0) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

    bool numbered;
    std::unique_ptr<HidrawDevice> device;
    int peer = -1;
};

// A full report with the ID at byte 0 and fill in every other byte.
Report filled(uint8_t id, uint8_t fill) {
    Report r;
    r.fill(fill);
    r[0] = id;
    return r;
}

// A read that blocks on the device until `wake` ends it: it must come back, with false.
void expect_blocked_read_ended_by(DevicePair& pair, const std::function<void()>& wake) {
    auto read = std::async(std::launch::async, [&] {
        Report r;
        return pair.device->read_report(r.data());
    });
    // 50 ms without a result is taken to mean the read is blocked; after wake, the read has up to
    // 2 s to return.
    ASSERT_EQ(read.wait_for(50ms), std::future_status::timeout);  // really blocked
    wake();
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(read.get());
}

}  // namespace

TEST(HidrawDevice, RoundTripNormalisesEveryReadTo129BytesWithTheReportId) {
    for (bool numbered : {true, false}) {
        SCOPED_TRACE(numbered ? "numbered" : "unnumbered");
        DevicePair pair(numbered);
        // The ID is 1 for numbered reports and 0 otherwise, and the written bytes include it
        // either way.
        const uint8_t id = numbered ? 1 : 0;

        const Report out = filled(id, 0x5A);
        ASSERT_TRUE(pair.device->write_report(out.data()));
        const auto written = pair.take_output();
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, std::vector<uint8_t>(out.begin(), out.end()));

        // The sensor sends the body, prefixed with 1 only when numbered; read_report places the ID
        // at byte 0 in both cases.
        pair.send_input(0xA5);
        Report in;
        in.fill(0xEE);
        ASSERT_TRUE(pair.device->read_report(in.data()));
        EXPECT_EQ(in, filled(id, 0xA5));

        // A short report: the rest of the buffer is zeros, not what was there before.
        pair.send_input(0x33, 4);
        in.fill(0xEE);
        ASSERT_TRUE(pair.device->read_report(in.data()));
        Report expected{};
        expected[0] = id;
        std::fill_n(expected.begin() + 1, 4, 0x33);
        EXPECT_EQ(in, expected);
    }
}

TEST(HidrawDevice, CancelWakesABlockedReadAndIsConsumedByIt) {
    DevicePair pair(true);
    // Once the cancel has ended the blocked read it is spent, so the next read returns the waiting
    // report.
    ASSERT_NO_FATAL_FAILURE(expect_blocked_read_ended_by(pair, [&] { pair.device->cancel_io(); }));

    pair.send_input(0x11);
    Report r;
    EXPECT_TRUE(pair.device->read_report(r.data()));
    EXPECT_EQ(r, filled(1, 0x11));
}

TEST(HidrawDevice, CancelWithNothingBlockedHitsTheNextCallUnlessCleared) {
    DevicePair pair(true);
    const Report out = filled(1, 0x22);
    Report r;

    pair.send_input(0x44);
    // A cancel with no call in progress stays pending until the next call, which fails and
    // consumes it.
    pair.device->cancel_io();
    EXPECT_FALSE(pair.device->read_report(r.data()));  // even with a report waiting
    EXPECT_TRUE(pair.device->read_report(r.data()));   // the report is still there
    EXPECT_EQ(r, filled(1, 0x44));

    pair.device->cancel_io();
    EXPECT_FALSE(pair.device->write_report(out.data()));
    EXPECT_FALSE(pair.take_output());  // nothing reached the device

    // Two cancels followed by clear_cancel leave nothing pending, so the write and read below both
    // succeed.
    pair.device->cancel_io();
    pair.device->cancel_io();
    pair.device->clear_cancel();
    EXPECT_TRUE(pair.device->write_report(out.data()));
    pair.send_input(0x55);
    EXPECT_TRUE(pair.device->read_report(r.data()));
    EXPECT_EQ(r, filled(1, 0x55));
}

TEST(HidrawDevice, FlushDropsEveryQueuedReport) {
    DevicePair pair(false);
    pair.device->flush_input();  // nothing queued: returns at once
    for (uint8_t fill : {1, 2, 3}) pair.send_input(fill);
    // All three queued reports are dropped, so the next read sees only the fourth.
    pair.device->flush_input();
    pair.send_input(4);
    Report r;
    ASSERT_TRUE(pair.device->read_report(r.data()));
    EXPECT_EQ(r, filled(0, 4));
}

TEST(HidrawDevice, ClosedPeerEndsBlockedAndLaterCalls) {
    DevicePair pair(true);
    ASSERT_NO_FATAL_FAILURE(expect_blocked_read_ended_by(pair, [&] { pair.close_peer(); }));

    // Once the peer is gone, both reads and writes fail at once instead of blocking.
    Report r = filled(1, 0);
    EXPECT_FALSE(pair.device->read_report(r.data()));
    EXPECT_FALSE(pair.device->write_report(r.data()));  // and no SIGPIPE
}

// --- the transport over it ------------------------------------------------------------------------

namespace {

// Hands out its single device once. open moves it out, so a later open gets a null pointer, and
// enumerate lists nothing.
class OneDeviceProvider : public DeviceProvider {
public:
    static constexpr const char* kPath = "socketpair:0";
    explicit OneDeviceProvider(std::unique_ptr<HidDevice> device) : device_(std::move(device)) {}
    std::vector<HidDeviceDescriptor> enumerate() override { return {}; }
    bool handles(const std::string& path) const override { return path == kPath; }
    std::unique_ptr<HidDevice> open(const std::string& path) override {
        return handles(path) ? std::move(device_) : nullptr;
    }

private:
    std::unique_ptr<HidDevice> device_;
};

// The sensor and the kernel: takes each request (the kernel drops a 0 report ID on the way out)
// and, while `answering`, echoes it with status 0.
class EchoPeer {
public:
    // thread_ is declared last, so the thread starts only after fd_, numbered_, stop_, mutex_ and
    // answering are initialised.
    EchoPeer(int fd, bool numbered) : fd_(fd), numbered_(numbered), thread_([this] { run(); }) {}
    // The 10 ms poll bounds how long the join waits. The descriptor belongs to DevicePair and is
    // not closed here.
    ~EchoPeer() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<bool> answering{true};
    // Byte 0 of each request received, copied under the lock because the peer thread appends to
    // it.
    std::vector<uint8_t> first_bytes() {
        std::lock_guard lock(mutex_);
        return first_bytes_;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // Polls in 10 ms steps so that a stop is noticed even when nothing arrives.
            if (::poll(&p, 1, 10) <= 0) continue;
            Report request;
            const ssize_t n = ::recv(fd_, request.data(), request.size(), 0);
            // Anything but a full report ends the thread, including 0 bytes from a closed socket
            // and an error.
            if (n != static_cast<ssize_t>(kReportSize)) return;
            {
                std::lock_guard lock(mutex_);
                first_bytes_.push_back(request[0]);
            }
            // While silenced, a request is still recorded but gets no reply, so the link times
            // out.
            if (!answering) continue;
            request[4] = 0;
            // Numbered replies go back whole, ID included. Unnumbered ones skip the leading 0 byte
            // and send only the body, as the kernel would deliver it.
            const uint8_t* reply = numbered_ ? request.data() : request.data() + 1;
            const std::size_t length = numbered_ ? kReportSize : kReportSize - 1;
            if (::send(fd_, reply, length, 0) < 0) return;
        }
    }

    int fd_;
    bool numbered_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<uint8_t> first_bytes_;
    std::thread thread_;
};

}  // namespace

TEST(HidrawTransport, HidLinkExchangesTimesOutAndRecovers) {
    for (bool numbered : {true, false}) {
        SCOPED_TRACE(numbered ? "numbered" : "unnumbered");
        DevicePair pair(numbered);
        // Destruction order matters at the end of each pass: link goes first, then peer joins its
        // thread, then pair closes the socket that thread used.
        OneDeviceProvider provider(std::move(pair.device));
        EchoPeer peer(pair.peer, numbered);
        HidLink link(provider);
        constexpr int kWaitMs = 200;
        ASSERT_TRUE(link.open(OneDeviceProvider::kPath, kWaitMs));

        const uint8_t payload[] = {7, 8, 9};
        CommandFrame frame = CommandFrame::request(0x1BA, payload);
        ASSERT_EQ(link.transact(frame), transport::kOk);
        // The timed-out exchange also uses a sequence number, so the next successful one carries
        // 4.
        EXPECT_EQ(frame.sequence(), 2);
        EXPECT_EQ(frame.code(), 0x1BA);
        EXPECT_EQ(frame.report_id(), numbered ? 1 : 0);
        EXPECT_EQ(frame.payload()[2], 9);

        peer.answering = false;
        CommandFrame silent = CommandFrame::request(0x1BA, payload);
        const CommandFrame before = silent;
        const auto t0 = std::chrono::steady_clock::now();
        // With no reply, transact waits the full wait time, returns kTimeout and leaves the frame
        // byte for byte as it was.
        EXPECT_EQ(link.transact(silent), transport::kTimeout);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_GE(took, std::chrono::milliseconds(kWaitMs));
        EXPECT_LT(took, 5s);  // not hung in a read that was never cancelled
        EXPECT_EQ(silent.bytes, before.bytes);

        peer.answering = true;
        CommandFrame again = CommandFrame::request(0x1BB);
        ASSERT_EQ(link.transact(again), transport::kOk);
        EXPECT_EQ(again.sequence(), 4);
        EXPECT_EQ(again.code(), 0x1BB);

        link.close();
        // Three requests reached the peer, the silent one included, and each had the report ID as
        // its first byte on the socket.
        EXPECT_EQ(peer.first_bytes(), std::vector<uint8_t>(3, numbered ? 1 : 0));
    }
}

// --- hot-plug monitor: only what runs without udevd ------------------------------------------------

TEST(UdevMonitor, AddAndRemoveOfANodeAreArrivalAndRemovalNothingElse) {
    struct Case {
        const char* action;
        const char* node;
        std::optional<int> code;
    };
    // Only add and remove with a non-empty node become events. Other actions, a null action and a
    // null or empty node all give none.
    const Case cases[] = {
        {"add", "/dev/hidraw3", kDeviceArrival},
        {"remove", "/dev/hidraw3", kDeviceRemoveComplete},
        {"change", "/dev/hidraw3", std::nullopt},
        {"bind", "/dev/hidraw3", std::nullopt},
        {"add", nullptr, std::nullopt},
        {"add", "", std::nullopt},
        {nullptr, "/dev/hidraw3", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto e = device_event_from_udev(c.action, c.node);
        ASSERT_EQ(e.has_value(), c.code.has_value()) << (c.action ? c.action : "null");
        if (!e) continue;
        EXPECT_EQ(e->event_code, *c.code);
        EXPECT_EQ(e->path, c.node);
        EXPECT_TRUE(e->is_device_interface);
        EXPECT_EQ(device_change_kind(e->event_code), *c.code == kDeviceArrival ? kKindArrival : kKindRemoveComplete);
    }
}

// The window watches the descriptor and then takes the events: taking must never block.
TEST(UdevMonitor, ANonBlockingDescriptorThatMatchesItsSourceAndNoEventsAtRest) {
    UdevMonitor monitor;
    // Without a source the monitor has fd -1 and an empty source name; either way, taking events
    // at rest returns nothing at once.
    if (monitor.fd() >= 0) {
        EXPECT_TRUE(monitor.source() == "udev" || monitor.source() == "kernel") << monitor.source();
        EXPECT_TRUE(::fcntl(monitor.fd(), F_GETFL) & O_NONBLOCK);
    } else {
        EXPECT_EQ(monitor.fd(), -1);
        EXPECT_TRUE(monitor.source().empty());
    }
    EXPECT_TRUE(monitor.take_events().empty());

    HidrawProvider provider;
    DeviceMonitor* m = provider.monitor();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(provider.monitor(), m);  // made once
}
