// The upgrade worker byte for byte against the scripted device, its result codes and texts, and the
// dialog's decisions (which upgrade, the image question, the cancel rules).
#include "firmware/upgrade.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "link/catalogue.h"
#include "link/identity.h"
#include "owner_queue.h"
#include "scripted_link.h"
#include "util/le.h"

namespace rivulet::testing {
namespace {

// Byte i holds i + 1, wrapping past 255, so a block's data shows which image offset it came from:
// offset 128 holds 129.
std::vector<uint8_t> image_of(std::size_t n) {
    std::vector<uint8_t> image(n);
    std::iota(image.begin(), image.end(), uint8_t{1});
    return image;
}

// Adds block decoding to the scripted-link fixture; the wait given to the base lets a subclass
// lengthen how long each reply is awaited.
class UpgradeTest : public ScriptedLinkTest {
  protected:
    explicit UpgradeTest(int wait_ms = kWaitMs) : ScriptedLinkTest(wait_ms) {}
    // The WRITE_FIRMWARE_BLOCK payloads sent, each checked for its code and length.
    std::vector<FirmwareBlock> blocks_sent() {
        std::vector<FirmwareBlock> out;
        for (const CommandFrame& f : script.sent()) {
            EXPECT_EQ(f.code(), WRITE_FIRMWARE_BLOCK);
            EXPECT_EQ(f.payload_length(), FirmwareBlock::kSize);
            out.push_back(FirmwareBlock::from_bytes(f.payload()));
        }
        return out;
    }
};

TEST_F(UpgradeTest, AnImageOf130BytesIsThreeBlocksAndAClosingBlock) {
    script.set_default_ok(true);
    // With every block acknowledged, 130 bytes go out as 64 + 64 + 2 and then a block with count
    // 0. Progress is the running byte total after each data block, never after the closing one.
    const auto image = image_of(130);
    std::vector<uint32_t> progress;
    const UpgradeOutcome out = write_firmware_image(link, image, kFirmwareImageBase,
                                                    {[&](uint32_t b) { progress.push_back(b); }, {}});
    EXPECT_EQ(out, (UpgradeOutcome{0, 130, false}));
    EXPECT_EQ(upgrade_done_text(out), "Upgrade complete, 130 bytes written");
    EXPECT_EQ(progress, (std::vector<uint32_t>{64, 128, 130}));

    // Byte-exact: kind 1, index, count, data, base 0xA000 at 73.
    const auto frames = script.sent();
    ASSERT_EQ(frames.size(), 4u);
    // frames[2] is the short third block, with index 2 and count 2. Its data starts at 9, after
    // kind and two u32 fields, and runs 64 bytes to 72, so base lands at 73. Its first two data
    // bytes are image offsets 128 and 129, holding 129 and 130.
    const uint8_t* p = frames[2].payload();
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(le::u32(p + 1), 2u);
    EXPECT_EQ(le::u32(p + 5), 2u);
    EXPECT_EQ(le::u32(p + 73), 0xA000u);
    EXPECT_EQ(p[9], 129);
    EXPECT_EQ(p[10], 130);

    const auto blocks = blocks_sent();
    // Indices run on through the closing block, whose count is 0.
    const uint32_t indices[] = {0, 1, 2, 3}, counts[] = {64, 64, 2, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].kind, 1);
        EXPECT_EQ(blocks[i].index, indices[i]);
        EXPECT_EQ(blocks[i].count, counts[i]);
        EXPECT_EQ(blocks[i].base, kFirmwareImageBase);
    }
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 64, blocks[0].data.begin()));
    EXPECT_TRUE(std::equal(image.begin() + 64, image.begin() + 128, blocks[1].data.begin()));
    // The short block's bytes after its count are those the block before left; the closing block
    // repeats the last block's data.
    EXPECT_TRUE(std::equal(blocks[1].data.begin() + 2, blocks[1].data.end(), blocks[2].data.begin() + 2));
    EXPECT_EQ(blocks[3].data, blocks[2].data);
}

TEST_F(UpgradeTest, ARejectedBlockEndsTheTransferWithItsStatusAndNoClosingBlock) {
    // 1000 bytes, block 5 rejected with status 3: 320 bytes acknowledged.
    for (int i = 0; i < 5; ++i) script.reply(0);
    script.reply(3);
    script.set_default_ok(true);
    const UpgradeOutcome out = write_firmware_image(link, image_of(1000), kFirmwareImageBase);
    EXPECT_EQ(out, (UpgradeOutcome{3, 320, false}));
    EXPECT_EQ(upgrade_done_text(out), "Upgrade failed after 320 bytes (3)");
    // Six frames in all: the rejected block is not sent again, and no later data block or closing
    // block follows it.
    EXPECT_EQ(script.sent_count(), 6u);
}

