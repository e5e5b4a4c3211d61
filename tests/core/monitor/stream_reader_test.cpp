/*
 * Drives StreamReader over a scripted link. The fixture builds a reader on the processed output
 * stream with a shared pause flag, decoding with ProcessedRecord::from_bytes. Batches are posted
 * through an OwnerQueue, whose run_until delivers them on the test thread. Each test scripts the
 * link replies (0 opens the stream, one reply per record, kNoRecordNow ends a burst), then checks
 * what arrived and which command codes were sent.
 */
#include <gtest/gtest.h>

#include "link/catalogue.h"
#include "monitor/processed_record.h"
#include "monitor/stream_reader.h"
#include "eventually.h"
#include "owner_queue.h"
#include "scripted_link.h"

using namespace rivulet;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

constexpr uint8_t kNoRecordNow = 10;  // the sensor has no record to give now

// Both fields derive from n, so a test can check arrival order by dive alone.
ProcessedRecord numbered(uint16_t n) {
    ProcessedRecord r;
    r.dive = n;
    r.value = n * 0.5;
    return r;
}

struct StreamFixture : ScriptedLinkTest {
    OwnerQueue owner;
    std::vector<std::size_t> batches;
    std::vector<ProcessedRecord> got;
    // Shared with the reader, so the test can pause or resume it from outside while it runs.
    std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);

    // The callback logs each batch size and appends its items, so tests can check both the order
    // and how the items were split.
    std::unique_ptr<StreamReader<ProcessedRecord>> start(std::chrono::milliseconds period = 500ms) {
        return std::make_unique<StreamReader<ProcessedRecord>>(
            shared_link, processed_output_stream(), period, paused, &ProcessedRecord::from_bytes, owner.poster(),
            [this](std::vector<ProcessedRecord> items) {
                batches.push_back(items.size());
                got.insert(got.end(), items.begin(), items.end());
            });
    }
    // Counts READ_OUTPUT_RECORD commands among everything sent; this proves no read went out while
    // paused or after a failed open.
    std::size_t reads_sent() const {
        const auto codes = codes_sent();
        return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), READ_OUTPUT_RECORD));
    }
};

}  // namespace

// A backlog of 5000 records is read back to back and reaches the owner whole and in order, in
// batches small enough that the owner's thread is never held up long.
TEST_F(StreamFixture, ABacklogIsReadWithoutPausesAndHandedOverInSmallBatches) {
    script.reply(0);  // the stream opens
    for (uint16_t n = 0; n < 5000; ++n) reply(numbered(n).to_bytes());
    script.reply(kNoRecordNow);
    // With a one-hour period no second burst can start within the test, so all 5000 records must
    // come from the first.
    auto reader = start(1h);  // no second burst: everything comes in the first one
    ASSERT_TRUE(owner.run_until([&] { return got.size() == 5000; }, 30s));
    for (uint16_t n = 0; n < 5000; ++n) ASSERT_EQ(got[n].dive, n);
    for (std::size_t b : batches) EXPECT_LE(b, StreamReader<ProcessedRecord>::kBatch);
    // At most kBatch items per batch, and at least 25 batches for 5000 items, means the batches
    // average no more than 200 items each.
    EXPECT_GE(batches.size(), 25u);
    const auto codes = codes_sent();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], OPEN_OUTPUT_STREAM);
    const auto sent = script.sent();
    // The open command carries three payload bytes, and the first read then carries only the
    // leading byte of that payload.
    EXPECT_EQ(std::vector<uint8_t>(sent[0].payload(), sent[0].payload() + sent[0].payload_length()),
              (std::vector<uint8_t>{2, 0xFF, 0xFF}));
    EXPECT_EQ(sent[1].payload_length(), 1);
    EXPECT_EQ(sent[1].payload()[0], 2);
    // opened() is 1 after a successful open; the refusal test below expects -1.
    EXPECT_EQ(reader->opened(), 1);
}

TEST_F(StreamFixture, PausedItReadsNothingAndUnpausedItReadsWhatCameMeanwhile) {
    paused->store(true);
    script.reply(0);  // the stream opens
    for (uint16_t n = 0; n < 3; ++n) reply(numbered(n).to_bytes());
    script.reply(kNoRecordNow);
    auto reader = start(20ms);
    // The stream is opened even while paused; only the reads wait.
    ASSERT_TRUE(eventually([&] { return reader->opened() == 1; }));
    owner.run_until([] { return false; }, 100ms);  // a few periods go by
    EXPECT_EQ(reads_sent(), 0u) << "nothing is read while paused";
    paused->store(false);
    // Called after clearing the flag, before the owner waits for the three records that were
    // queued during the pause.
    reader->wake();
    ASSERT_TRUE(owner.run_until([&] { return got.size() == 3; }));
}

TEST_F(StreamFixture, AStreamThatCannotBeOpenedIsNeverRead) {
    script.reply(3);  // OPEN_OUTPUT_STREAM refused
    // Later unscripted commands would succeed, so any read the reader sent would show up; the list
    // of codes holding only the open proves it gave up.
    script.set_default_ok(true);
    auto reader = start(10ms);
    ASSERT_TRUE(eventually([&] { return reader->opened() == -1; }));
    owner.run_until([] { return false; }, 100ms);
    EXPECT_EQ(reads_sent(), 0u);
    EXPECT_EQ(codes_sent(), std::vector<uint16_t>{OPEN_OUTPUT_STREAM});
    EXPECT_TRUE(got.empty());
}
