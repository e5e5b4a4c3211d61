#pragma once
// Firmware and bootloader upgrade: an image streamed to the sensor in 64-byte WRITE_FIRMWARE_BLOCK
// blocks, then a closing block with the next index and no bytes, on a worker that the dialog (or
// the command-line tool) follows through progress and done notifications.
//
// While the bootloader runs the application firmware can be written (base 0xA000); while the
// application runs, the bootloader (base 0). A bootloader upgrade is never cancelled: a sensor left
// with half a bootloader cannot start.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "link/hid_link.h"
#include "util/messages.h"
#include "util/record_layout.h"
#include "util/worker.h"

namespace rivulet {

// The 77-byte payload of WRITE_FIRMWARE_BLOCK.
struct FirmwareBlock {
    static constexpr std::size_t kSize = 77;
    static constexpr std::size_t kDataSize = 64;
    uint8_t kind = 1;  // always 1
    uint32_t index = 0;
    uint32_t count = 0;  // image bytes in `data`, 0-64; the bytes after them are left from the block before
    std::array<uint8_t, kDataSize> data{};
    uint32_t base = 0;  // where the image goes in the sensor's program memory
    static constexpr auto kFields =
        std::make_tuple(layout::field(&FirmwareBlock::kind, 0), layout::field(&FirmwareBlock::index, 1),
                        layout::field(&FirmwareBlock::count, 5), layout::field(&FirmwareBlock::data, 9),
                        layout::field(&FirmwareBlock::base, 73));
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static FirmwareBlock from_bytes(const uint8_t* p) { return layout::decode<FirmwareBlock>(p); }
};

enum class UpgradeKind { Firmware, Bootloader };
inline constexpr uint32_t kFirmwareImageBase = 0xA000;
inline constexpr uint32_t kBootloaderImageBase = 0;
inline constexpr uint32_t image_base(UpgradeKind kind) {
    return kind == UpgradeKind::Firmware ? kFirmwareImageBase : kBootloaderImageBase;
}

// Result codes of an upgrade: 0 success; 1 cancelled, file unreadable or closing block failed;
// 14 a block failed in transport; any other value the status the sensor gave a block.
inline constexpr int kUpgradeOk = 0;
inline constexpr int kUpgradeFailed = 1;

struct UpgradeOutcome {
    int result = kUpgradeFailed;
    uint32_t bytes = 0;      // image bytes the sensor acknowledged
    bool cancelled = false;  // ended by a cancel (result 1): nothing is shown
    // Result 1 because the closing block's exchange failed on the link: its answer was lost, so the
    // sensor may have installed the image and restarted into its other program.
    bool closing_unanswered = false;
    bool operator==(const UpgradeOutcome&) const = default;
};

struct UpgradeOptions {
    // After each acknowledged block, with the image bytes written so far.
    std::function<void(uint32_t bytes)> progress;
    // Read before each block. Ignored for a bootloader image.
    std::stop_token stop;
};

// Writes `image` at `base` block by block and closes it. The closing block is sent only when every
// block was acknowledged, and the result is 0 only when the sensor acknowledges it too: a block
// rejected, lost or cancelled leaves the image unclosed and is reported as the failure it is. An
// empty image sends nothing and fails (a sensor would be told to install nothing).
UpgradeOutcome write_firmware_image(HidLink& link, std::span<const uint8_t> image, uint32_t base,
                                    const UpgradeOptions& options = {});

// The worker: write_firmware_image on a thread of its own, its notifications handed to the owner
// through `post` (upgrade_progress with the bytes written, upgrade_done once at the end).
class UpgradeWorker {
  public:
    struct Events {
        std::function<void(uint32_t bytes)> progress;
        std::function<void(const UpgradeOutcome& outcome)> done;
    };
    static constexpr std::chrono::milliseconds kCloseWait{1000};

    // Starts at once.
    UpgradeWorker(std::shared_ptr<HidLink> link, std::shared_ptr<const std::vector<uint8_t>> image,
                  UpgradeKind kind, PostToOwner post, Events events);
    // Cancels (a firmware image) and waits up to kCloseWait for the worker.
    ~UpgradeWorker();
    UpgradeWorker(const UpgradeWorker&) = delete;
    UpgradeWorker& operator=(const UpgradeWorker&) = delete;

