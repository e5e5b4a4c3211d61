// rivulet-cli ports
// rivulet-cli simulate seaglider|bridges|eti --port PATH [--download] [options]
//
// The Platform Simulator window without the window: the same runs on a serial port with the same
// settings, defaults and clamps. The run's status texts go to standard error one a line, the
// results to standard output as CSV (the results list's headings, then one line per row, flushed
// as written; the list's row cap does not apply). It ends after --seconds N, on SIGINT or SIGTERM
// (the window's Stop: the pending read is cancelled and the port closed) or when a download ends.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/text_out.h"
#include "live.h"
#include "serial/port_list.h"
#include "simulator/run.h"
#include "simulator/settings.h"
#include "subcommand.h"
#include "util/format.h"

namespace rivulet::cli {
namespace {

// The usage text is shared by every usage error and the registration; the platform type must be
// the first word.
constexpr const char* kSimulateUsage =
    "simulate seaglider|bridges|eti --port PATH [--download] [--seconds N] [--dive N] [--min-depth M]\n"
    "                       [--max-depth M] [--dive-rate CM_S] [--climb-rate CM_S] [--salinity PSU]\n"
    "                       [--temperature C] [--p1 N] [--p2 N] [--p3 N] [--update S] [--sample S]\n"
    "                       [--sampling | --no-sampling] [--baud N] [--data-bits N] [--stop-bits 1|2]\n"
    "                       [--parity none|even|odd|space|mark]";

int usage_error(Context& ctx, const std::string& why) {
    ctx.err << "rivulet-cli simulate: " << why << "\nusage: rivulet-cli " << kSimulateUsage << "\n";
    return 2;
}

// The platform type's name in the list, in lower case with blanks as dashes: "storm-logger".
std::string type_word(const char* text) {
    std::string w(text);
    // Each blank becomes a dash and every other character is lower-cased, so "Even" and "EVEN"
    // both give "even"; other punctuation is kept.
    for (char& c : w) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
}

std::optional<PlatformType> parse_type(const std::string& word) {
    // The matching entry's code becomes the type, and run_simulate later indexes this same list by
    // that type to get the type's text.
    for (const SimulatorChoice& c : platform_type_choices())
        if (type_word(c.text) == word) return static_cast<PlatformType>(c.code);
    return std::nullopt;
}

// The window's real-number boxes hold -99999 .. 99999.
std::optional<double> real(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    double v = 0;
    const char* end = text->data() + text->size();
    // from_chars must use up the whole text, so "12abc", " 12" and "+5" fail, and infinities, NaN
    // and values beyond ±99999 are refused too.
    const auto r = std::from_chars(text->data(), end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v) || v < -99999.0 || v > 99999.0) return std::nullopt;
    return v;
}

// A choice of one of the window's drop-down lists, by its text (case aside).
std::optional<uint32_t> choice(const std::optional<std::string>& text, std::span<const SimulatorChoice> choices) {
    if (!text) return std::nullopt;
    // Both the entry's text and the user's go through type_word, so "--parity EVEN" matches an
    // entry whose text is "Even".
    for (const SimulatorChoice& c : choices)
        if (type_word(c.text) == type_word(text->c_str())) return c.code;
    return std::nullopt;
}

// Builds the alternatives shown in usage errors, in list order and joined by '|'.
std::string choice_list(std::span<const SimulatorChoice> choices) {
    std::string s;
    for (const SimulatorChoice& c : choices) {
        if (!s.empty()) s += '|';
        s += type_word(c.text);
    }
    return s;
}

// Where the run's events go. They come from the run's threads; once closed, nothing more is
// written (a thread that stop() let go may still be ending).
struct Sink {
    // Guards every write from the run's threads and the close from the main thread, so no line is
    // written once close has returned.
    std::mutex mutex;
    bool closed = false;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    // The eventfd the main loop polls; finished() adds 1 to its counter to wake that loop.
    int finished_fd = -1;

