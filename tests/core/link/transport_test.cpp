#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "eventually.h"
#include "link/catalogue.h"
#include "link/hid_link.h"
#include "scripted_link.h"

using namespace rivulet;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

CommandFrame ping() { return CommandFrame::request(GET_STATUS); }

}  // namespace

TEST(Transport, ClosedLinkAnswers15AtOnceAndCloseIsHarmless) {
    ScriptedProvider dev;
    HidLink link(dev);
    CommandFrame f = ping();
    const CommandFrame before = f;
    EXPECT_EQ(link.transact(f), transport::kNotOpen);
    EXPECT_EQ(f.bytes, before.bytes);
    link.close();
    link.close();
    ASSERT_TRUE(link.open(ScriptedProvider::kPath, 50));
    EXPECT_FALSE(link.open(ScriptedProvider::kPath, 50)) << "one link at a time";
    link.close();
    link.close();
    EXPECT_EQ(link.transact(f), transport::kNotOpen);
    dev.set_openable(false);
    EXPECT_FALSE(link.open(ScriptedProvider::kPath, 50));
}

TEST(Transport, SequenceStartsAtTwoAndWrapsAndReplyIsCopiedWhole) {
    ScriptedLink o(100);
    o.script.set_default_ok(true);
    for (int i = 0; i < 256; ++i) {
        CommandFrame f = ping();
        ASSERT_EQ(o.link.transact(f), transport::kOk);
        EXPECT_EQ(f.code(), GET_STATUS);
        EXPECT_EQ(f.sequence(), static_cast<uint8_t>(i + 2));
    }
    const auto sent = o.script.sent();
    ASSERT_EQ(sent.size(), 256u);
    EXPECT_EQ(sent[0].sequence(), 2);
    EXPECT_EQ(sent[253].sequence(), 255);
    EXPECT_EQ(sent[254].sequence(), 0);
    EXPECT_EQ(sent[255].sequence(), 1);
    // A request without payload still travels as all 129 bytes, unused ones zero.
    for (std::size_t i = 6; i < kReportSize; ++i) EXPECT_EQ(sent[0].bytes[i], 0) << i;
}

TEST(Transport, ReportIdFollowsTheDeviceAndSurvivesUnreadableCapabilities) {
    ScriptedProvider dev;
    dev.script().set_default_ok(true);
    HidLink link(dev);
    struct Step {
        std::optional<bool> numbered;
        uint8_t expected;
    };
    // Unreadable capabilities keep the value of the last open that could read them.
    for (Step s : {Step{true, 1}, Step{std::nullopt, 1}, Step{false, 0}, Step{std::nullopt, 0}}) {
        dev.set_uses_report_id_1(s.numbered);
        ASSERT_TRUE(link.open(ScriptedProvider::kPath, 100));
        CommandFrame f = ping();
        f.bytes[0] = 0x77;
        ASSERT_EQ(link.transact(f), transport::kOk);
        EXPECT_EQ(dev.script().sent().back().report_id(), s.expected);
        link.close();
    }
}

TEST(Transport, SilentDeviceTimesOutAndTheNextCallWorks) {
    ScriptedLink o(60);
    o.script.silence();
    o.script.reply(0, {7, 8});
    CommandFrame f = ping();
    const CommandFrame before = f;
    EXPECT_EQ(o.link.transact(f), transport::kTimeout);
    EXPECT_EQ(f.bytes, before.bytes) << "a failed exchange leaves the caller's frame alone";
    ASSERT_EQ(o.link.transact(f), transport::kOk);
    EXPECT_EQ(f.payload()[0], 7);
    EXPECT_EQ(f.payload()[1], 8);
}

TEST(Transport, StaleReplyIsNeverCopiedAndTheLinkRecovers) {
    ScriptedLink o(60);
    o.script.reply_stale(0);
    o.script.set_default_ok(true);
    CommandFrame f = ping();
    EXPECT_EQ(o.link.transact(f), transport::kTimeout);
    for (int i = 0; i < 3; ++i) {
        CommandFrame g = ping();
        EXPECT_EQ(o.link.transact(g), transport::kOk);
    }
}

