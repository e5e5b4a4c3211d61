// rivulet-cli config save|load, clock, start and stop: the sensor's configuration as a file and
// simple control from scripts.
#include <unistd.h>

#include <iostream>
#include <ostream>

#include "cli/sensor_commands.h"
#include "sensors.h"
#include "shell/connect.h"

namespace rivulet::cli {

namespace {

// Each usage text goes to ctx.err, and the command returns status 2.
constexpr const char* kConfigUsage =
    "usage: rivulet-cli config save FILE [--device PATH | --demo]\n"
    "       rivulet-cli config load FILE [--yes] [--device PATH | --demo]\n";
constexpr const char* kClockUsage = "usage: rivulet-cli clock [--set-now] [--device PATH | --demo]\n";
constexpr const char* kStartUsage =
    "usage: rivulet-cli start deploy|prime|flush|special1|special2|special3 [--device PATH | --demo]\n";
constexpr const char* kStopUsage = "usage: rivulet-cli stop [--device PATH | --demo]\n";

// Opens the chosen sensor and runs `body` on it; 1 when there is none to open.
template <class Body>
int on_sensor(const DeviceOptions& o, const char* command, Context& ctx, Body body) {
    // o.demo adds the demo's virtual sensors to those found. choose returns no path when there is
    // no sensor to use, and the command then returns 1.
    Sensors sensors(o.demo);
    const auto path = sensors.choose(o.device, ctx);
    if (!path) return 1;
    HidLink link(sensors.provider());
    // The open waits up to kConnectWaitMs. The link is closed after body whatever body returns,
    // and body's status becomes the command's status.
    if (!link.open(*path, kConnectWaitMs)) {
        ctx.err << "rivulet-cli " << command << ": cannot open " << *path << " (absent, in use, or no permission)\n";
        return 1;
    }
    const int status = body(link);
    link.close();
    return status;
}

int run_config(const std::vector<std::string>& args, Context& ctx) {
    const DeviceOptions o = parse_device_options(args);
    // Both the action and FILE are required, so fewer than two remaining arguments is a usage
    // error.
    if (!o.error.empty() || o.rest.size() < 2) {
        ctx.err << kConfigUsage;
        return 2;
    }
    const std::string& action = o.rest[0];
    const std::string& file = o.rest[1];
    bool yes = false;
    for (std::size_t i = 2; i < o.rest.size(); ++i) {
        // --yes counts only after load. With save, or any other extra word, the command stops at
        // once with status 2, before the action itself is checked.
        if (o.rest[i] == "--yes" && action == "load") {
            yes = true;
        } else {
            ctx.err << "rivulet-cli config: unknown option '" << o.rest[i] << "'\n" << kConfigUsage;
            return 2;
        }
    }
    // The action is checked only after the extra words, so for example "config bogus f --yes"
    // reports the unknown option rather than the unknown action.
    if (action == "save")
        return on_sensor(o, "config save", ctx,
                         [&](HidLink& link) { return config_save(link, file, ctx.out, ctx.err); });
    if (action == "load") {
        LoadConfirmation confirm;
        confirm.yes = yes;
        // config_load gets the --yes answer, whether standard input is a terminal, and std::cin as
        // the stream to read an answer from.
        confirm.terminal = ::isatty(STDIN_FILENO) == 1;
        confirm.in = &std::cin;
        return on_sensor(o, "config load", ctx,
                         [&](HidLink& link) { return config_load(link, file, confirm, ctx.out, ctx.err); });
    }
    ctx.err << "rivulet-cli config: unknown action '" << action << "'\n" << kConfigUsage;
    return 2;
}

int run_clock(const std::vector<std::string>& args, Context& ctx) {
    const DeviceOptions o = parse_device_options(args);
    bool set_now = false;
    // Any remaining word other than --set-now is a usage error; repeating --set-now is accepted.
    for (const auto& a : o.rest) {
        if (a != "--set-now") {
            ctx.err << kClockUsage;
            return 2;
        }
        set_now = true;
    }
    if (!o.error.empty()) {
        ctx.err << kClockUsage;
        return 2;
    }
    return on_sensor(o, "clock", ctx, [&](HidLink& link) { return clock_command(link, set_now, ctx.out, ctx.err); });
}

int run_start(const std::vector<std::string>& args, Context& ctx) {
    const DeviceOptions o = parse_device_options(args);
    // start takes exactly one mode word. It is not checked here: start_command receives it as
    // typed.
    if (!o.error.empty() || o.rest.size() != 1) {
        ctx.err << kStartUsage;
        return 2;
    }
    // o is captured by reference, and it outlives the call, so o.rest[0] stays valid inside the
    // lambda.
    return on_sensor(o, "start", ctx,
                     [&](HidLink& link) { return start_command(link, o.rest[0], ctx.out, ctx.err); });
}

int run_stop(const std::vector<std::string>& args, Context& ctx) {
    const DeviceOptions o = parse_device_options(args);
    // stop takes no words besides the device options.
    if (!o.error.empty() || !o.rest.empty()) {
        ctx.err << kStopUsage;
        return 2;
    }
    return on_sensor(o, "stop", ctx, [&](HidLink& link) { return stop_command(link, ctx.out, ctx.err); });
}

// Each register_subcommand call runs while these namespace-scope constants are initialised, before
// main. It takes the name, the usage shown in help, a description and the handler.
const bool registered_config = register_subcommand(
    {"config", "config save|load FILE [--yes] [--device PATH | --demo]",
     "the sensor's whole configuration to a JSON file, or a file's configuration to the sensor (shows the "
     "changes and asks first; --yes answers for scripts)",
     &run_config});
const bool registered_clock = register_subcommand(
    {"clock", "clock [--set-now] [--device PATH | --demo]",
     "the sensor's time; --set-now sets it to the PC's UTC time first", &run_clock});
const bool registered_start = register_subcommand(
    {"start", "start deploy|prime|flush|special1|special2|special3 [--device PATH | --demo]",
     "starts the sensor's state machine in a start mode", &run_start});
const bool registered_stop =
    register_subcommand({"stop", "stop [--device PATH | --demo]", "stops the sensor's state machine", &run_stop});

}  // namespace

}  // namespace rivulet::cli