    void status(const std::string& text) {
        const std::lock_guard lock(mutex);
        // std::endl flushes each line, so a reader of the pipe sees each status as soon as it
        // happens.
        if (!closed) *err << text << std::endl;
    }
    void row(const SimulatorRow& row) {
        const std::lock_guard lock(mutex);
        if (!closed) *out << csv_line(row) << std::endl;
    }
    void finished() {
        const std::lock_guard lock(mutex);
        if (closed) return;
        const uint64_t one = 1;
        // An eventfd write takes an 8-byte count; the descriptor is non-blocking, so a call here
        // never stalls a run thread.
        [[maybe_unused]] const ssize_t n = ::write(finished_fd, &one, sizeof one);
    }
    // Once this returns, no callback touches the streams or the descriptor, so the main thread can
    // close finished_fd and return.
    void close() {
        const std::lock_guard lock(mutex);
        closed = true;
    }
};

int run_simulate(const std::vector<std::string>& args, Context& ctx) {
    // args[0] must be the platform type; the options loop starts at 1.
    if (args.empty()) return usage_error(ctx, "which platform type?");
    const std::optional<PlatformType> type = parse_type(args[0]);
    if (!type) return usage_error(ctx, "unknown platform type '" + args[0] + "'");

    // Starts from the window's defaults for this type; options overwrite fields, and the clamping
    // comes only after every option is read.
    SimulatorSetup setup = setup_for_platform(*type, {});
    SimulatorSettings& s = setup.settings;
    SimulatorSerial& line = setup.serial;
    std::optional<std::string> port;
    std::optional<uint64_t> seconds;
    bool download = false;
    // The limits of int32_t, held as int64_t so whole_number_between can check a value before it
    // is narrowed.
    constexpr int64_t kIntMin = std::numeric_limits<int32_t>::min(), kIntMax = std::numeric_limits<int32_t>::max();
    // Whole numbers the window takes as they are, and the clamped ones as it clamps them.
    const struct {
        const char* name;
        int32_t* field;
    } signed_fields[] = {
        {"--min-depth", &s.min_depth_m}, {"--max-depth", &s.max_depth_m}, {"--dive-rate", &s.dive_rate_cm_s},
        {"--climb-rate", &s.climb_rate_cm_s}, {"--p1", &s.p1}, {"--p2", &s.p2}, {"--p3", &s.p3},
        {"--update", &s.update_interval_s}, {"--sample", &s.sample_interval_s},
    };

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string> value;
        bool matched = false;
        for (const auto& f : signed_fields) {
            if (!take_option(args, i, f.name, value)) continue;
            const auto v = whole_number_between<int64_t>(value, kIntMin, kIntMax);
            if (!v) return usage_error(ctx, std::string(f.name) + " takes a whole number");
            // The intervals are clamped to 1 .. 99999 with the rest of the setup below.
            *f.field = static_cast<int32_t>(*v);
            matched = true;
            break;
        }
        if (matched) continue;
        if (a == "--download") {
            download = true;
        } else if (a == "--sampling" || a == "--no-sampling") {
            s.sampling_enabled = a == "--sampling";
        } else if (take_option(args, i, "--port", value)) {
            if (!value || value->empty()) return usage_error(ctx, "--port takes a serial port");
            port = *value;
        } else if (take_option(args, i, "--seconds", value)) {
            seconds = whole_number_in(value, 1, kMaxWatchSeconds);
            if (!seconds)
                return usage_error(ctx, format("--seconds takes a number from 1 to %llu",
                                               static_cast<unsigned long long>(kMaxWatchSeconds)));
        } else if (take_option(args, i, "--dive", value)) {
            // Any non-negative 64-bit number is accepted here; clamp_dive_number then brings it
            // within the setup's range.
            const auto v = whole_number_between<int64_t>(value, 0, std::numeric_limits<int64_t>::max());
            if (!v) return usage_error(ctx, "--dive takes a whole number from 0");
            s.dive_number = clamp_dive_number(static_cast<uint64_t>(*v));
        } else if (take_option(args, i, "--salinity", value) || take_option(args, i, "--temperature", value)) {
            // The two options share one branch, and the option word picks which field gets the
            // value.
            const bool salinity = a.starts_with("--salinity");
            const auto v = real(value);
            if (!v) return usage_error(ctx, std::string(salinity ? "--salinity" : "--temperature") +
                                                " takes a number from -99999 to 99999");
            (salinity ? s.salinity_psu : s.temperature_c) = *v;
        } else if (take_option(args, i, "--baud", value)) {
            const auto v = choice(value, baud_rate_choices());
            if (!v) return usage_error(ctx, "--baud takes " + choice_list(baud_rate_choices()));
            line.baud = *v;
            // Each of the four line options sets override_settings, and any line option not given
            // keeps the setup's value.
            line.override_settings = true;
        } else if (take_option(args, i, "--data-bits", value)) {
            const auto v = choice(value, data_bits_choices());
            if (!v) return usage_error(ctx, "--data-bits takes " + choice_list(data_bits_choices()));
            line.data_bits = *v;
            line.override_settings = true;
        } else if (take_option(args, i, "--stop-bits", value)) {
            const auto v = choice(value, stop_bits_choices());
            if (!v) return usage_error(ctx, "--stop-bits takes " + choice_list(stop_bits_choices()));
            line.stop_bits = *v;
            line.override_settings = true;
        } else if (take_option(args, i, "--parity", value)) {
            const auto v = choice(value, parity_choices());
            if (!v) return usage_error(ctx, "--parity takes " + choice_list(parity_choices()));
            line.parity = *v;
            line.override_settings = true;
        } else {
            return usage_error(ctx, "unknown argument '" + a + "'");
        }
    }
    // Clamping after every option is read makes the result the same whatever order the options
    // came in.
    clamp_simulator_setup(setup);

