#include "emulator/uhid_bridge.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "link/frame.h"
#include "util/worker.h"

namespace rivulet {

namespace {

constexpr uint16_t kBusUsb = 0x03;
constexpr std::size_t kReportBody = kReportSize - 1;  // 128 bytes after the report ID

}  // namespace

std::vector<uint8_t> UhidBridge::report_descriptor(bool report_id_1) {
    static constexpr uint8_t kHead[] = {
        0x06, 0x00, 0xFF,  // Usage Page (vendor-defined 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
    };
    static constexpr uint8_t kReportId1[] = {0x85, 0x01};  // Report ID (1)
    static constexpr uint8_t kBody[] = {
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8)
        0x95, 0x80,        //   Report Count (128)
        0x09, 0x01,        //   Usage (1)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0x09, 0x01,        //   Usage (1)
        0x91, 0x02,        //   Output (Data, Variable, Absolute)
        0xC0,              // End Collection
    };
    // Laid out in a buffer of the largest size first: growing a vector piece by piece here sets
    // off a false array-bounds warning in optimised GCC builds.
    std::array<uint8_t, sizeof kHead + sizeof kReportId1 + sizeof kBody> buffer{};
    auto at = std::copy(std::begin(kHead), std::end(kHead), buffer.begin());
    if (report_id_1) at = std::copy(std::begin(kReportId1), std::end(kReportId1), at);
    at = std::copy(std::begin(kBody), std::end(kBody), at);
    return std::vector<uint8_t>(buffer.begin(), at);
}

struct UhidBridge::State {
    std::shared_ptr<VirtualSensor> sensor;
    bool report_id_1 = false;
    int fd = -1;       // /dev/uhid
    int stop_fd = -1;  // an eventfd that ends the loop

    std::mutex write_mutex;  // events to the kernel come from the loop and from destroy()
    std::mutex mutex;        // guards the fields below
    std::condition_variable changed;
    bool hold_next = false;  // the next reply is not sent
    bool held = false;       // a reply has been held back since hold_next_reply()

    ~State() {
        if (fd >= 0) ::close(fd);
        if (stop_fd >= 0) ::close(stop_fd);
    }

    bool send(const uhid_event& ev) {
        std::lock_guard lock(write_mutex);
        for (;;) {
            const ssize_t n = ::write(fd, &ev, sizeof ev);
            if (n == static_cast<ssize_t>(sizeof ev)) return true;
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
    }

    void answer(const uint8_t* data, std::size_t size);
    void loop(const std::stop_token& stop);
};

// One output report as the kernel passes it on: the report ID byte first (0 for an unnumbered
// device), where a USB device would have been sent the report without a 0 ID.
void UhidBridge::State::answer(const uint8_t* data, std::size_t size) {
    CommandFrame request;
    if (size == kReportSize) {
        std::copy_n(data, kReportSize, request.bytes.begin());
    } else if (size == kReportBody && !report_id_1) {
        std::copy_n(data, kReportBody, request.bytes.begin() + 1);
    } else {
        return;  // not a report of this device: the sensor never sees it
    }
    const std::optional<CommandFrame> reply = sensor->handle(request);
    bool hold = false;
    {
        std::lock_guard lock(mutex);
        hold = std::exchange(hold_next, false);
        if (hold) held = true;
    }
    changed.notify_all();
    if (hold || !reply) return;
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    if (report_id_1) {
        ev.u.input2.size = static_cast<uint16_t>(kReportSize);
        std::copy_n(reply->bytes.begin(), kReportSize, ev.u.input2.data);
        ev.u.input2.data[0] = 1;
    } else {
        ev.u.input2.size = static_cast<uint16_t>(kReportBody);
        std::copy_n(reply->bytes.begin() + 1, kReportBody, ev.u.input2.data);
    }
    send(ev);
}

void UhidBridge::State::loop(const std::stop_token& stop) {
    auto ev = std::make_unique<uhid_event>();
    while (!stop.stop_requested()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents & POLLIN) return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        std::memset(ev.get(), 0, sizeof *ev);
        const ssize_t n = ::read(fd, ev.get(), sizeof *ev);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        switch (ev->type) {
        case UHID_OUTPUT:
            answer(ev->u.output.data, std::min<std::size_t>(ev->u.output.size, UHID_DATA_MAX));
            break;
        case UHID_GET_REPORT: {
            // No feature reports: refused at once rather than left to the kernel's time-out.
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = ev->u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            send(reply);
            break;
        }
        case UHID_SET_REPORT: {
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = ev->u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            send(reply);
            break;
        }
        default:
            break;  // start, stop, open and close need no answer
        }
    }
}

// ---- the bridge ------------------------------------------------------------------------------------

UhidBridge::UhidBridge(std::shared_ptr<VirtualSensor> sensor, Options options)
    : sensor_(std::move(sensor)), options_(std::move(options)) {}

UhidBridge::~UhidBridge() { destroy(); }

bool UhidBridge::create(std::string& error) {
    if (state_) {
        error = "the device exists already";
        return false;
    }
    auto s = std::make_shared<State>();
    s->sensor = sensor_;
    s->report_id_1 = options_.report_id_1;
    s->fd = ::open(options_.uhid_path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (s->fd < 0) {
        error = "cannot open " + options_.uhid_path + ": " + std::strerror(errno);
        return false;
    }
    s->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->stop_fd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }

    auto ev = std::make_unique<uhid_event>();
    ev->type = UHID_CREATE2;
    auto& c = ev->u.create2;
    std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "%s", options_.name.c_str());
    std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "rivulet-uhid");
    const std::vector<uint8_t> descriptor = report_descriptor(options_.report_id_1);
    std::copy(descriptor.begin(), descriptor.end(), c.rd_data);
    c.rd_size = static_cast<uint16_t>(descriptor.size());
    c.bus = kBusUsb;
    c.vendor = options_.vendor;
    c.product = options_.product;
    c.version = options_.version;
    c.country = 0;
    if (!s->send(*ev)) {
        error = std::string("uhid refused the device: ") + std::strerror(errno);
        return false;
    }
    try {
        task_ = std::make_unique<BackgroundTask>([s](std::stop_token stop) { s->loop(stop); });
    } catch (const std::system_error& e) {
        uhid_event destroy_ev{};
        destroy_ev.type = UHID_DESTROY;
        s->send(destroy_ev);
        error = e.what();
        return false;
    }
    state_ = std::move(s);
    return true;
}

void UhidBridge::destroy() {
    std::shared_ptr<State> s = std::move(state_);
    state_.reset();
    if (!s) return;
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    s->send(ev);
    const uint64_t one = 1;
    const ssize_t n = ::write(s->stop_fd, &one, sizeof one);
    (void)n;  // fails only with the counter at its maximum, which one write a bridge never reaches
    if (task_) task_->stop(std::chrono::milliseconds(1000));
    task_.reset();
    {
        std::lock_guard lock(s->mutex);
        s->held = false;
        s->hold_next = false;
    }
    s->changed.notify_all();
}

bool UhidBridge::exists() const { return state_ != nullptr; }

void UhidBridge::hold_next_reply() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->hold_next = true;
    state_->held = false;
}

bool UhidBridge::wait_for_held_request(std::chrono::milliseconds bound) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, bound, [&] { return state_->held; });
}

}  // namespace rivulet
