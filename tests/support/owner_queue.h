#pragma once
// The thread that drives a session in core tests: posted calls wait in a queue until the test
// runs them, so the test decides when results of other threads are taken in.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace rivulet::testing {

class OwnerQueue {
public:
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> fn) {
            {
                std::lock_guard lock(m_);
                calls_.push_back(std::move(fn));
            }
            cv_.notify_all();
        };
    }

    // Runs the calls posted so far and those that come, until `pred` holds (checked after each
    // call, and at least every 10 ms while none comes). False when `limit` passes first.
    template <class Pred>
    bool run_until(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::function<void()> call;
            {
                std::unique_lock lock(m_);
                if (!cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !calls_.empty(); })) continue;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
        return true;
    }

    // Runs what is queued now, without waiting.
    void run_pending() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(m_);
                if (calls_.empty()) return;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
    }

    // How many calls wait in the queue.
    std::size_t pending() const {
        std::lock_guard lock(m_);
        return calls_.size();
    }

    // Drops what is queued (calls meant for an object that is gone).
    void drop_pending() {
        std::lock_guard lock(m_);
        calls_.clear();
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
};

}  // namespace rivulet::testing