    UpgradeKind kind() const { return kind_; }
    bool cancellable() const { return kind_ == UpgradeKind::Firmware; }
    // Asks a firmware upgrade to stop before its next block; does nothing to a bootloader upgrade.
    void cancel();
    bool running() const { return task_->running(); }

  private:
    UpgradeKind kind_;
    std::unique_ptr<BackgroundTask> task_;
};

// ---- What the upgrade dialog and rivulet-cli upgrade say and decide

inline constexpr const char* kUpgradeCaption = "Upgrade";
inline constexpr const char* kUpgradeFirmwareTitle = "Upgrade Firmware";
inline constexpr const char* kUpgradeBootloaderTitle = "Upgrade Bootloader";
inline constexpr const char* kBootloaderUpgradeQuestion =
    "A bootloader upgrade must be allowed to complete or the sensor will need to be returned to Oxbowen "
    "Sensors "
    "for repair. Are you sure you want to do this?";
inline constexpr const char* kFailedToStartUpgrade = "Failed to start upgrade";
inline constexpr const char* kCancelCaption = "Cancel";
inline constexpr const char* kBootloaderCancelRefused =
    "You must let this operation complete or you will have to return the sensor to Oxbowen Sensors for "
    "repair.";
inline constexpr const char* kFirmwareCancelQuestion =
    "If you interrupt the upgrade now you will need to re-do it later to be able to use the sensor again.\n"
    "Stop the upgrade now?";
inline constexpr const char* kStoppingText = "Stopping...";
// Images larger than this are not a sensor's program (its memory is far smaller).
inline constexpr std::size_t kMaxUpgradeImage = 4 * 1024 * 1024;

const char* upgrade_title(UpgradeKind kind);
struct ImageFileChoice {
    const char* filter;  // "Firmware Binary Files (*.bin)"
    const char* title;   // "Firmware Binary File"
    const char* default_suffix;
};
ImageFileChoice image_file_choice(UpgradeKind kind);

// "Upgrade running, %u bytes written".
std::string upgrade_progress_text(uint32_t bytes);
// "Upgrade complete, %u bytes written" or "Upgrade failed after %u bytes (%d)".
std::string upgrade_done_text(const UpgradeOutcome& outcome);
// After a failure, where the upgrade left the sensor: a firmware upgrade that ended before its
// closing block leaves the sensor in its bootloader, a bootloader upgrade leaves its bootloader
// unfinished, and a closing block whose answer was lost may have been installed. Empty on success.
std::string upgrade_sensor_state_text(const UpgradeOutcome& outcome, UpgradeKind kind);
// upgrade_done_text, and after a failure upgrade_sensor_state_text on a line of its own.
std::string upgrade_outcome_message(const UpgradeOutcome& outcome, UpgradeKind kind);
// Whole percent of the image written.
int upgrade_percent(uint32_t bytes, std::size_t image_size);

// Which upgrade a sensor running `program` (byte 1 of DeviceInfo) gets: the firmware from the
// bootloader; the bootloader from the application, after the user has said Yes to the warning.
// Nothing for any other program or a No.
std::optional<UpgradeKind> choose_upgrade_kind(uint8_t program, UserMessages& ui);

// The image file, whole. Nothing (and `error` says why) when it cannot be read, is empty or is
// too large to be an image.
struct ImageRead {
    std::optional<std::vector<uint8_t>> bytes;
    int result = kUpgradeOk;  // kUpgradeFailed when the file could not be read
    std::string error;
};
ImageRead read_upgrade_image(const std::string& path);

// "<path>\n\nSize: N bytes\nSHA-256: <hex>\n\nWrite this image to the sensor?"
std::string upgrade_image_question(const std::string& path, std::span<const uint8_t> image, UpgradeKind kind);

// Reads the image and asks to go on (caption: the upgrade's title). Unreadable: the failure text
// with 0 bytes and result 1; empty or too large: why. Nothing on a failure or a No.
std::optional<std::vector<uint8_t>> load_and_confirm_image(const std::string& path, UpgradeKind kind,
                                                           UserMessages& ui);

// Cancel, Escape or closing while the dialog is open: true when the dialog closes. With no worker
// running it simply closes; a bootloader upgrade refuses with its warning; a firmware upgrade asks.
bool upgrade_may_close(std::optional<UpgradeKind> running, UserMessages& ui);

}  // namespace rivulet
