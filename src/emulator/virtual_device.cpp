/*
 * Models the link to one virtual sensor and the in-process device that talks over it.
 * LinkConditions keeps the latencies, refusals and one-shot faults a test sets under one mutex,
 * and counts each request in take_fault. VirtualDevice::write_report waits out the write latency.
 * It lets the sensor answer unless the command is refused, then takes this request's fault.
 * Depending on that fault, the reply is queued with its due time, dropped, or lost because the
 * device is removed. A restart the sensor reports during a write runs on_restart only after its
 * reply is read or lost, through restart_if_pending.
 */
#include "emulator/virtual_device.h"

#include <algorithm>
#include <utility>

namespace rivulet {

void LinkConditions::set_latency(std::chrono::microseconds write, std::chrono::microseconds read) {
    std::lock_guard lock(mutex_);
    // Negative latencies clamp to zero, so a due time computed from them never lies before the
    // moment it is computed.
    write_latency_ = std::max(write, std::chrono::microseconds(0));
    read_latency_ = std::max(read, std::chrono::microseconds(0));
}

std::chrono::microseconds LinkConditions::write_latency() const {
    std::lock_guard lock(mutex_);
    return write_latency_;
}

std::chrono::microseconds LinkConditions::read_latency() const {
    std::lock_guard lock(mutex_);
    return read_latency_;
}

void LinkConditions::drop_replies(int count) {
    std::lock_guard lock(mutex_);
    // A negative count drops nothing.
    drops_ = std::max(count, 0);
}

void LinkConditions::stale_reply() {
    std::lock_guard lock(mutex_);
    stale_ = true;
}

void LinkConditions::delay_reply(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void LinkConditions::refuse(uint16_t code, int after, uint8_t status) {
    std::lock_guard lock(mutex_);
    refused_code_ = code;
    refuse_after_ = std::max(after, 0);
    refusal_status_ = status;
}

// refuse(0x12, 2, 5) lets the next two 0x12 requests through and returns 5 for every later one
// until refuse is called again with status 0.
std::optional<uint8_t> LinkConditions::refusal(uint16_t code) {
    std::lock_guard lock(mutex_);
    if (refusal_status_ == 0 || code != refused_code_) return std::nullopt;
    if (refuse_after_ > 0) {
        --refuse_after_;
        return std::nullopt;
    }
    return refusal_status_;
}

void LinkConditions::fault_at(uint64_t index, Kind kind, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    // The index is relative to the requests counted so far: with requests_ at 7, fault_at(0, ...)
    // hits request 7, the one the next take_fault call counts.
    armed_at_ = requests_ + index;
    armed_kind_ = kind;
    armed_delay_ = delay;
}

void LinkConditions::clear_armed_fault() {
    std::lock_guard lock(mutex_);
    armed_at_.reset();
}

uint64_t LinkConditions::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

LinkConditions::Fault LinkConditions::take_fault() {
    std::lock_guard lock(mutex_);
    Fault f;
    // An armed fault that hits wins over drops, stale and delay, and those stay untouched for
    // later requests.
    const uint64_t number = requests_++;
    if (armed_at_ && *armed_at_ == number) {
        armed_at_.reset();
        switch (armed_kind_) {
            case Kind::Drop: f.drop = true; break;
            case Kind::Stale: f.stale = true; break;
            case Kind::Delay: f.delay = armed_delay_; break;
            case Kind::Remove: f.remove = true; break;
        }
        return f;
    }
    if (drops_ > 0) {
        --drops_;
        f.drop = true;
        return f;
    }
    // Stale and delay are one-shot: each request clears them, whether or not they were set.
    f.stale = std::exchange(stale_, false);
    f.delay = std::exchange(delay_, std::chrono::milliseconds(0));
    return f;
}

VirtualDevice::VirtualDevice(std::shared_ptr<VirtualSensor> sensor, std::shared_ptr<LinkConditions> conditions,
                             bool numbered_reports, std::function<void(VirtualDevice*)> on_restart,
                             std::function<void(VirtualDevice*)> on_destroy,
                             std::function<void(VirtualDevice*)> on_remove)
    : sensor_(std::move(sensor)),
      conditions_(std::move(conditions)),
      numbered_(numbered_reports),
      on_restart_(std::move(on_restart)),
      on_destroy_(std::move(on_destroy)),
      on_remove_(std::move(on_remove)) {}

VirtualDevice::~VirtualDevice() {
    // Lets the owner forget this device before its memory goes.
    if (on_destroy_) on_destroy_(this);
}

bool VirtualDevice::write_report(const uint8_t* report) {
    // Once disconnected, writes fail at once, without reaching the sensor or counting a request.
    if (disconnected()) return false;
    // Time points, not sleeps, so that scheduling slack in one exchange is not added to the next.
    const auto written_at = Clock::now() + conditions_->write_latency();
    if (!wait_until(written_at)) return false;

    CommandFrame request;
    std::copy_n(report, kReportSize, request.bytes.begin());
    std::optional<CommandFrame> reply;
    // A refused request never reaches the sensor; the reply echoes report ID, code and sequence
    // and carries the status in byte 4.
    if (const auto refused = conditions_->refusal(request.code())) {
        reply.emplace();
        reply->bytes[0] = request.report_id();
        reply->set_code(request.code());
        reply->bytes[3] = request.sequence();
        reply->bytes[4] = *refused;
    } else {
        reply = sensor_->handle(request);
    }
    if (sensor_->take_restart_notice()) restart_pending_ = true;
    // Called for refused requests too, so requests() counts every write that got this far.
    const LinkConditions::Fault fault = conditions_->take_fault();
    if (fault.remove) {
        // The device leaves the bus while the requester waits: no reply will come.
        if (on_remove_)
            on_remove_(this);
        else
            disconnect();
        restart_if_pending();
        return true;
    }
    // The write itself succeeded even though no reply will ever be queued.
    if (!reply || fault.drop) {
        restart_if_pending();  // nobody will read a reply, so the restart is not held back for one
        return true;
    }
    // The uint8_t cast wraps sequence 0 to 255.
    if (fault.stale) reply->bytes[3] = static_cast<uint8_t>(request.sequence() - 1);
    // With the write starting at t, a write latency of 1 ms, a read latency of 2 ms and a delay of
    // 5 ms, written_at is t+1 ms and the reply is due at t+8 ms.
    const auto due = written_at + conditions_->read_latency() + fault.delay;
    bool abandoned = false;
    {
        std::lock_guard lock(mutex_);
        // A requester that gave up while the sensor was answering has flushed already: its reply
        // must not wait in the queue for the next request.
        abandoned = cancelled_ || gone_;
        // Clearing cancelled_ here means only this one reply is abandoned.
        if (abandoned)
            cancelled_ = false;
        else
            input_.emplace_back(due, reply->bytes);
    }
    if (abandoned) {
        restart_if_pending();
        return false;
    }
    cv_.notify_all();
    return true;
}

bool VirtualDevice::read_report(uint8_t* report) {
    // The restart runs after the read, so the caller has the reply that announced it before the
    // device disconnects.
    const bool ok = QueuedHidDevice::read_report(report);
    restart_if_pending();
    return ok;
}

void VirtualDevice::flush_input() {
    std::lock_guard lock(mutex_);
    input_.clear();
}

void VirtualDevice::restart_if_pending() {
    // The exchange makes one notice run the callback once, whether a read or a write gets here
    // first.
    if (restart_pending_.exchange(false) && on_restart_) on_restart_(this);
}

}  // namespace rivulet