TEST_F(UpgradeTest, FailuresOfTheLastBlocksAreNeverReportedAsSuccess) {
    struct Case {
        const char* what;
        std::vector<int> replies;  // status per block, -1 for no reply
        UpgradeOutcome expected;
        std::size_t frames;
    };
    // Each case writes a 130-byte image. A lost reply gives result 14. A rejected closing block
    // ends with result 1, not the sensor's 12, while bytes still count all 130 acknowledged data
    // bytes. Only a lost closing reply sets the fourth outcome field.
    const Case cases[] = {
        {"a block lost in transport", {0, -1}, {14, 64, false}, 2},
        // The last, short block rejected: it is not sent again, and nothing succeeds.
        {"last block rejected", {0, 0, 5}, {5, 128, false}, 3},
        {"closing block rejected", {0, 0, 0, 12}, {1, 130, false}, 4},
        // The sensor may have installed the image: the outcome says its answer was lost.
        {"closing block lost", {0, 0, 0, -1}, {1, 130, false, true}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each transfer stops at its last scripted reply, so no queued reply carries into the next
        // case; only the sent log needs clearing.
        script.clear_sent();
        for (int r : c.replies) {
            if (r < 0)
                script.silence();
            else
                script.reply(static_cast<uint8_t>(r));
        }
        EXPECT_EQ(write_firmware_image(link, image_of(130), kFirmwareImageBase), c.expected);
        EXPECT_EQ(script.sent_count(), c.frames);
    }
}

TEST_F(UpgradeTest, AnEmptyImageSendsNothingAndFails) {
    EXPECT_EQ(write_firmware_image(link, {}, kFirmwareImageBase), (UpgradeOutcome{1, 0, false}));
    EXPECT_EQ(script.sent_count(), 0u);

    // The process id keeps concurrent test runs from sharing one temporary file.
    const auto path =
        std::filesystem::temp_directory_path() / ("rivulet_empty_" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path).close();
    EXPECT_FALSE(load_and_confirm_image(path.string(), UpgradeKind::Firmware, ui));
    ASSERT_EQ(ui.shown.size(), 1u) << "refused with a message, no question asked";
    EXPECT_EQ(ui.shown[0].caption, "Upgrade");
    EXPECT_NE(ui.shown[0].text.find("is empty"), std::string::npos);
    std::filesystem::remove(path);

    ui.shown.clear();
    // The file was removed above, so this load can't open it. The message is the text
    // upgrade_done_text gives for result 1 after 0 bytes.
    EXPECT_FALSE(load_and_confirm_image(path.string(), UpgradeKind::Firmware, ui));
    ASSERT_EQ(ui.texts(), (std::vector<std::string>{"Upgrade failed after 0 bytes (1)"}))
        << "a file that cannot be opened";
}

TEST_F(UpgradeTest, TheQuestionBeforeWritingGivesSizeAndSha256) {
    const auto path =
        std::filesystem::temp_directory_path() / ("rivulet_abc_" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path, std::ios::binary) << "abc";
    // The first question is answered No, so the first load returns nothing even though the file
    // was read; the second, answered Yes, returns the bytes.
    ui.answers = {MessageAnswer::No, MessageAnswer::Yes};
    EXPECT_FALSE(load_and_confirm_image(path.string(), UpgradeKind::Bootloader, ui));
    const auto image = load_and_confirm_image(path.string(), UpgradeKind::Bootloader, ui);
    std::filesystem::remove(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, (std::vector<uint8_t>{'a', 'b', 'c'}));
    // Both loads asked a question, so two messages were shown. The second must be a Yes/No
    // question giving the byte count and the SHA-256 digest of the three bytes written.
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[1].caption, "Upgrade Bootloader");
    EXPECT_EQ(ui.shown[1].buttons, MessageButtons::YesNo);
    EXPECT_NE(ui.shown[1].text.find(
                  "Size: 3 bytes\nSHA-256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"),
              std::string::npos);
}

TEST_F(UpgradeTest, ACancelStopsAFirmwareUpgradeButNeverABootloaderUpgrade) {
    script.set_default_ok(true);
    std::stop_source stop;
    // The callback captures stop by reference. Once stop is replaced below, it requests a stop on
    // the new source, so the bootloader run also sees a cancel at 64 bytes and must carry on
    // regardless.
    const UpgradeOptions options{[&](uint32_t bytes) {
                                     if (bytes == 64) stop.request_stop();
                                 },
                                 stop.get_token()};
    // The stop is seen after the first acknowledged block: result 1, 64 bytes, and the cancelled
    // flag set.
    EXPECT_EQ(write_firmware_image(link, image_of(200), kFirmwareImageBase, options),
              (UpgradeOutcome{1, 64, true}));
    EXPECT_EQ(script.sent_count(), 1u) << "no further block, no closing block";

    script.clear_sent();
    stop = std::stop_source();
    const UpgradeOptions boot{options.progress, stop.get_token()};
    // 200 bytes make blocks of 64, 64, 64 and 8 plus the closing block, five frames in all, and
    // each bootloader block carries base 0.
    EXPECT_EQ(write_firmware_image(link, image_of(200), kBootloaderImageBase, boot),
              (UpgradeOutcome{0, 200, false}));
    EXPECT_EQ(script.sent_count(), 5u);
    for (const FirmwareBlock& b : blocks_sent()) EXPECT_EQ(b.base, 0u);
}

