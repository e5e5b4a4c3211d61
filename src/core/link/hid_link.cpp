#include "link/hid_link.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

#include "util/semaphore.h"

namespace rivulet {

struct HidLink::Session {
    std::unique_ptr<HidDevice> device;
    int wait_ms = 0;
    uint8_t report_id = 0;

    // Admits one request at a time (a semaphore of one, so that waiting for it is bounded).
    BoundedSemaphore request_lock{1, 1};
    BoundedSemaphore request_ready{0, 1};
    BoundedSemaphore reply_ready{0, 1};
    std::atomic<bool> stop_requested{false};

    // Hand-over between requester and I/O thread. The sequence number, the pending frame and the
    // reply buffer change only under this mutex, so a late reply can never be signalled for a
    // request that has already been superseded.
    std::mutex handoff;
    std::optional<CommandFrame> pending;
    uint8_t sequence = 1;
    CommandFrame reply_buffer;
    // The device failed the current request's write or read (it is gone, or the I/O was
    // cancelled): no reply will come, so its requester need not wait the whole wait for one.
    bool io_failed = false;

    void fail(const CommandFrame& request);

    void io_loop(const std::stop_token& stop);
};

void HidLink::Session::io_loop(const std::stop_token& stop) {
    while (!stop.stop_requested() && !stop_requested.load()) {
        // Transfers send their requests back to back: waiting a moment without sleeping catches
        // the next one without the cost of a thread wake-up, which is large on virtual machines.
        const auto spin_until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        bool ready = false;
        while (!(ready = request_ready.try_acquire()) && std::chrono::steady_clock::now() < spin_until)
            std::this_thread::yield();
        if (!ready) request_ready.acquire();
        if (stop.stop_requested() || stop_requested.load()) break;
        // A cancel left over from an earlier request (issued after its I/O had finished) must not
        // hit this one; a requester that times out after this point cancels this request's I/O.
        device->clear_cancel();
        CommandFrame out;
        {
            std::lock_guard lock(handoff);
            if (!pending) continue;
            out = *pending;
            pending.reset();
        }
        if (!device->write_report(out.bytes.data())) {
            fail(out);
            continue;
        }
        CommandFrame in;
        if (!device->read_report(in.bytes.data())) {
            fail(out);
            continue;
        }
        std::lock_guard lock(handoff);
        if (in.sequence() == sequence) {
            reply_buffer = in;
            reply_ready.release();
        }
        // A reply with another sequence number is dropped; the requester then times out.
    }
}

void HidLink::Session::fail(const CommandFrame& request) {
    std::lock_guard lock(handoff);
    // Only for the request still waiting; a later one has published another sequence number.
    if (request.sequence() != sequence) return;
    io_failed = true;
    reply_ready.release();
}

HidLink::HidLink(DeviceProvider& provider) : provider_(provider) {}

HidLink::HidLink(std::shared_ptr<DeviceProvider> provider)
    : owned_provider_(std::move(provider)), provider_(*owned_provider_) {}

HidLink::~HidLink() { close(); }

bool HidLink::open(const std::string& path, int wait_ms) {
    std::lock_guard lock(mutex_);
    if (session_) return false;  // one link at a time: callers close first
    auto device = provider_.open(path);
    if (!device) return false;
    if (auto numbered = device->uses_report_id_1()) report_id_ = *numbered ? 1 : 0;
    auto s = std::make_shared<Session>();
    s->device = std::move(device);
    s->wait_ms = wait_ms;
    s->report_id = report_id_;
    s->sequence = 1;
    try {
        // The thread holds its own reference: the session, and with it the device, outlives it
        // whatever close() does.
        io_ = std::make_unique<BackgroundTask>([s](std::stop_token stop) { s->io_loop(stop); });
    } catch (const std::system_error&) {
        return false;
    }
    session_ = std::move(s);
    path_ = path;
    return true;
}

void HidLink::close() {
    std::shared_ptr<Session> s;
    std::unique_ptr<BackgroundTask> io;
    {
        std::lock_guard lock(mutex_);
        s = std::move(session_);
        session_.reset();
        io = std::move(io_);
        path_.clear();
    }
    if (!s) return;
    {
        std::lock_guard lock(s->handoff);
        s->pending.reset();
    }
    s->stop_requested.store(true);
    s->device->cancel_io();
    s->request_ready.release();
    // Wake a requester that waits for a reply: it comes back with 5.
    s->reply_ready.release();
    // A cancelled device returns at once; a thread still inside a call after the bound is let go
    // and releases the device when it ends.
    io->stop();
}

TransportResult HidLink::transact(CommandFrame& frame) {
    std::shared_ptr<Session> s = session();
    if (!s) return transport::kNotOpen;
    const auto wait = std::chrono::milliseconds(s->wait_ms);
    if (!s->request_lock.try_acquire_for(wait)) return transport::kBusyOrStale;
    struct Release {
        BoundedSemaphore& lock;
        ~Release() { lock.release(); }
    } release{s->request_lock};
    if (s->stop_requested.load()) return transport::kBusyOrStale;

    CommandFrame mine = frame;
    mine.bytes[0] = s->report_id;
    {
        std::lock_guard lock(s->handoff);
        s->sequence = static_cast<uint8_t>(s->sequence + 1);
        mine.bytes[3] = s->sequence;
        // A signal left by a reply that came after its requester gave up belongs to nobody now.
        s->reply_ready.try_acquire();
        s->io_failed = false;
        s->pending = mine;
    }
    s->request_ready.release();

    const bool signalled = s->reply_ready.try_acquire_for(wait);
    std::lock_guard lock(s->handoff);
    s->pending.reset();
    // A failed write or read is a lost exchange, as a wait that ran out is (result 5), only sooner:
    // an unplugged sensor fails each request at once instead of after the whole wait.
    if (!signalled || s->io_failed || s->stop_requested.load()) {
        if (!s->stop_requested.load()) {
            s->device->cancel_io();
            s->device->flush_input();
        }
        return transport::kTimeout;
    }
    if (s->reply_buffer.sequence() != mine.sequence()) return transport::kBusyOrStale;
    frame = s->reply_buffer;
    return transport::kOk;
}

std::shared_ptr<HidLink::Session> HidLink::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

bool HidLink::is_open() const { return session() != nullptr; }

std::string HidLink::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

int HidLink::wait_ms() const {
    auto s = session();
    return s ? s->wait_ms : 0;
}

uint8_t HidLink::report_id() const {
    std::lock_guard lock(mutex_);
    return report_id_;
}

}  // namespace rivulet
