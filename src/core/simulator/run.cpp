/*
 * Runs the platform simulator over a serial port on a background thread, in one of three kinds
 * picked at construction: the glider run, the download and the command-sentence run. All threads
 * share one Shared block through shared_ptr copies, so a thread that outlives stop() still owns
 * its port, settings, flags and callbacks. The glider run's sampling thread and its status loop
 * take turns on the port through a one-count semaphore. Replies are parsed into 13-cell rows whose
 * cell order is set by the Column enum. stop() sets the flags, cancels port I/O, wakes any pause,
 * waits briefly and closes the port.
 */
#include "simulator/run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

#include "simulator/sentence.h"
#include "util/format.h"
#include "util/semaphore.h"
#include "util/time.h"
#include "util/worker.h"

namespace rivulet {

namespace {

using namespace std::chrono_literals;

// Titles and widths in average characters, in the same order as the Column enum that indexes each
// row.
constexpr std::array<SimulatorColumn, kResultColumnCount> kColumns{{
    {"Dive Number", 10},
    {"Time (platform)", 15},
    {"Value", 15},
    {"Std Dev", 10},
    {"Validity", 10},
    {"Depth (m)", 10},
    {"Direction", 10},
    {"Salinity (PSU)", 10},
    {"Temperature (degC)", 15},
    {"P1", 10},
    {"P2", 10},
    {"P3", 10},
    {"Supply (V)", 10},
}};

// Cell indexes into SimulatorRow; the order must match kColumns.
enum Column { kDive, kTime, kValue, kStdDev, kValidity, kDepth, kDirection, kSalinity, kTemperature, kP1, kP2, kP3, kSupply };

// Thousandths as a decimal text: 12345 gives "12.345" and -5 gives "-0.005".
std::string thousandths(int64_t v) { return format("%.3f", static_cast<double>(v) / 1000.0); }

// A real number times `scale`, truncated toward zero, kept inside 32 bits. The product is first
// rounded to a millionth, so that 35.12 PSU, which is 3511.9999... hundredths as a double, is
// sent as the 3512 the user typed.
int32_t scaled_int(double value, double scale) {
    const double v = std::trunc(std::round(value * scale * 1e6) / 1e6);
    // A NaN input is caught here, before clamp and the cast, and sent as 0.
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, double{std::numeric_limits<int32_t>::min()},
                                           double{std::numeric_limits<int32_t>::max()}));
}

// What a failed mutex wait reports: it timed out.
constexpr int kMutexWaitTimedOut = ETIMEDOUT;
// How long each thread waits for port_mutex before it reports the timeout and moves on.
constexpr auto kMutexWait = 500ms;
// How long stop() waits for each thread.
constexpr auto kStopBound = 50ms;

}  // namespace

std::span<const SimulatorColumn, kResultColumnCount> simulator_columns() { return kColumns; }

std::optional<SampleReply> parse_sample_reply(std::string_view reply) {
    // The fields come in the order time, value, temperature, validity, std_dev; a reply with fewer
    // than five numbers gives nullopt.
    if (reply.starts_with("SC>")) reply.remove_prefix(3);
    SampleReply r;
    if (scan_reply(reply, "%d,%d,%d,%d,%d", {&r.time, &r.value, &r.temperature, &r.validity, &r.std_dev}) != 5)
        return std::nullopt;
    return r;
}

SimulatorRow sample_row(const SampleReply& r) {
    SimulatorRow row;
    // Columns a sampling reply does not carry (dive, depth, direction, P1..P3, supply) show a
    // dash.
    row.fill("-");
    row[kTime] = format_file_time(static_cast<uint32_t>(r.time));
    row[kValue] = thousandths(r.value);
    row[kStdDev] = thousandths(r.std_dev);
    // Sampling replies code validity as 0 good and 1 bad, while download lines use 1 good and 2
    // bad.
    row[kValidity] = r.validity == 0 ? "good" : r.validity == 1 ? "bad" : "unknown";
    row[kTemperature] = thousandths(r.temperature);
    return row;
}

