/*
 * Checks JobTimer, which runs jobs on a background thread at a time point (at) or after a delay
 * (after), cancels a job by the id after returns, and can be stopped with jobs still pending. Jobs
 * record into shared state under a mutex, and promises let the test wait for them without
 * sleeping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "util/worker.h"

using namespace rivulet;
using namespace std::chrono_literals;

TEST(JobTimer, RunsJobsInTheOrderOfTheirTimesNotOfTheirArrival) {
    JobTimer timer;
    std::mutex m;
    std::vector<int> ran;
    // Set by the third job, so the test waits for completion instead of a fixed time.
    std::promise<void> done;
    const auto now = JobTimer::Clock::now();
    auto record = [&](int n) {
        return [&, n] {
            // ran is guarded by m because jobs run on the timer's thread, not the test's.
            std::lock_guard lock(m);
            ran.push_back(n);
            if (ran.size() == 3) done.set_value();
        };
    };
    timer.at(now + 80ms, record(3));
    timer.at(now + 40ms, record(2));  // wakes the thread, which waited for the later one
    // A time already past runs at once, ahead of the pending ones.
    timer.at(now - 1s, record(1));    // already due
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(m);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(JobTimer, ACancelledOrStoppedJobNeverRuns) {
    JobTimer timer;
    std::atomic<int> ran{0};
    const uint64_t cancelled = timer.after(30ms, [&] { ran += 100; });
    std::promise<void> later;
    timer.after(60ms, [&] {
        ran += 1;
        later.set_value();
    });
    // Cancelled before its 30 ms are up, so only the 60 ms job adds to ran, leaving 1.
    timer.cancel(cancelled);
    timer.cancel(12345);  // unknown: harmless
    ASSERT_EQ(later.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ran.load(), 1);

    timer.after(1h, [&] { ran += 1000; });
    // stop returns true without waiting out the hour, and the pending job never runs.
    EXPECT_TRUE(timer.stop()) << "a waiting timer stops at once";
    EXPECT_EQ(ran.load(), 1);
}
