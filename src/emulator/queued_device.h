#pragma once
// An in-process HID device: replies are queued as input reports, each available from a given
// time, and read_report blocks until one is due, the I/O is cancelled or the device is gone.
// The virtual sensor's device and the tests' scripted device are built on it.
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "link/device.h"

namespace rivulet {

class QueuedHidDevice : public HidDevice {
public:
    using Clock = std::chrono::steady_clock;
    using Report = std::array<uint8_t, kReportSize>;

    bool read_report(uint8_t* report) override;
    void cancel_io() override;
    void clear_cancel() override;
    void flush_input() override;

    // Makes every blocked and later read or write fail, as an unplugged device does.
    void disconnect();
    bool disconnected() const;

protected:
    void push_input(const Report& report, Clock::time_point available_at = {});
    // Waits until `t` unless cancelled or disconnected first; false then.
    bool wait_until(Clock::time_point t);
    // Waits until `t` precisely (sleeps, then yields for the last fraction of a millisecond).
    static void precise_sleep_until(Clock::time_point t);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<Clock::time_point, Report>> input_;
    bool cancelled_ = false;
    bool gone_ = false;
};

}  // namespace rivulet