std::optional<SimulatorRow> download_row(std::string_view line) {
    uint32_t dive = 0, time = 0, validity = 0, direction = 0;
    double depth = 0, value = 0, std_dev = 0, supply = 0;
    int32_t p1 = 0, p2 = 0, p3 = 0;
    // All eleven fields must scan; any other line, such as a prompt or a blank, gives nullopt.
    if (scan_reply(line, " %u,%u,%lf,%lf,%lf,%u,%u,%d,%d,%d,%lf",
                   {&dive, &time, &depth, &value, &std_dev, &validity, &direction, &p1, &p2, &p3, &supply}) != 11)
        return std::nullopt;
    static constexpr const char* kDirections[] = {"unknown", "surfaced", "diving", "climbing", "hovering"};
    SimulatorRow row;
    row[kDive] = format("%u", dive);
    row[kTime] = format_file_time(time);
    row[kValue] = format("%.3f", value);
    row[kStdDev] = format("%.3f", std_dev);
    row[kValidity] = validity == 1 ? "good" : validity == 2 ? "bad" : "unknown";
    row[kDepth] = format("%.3f", depth);
    // A direction above 4 shows as "unknown".
    row[kDirection] = kDirections[direction <= 4 ? direction : 0];
    // The download line carries no salinity or temperature, so both show as zero.
    row[kSalinity] = "0.000";
    row[kTemperature] = "0.000";
    row[kP1] = format("%d", p1);
    row[kP2] = format("%d", p2);
    row[kP3] = format("%d", p3);
    row[kSupply] = format("%.1f", supply);
    return row;
}

SimulatorRow sentence_result_row(uint32_t time, uint32_t value, int32_t temperature) {
    // Cells not set here stay empty, unlike the dashes that sample_row uses.
    SimulatorRow row;
    // Built, not assigned from the literal: GCC 12 at -O3 warns (-Wrestrict) about the inlined
    // copy of a literal into an empty string, a false positive that stops the release build.
    row[kDive] = std::string(1, '0');
    row[kTime] = format_file_time(time);
    row[kValue] = thousandths(value);
    row[kTemperature] = thousandths(temperature);
    return row;
}

// Starts one dive step above the minimum, so the first next() gives the minimum. With a 5 m
// minimum, a 10 s interval and 20 cm/s, the step is 200 cm, the start is 300 and the first step is
// 500.
DepthSimulation::DepthSimulation(const SimulatorSettings& s)
    : min_cm_(int64_t{s.min_depth_m} * 100),
      max_cm_(int64_t{s.max_depth_m} * 100),
      dive_step_cm_(int64_t{s.update_interval_s} * s.dive_rate_cm_s),
      climb_step_cm_(int64_t{s.update_interval_s} * s.climb_rate_cm_s),
      depth_cm_(min_cm_ - dive_step_cm_) {}

// With a maximum of 1000 cm, diving at 900 with a 200 cm step: 1100 would pass it, so 900 is held,
// diving turns false, and the next call climbs.
DepthSimulation::Step DepthSimulation::next() {
    int64_t n;
    if (diving_) {
        n = depth_cm_ + dive_step_cm_;
        if (n > max_cm_) {
            diving_ = false;
            n = depth_cm_;
        }
    } else {
        n = depth_cm_ - climb_step_cm_;
        if (n < min_cm_) {
            diving_ = true;
            n = depth_cm_;
        }
    }
    depth_cm_ = n;
    return {n, diving_};
}

// A step at 1234 cm while diving gives "status=a,12.34," followed by P1, P2 and P3.
std::string glider_status_command(const DepthSimulation::Step& step, const SimulatorSettings& s) {
    return format("status=%c,%.2f,%d,%d,%d\r", step.diving ? 'a' : 'b', static_cast<double>(step.depth_cm) / 100.0,
                  s.p1, s.p2, s.p3);
}

// Held by SimulatorRun and by each thread's lambda, so it lives until the last of them lets go.
struct SimulatorRun::Shared {
    SerialHandle port;
    SimulatorSettings settings;
    SimulatorEvents events;
    std::atomic<bool> stop{false};
    // Binary and starting empty; a release from stop() cuts short the main thread's pause.
    BoundedSemaphore wake{0, 1};
    // The glider run's sampling thread, and the mutex around each exchange on the port.
    std::atomic<bool> sampler_stop{false};
    BoundedSemaphore sampler_wake{0, 1};
    // Starts at 1, so it works as the port's mutex between glider status sends and sampler
    // exchanges.
    BoundedSemaphore port_mutex{1, 1};
    std::atomic<bool> ended{false};  // the run's thread has left its work

