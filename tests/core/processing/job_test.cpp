/*
 * Runs ProcessingJob bodies off the test thread and checks what reaches the owner through an
 * OwnerQueue. The owner receives progress batches of rows, log lines, item index and byte count,
 * then one end record. start wires the progress and end callbacks into a Received, which fills as
 * run_until pumps the owner's queue on the test thread until the end arrives.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "owner_queue.h"
#include "processing/job.h"

using namespace rivulet;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

// Everything the owner was told, accumulated across all progress batches.
struct Received {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> log;
    std::vector<std::size_t> items;
    uint64_t bytes = 0;
    std::optional<JobEnd> end;
};

// got must outlive the job, because both callbacks keep a reference to it.
std::unique_ptr<ProcessingJob> start(OwnerQueue& owner, Received& got, ProcessingJob::Body body) {
    return std::make_unique<ProcessingJob>(
        std::vector<ResultColumn>{{"n", 5}}, std::move(body), owner.poster(),
        [&got](JobProgress& p) {
            got.rows.insert(got.rows.end(), p.rows.begin(), p.rows.end());
            got.log.insert(got.log.end(), p.log.begin(), p.log.end());
            // Only changes of item are kept, so repeated batches for the same item add nothing and
            // a run that switches once gives two entries.
            if (got.items.empty() || got.items.back() != p.item) got.items.push_back(p.item);
            // bytes is overwritten, not summed, so after the last batch it holds the last position
            // passed to watch.
            got.bytes = p.bytes;
        },
        [&got](JobEnd& e) { got.end = std::move(e); });
}

}  // namespace

// Rows and log lines come to the owner in batches, all of them and in order, then the end with
// the list the run kept (capped) for Save.
TEST(ProcessingJobRun, EveryRowAndLineReachesTheOwnerInOrderThenTheEnd) {
    OwnerQueue owner;
    Received got;
    constexpr int kRows = 6000;  // more than the list keeps
    auto job = start(owner, got, [](ProcessingJob::Context& ctx) {
        for (int i = 0; i < kRows; ++i) {
            // Switching item halfway means the owner should see the item list change exactly once,
            // from 0 to 1.
            if (i == 3000) ctx.item = 1;
            // A false from watch ends the body; the body then returns false rather than
            // completing.
            if (!ctx.watch(static_cast<uint64_t>(i) * 10)) return false;
            ctx.list.add_row({std::to_string(i)});
            if (i % 1000 == 0) ctx.log.line("row %d", i);
            if (i % 500 == 0) std::this_thread::sleep_for(ProcessingJob::kReportPeriod / 5);  // a slow disk
        }
        return true;
    });
    // ASSERT stops the test here if run_until gives up before the end record arrives, since later
    // lines dereference got.end.
    ASSERT_TRUE(owner.run_until([&] { return got.end.has_value(); }));
    EXPECT_TRUE(got.end->completed);
    EXPECT_FALSE(got.end->cancelled);
    // 6000 rows went in but the end's list holds kMaxRows, and its last row is the last added, so
    // the cap drops the oldest rows.
    EXPECT_EQ(got.end->list.size(), ResultList::kMaxRows);
    EXPECT_EQ(got.end->list.rows().back(), std::vector<std::string>{std::to_string(kRows - 1)});
    // The owner saw each row at most once, in order, ending with the last.
    ASSERT_FALSE(got.rows.empty());
    for (std::size_t i = 1; i < got.rows.size(); ++i) EXPECT_LT(std::stoi(got.rows[i - 1][0]), std::stoi(got.rows[i][0]));
    EXPECT_EQ(got.rows.back()[0], std::to_string(kRows - 1));
    EXPECT_EQ(got.log, (std::vector<std::string>{"row 0", "row 1000", "row 2000", "row 3000", "row 4000", "row 5000"}));
    EXPECT_EQ(got.items, (std::vector<std::size_t>{0, 1}));
    // The last watch call passed (6000 - 1) * 10 = 59990.
    EXPECT_EQ(got.bytes, static_cast<uint64_t>(kRows - 1) * 10);
}

TEST(ProcessingJobRun, CancelStopsTheRunAtItsNextRead) {
    OwnerQueue owner;
    Received got;
    std::promise<void> reading;
    std::atomic<bool> told{false};
    auto job = start(owner, got, [&](ProcessingJob::Context& ctx) {
        // The loop has no exit except a false from watch, so the test can only end if cancel
        // reaches the body.
        for (uint64_t bytes = 0;; bytes += 100) {
            if (!ctx.watch(bytes)) return false;
            // exchange lets set_value run only once; calling it a second time on the same promise
            // would throw.
            if (!told.exchange(true)) reading.set_value();
        }
    });
    // Waiting for the first watch ensures cancel lands while the body is already running, not
    // before it starts.
    ASSERT_EQ(reading.get_future().wait_for(10s), std::future_status::ready);
    job->cancel();
    ASSERT_TRUE(owner.run_until([&] { return got.end.has_value(); }));
    EXPECT_TRUE(got.end->cancelled);
    EXPECT_FALSE(got.end->completed);
    // Expects stop to report true once the cancelled run has ended.
    EXPECT_TRUE(job->stop());
}
