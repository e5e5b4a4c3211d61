// rivulet-cli monitor [--device PATH | --demo] [--raw | --processed] [--format csv|jsonl]
//                     [--seconds N] [--count N]
//
// Prints the sensor's records as they arrive, one line each, flushed line by line: the live raw
// records (the raw list's 20 columns) or the processed records the sensor has stored and goes on
// storing (the processed list's 12 columns with the chemistry's captions). CSV starts with a
// heading line; JSON Lines gives one object with typed fields per record. It ends after N seconds,
// after N records, on SIGINT or SIGTERM (status 0), or when the sensor is removed (status 1).
#include <ostream>
#include <string>
#include <vector>

#include "cli/record_lines.h"
#include "live.h"
#include "util/format.h"

namespace rivulet::cli {
namespace {

constexpr const char* kUsage =
    "monitor [--device PATH | --demo] [--raw | --processed] [--format csv|jsonl] [--seconds N] [--count N]";

int usage_error(Context& ctx, const std::string& why) {
    ctx.err << "rivulet-cli monitor: " << why << "\nusage: rivulet-cli " << kUsage << "\n";
    return 2;
}

int run_monitor(const std::vector<std::string>& args, Context& ctx) {
    const DeviceOptions o = parse_device_options(args);
    if (!o.error.empty()) return usage_error(ctx, o.error);
    std::optional<WatchStream> stream;
    LineFormat format = LineFormat::csv;
    std::optional<uint64_t> seconds, count;
    for (std::size_t i = 0; i < o.rest.size(); ++i) {
        const std::string& a = o.rest[i];
        std::optional<std::string> value;
        if (a == "--raw" || a == "--processed") {
            const WatchStream s = a == "--raw" ? WatchStream::raw : WatchStream::processed;
            if (stream && *stream != s) return usage_error(ctx, "--raw and --processed exclude each other");
            stream = s;
        } else if (take_option(o.rest, i, "--format", value)) {
            if (value != "csv" && value != "jsonl") return usage_error(ctx, "--format takes csv or jsonl");
            format = *value == "csv" ? LineFormat::csv : LineFormat::jsonl;
        } else if (take_option(o.rest, i, "--seconds", value)) {
            seconds = whole_number_in(value, 1, kMaxWatchSeconds);
            if (!seconds) return usage_error(ctx, rivulet::format("--seconds takes a number from 1 to %llu",
                                                                  static_cast<unsigned long long>(kMaxWatchSeconds)));
        } else if (take_option(o.rest, i, "--count", value)) {
            count = whole_number_in(value, 1, UINT64_MAX);
            if (!count) return usage_error(ctx, "--count takes a number from 1");
        } else {
            return usage_error(ctx, "unknown argument '" + a + "'");
        }
    }
    const bool processed = stream == WatchStream::processed;

    const InterruptSignals interrupts;  // before any thread starts, so that every thread blocks them
    Sensors sensors(o.demo);
    std::optional<WatchedSensor> sensor = open_watched_sensor(sensors, o.device, processed, "monitor", ctx);
    if (!sensor) return 1;

    std::ostream& out = ctx.out;
    if (format == LineFormat::csv) out << (processed ? processed_heading(sensor->chemistry_type) : raw_heading()) << std::endl;

    // The feed runs on the watch's threads one call at a time, and never after the watch ended.
    uint64_t printed = 0;
    const auto print = [&out, &printed, count](const std::string& line) {
        out << line << std::endl;
        return !count || ++printed < *count;
    };
    WatchFeed feed;
    feed.raw = [print, format](const RawRecord& r) { return print(raw_line(r, format)); };
    feed.processed = [print, format](const ProcessedRecord& r) { return print(processed_line(r, format)); };

    WatchOptions options;
    options.stream = stream.value_or(WatchStream::raw);
    if (seconds) options.duration = std::chrono::seconds(*seconds);
    options.interrupt_fd = interrupts.fd();
    return watch_and_report(*sensor, sensors.provider(), options, std::move(feed), "monitor", ctx) ? 0 : 1;
}

const bool registered = register_subcommand(
    {"monitor", kUsage,
     "prints the live raw records (default) or the processed records as they arrive, one CSV or JSON line\n"
     "      each, until N seconds or N records have passed, Ctrl-C, or the sensor's removal",
     &run_monitor});

}  // namespace
}  // namespace rivulet::cli