    void status(const std::string& text) const {
        // Once stop is set, events are no longer passed to the owner.
        if (!stop && events.status) events.status(text);
    }
    void clear(SimulatorList list) const {
        if (!stop && events.clear) events.clear(list);
    }
    void add_row(SimulatorList list, SimulatorRow row) const {
        if (!stop && events.add_row) events.add_row(list, std::move(row));
    }
    // Waits `seconds` or until woken by a stop; true when the run is to go on.
    bool pause(int32_t seconds, BoundedSemaphore& sem, const std::atomic<bool>& flag) {
        // Returns false without waiting when the flag is already set. Seconds are widened to 64
        // bits before the ×1000, and a release on `sem` ends the wait early.
        if (flag) return false;
        sem.try_acquire_for(std::chrono::milliseconds(int64_t{seconds} * 1000));
        return !flag;
    }
    bool pause(int32_t seconds) { return pause(seconds, wake, stop); }

    bool send(const std::string& text) { return serial_printf(*port, "%s", text.c_str()) != 0; }
    // Reads up to `pattern`: 0 with the reply in `text`, else the failure code.
    int read(std::string_view pattern, std::string& text) {
        std::array<char, kSerialReplyBufferSize> buffer{};
        const int rc = serial_read_until(*port, pattern, buffer);
        // The buffer starts zeroed, and the reply is taken up to its first NUL.
        text = rc == 0 ? std::string(buffer.data()) : std::string();
        return rc;
    }
};

namespace {

using Shared = SimulatorRun::Shared;

// Each interval it takes the port, purges stale input, sends "sample\r" and reads up to CR. It
// releases the port before parsing, so the status loop waits only for the exchange.
void sampling_thread(Shared& s) {
    s.clear(SimulatorList::Samples);
    while (s.pause(s.settings.sample_interval_s, s.sampler_wake, s.sampler_stop)) {
        if (!s.port_mutex.try_acquire_for(kMutexWait)) {
            s.status(format("Wait on Mutex failed (%d)", kMutexWaitTimedOut));
            continue;
        }
        serial_purge_input(*s.port);
        std::string reply;
        // A failed send is reported as read error 1.
        const int rc = s.send("sample\r") ? s.read("\r", reply) : 1;
        s.port_mutex.release();
        // A stop cancels the port's I/O, so the failed read it causes is not reported.
        if (s.sampler_stop) break;
        if (rc != 0) {
            s.status(format("RS232 read error (%d)", rc));
            continue;
        }
        if (auto r = parse_sample_reply(reply)) {
            s.add_row(SimulatorList::Samples, sample_row(*r));
        } else {
            s.status(format("Invalid response (%s)", std::string(strip_line_end(reply)).c_str()));
        }
    }
}

// First wakes the sensor with CRs, sets its clock to local time and starts the dive number,
// purging after each command because the replies are not wanted. Then it starts the sampler if
// enabled and sends a status line every update interval.
void glider_run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    SerialPort& port = *s.port;
    const CalendarTime now = local_now();
    s.send("\r\r");
    serial_purge_input(port);
    s.send(format("\r\rclock-set=%d,%d,%d,%d,%d,%d\r", now.day, now.month, now.year, now.hour, now.minute, now.second));
    serial_purge_input(port);
    s.send(format("\r\rstart=%04d\r", s.settings.dive_number));
    serial_purge_input(port);

    std::unique_ptr<BackgroundTask> sampler;
    if (s.settings.sampling_enabled)
        sampler = std::make_unique<BackgroundTask>([shared](std::stop_token) { sampling_thread(*shared); });

