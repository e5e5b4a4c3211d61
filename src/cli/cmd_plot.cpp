// rivulet-cli plot raw|processed [--device PATH | --demo] [--seconds N] [--size WxH] -o OUT.png|OUT.svg
// rivulet-cli plot processed --from FILE.csv [--size WxH] -o OUT.png|OUT.svg
//
// Draws the desktop program's charts without a display, from the same scenes (core's chart/) and
// the same painter (render/): the raw strip chart of N seconds of live records (every channel
// shown, no platform data or thermistor lines), or the processed chart of the processed records
// read in N seconds or of a processed output file. Ctrl-C ends the collection early; the chart is
// drawn from what arrived. The file's format follows its name.
#include <ostream>
#include <string>
#include <vector>

#include "subcommand.h"

#if RIVULET_CLI_PLOT
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QtGlobal>
#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <type_traits>

#include "chart/processed_chart.h"
#include "chart/raw_strip.h"
#include "cli/processed_file.h"
#include "live.h"
#include "render/scene_painter.h"
#include "util/format.h"
#endif

namespace rivulet::cli {
namespace {

constexpr const char* kUsage =
    "plot raw|processed [--device PATH | --demo] [--seconds N] [--size WxH] -o OUT.png|OUT.svg\n"
    "  rivulet-cli plot processed --from FILE.csv [--size WxH] -o OUT.png|OUT.svg";

#if RIVULET_CLI_PLOT

constexpr uint64_t kDefaultSeconds = 10;
constexpr int kDefaultWidth = 1280, kDefaultHeight = 800;
constexpr int kMinWidth = 200, kMinHeight = 150, kMaxSide = 10000;

int usage_error(Context& ctx, const std::string& why) {
    ctx.err << "rivulet-cli plot: " << why << "\nusage: rivulet-cli " << kUsage << "\n";
    return 2;
}

struct Options {
    std::string kind;
    DeviceOptions device;
    std::optional<uint64_t> seconds;
    int width = kDefaultWidth, height = kDefaultHeight;
    std::string output;
    std::optional<std::string> from;
};

bool ends_with_nocase(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && std::equal(tail.begin(), tail.end(), s.end() - static_cast<long>(tail.size()),
                                                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// "WxH" within the limits.
bool parse_size(const std::optional<std::string>& text, int& width, int& height) {
    if (!text) return false;
    const std::size_t x = text->find('x');
    if (x == std::string::npos) return false;
    const auto w = whole_number_in(text->substr(0, x), kMinWidth, kMaxSide);
    const auto h = whole_number_in(text->substr(x + 1), kMinHeight, kMaxSide);
    if (!w || !h) return false;
    width = static_cast<int>(*w);
    height = static_cast<int>(*h);
    return true;
}

// The usage error, or empty when the options hold together.
std::string parse(const std::vector<std::string>& args, Options& o) {
    o.device = parse_device_options(args);
    if (!o.device.error.empty()) return o.device.error;
    const std::vector<std::string>& rest = o.device.rest;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        std::optional<std::string> value;
        if (take_option(rest, i, "--seconds", value)) {
            o.seconds = whole_number_in(value, 1, kMaxWatchSeconds);
            if (!o.seconds) return format("--seconds takes a number from 1 to %llu", static_cast<unsigned long long>(kMaxWatchSeconds));
        } else if (take_option(rest, i, "--size", value)) {
            if (!parse_size(value, o.width, o.height))
                return format("--size takes WxH from %dx%d to %dx%d", kMinWidth, kMinHeight, kMaxSide, kMaxSide);
        } else if (take_option(rest, i, "-o", value) || take_option(rest, i, "--output", value)) {
            if (!value || value->empty()) return "-o needs a file name";
            o.output = *value;
        } else if (take_option(rest, i, "--from", value)) {
            if (!value || value->empty()) return "--from needs a processed output file";
            o.from = value;
        } else if (a.size() > 1 && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else if (o.kind.empty()) {
            o.kind = a;
        } else {
            return "unexpected argument '" + a + "'";
        }
    }
    if (o.kind != "raw" && o.kind != "processed")
        return o.kind.empty() ? "say which chart: raw or processed" : "unknown chart '" + o.kind + "'";
    if (o.output.empty()) return "no output file given (-o OUT.png or -o OUT.svg)";
    if (!ends_with_nocase(o.output, ".png") && !ends_with_nocase(o.output, ".svg"))
        return "the output file must end in .png or .svg";
    if (o.from) {
        if (o.kind != "processed") return "--from draws a processed output file: plot processed --from FILE.csv";
        if (o.device.demo || o.device.device || o.seconds) return "--from takes no sensor and no --seconds";
    }
    return {};
}

template <typename Record>
struct Collected {
    std::vector<Record> records;  // oldest first
    uint8_t chemistry_type = 0;   // for processed records
};

// N seconds of the sensor's records; nullopt after a message.
template <typename Record>
std::optional<Collected<Record>> collect(const Options& o, Context& ctx) {
    constexpr bool raw = std::is_same_v<Record, RawRecord>;
    const InterruptSignals interrupts;  // before any thread starts
    Sensors sensors(o.device.demo);
    std::optional<WatchedSensor> sensor = open_watched_sensor(sensors, o.device.device, !raw, "plot", ctx);
    if (!sensor) return std::nullopt;
    Collected<Record> c;
    c.chemistry_type = sensor->chemistry_type;
    // Called one record at a time and never after the watch ended.
    const auto keep = [&c](const Record& r) {
        c.records.push_back(r);
        return true;
    };
    WatchFeed feed;
    if constexpr (raw)
        feed.raw = keep;
    else
        feed.processed = keep;
    WatchOptions options;
    options.stream = raw ? WatchStream::raw : WatchStream::processed;
    options.duration = std::chrono::seconds(o.seconds.value_or(kDefaultSeconds));
    options.interrupt_fd = interrupts.fd();
    if (!watch_and_report(*sensor, sensors.provider(), options, std::move(feed), "plot", ctx)) return std::nullopt;
    return c;
}

// The raw strip chart with every channel shown and neither platform data nor thermistor lines.
std::optional<Scene> raw_scene(const Options& o, Context& ctx) {
    auto c = collect<RawRecord>(o, ctx);
    if (!c) return std::nullopt;
    std::reverse(c->records.begin(), c->records.end());  // the chart takes the newest first
    RawStripOptions strip;
    strip.channel_visible.fill(true);
    return raw_strip_scene(o.width, o.height, c->records, strip);
}

// The processed chart (platform time, value) with the chemistry's axis; it keeps the newest 400
// points, as on the screen.
std::optional<Scene> processed_scene(const Options& o, Context& ctx) {
    ProcessedChart chart;
    if (o.from) {
        std::ifstream in(*o.from, std::ios::binary);
        if (!in) {
            ctx.err << "rivulet-cli plot: " << *o.from << ": cannot open\n";
            return std::nullopt;
        }
        std::string error;
        const std::optional<ProcessedFile> file = read_processed_file(in, error);
        if (!file) {
            ctx.err << "rivulet-cli plot: " << *o.from << ": " << error << "\n";
            return std::nullopt;
        }
        if (file->left_out > 0)
            ctx.err << "rivulet-cli plot: " << *o.from << ": " << file->left_out
                    << " rows left out (no readable time or value)\n";
        chart.refresh_view(file->chemistry_type);
        for (const ProcessedFilePoint& p : file->points) chart.add_point(p.time, p.value);
    } else {
        const auto c = collect<ProcessedRecord>(o, ctx);
        if (!c) return std::nullopt;
        chart.refresh_view(c->chemistry_type);
        for (const ProcessedRecord& r : c->records) chart.add_point(r.platform_time, r.value);
    }
    return chart.scene(o.width, o.height);
}

// Qt's notes about its own set-up (a missing runtime folder, the offscreen platform's missing
// features) say nothing about the plot: only its errors reach the user.
void quiet_qt(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
    std::fprintf(stderr, "rivulet-cli plot: %s\n", text.toLocal8Bit().constData());
}

// Paints without a display: the offscreen platform unless the user chose another, and an
// application object for this command only (fonts need one).
bool save(const Scene& scene, const std::string& path) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quiet_qt);
    static int argc = 1;
    static char name[] = "rivulet-cli";
    static char* argv[] = {name, nullptr};
    const QGuiApplication app(argc, argv);
    return render::save_scene(scene, QFile::decodeName(QByteArray::fromStdString(path)));
}

int run_plot(const std::vector<std::string>& args, Context& ctx) {
    Options o;
    if (const std::string why = parse(args, o); !why.empty()) return usage_error(ctx, why);
    const std::optional<Scene> scene = o.kind == "raw" ? raw_scene(o, ctx) : processed_scene(o, ctx);
    if (!scene) return 1;
    if (!save(*scene, o.output)) {
        ctx.err << "rivulet-cli plot: " << o.output << ": cannot write\n";
        return 1;
    }
    return 0;
}

#else

int run_plot(const std::vector<std::string>&, Context& ctx) {
    ctx.err << "rivulet-cli plot: plotting is not available in this build\n";
    return 1;
}

#endif

const bool registered = register_subcommand(
    {"plot", kUsage,
     "draws the desktop program's chart to a PNG or SVG file, 1280x800 unless --size says otherwise:\n"
     "      raw: the strip chart of N seconds (10) of live records, every channel shown, without the\n"
     "      platform data and thermistor lines; processed: the processed records read in N seconds, or a\n"
     "      processed output file's first value column over its platform time (the newest 400 points)",
     &run_plot});

}  // namespace
}  // namespace rivulet::cli
