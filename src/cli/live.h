#pragma once
// What the commands that watch a sensor share (monitor, plot): their options, SIGINT and SIGTERM
// as a descriptor the watch waits on, and opening the sensor.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/watch.h"
#include "link/hid_link.h"
#include "sensors.h"
#include "subcommand.h"

namespace rivulet::cli {

// "--name VALUE" or "--name=VALUE" at args[i]: false when args[i] is another argument; otherwise
// true with i moved past the value, and `value` empty when it is missing.
bool take_option(const std::vector<std::string>& args, std::size_t& i, std::string_view name,
                 std::optional<std::string>& value);

// A whole decimal number from `min` to `max`: all of `text`, nothing before or after it.
template <typename Int>
std::optional<Int> whole_number_between(const std::optional<std::string>& text, Int min, Int max) {
    if (!text || text->empty()) return std::nullopt;
    Int v = 0;
    const char* end = text->data() + text->size();
    const auto r = std::from_chars(text->data(), end, v);
    if (r.ec != std::errc() || r.ptr != end || v < min || v > max) return std::nullopt;
    return v;
}
inline std::optional<uint64_t> whole_number_in(const std::optional<std::string>& text, uint64_t min, uint64_t max) {
    return whole_number_between<uint64_t>(text, min, max);
}

inline constexpr uint64_t kMaxWatchSeconds = 366 * 24 * 3600;

// Blocks SIGINT and SIGTERM in this thread and every thread started after it, and makes them
// readable on fd() instead: a watch then ends cleanly, with its threads stopped and the link
// closed. The signals stay blocked afterwards, so that a second Ctrl-C during the clean-up does
// not kill the tool halfway; the command ends right after.
class InterruptSignals {
public:
    InterruptSignals();
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct WatchedSensor {
    std::shared_ptr<HidLink> link;
    uint8_t chemistry_type = 0;  // read only when asked for
};

// Opens the sensor given with --device, or the only one found, and checks that it runs its
// firmware (a sensor in its bootloader makes no records). With `chemistry` the chemistry
// configuration is read too. nullopt after a message on standard error.
std::optional<WatchedSensor> open_watched_sensor(Sensors& sensors, const std::optional<std::string>& device,
                                                 bool chemistry, const char* command, Context& ctx);

// Watches until the end; false after a message when it ended in a failure (removal, refusal).
bool watch_and_report(WatchedSensor& sensor, DeviceProvider& provider, const WatchOptions& options, WatchFeed feed,
                      const char* command, Context& ctx);

}  // namespace rivulet::cli