    DepthSimulation depth(s.settings);
    while (!s.stop) {
        const DepthSimulation::Step step = depth.next();
        // When the port cannot be had, this cycle's status line is skipped, but the depth has
        // already advanced.
        if (s.port_mutex.try_acquire_for(kMutexWait)) {
            serial_purge_input(port);
            s.send(glider_status_command(step, s.settings));
            s.port_mutex.release();
            s.status(format("Depth: %.2f, Direction: %s", static_cast<double>(step.depth_cm) / 100.0,
                            step.diving ? "dive" : "climb"));
        } else {
            s.status(format("Wait on Mutex failed (%d)", kMutexWaitTimedOut));
        }
        if (!s.pause(s.settings.update_interval_s)) break;
    }

    // The sampler is stopped in this order: flag set, port I/O cancelled to break a blocked read,
    // pause woken, then a wait of up to kStopBound.
    if (sampler) {
        s.sampler_stop = true;
        serial_cancel_io(port);
        s.sampler_wake.release();
        sampler->stop(kStopBound);
    }
}

void download_run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    s.clear(SimulatorList::Download);
    s.send("\r\r");
    serial_purge_input(*s.port);
    s.send("\r\rdownload=1\r");
    std::string line;
    // Reads lines until a read fails (a timeout or a cancel) or a stop; lines that do not parse
    // are dropped.
    while (!s.stop && s.read("\r", line) == 0) {
        if (auto row = download_row(line)) s.add_row(SimulatorList::Download, std::move(*row));
    }
    // finished is called only when the run ended by itself, never after stop().
    if (!s.stop && s.events.finished) s.events.finished();
}

// One exchange of the command-sentence run: sends the sentence, reads the reply up to CR LF.
// 0 with the reply, else the read's failure code.
int exchange(Shared& s, const std::string& sentence, std::string& reply) {
    // A failed send gives code 1 with an empty reply, without reading.
    if (!s.send(build_sentence(sentence))) {
        reply.clear();
        return 1;
    }
    return s.read("\r\n", reply);
}

// A reply that parsed: true when its checksum is good, else says so.
bool crc_good(Shared& s, const std::string& reply) {
    if (auto mismatch = check_sentence(reply)) {
        s.status(crc_mismatch_text(*mismatch));
        return false;
    }
    return true;
}

void ignoring(Shared& s, const std::string& reply) {
    s.status(format("Ignoring >>%s<<", std::string(strip_line_end(reply)).c_str()));
}

// "$CMD,0": the sensor's state, supply and temperature. True with `state` set on a good reply.
bool status_exchange(Shared& s, int32_t& state) {
    std::string reply;
    const int rc = exchange(s, "$CMD,0", reply);
    if (s.stop) return false;
    if (rc != 0) {
        s.status(format("RS232 read error (%d)", rc));
        return false;
    }
    int32_t command = -1, temperature = 0, st = 0;
    uint32_t supply = 0, crc = 0;
    // The command field must be 0, so a reply to another command is ignored. For example,
    // "$CMD,0,2,125,183*.." gives state 2, supply 12.5 and temperature 18.3.
    if (scan_reply(reply, "$CMD,%d,%u,%u,%d*%x", {&command, &st, &supply, &temperature, &crc}) != 5 || command != 0) {
        ignoring(s, reply);
        return false;
    }
    if (!crc_good(s, reply)) return false;
    state = st;
    s.status(format("state=%d, supply=%.1f, temperature=%.2f", state, supply / 10.0, temperature / 10.0));
    return true;
}