    const char* type_text = platform_type_choices()[static_cast<std::size_t>(*type)].text;
    // --download picks the type's download run, otherwise its simulation run; a type without that
    // run is a usage error.
    const std::optional<SimulatorRunKind> kind = download ? download_run_kind(*type) : start_run_kind(*type);
    if (!kind)
        return usage_error(ctx, format(download ? "%s has no download" : "%s has no simulation run", type_text));
    // The port is checked after the run kind, so a type with no such run is reported first.
    if (!port) return usage_error(ctx, "--port is required");

    const InterruptSignals interrupts;  // before the run's threads start, so that they block them
    if (interrupts.fd() < 0) {
        ctx.err << "rivulet-cli simulate: cannot watch for interrupts\n";
        return 1;
    }
    // The port opens with the clamped line settings; on failure the serial layer's last error is
    // shown when it has one.
    SerialHandle handle = serial_open(*port, simulator_serial_settings(line));
    if (!handle) {
        ctx.err << simulator_open_failure_text(*port) << "\n";
        if (!serial_last_error().empty()) ctx.err << "rivulet-cli simulate: " << serial_last_error() << "\n";
        return 1;
    }
    // EFD_NONBLOCK keeps finished() from blocking, and a failure here closes the port opened above
    // before returning.
    const int finished_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (finished_fd < 0) {
        serial_close(handle);
        ctx.err << "rivulet-cli simulate: cannot make an event descriptor\n";
        return 1;
    }

    // The headings go out before the run starts, so they always come before any row a run thread
    // writes.
    std::vector<std::string> headings;
    for (const SimulatorColumn& c : simulator_columns()) headings.emplace_back(c.title);
    ctx.out << csv_line(headings) << std::endl;

    // Each callback holds the Sink too, so it outlives this function for a thread that is still
    // ending after stop().
    auto sink = std::make_shared<Sink>();
    sink->out = &ctx.out;
    sink->err = &ctx.err;
    sink->finished_fd = finished_fd;
    SimulatorEvents events;
    events.status = [sink](const std::string& text) { sink->status(text); };
    // Rows are written as they arrive, so clearing a list has nothing to undo here.
    events.clear = [](SimulatorList) {};  // a stream has nothing to empty
    events.add_row = [sink](SimulatorList, SimulatorRow row) { sink->row(row); };
    events.finished = [sink] { sink->finished(); };

    SimulatorRun run(*kind, std::move(handle), s, std::move(events));
    using clock = std::chrono::steady_clock;
    // Without --seconds the deadline is the clock's maximum, and poll then waits with no timeout.
    const auto until = seconds ? clock::now() + std::chrono::seconds(*seconds) : clock::time_point::max();
    pollfd fds[2] = {{interrupts.fd(), POLLIN, 0}, {finished_fd, POLLIN, 0}};
    for (;;) {
        int wait_ms = -1;
        if (seconds) {
            // Rounded up to whole milliseconds so the loop does not wake just short of the
            // deadline and spin: 1.2 ms left waits 2 ms.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count();
            if (left <= 0) break;
            // At most 60 seconds per poll keeps the wait within int; the remainder is worked out
            // again on each pass.
            wait_ms = static_cast<int>(std::min<int64_t>(left, 60'000));
        }
        const int n = ::poll(fds, 2, wait_ms);
        // EINTR only repeats the wait; any other poll failure ends the run the same way as a stop.
        if (n < 0 && errno != EINTR) break;
        // Any ready descriptor ends the loop, and neither one is read.
        if (n > 0) break;  // an interrupt, or the end of a download
    }
    // The run stops before the sink closes, so that rows from its last moments can still be
    // written.
    run.stop();
    sink->close();
    ::close(finished_fd);
    // Every way of ending (deadline, interrupt, end of a download, poll failure) gives status 0.
    return 0;
}

int run_ports(const std::vector<std::string>& args, Context& ctx) {
    if (!args.empty()) {
        ctx.err << "rivulet-cli ports: unknown argument '" << args[0] << "'\nusage: rivulet-cli ports\n";
        return 2;
    }
    // Takes no arguments and prints one label for each port serial_list_ports finds; with no ports
    // it prints nothing and still succeeds.
    for (const SerialPortInfo& p : serial_list_ports()) ctx.out << serial_port_label(p) << "\n";
    return 0;
}

const bool registered_simulate = register_subcommand(
    {"simulate", kSimulateUsage,
     "the Platform Simulator's run on a serial port: status texts on standard error, results as CSV\n"
     "      on standard output, until N seconds, Ctrl-C or the end of a download",
     &run_simulate});
const bool registered_ports =
    register_subcommand({"ports", "ports", "the serial ports, one a line, with their by-id names", &run_ports});

}  // namespace
}  // namespace rivulet::cli
