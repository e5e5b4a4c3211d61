/*
 * Shared steps of the commands that watch a sensor. It parses an option with its value, turns
 * SIGINT and SIGTERM into a readable descriptor, and opens and checks the sensor. It then runs the
 * watch and reports how it ended. open_watched_sensor comes first and yields the link that
 * watch_and_report watches and then closes.
 */
#include "live.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <ostream>

#include "link/identity.h"
#include "settings/chemistry.h"
#include "util/format.h"

namespace rivulet::cli {

// With name "--for": {"--for","10"} at i=0 gives "10" and moves i to 1, and "--for=10" gives "10".
// A trailing "--for" gives true with no value. "--format" does not match, since the character
// after the name must be '='.
bool take_option(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                 std::optional<std::string>& value) {
    const std::string_view a = args[i];
    if (a == name) {
        value.reset();
        if (i + 1 < args.size()) value = args[++i];
        return true;
    }
    if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
        value = std::string(a.substr(name.size() + 1));
        return true;
    }
    return false;
}

namespace {
sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

InterruptSignals::InterruptSignals() {
    const sigset_t set = interrupt_set();
    sigset_t before;
    // The signals are blocked before the descriptor exists so they queue for it instead of acting
    // at once. The previous mask is kept in `before` so it can be restored.
    pthread_sigmask(SIG_BLOCK, &set, &before);
    fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    // Without the descriptor the signals must keep their usual effect, or nothing could stop the tool.
    if (fd_ < 0) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

InterruptSignals::~InterruptSignals() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<WatchedSensor> open_watched_sensor(Sensors& sensors, const std::optional<std::string>& device,
                                                 bool chemistry, const char* command, Context& ctx) {
    const auto path = sensors.choose(device, ctx);
    if (!path) return std::nullopt;
    WatchedSensor s{std::make_shared<HidLink>(sensors.shared_provider())};
    if (!s.link->open(*path, kConnectWaitMs)) {
        ctx.err << "rivulet-cli " << command << ": cannot open " << *path << " (absent, in use, or no permission)\n";
        return std::nullopt;
    }
    // Every failure after opening reports the reason, closes the link and yields nullopt.
    const auto fail = [&](const std::string& why) {
        ctx.err << "rivulet-cli " << command << ": " << *path << ": " << why << "\n";
        s.link->close();
        return std::nullopt;
    };
    DeviceInfo info;
    if (const CommandStatus st = get_device_info(*s.link, info); st != status::kOk)
        return fail(format("does not answer (status=%d)", st));
    // A sensor that answers but runs its bootloader is refused, since it would produce no records.
    if (info.running_program == kRunningBootloader) return fail("the sensor runs its bootloader and makes no records");
    if (chemistry) {
        ChemistryConfig config;
        if (const CommandStatus st = get_chemistry_config(*s.link, config); st != status::kOk)
            return fail(format("cannot read the chemistry configuration (status=%d)", st));
        // Without `chemistry` this stays 0.
        s.chemistry_type = config.chemistry_type;
    }
    return s;
}

bool watch_and_report(WatchedSensor& sensor, DeviceProvider& provider, const WatchOptions& options, WatchFeed feed,
                      const char* command, Context& ctx) {
    const WatchEnd end = watch_sensor(sensor.link, provider, options, std::move(feed));
    // The link is closed here whichever way the watch ended.
    sensor.link->close();
    switch (end) {
        case WatchEnd::time_up:
        case WatchEnd::interrupted:
        // Running out of time, an interrupt and the feed stopping are normal ends of a watch.
        case WatchEnd::fed_enough: return true;
        case WatchEnd::removed: ctx.err << "rivulet-cli " << command << ": the sensor was removed\n"; return false;
        case WatchEnd::stream_refused:
            ctx.err << "rivulet-cli " << command << ": the sensor refused to open its processed output\n";
            return false;
    }
    // Reached only for a value outside the listed ends.
    return false;
}

}  // namespace rivulet::cli