// First polls "$CMD,0" until the state is nonzero. In state 1 or 3 it then sends the UTC time
// ("$CMD,2") and repeats the settings ("$CMD,1") while the state is 2. In state 3 it fetches a
// result with "$CMD,3".
void sentence_run(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    const SimulatorSettings& set = s.settings;
    s.clear(SimulatorList::Samples);

    int32_t state = 0;
    while (!s.stop) {
        // State 0, or a failed exchange, keeps polling at the sample interval.
        if (status_exchange(s, state) && state != 0) break;
        if (!s.pause(set.sample_interval_s)) return;
    }

    std::string reply;
    while (!s.stop) {
        if (state == 1 || state == 3) {
            const auto utc = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch());
            // The settings are sent only when this exchange succeeds; its reply is not parsed.
            if (exchange(s, format("$CMD,2,%lld", static_cast<long long>(utc.count())), reply) == 0) {
                do {
                    // Salinity goes in hundredths, temperature in thousandths and the minimum
                    // depth times ten: 35.12 PSU gives 3512, 4.5 °C gives 4500, and 5 m gives 50.
                    const int rc = exchange(s,
                                            format("$CMD,1,%d,%d,%lld,%d,%d,%d", scaled_int(set.salinity_psu, 100),
                                                   scaled_int(set.temperature_c, 1000),
                                                   static_cast<long long>(set.min_depth_m) * 10, set.p1, set.p2, set.p3),
                                            reply);
                    if (s.stop) return;
                    int32_t command = -1;
                    uint32_t st = 0, crc = 0;
                    if (rc != 0) {
                        s.status(format("RS232 read error (%d)", rc));
                    } else if (scan_reply(reply, "$CMD,%d,%u*%x", {&command, &st, &crc}) != 3 || command != 1) {
                        ignoring(s, reply);
                    } else if (crc_good(s, reply)) {
                        state = static_cast<int32_t>(st);
                        s.status(format("state=%d", state));
                    }
                    // A failed or ignored reply leaves the state unchanged, so the loop ends
                    // unless the state was already 2.
                    if (state != 2) break;
                } while (s.pause(set.sample_interval_s));
            }
            if (s.stop) return;
            // Reached with state 3, either from the start or as set by the settings exchange.
            if (state == 3) {
                const int rc = exchange(s, "$CMD,3", reply);
                if (s.stop) return;
                int32_t command = -1, temperature = 0;
                uint32_t time = 0, value = 0, crc = 0;
                if (rc != 0) {
                    s.status(format("RS232 read error still (%d)", rc));
                } else if (scan_reply(reply, "$CMD,%d,%u,%u,%d*%x", {&command, &time, &value, &temperature, &crc}) != 5 ||
                           command != 3) {
                    ignoring(s, reply);
                } else if (crc_good(s, reply)) {
                    s.status(format("time=%d,value=%.3f,temp=%.3f", static_cast<int32_t>(time), value / 1000.0,
                                    temperature / 1000.0));
                    s.add_row(SimulatorList::Samples, sentence_result_row(time, value, temperature));
                }
            }
        } else {
            // Any other state would repeat this loop without a word to the sensor, for ever: ask
            // the sensor for its state again, at the run's pace.
            if (!s.pause(set.sample_interval_s)) return;
            status_exchange(s, state);
        }
    }
}

}  // namespace

// The port's cancel state is cleared before the run's thread starts using it.
SimulatorRun::SimulatorRun(SimulatorRunKind kind, SerialHandle port, const SimulatorSettings& settings,
                           SimulatorEvents events)
    : shared_(std::make_shared<Shared>()) {
    shared_->port = std::move(port);
    shared_->settings = settings;
    shared_->events = std::move(events);
    serial_clear_cancel(*shared_->port);
    // The lambda holds its own shared_ptr; ended is set whichever run returns, normally or early.
    task_ = std::make_unique<BackgroundTask>([shared = shared_, kind](std::stop_token) {
        switch (kind) {
        case SimulatorRunKind::Glider:
            glider_run(shared);
            break;
        case SimulatorRunKind::Download:
            download_run(shared);
            break;
        case SimulatorRunKind::CommandSentence:
            sentence_run(shared);
            break;
        }
        shared->ended = true;
    });
}

SimulatorRun::~SimulatorRun() { stop(); }

void SimulatorRun::stop() {
    // task_ is reset at the end, so a second call returns here.
    if (!task_) return;
    Shared& s = *shared_;
    // The flags are set first so that callbacks go quiet; then the I/O is cancelled and both
    // semaphores are released so that no read or pause keeps a thread.
    s.stop = true;
    s.sampler_stop = true;
    serial_cancel_io(*s.port);
    s.wake.release();
    s.sampler_wake.release();
    task_->stop(kStopBound);
    task_.reset();
    serial_close(s.port);
}

// True until the run's body has returned, even after stop() has let the thread go.
bool SimulatorRun::running() const { return !shared_->ended; }

}  // namespace rivulet
