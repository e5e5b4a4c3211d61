#include "cli/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <vector>

#include "link/discovery.h"
#include "monitor/live_poller.h"
#include "monitor/live_ring.h"
#include "monitor/stream_reader.h"

namespace rivulet::cli {

namespace {

// What the threads share with the watching thread. A thread let go at the stop bound may still
// hold it, so it owns the wake-up descriptor and the feed.
struct Shared {
    Shared() : wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Shared() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
    }
    void drain_wake() const {
        uint64_t count;
        [[maybe_unused]] const ssize_t n = ::read(wake_fd, &count, sizeof count);
    }

    // Hands a record to the feed while the gate is open; closes it when the feed has had enough.
    template <typename Record, typename Fn>
    bool pass(const Record& record, const Fn& fn) {
        std::lock_guard lock(gate);
        if (!open) return false;
        if (fn(record)) return true;
        open = false;
        fed_enough = true;
        wake();
        return false;
    }
    void close_gate() {
        std::lock_guard lock(gate);
        open = false;
    }

    const int wake_fd;
    std::atomic<bool> link_failed{false};
    std::atomic<bool> fed_enough{false};
    std::mutex gate;
    bool open = true;  // guarded by gate
    WatchFeed feed;
};

// The poller reports once a second whether the link works; a failure may mean the device left.
// Each report wakes the watching thread, which also looks at the stream reader then.
class WatchSink : public PollerSink {
public:
    explicit WatchSink(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void link_status(bool ok, const StatusSnapshot&) override {
        if (!ok) shared_->link_failed = true;
        shared_->wake();
    }
    void sensor_running(uint8_t, const std::optional<std::string>&) override {}
    void sensor_idle(uint8_t) override {}

private:
    std::shared_ptr<Shared> shared_;
};

bool listed(DeviceProvider& provider, const std::string& path) {
    const auto devices = provider.enumerate();
    return std::any_of(devices.begin(), devices.end(), [&](const HidDeviceDescriptor& d) { return d.path == path; });
}

bool removal_of(const std::vector<DeviceEvent>& events, const std::string& path) {
    return std::any_of(events.begin(), events.end(), [&](const DeviceEvent& e) {
        return device_change_kind(e.event_code) == kKindRemoveComplete && e.is_device_interface && e.path == path;
    });
}

int poll_timeout(std::chrono::steady_clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

}  // namespace

WatchEnd watch_sensor(const std::shared_ptr<HidLink>& link, DeviceProvider& provider, const WatchOptions& options,
                      WatchFeed feed) {
    using Clock = std::chrono::steady_clock;
    const std::string path = link->path();
    const bool raw = options.stream == WatchStream::raw;
    auto shared = std::make_shared<Shared>();
    shared->feed = std::move(feed);

    // The poller runs in both cases: it tells a working link from a failing one.
    auto poller = std::make_shared<LivePoller>(link, std::make_shared<WatchSink>(shared));
    auto ticker = std::make_unique<PeriodicWorker>(
        [poller, shared, raw, bookmark = uint64_t{0}](const std::stop_token& stop) mutable {
            poller->tick();
            if (!raw) return;
            for (const RawRecord& r : poller->ring()->since(bookmark, LiveRing::kCapacity, &bookmark))
                if (stop.stop_requested() || !shared->pass(r, shared->feed.raw)) break;
        },
        LivePoller::kTickPeriod);

    std::unique_ptr<StreamReader<ProcessedRecord>> reader;
    if (!raw) {
        reader = std::make_unique<StreamReader<ProcessedRecord>>(
            link, processed_output_stream(), options.stream_period, nullptr,
            [](const uint8_t* bytes) { return ProcessedRecord::from_bytes(bytes); },
            [](std::function<void()> call) { call(); },  // records are handed over on the reader's thread
            [shared](std::vector<ProcessedRecord> records) {
                for (const ProcessedRecord& r : records)
                    if (!shared->pass(r, shared->feed.processed)) break;
            });
    }

    DeviceMonitor* monitor = provider.monitor();
    std::vector<pollfd> fds{{shared->wake_fd, POLLIN, 0}};
    const std::size_t interrupt_at = fds.size();
    if (options.interrupt_fd >= 0) fds.push_back({options.interrupt_fd, POLLIN, 0});
    const std::size_t monitor_from = fds.size();
    if (monitor)
        for (int fd : monitor->fds()) fds.push_back({fd, POLLIN, 0});

    const std::optional<Clock::time_point> deadline =
        options.duration ? std::optional(Clock::now() + *options.duration) : std::nullopt;
    WatchEnd end;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = *deadline - Clock::now();
            if (left <= Clock::duration::zero()) {
                end = WatchEnd::time_up;
                break;
            }
            timeout = poll_timeout(left);
        }
        for (pollfd& p : fds) p.revents = 0;
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            end = WatchEnd::interrupted;  // cannot wait any more: end as if asked to
            break;
        }
        if (options.interrupt_fd >= 0 && fds[interrupt_at].revents != 0) {
            end = WatchEnd::interrupted;
            break;
        }
        if (fds[0].revents != 0) shared->drain_wake();
        if (shared->fed_enough) {
            end = WatchEnd::fed_enough;
            break;
        }
        bool events = false;
        for (std::size_t i = monitor_from; i < fds.size(); ++i) {
            events = events || (fds[i].revents & POLLIN) != 0;
            // A monitor whose descriptor failed is no longer watched (it would wake poll() at once).
            if ((fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) fds[i].fd = -1;
        }
        if (events && removal_of(monitor->take_events(), path)) {
            end = WatchEnd::removed;
            break;
        }
        if (shared->link_failed.exchange(false) && !listed(provider, path)) {
            end = WatchEnd::removed;
            break;
        }
        if (reader && reader->opened() < 0) {
            end = WatchEnd::stream_refused;
            break;
        }
    }

    // No record reaches the feed from here on. The threads stop within the usual bound; one still
    // inside an exchange with a sensor that does not answer is let go and ends on its own.
    shared->close_gate();
    if (reader) reader->stop();
    ticker->stop();
    poller->stop();
    return end;
}

}  // namespace rivulet::cli
