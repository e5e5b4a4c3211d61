#pragma once
// The time source of a virtual sensor, in whole seconds since 1970. Tests step a ManualClock
// instead of sleeping; demo mode runs on the wall clock. The sensor keeps its own offset on top,
// so setting the sensor's clock never moves the clock object.
#include <atomic>
#include <cstdint>

namespace rivulet {

class SimClock {
public:
    virtual ~SimClock() = default;
    virtual int64_t now() const = 0;
};

class SystemClock : public SimClock {
public:
    int64_t now() const override;
};

// Thread-safe: a test thread may advance it while the link's I/O thread reads it.
class ManualClock : public SimClock {
public:
    explicit ManualClock(int64_t start = 1'600'000'000) : seconds_(start) {}
    int64_t now() const override { return seconds_.load(); }
    void set(int64_t seconds) { seconds_.store(seconds); }
    void advance(int64_t seconds) { seconds_.fetch_add(seconds); }

private:
    std::atomic<int64_t> seconds_;
};

}  // namespace rivulet
