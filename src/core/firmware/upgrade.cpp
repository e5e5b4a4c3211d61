/*
 * Writes an upgrade image to the sensor block by block over the HID link, and supplies the texts
 * and yes/no decisions the upgrade dialog and command-line tool use around it.
 * write_firmware_image sends numbered WRITE_FIRMWARE_BLOCK payloads, honours a stop request only
 * for a base other than the bootloader's, then sends the empty closing block; UpgradeWorker runs
 * it on a BackgroundTask and posts progress and the final outcome to its owner. Before a run,
 * choose_upgrade_kind picks the kind from the running program and load_and_confirm_image reads the
 * file and asks the user; upgrade_may_close decides whether the dialog may close meanwhile.
 */
#include "firmware/upgrade.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "link/catalogue.h"
#include "link/command.h"
#include "link/identity.h"
#include "util/format.h"
#include "util/sha256.h"

namespace rivulet {

UpgradeOutcome write_firmware_image(HidLink& link, std::span<const uint8_t> image, uint32_t base,
                                    const UpgradeOptions& options) {
    UpgradeOutcome outcome;
    // Nothing is sent for an empty image, and the default outcome reports result 1 with 0 bytes.
    if (image.empty()) return outcome;
    const bool cancellable = base != kBootloaderImageBase;
    FirmwareBlock block;
    block.base = base;
    // e.g. a 130-byte image is sent as blocks 0, 1 and 2 carrying 64, 64 and 2 bytes, then the
    // closing block 3.
    for (std::size_t at = 0; at < image.size(); at += FirmwareBlock::kDataSize) {
        const std::size_t n = std::min(FirmwareBlock::kDataSize, image.size() - at);
        // Only the first n bytes change: the rest keep what the previous block left.
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), n, block.data.begin());
        block.count = static_cast<uint32_t>(n);
        // The stop is read before each block is sent, so a cancel leaves result 1 and bytes at the
        // last acknowledged block.
        if (cancellable && options.stop.stop_requested()) {
            outcome.cancelled = true;
            return outcome;
        }
        const CommandStatus st = command_exchange(link, WRITE_FIRMWARE_BLOCK, block.to_bytes());
        // Any status other than kOk, a transport failure included, becomes the result and ends the
        // write without a closing block.
        if (st != status::kOk) {
            outcome.result = st;
            return outcome;
        }
        outcome.bytes = static_cast<uint32_t>(at + n);
        if (options.progress) options.progress(outcome.bytes);
        ++block.index;
    }
    // The closing block: the next index, no bytes, the data as the last block left it.
    block.count = 0;
    const CommandStatus closing = command_exchange(link, WRITE_FIRMWARE_BLOCK, block.to_bytes());
    // A closing block refused by the sensor keeps result 1 with closing_unanswered false; only a
    // transport failure marks its answer as lost.
    if (closing == status::kOk)
        outcome.result = kUpgradeOk;
    else
        outcome.closing_unanswered = closing == status::kTransportFailed;
    return outcome;
}

UpgradeWorker::UpgradeWorker(std::shared_ptr<HidLink> link, std::shared_ptr<const std::vector<uint8_t>> image,
                             UpgradeKind kind, PostToOwner post, Events events)
    : kind_(kind) {
    // The task's closure holds the shared link and image, so both stay alive while the write runs
    // even if the caller drops its references.
    task_ = std::make_unique<BackgroundTask>([link = std::move(link), image = std::move(image), kind,
                                              post = std::move(post),
                                              events = std::move(events)](std::stop_token stop) {
        UpgradeOptions options;
        options.stop = std::move(stop);
        if (events.progress)
            options.progress = [&post, &events](uint32_t bytes) {
                post([progress = events.progress, bytes] { progress(bytes); });
            };
        const UpgradeOutcome outcome = write_firmware_image(*link, *image, image_base(kind), options);
        // done is posted once, after the write returns, whether it succeeded, failed or was
        // cancelled.
        if (events.done) post([done = events.done, outcome] { done(outcome); });
    });
}

UpgradeWorker::~UpgradeWorker() {
    // A bootloader write ignores the stop request, since write_firmware_image does not read it for
    // base 0.
    task_->stop(kCloseWait);
}

void UpgradeWorker::cancel() {
    if (cancellable()) task_->request_stop();
}

// ---- texts and decisions

const char* upgrade_title(UpgradeKind kind) {
    return kind == UpgradeKind::Firmware ? kUpgradeFirmwareTitle : kUpgradeBootloaderTitle;
}

ImageFileChoice image_file_choice(UpgradeKind kind) {
    if (kind == UpgradeKind::Firmware)
        return {"Firmware Binary Files (*.bin)", "Firmware Binary File", "bin"};
    return {"Bootloader Binary Files (*.bin)", "Bootloader Binary File", "bin"};
}

std::string upgrade_progress_text(uint32_t bytes) {
    return format("Upgrade running, %u bytes written", bytes);
}

