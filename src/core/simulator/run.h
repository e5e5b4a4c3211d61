#pragma once
// The platform simulator's runs on an open serial port: the glider run (status lines with a
// simulated depth, and a sampling thread that shares the port), the download of a glider
// sensor's stored results, and the command-sentence run. What they find reaches the owner
// through callbacks called on the run's threads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "serial/serial_port.h"
#include "simulator/settings.h"

namespace rivulet {

// The window's two result lists: what the sampling thread and the command-sentence run find,
// and what a download brings. Each keeps at most 1001 rows, dropping the oldest.
enum class SimulatorList { Samples, Download };
inline constexpr std::size_t kSimulatorListCap = 1001;

inline constexpr std::size_t kResultColumnCount = 13;
struct SimulatorColumn {
    const char* title;
    int width_chars;  // average character widths
};
// "Dive Number" .. "Supply (V)"
std::span<const SimulatorColumn, kResultColumnCount> simulator_columns();
// The cells of one row, as the list shows them.
using SimulatorRow = std::array<std::string, kResultColumnCount>;

// A sampling reply: "SC>" (optional) and "%d,%d,%d,%d,%d"; value, temperature and standard
// deviation in thousandths.
struct SampleReply {
    int32_t time = 0;
    int32_t value = 0;
    int32_t temperature = 0;
    int32_t validity = 0;
    int32_t std_dev = 0;
};
std::optional<SampleReply> parse_sample_reply(std::string_view reply);
SimulatorRow sample_row(const SampleReply& reply);
// A downloaded line " %u,%u,%lf,%lf,%lf,%u,%u,%d,%d,%d,%lf" as its row; nullopt for any other line.
std::optional<SimulatorRow> download_row(std::string_view line);
// A command-sentence result: "0" as the dive number, the time, value and temperature.
SimulatorRow sentence_result_row(uint32_t time, uint32_t value_thousandths, int32_t temperature_thousandths);

// The glider's depth, in centimetres, cycle by cycle: down at the dive rate from the minimum
// depth until the next step would pass the maximum, where the depth is held one cycle and the
// climb begins, then up at the climb rate until the next step would pass the minimum, held one
// cycle again, and so on. The first depth is the minimum, diving.
class DepthSimulation {
public:
    struct Step {
        int64_t depth_cm = 0;
        bool diving = true;
    };
    explicit DepthSimulation(const SimulatorSettings& settings);
    Step next();

private:
    int64_t min_cm_, max_cm_, dive_step_cm_, climb_step_cm_;
    int64_t depth_cm_;
    bool diving_ = true;
};
// "status=%c,%.2f,%d,%d,%d\r": a or b, the depth in metres, P1, P2, P3.
std::string glider_status_command(const DepthSimulation::Step& step, const SimulatorSettings& settings);

// Called on the run's threads.
struct SimulatorEvents {
    std::function<void(const std::string&)> status;      // for the status bar
    std::function<void(SimulatorList)> clear;                // empty the list
    std::function<void(SimulatorList, SimulatorRow)> add_row;   // append (and show) a row
    std::function<void()> finished;                       // the run ended by itself (a download): stop it
};

// One run on an open port. The run holds a copy of the port; stop() closes it.
class SimulatorRun {
public:
    SimulatorRun(SimulatorRunKind kind, SerialHandle port, const SimulatorSettings& settings,
                 SimulatorEvents events);
    ~SimulatorRun();
    SimulatorRun(const SimulatorRun&) = delete;
    SimulatorRun& operator=(const SimulatorRun&) = delete;

    // Sets the stop flags, cancels the port's pending reads and writes, wakes the threads, waits
    // up to 50 ms for them and closes the port. No event is delivered once it has begun. A thread
    // that has not ended by then finishes on its own: it owns what it uses. Safe to call twice.
    void stop();
    // The run's thread has not ended yet (it may still be ending after stop() let it go).
    bool running() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<class BackgroundTask> task_;
};

}  // namespace rivulet
