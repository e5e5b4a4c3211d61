#pragma once
// A semaphore whose count never exceeds its maximum: releasing a full one does nothing, as the
// waits of the worker threads expect (std::counting_semaphore makes that undefined).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rivulet {

class BoundedSemaphore {
public:
    explicit BoundedSemaphore(int initial = 0, int maximum = 1) : count_(initial), max_(maximum) {}

    void release() {
        {
            std::lock_guard lock(m_);
            if (count_ >= max_) return;
            ++count_;
        }
        cv_.notify_one();
    }

    void acquire() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return count_ > 0; });
        --count_;
    }

    bool try_acquire() {
        std::lock_guard lock(m_);
        if (count_ == 0) return false;
        --count_;
        return true;
    }

    template <class Rep, class Period>
    bool try_acquire_for(std::chrono::duration<Rep, Period> d) {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, d, [&] { return count_ > 0; })) return false;
        --count_;
        return true;
    }

    template <class Clock, class Duration>
    bool try_acquire_until(std::chrono::time_point<Clock, Duration> t) {
        std::unique_lock lock(m_);
        if (!cv_.wait_until(lock, t, [&] { return count_ > 0; })) return false;
        --count_;
        return true;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int count_;
    const int max_;
};

}  // namespace rivulet
