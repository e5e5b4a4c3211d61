// rivulet-cli upgrade IMAGE [--device PATH | --demo] [--bootloader] [--yes]
//
// Writes a firmware image to a sensor waiting in its bootloader, or with --bootloader a bootloader
// image to a sensor running its application. Shows the image's size and SHA-256 and asks before
// the first block unless --yes is given; without --yes it needs a terminal to ask on. A progress
// bar goes to standard error when that is a terminal. Exit status: 0 upgrade complete, 1 failed or
// refused, 2 usage.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <ostream>
#include <string>

#include "firmware/upgrade.h"
#include "link/identity.h"
#include "sensors.h"
#include "util/format.h"
#include "util/sha256.h"

namespace rivulet::cli {
namespace {

constexpr const char* kUsage = "upgrade IMAGE [--device PATH | --demo] [--bootloader] [--yes]";

int usage_error(Context& ctx, const std::string& why) {
    ctx.err << "rivulet-cli upgrade: " << why << "\nusage: rivulet-cli " << kUsage << "\n";
    return 2;
}

// "[##########          ]  50 %" redrawn in place, only when the percentage moves.
class ProgressBar {
  public:
    ProgressBar(std::ostream& err, std::size_t total) : err_(err), total_(total) {}
    void show(uint32_t bytes) {
        const int percent = upgrade_percent(bytes, total_);
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] "
             << format("%3d %%", percent) << std::flush;
    }
    void end() {
        if (shown_ >= 0) err_ << "\n";
    }

  private:
    std::ostream& err_;
    std::size_t total_;
    int shown_ = -1;
};

bool ask(std::ostream& err, const std::string& question) {
    err << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

int run_upgrade(const std::vector<std::string>& args, Context& ctx) {
    const DeviceOptions o = parse_device_options(args);
    if (!o.error.empty()) return usage_error(ctx, o.error);
    std::string image_path;
    bool bootloader = false, yes = false;
    for (const std::string& a : o.rest) {
        if (a == "--bootloader") {
            bootloader = true;
        } else if (a == "--yes") {
            yes = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error(ctx, "unknown option '" + a + "'");
        } else if (image_path.empty()) {
            image_path = a;
        } else {
            return usage_error(ctx, "one image only");
        }
    }
    if (image_path.empty()) return usage_error(ctx, "no image given");
    const UpgradeKind kind = bootloader ? UpgradeKind::Bootloader : UpgradeKind::Firmware;
    const bool terminal_in = ::isatty(STDIN_FILENO) == 1;
    if (!yes && !terminal_in) {
        ctx.err
            << "rivulet-cli upgrade: nothing was written: standard input is not a terminal to confirm on; "
               "use --yes to write without asking\n";
        return 1;
    }

    // The image first: nothing is opened for a file that is no image.
    ImageRead read = read_upgrade_image(image_path);
    if (!read.bytes) {
        ctx.err << "rivulet-cli upgrade: "
                << (read.result == kUpgradeFailed ? upgrade_done_text({kUpgradeFailed, 0, false}) + ": " : "")
                << read.error << "\n";
        return 1;
    }
    const auto image = std::make_shared<const std::vector<uint8_t>>(std::move(*read.bytes));

    Sensors sensors(o.demo);
    const auto path = sensors.choose(o.device, ctx);
    if (!path) return 1;
    auto link = std::make_shared<HidLink>(sensors.shared_provider());
    if (!link->open(*path, kMaintenanceWaitMs)) {
        ctx.err << "rivulet-cli upgrade: cannot open " << *path << " (absent, in use, or no permission)\n";
        return 1;
    }
    DeviceInfo info;
    if (get_device_info(*link, info) != status::kOk) {
        ctx.err << "rivulet-cli upgrade: " << *path << " did not say which program it runs\n";
        return 1;
    }
    if (kind == UpgradeKind::Firmware && info.running_program != kRunningBootloader) {
        ctx.err
            << "rivulet-cli upgrade: " << *path
            << " runs its application firmware: firmware is written from the bootloader (use --bootloader to "
               "write a bootloader image instead)\n";
        return 1;
    }
    if (kind == UpgradeKind::Bootloader && info.running_program != kRunningFirmware) {
        ctx.err << "rivulet-cli upgrade: " << *path
                << " is not running its application firmware: a bootloader is written from the application\n";
        return 1;
    }

    ctx.out << image_path << ": " << image->size() << " bytes, SHA-256 " << sha256_hex(*image) << "\n"
            << std::flush;
    if (!yes) {
        if (kind == UpgradeKind::Bootloader && !ask(ctx.err, kBootloaderUpgradeQuestion)) {
            ctx.err << "Nothing was written.\n";
            return 1;
        }
        if (!ask(ctx.err, format("Write this %s image to %s?", bootloader ? "bootloader" : "firmware",
                                 path->c_str()))) {
            ctx.err << "Nothing was written.\n";
            return 1;
        }
    }
    // A bootloader upgrade must be let finish: an interrupt would leave the sensor unable to start.
    if (kind == UpgradeKind::Bootloader) {
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGTERM, SIG_IGN);
    }

    ProgressBar bar(ctx.err, image->size());
    UpgradeOptions options;
    if (::isatty(STDERR_FILENO) == 1) options.progress = [&bar](uint32_t bytes) { bar.show(bytes); };
    const UpgradeOutcome outcome = write_firmware_image(*link, *image, image_base(kind), options);
    bar.end();
    link->close();
    if (outcome.result == kUpgradeOk) {
        ctx.out << upgrade_done_text(outcome) << "\n";
        return 0;
    }
    ctx.err << "rivulet-cli upgrade: " << upgrade_outcome_message(outcome, kind) << "\n";
    return 1;
}

const bool registered = register_subcommand(
    {"upgrade", kUsage,
     "writes a firmware image to a sensor in its bootloader (or a bootloader image with --bootloader); asks "
     "first unless --yes",
     &run_upgrade});

}  // namespace
}  // namespace rivulet::cli