TEST(Transport, LateReplyIsCancelledFlushedAndDoesNotPoisonLaterRequests) {
    ScriptedLink o(60);
    o.script.reply_late(150);  // arrives well after the requester has given up
    o.script.set_default_ok(true);
    CommandFrame f = ping();
    EXPECT_EQ(o.link.transact(f), transport::kTimeout);
    ASSERT_TRUE(eventually([&] { return o.provider->device()->replies_on_the_way() == 0; }));
    // The late reply reaches the device's queue after the flush; the next read takes it, finds a
    // foreign sequence number and drops it, so that one request is lost. Then all is normal.
    int ok = 0;
    for (int i = 0; i < 5; ++i) {
        CommandFrame g = ping();
        ok += o.link.transact(g) == transport::kOk;
    }
    EXPECT_GE(ok, 4);
    CommandFrame g = ping();
    EXPECT_EQ(o.link.transact(g), transport::kOk);
}

namespace {
// A device whose reads ignore cancellation: the reply that was on its way when the requester
// gave up is still read and stored, which is the race at the edge of every time-out.
class CancelDeafDevice : public HidDevice {
public:
    explicit CancelDeafDevice(std::atomic<bool>& late_reply_read) : late_reply_read(late_reply_read) {}
    bool write_report(const uint8_t* r) override {
        std::lock_guard l(m);
        last.assign(r, r + kReportSize);
        ++writes;
        cv.notify_all();
        return true;
    }
    bool read_report(uint8_t* r) override {
        std::unique_lock l(m);
        cv.wait(l, [&] { return !last.empty() || cancelled; });
        if (last.empty()) {  // woken by close with nothing on its way
            cancelled = false;
            return false;
        }
        // The first reply comes late: once its requester has given up waiting and cancelled.
        if (writes == 1) cv.wait(l, [&] { return cancelled; });
        std::copy(last.begin(), last.end(), r);
        last.clear();
        if (writes == 1) late_reply_read = true;
        return true;
    }
    // Deaf to cancels while a reply is on its way, as when it completes just before the cancel.
    void cancel_io() override {
        std::lock_guard l(m);
        cancelled = true;
        cv.notify_all();
    }
    void clear_cancel() override {
        std::lock_guard l(m);
        cancelled = false;
    }
    void flush_input() override {}
    std::optional<bool> uses_report_id_1() override { return false; }
    std::atomic<bool>& late_reply_read;
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint8_t> last;
    int writes = 0;
    bool cancelled = false;
};

class DeafProvider : public DeviceProvider {
public:
    std::vector<HidDeviceDescriptor> enumerate() override { return {}; }
    bool handles(const std::string&) const override { return true; }
    std::unique_ptr<HidDevice> open(const std::string&) override {
        return std::make_unique<CancelDeafDevice>(late_reply_read);
    }
    std::atomic<bool> late_reply_read{false};
};
}  // namespace

TEST(Transport, AReplyStoredAfterItsRequesterGaveUpFailsNoLaterRequest) {
    DeafProvider dev;
    HidLink link(dev);
    ASSERT_TRUE(link.open("deaf", 40));
    CommandFrame f = ping();
    EXPECT_EQ(link.transact(f), transport::kTimeout);
    // Once read, the late reply is stored and signalled by the link's I/O thread.
    ASSERT_TRUE(eventually([&] { return dev.late_reply_read.load(); }));
    for (int i = 0; i < 5; ++i) {
        CommandFrame g = ping();
        EXPECT_EQ(link.transact(g), transport::kOk) << "request " << i;
    }
}

TEST(Transport, CloseWhileAnotherThreadWaitsBringsItBackPromptly) {
    ScriptedLink o(5000);
    ASSERT_TRUE(o.link.is_open());
    o.script.silence();
    std::atomic<TransportResult> result{TransportResult::Ok};
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
        CommandFrame f = ping();
        result = o.link.transact(f);
    });
    EXPECT_TRUE(eventually([&] { return o.script.sent_count() > 0; }));
    o.link.close();
    waiter.join();
    EXPECT_TRUE(result == transport::kTimeout || result == transport::kBusyOrStale) << static_cast<int>(result.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "close must not leave it waiting its full 5 s";
}

TEST(Transport, ConcurrentCallersAreSerialisedOneRequestAtATime) {
    ScriptedLink o(2000);
    o.script.set_default_ok(true);
    constexpr int kThreads = 4, kEach = 50;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                CommandFrame f = ping();
                if (o.link.transact(f) == transport::kOk && f.code() == GET_STATUS) ++ok;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), kThreads * kEach);
    const auto sent = o.script.sent();
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kThreads * kEach));
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].sequence(), static_cast<uint8_t>(i + 2)) << "one numbering, one request on the wire";
}