TEST_F(UpgradeTest, TheDialogsDecisions) {
    // Which upgrade: from the bootloader without a question; from the application only after Yes.
    EXPECT_EQ(choose_upgrade_kind(kRunningBootloader, ui), UpgradeKind::Firmware);
    EXPECT_TRUE(ui.shown.empty());
    ui.answers = {MessageAnswer::No, MessageAnswer::Yes};
    EXPECT_EQ(choose_upgrade_kind(kRunningFirmware, ui), std::nullopt);
    EXPECT_EQ(choose_upgrade_kind(kRunningFirmware, ui), UpgradeKind::Bootloader);
    // A running-program value that is neither known one gives no upgrade and asks nothing, so only
    // two captions were recorded.
    EXPECT_EQ(choose_upgrade_kind(0, ui), std::nullopt);
    EXPECT_EQ(ui.captions(), (std::vector<std::string>{"Upgrade Bootloader", "Upgrade Bootloader"}));
    EXPECT_EQ(ui.shown[0].text, kBootloaderUpgradeQuestion);

    // Cancel: closes at once with no worker, refuses during a bootloader upgrade, asks otherwise.
    ui.shown.clear();
    EXPECT_TRUE(upgrade_may_close(std::nullopt, ui));
    EXPECT_TRUE(ui.shown.empty());
    // The refusal is shown before any answer is queued, so it takes none; the answers queued next
    // go to the two firmware questions.
    EXPECT_FALSE(upgrade_may_close(UpgradeKind::Bootloader, ui));
    ui.answers = {MessageAnswer::No, MessageAnswer::Yes};
    EXPECT_FALSE(upgrade_may_close(UpgradeKind::Firmware, ui));
    EXPECT_TRUE(upgrade_may_close(UpgradeKind::Firmware, ui));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{kBootloaderCancelRefused, kFirmwareCancelQuestion,
                                                    kFirmwareCancelQuestion}));
    EXPECT_EQ(ui.captions(), (std::vector<std::string>{"Cancel", "Cancel", "Cancel"}));
}

// A 300-byte image reports progress after four 64-byte blocks and the 44-byte tail, and done
// arrives once with the full count.
TEST_F(UpgradeTest, TheWorkerPostsProgressAndOneDone) {
    script.set_default_ok(true);
    OwnerQueue owner;
    std::vector<uint32_t> progress;
    std::optional<UpgradeOutcome> done;
    auto image = std::make_shared<const std::vector<uint8_t>>(image_of(300));
    UpgradeWorker worker(
        shared_link, image, UpgradeKind::Firmware, owner.poster(),
        {[&](uint32_t b) { progress.push_back(b); }, [&](const UpgradeOutcome& o) { done = o; }});
    ASSERT_TRUE(owner.run_until([&] { return done.has_value(); }));
    EXPECT_EQ(*done, (UpgradeOutcome{0, 300, false}));
    EXPECT_EQ(progress, (std::vector<uint32_t>{64, 128, 192, 256, 300}));
    // 128 of 300 bytes is 42.67 %, reported as 42: the percentage is truncated, not rounded.
    EXPECT_EQ(upgrade_percent(progress[1], 300), 42);
    EXPECT_EQ(upgrade_percent(300, 300), 100);
}

// A sensor that takes its time over each block (within a long wait), so that a cancel comes while
// blocks remain.
class SlowSensorUpgradeTest : public UpgradeTest {
  protected:
    // A 2000 ms wait comfortably covers each reply delayed by 30 ms.
    SlowSensorUpgradeTest() : UpgradeTest(2000) {}
};

TEST_F(SlowSensorUpgradeTest, ACancelledWorkerEndsWithoutClosingTheImage) {
    // One late reply for each block of the 4096-byte image, which is 64 blocks of 64 bytes.
    for (int i = 0; i < 64; ++i) script.reply_late(30);
    OwnerQueue owner;
    std::optional<UpgradeOutcome> done;
    std::atomic<uint32_t> seen{0};
    auto image = std::make_shared<const std::vector<uint8_t>>(image_of(64 * 64));
    UpgradeWorker worker(shared_link, image, UpgradeKind::Firmware, owner.poster(),
                         {[&](uint32_t b) { seen = b; }, [&](const UpgradeOutcome& o) { done = o; }});
    // Cancels only after at least two blocks are acknowledged, while most blocks are still unsent.
    ASSERT_TRUE(owner.run_until([&] { return seen.load() >= 128; }));
    worker.cancel();
    ASSERT_TRUE(owner.run_until([&] { return done.has_value(); }));
    EXPECT_TRUE(done->cancelled);
    EXPECT_EQ(done->result, 1);
    EXPECT_LT(done->bytes, 64u * 64u);
    // A closing block would have count 0, so finding none shows the cancelled image was never
    // closed.
    for (const FirmwareBlock& b : blocks_sent()) EXPECT_NE(b.count, 0u) << "no closing block";
}

}  // namespace
}  // namespace rivulet::testing
