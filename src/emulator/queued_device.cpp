/*
 * Implements the queued device. input_ holds reports in push order, each with the time it becomes
 * readable, all guarded by mutex_. cv_ wakes waiters on every push, cancel or disconnect. Reads
 * look only at the front report, so a report pushed later with an earlier time waits behind it.
 * cancel_io raises a one-shot flag that the next failing read or wait clears, while disconnect is
 * permanent. Waits sleep on cv_ until 200 us before the due time, then yield-spin for the rest.
 */
#include "emulator/queued_device.h"

#include <algorithm>
#include <thread>

namespace rivulet {

bool QueuedHidDevice::read_report(uint8_t* report) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Cancel and disconnect are checked before the queue, so even a due report is not
        // returned. Clearing the flag makes one cancel fail one read.
        if (cancelled_ || gone_) {
            cancelled_ = false;
            return false;
        }
        if (!input_.empty()) {
            const auto due = input_.front().first;
            const auto now = Clock::now();
            if (due <= now) {
                // Copies the whole kReportSize-byte report, so report must have room for all of
                // it.
                std::copy(input_.front().second.begin(), input_.front().second.end(), report);
                input_.pop_front();
                return true;
            }
            // Sleep most of the way, then poll closely so that simulated latencies stay exact.
            if (due - now > std::chrono::microseconds(300)) {
                // More than 300 us to go: sleep until 200 us early. A push, cancel or disconnect
                // wakes the wait sooner, and the loop re-checks everything.
                cv_.wait_until(lock, due - std::chrono::microseconds(200));
            } else {
                // The lock is released while yielding so that producers can push, cancel or
                // disconnect meanwhile.
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
            continue;
        }
        // Empty queue: wait for a notification with no deadline.
        cv_.wait(lock);
    }
}

void QueuedHidDevice::cancel_io() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    cv_.notify_all();
}

void QueuedHidDevice::clear_cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
}

void QueuedHidDevice::flush_input() {
    std::lock_guard lock(mutex_);
    // Only what has already arrived is flushed; a reply still on its way arrives later.
    const auto now = Clock::now();
    // For example, a report due 1 ms ago is dropped, while one due in 5 ms stays queued.
    std::erase_if(input_, [&](const auto& e) { return e.first <= now; });
}

void QueuedHidDevice::disconnect() {
    {
        std::lock_guard lock(mutex_);
        gone_ = true;
    }
    cv_.notify_all();
}

bool QueuedHidDevice::disconnected() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

void QueuedHidDevice::push_input(const Report& report, Clock::time_point available_at) {
    {
        std::lock_guard lock(mutex_);
        input_.emplace_back(available_at, report);
    }
    cv_.notify_all();
}

bool QueuedHidDevice::wait_until(Clock::time_point t) {
    std::unique_lock lock(mutex_);
    // If t has already passed, the loop is skipped and a pending cancel is not consumed.
    while (Clock::now() < t) {
        if (cancelled_ || gone_) {
            cancelled_ = false;
            return false;
        }
        if (t - Clock::now() > std::chrono::microseconds(300)) {
            cv_.wait_until(lock, t - std::chrono::microseconds(200));
        } else {
            lock.unlock();
            precise_sleep_until(t);
            lock.lock();
        }
    }
    // Checked again after the final spin, so a disconnect during it still gives false.
    return !gone_;
}

// Busy-yields with no lock held, so callers must release mutex_ first.
void QueuedHidDevice::precise_sleep_until(Clock::time_point t) {
    while (Clock::now() < t) std::this_thread::yield();
}

}  // namespace rivulet