std::string upgrade_done_text(const UpgradeOutcome& outcome) {
    if (outcome.result == kUpgradeOk) return format("Upgrade complete, %u bytes written", outcome.bytes);
    // e.g. a block failing in transport after two acknowledged blocks gives "Upgrade failed after
    // 128 bytes (14)".
    return format("Upgrade failed after %u bytes (%d)", outcome.bytes, outcome.result);
}

std::string upgrade_sensor_state_text(const UpgradeOutcome& outcome, UpgradeKind kind) {
    if (outcome.result == kUpgradeOk) return {};
    // A lost closing answer is reported first, whatever the kind, since the sensor may already be
    // running the new image.
    if (outcome.closing_unanswered)
        return "The answer to the closing block was lost: the sensor may have installed the image and restarted. "
               "Connect to it again to see which program it runs.";
    if (kind == UpgradeKind::Firmware)
        return "The sensor is left in its bootloader: upgrade its firmware again to use it.";
    return "The bootloader image was not completed: upgrade the bootloader again before the sensor is restarted.";
}

std::string upgrade_outcome_message(const UpgradeOutcome& outcome, UpgradeKind kind) {
    std::string text = upgrade_done_text(outcome);
    const std::string state = upgrade_sensor_state_text(outcome, kind);
    if (!state.empty()) text += "\n" + state;
    return text;
}

int upgrade_percent(uint32_t bytes, std::size_t image_size) {
    if (image_size == 0) return 0;
    // The product is formed in 64 bits so large byte counts cannot overflow, and is capped at 100;
    // e.g. 64 of 130 bytes gives 49.
    return static_cast<int>(std::min<uint64_t>(100, uint64_t{bytes} * 100 / image_size));
}

std::optional<UpgradeKind> choose_upgrade_kind(uint8_t program, UserMessages& ui) {
    if (program == kRunningBootloader) return UpgradeKind::Firmware;
    // Any program byte other than the two known values gets no upgrade and no question.
    if (program != kRunningFirmware) return std::nullopt;
    if (ui.show(kUpgradeBootloaderTitle, kBootloaderUpgradeQuestion, MessageButtons::YesNo,
                MessageIcon::Warning) != MessageAnswer::Yes)
        return std::nullopt;
    return UpgradeKind::Bootloader;
}

ImageRead read_upgrade_image(const std::string& path) {
    ImageRead r;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        r.result = kUpgradeFailed;
        r.error = format("%s: cannot be read: %s", path.c_str(), std::strerror(errno));
        return r;
    }
    std::vector<uint8_t> bytes;
    char buffer[65536];
    // The final short read fails the stream yet leaves gcount above zero, so its bytes are still
    // appended before the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        // Checked after each chunk, so reading stops soon after the limit; this case leaves result
        // 0, so the caller shows error.
        if (bytes.size() > kMaxUpgradeImage) {
            r.error = format("%s is larger than %zu bytes: it is not a sensor image.", path.c_str(),
                             kMaxUpgradeImage);
            return r;
        }
    }
    // bad() separates a read error from the end of file that ends every complete read.
    if (in.bad()) {
        r.result = kUpgradeFailed;
        r.error = format("%s: cannot be read", path.c_str());
        return r;
    }
    if (bytes.empty()) {
        r.error = format("%s is empty: there is no image to write.", path.c_str());
        return r;
    }
    r.bytes = std::move(bytes);
    return r;
}

std::string upgrade_image_question(const std::string& path, std::span<const uint8_t> image,
                                   UpgradeKind kind) {
    return format("%s\n\nSize: %zu bytes\nSHA-256: %s\n\nWrite this %s image to the sensor?", path.c_str(),
                  image.size(), sha256_hex(image).c_str(),
                  kind == UpgradeKind::Firmware ? "firmware" : "bootloader");
}

std::optional<std::vector<uint8_t>> load_and_confirm_image(const std::string& path, UpgradeKind kind,
                                                           UserMessages& ui) {
    ImageRead r = read_upgrade_image(path);
    if (!r.bytes) {
        // An unreadable file is shown as "Upgrade failed after 0 bytes (1)" rather than its error
        // text; empty or oversized files show error.
        if (r.result == kUpgradeFailed)
            ui.show(kUpgradeCaption, upgrade_done_text({kUpgradeFailed, 0, false}), MessageButtons::Ok,
                    MessageIcon::Error);
        else
            ui.show(kUpgradeCaption, r.error, MessageButtons::Ok, MessageIcon::Error);
        return std::nullopt;
    }
    if (ui.show(upgrade_title(kind), upgrade_image_question(path, *r.bytes, kind), MessageButtons::YesNo,
                MessageIcon::Question) != MessageAnswer::Yes)
        return std::nullopt;
    return std::move(r.bytes);
}

bool upgrade_may_close(std::optional<UpgradeKind> running, UserMessages& ui) {
    if (!running) return true;
    if (*running == UpgradeKind::Bootloader) {
        ui.show(kCancelCaption, kBootloaderCancelRefused, MessageButtons::Ok, MessageIcon::Warning);
        return false;
    }
    return ui.show(kCancelCaption, kFirmwareCancelQuestion, MessageButtons::YesNo, MessageIcon::Question) ==
           MessageAnswer::Yes;
}

}  // namespace rivulet
