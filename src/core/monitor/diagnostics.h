#pragma once
// The sensor's diagnostic log, task table and restart log, and how the diagnostics view and its
// dialogs show them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/frame.h"
#include "link/hid_link.h"
#include "monitor/raw_list.h"
#include "util/record_layout.h"

namespace rivulet {

// Severity of an entry, also the bit of the task log filters: 1 error, 2 info, 4 debug.
inline constexpr uint8_t kSeverityError = 1;
inline constexpr uint8_t kSeverityInfo = 2;
inline constexpr uint8_t kSeverityDebug = 4;

struct DiagnosticEntry {
    static constexpr std::size_t kSize = 114;
    int32_t counter = 0;
    std::string function;  // at most 31 characters on the link
    int32_t line = 0;
    uint8_t task = 0;
    uint8_t severity = kSeverityInfo;
    std::string message;  // at most 70 characters on the link
    static constexpr auto kFields = std::make_tuple(
        layout::field(&DiagnosticEntry::counter, 1), layout::text(&DiagnosticEntry::function, 5, 32),
        layout::field(&DiagnosticEntry::line, 37), layout::field(&DiagnosticEntry::task, 41),
        layout::field(&DiagnosticEntry::severity, 42), layout::text(&DiagnosticEntry::message, 43, 71));
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static DiagnosticEntry from_bytes(const uint8_t* p) { return layout::decode<DiagnosticEntry>(p); }
    bool operator==(const DiagnosticEntry&) const = default;
};

inline constexpr std::size_t kDiagnosticColumnCount = 6;
extern const std::array<ListColumn, kDiagnosticColumnCount> kDiagnosticColumns;
using DiagnosticCells = std::array<std::string, kDiagnosticColumnCount>;
DiagnosticCells diagnostic_cells(const DiagnosticEntry& e);

// Row colours: blue for a restart ("Restarted after reset" in the message, whatever its severity),
// red for an error, black otherwise.
enum class DiagnosticColour { Black, Red, Blue };
DiagnosticColour diagnostic_colour(const DiagnosticEntry& e);

inline constexpr std::array<uint8_t, 3> kOpenDiagnosticsRequest{0, 0xFF, 0xFF};
inline constexpr std::array<uint8_t, 1> kReadDiagnosticsRequest{0};
inline constexpr std::size_t kDiagnosticListCap = 201;
inline constexpr const char* kClearDiagnosticsQuestion =
    "This will permanently wipe the diagnostic log on the sensor. Are you sure you want to do this?";
inline constexpr const char* kClearDiagnosticsFailed = "Unable to clear log";

CommandStatus clear_diagnostics(HidLink& link);
// TOGGLE_LED; its result is not looked at.
void toggle_led(HidLink& link);

// ---- Tasks
inline constexpr std::size_t kTaskCount = 17;

struct TaskInfo {
    static constexpr std::size_t kSize = 48;
    std::string name;  // at most 32 characters on the link
    uint32_t stack_start = 0, stack_end = 0, stack_top = 0;
    uint8_t active = 1;
    uint8_t log_filter = 0;  // bit 0 error, bit 1 info, bit 2 debug
    static constexpr auto kFields = std::make_tuple(
        layout::text(&TaskInfo::name, 1, 33), layout::field(&TaskInfo::stack_start, 34),
        layout::field(&TaskInfo::stack_end, 38), layout::field(&TaskInfo::stack_top, 42),
        layout::field(&TaskInfo::active, 46), layout::field(&TaskInfo::log_filter, 47));
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static TaskInfo from_bytes(const uint8_t* p) { return layout::decode<TaskInfo>(p); }
    bool operator==(const TaskInfo&) const = default;
};

CommandStatus get_task(HidLink& link, uint8_t index, TaskInfo& out);

// The Tasks dialog's reading: every task in turn; nullopt at the first failure (the dialog then
// shows "Error communicating with sampler" and closes).
std::optional<std::array<TaskInfo, kTaskCount>> read_tasks(HidLink& link);
inline constexpr const char* kTasksCaption = "Task Details";
inline constexpr const char* kTasksReadFailed = "Error communicating with sampler";

// The boxes of a task row.
struct TaskRowTexts {
    std::string stack_start, stack_end, stack_top;  // "%X"
    std::string stack_usage;                       // "%u/%u": used of the whole stack
    std::string state;                             // "Inactive" or "Active"
};
TaskRowTexts task_row_texts(const TaskInfo& t);

// The filter block SET_TASKS sends: byte 1 + i holds task i's filter bits, everything else 0.
inline constexpr std::size_t kTaskFilterSize = 26;
std::array<uint8_t, kTaskFilterSize> task_filter_block(const std::array<uint8_t, kTaskCount>& filters);

CommandStatus set_tasks(HidLink& link, const std::array<uint8_t, kTaskCount>& filters);

// The "All" boxes above the three filter columns: checked when every row has that bit.
std::array<bool, 3> task_all_boxes(const std::array<uint8_t, kTaskCount>& filters);
// A click on an "All" box sets that bit in every row to its new state.
void apply_task_all_box(std::array<uint8_t, kTaskCount>& filters, int column, bool checked);

// ---- Restart log
inline constexpr uint16_t kResetRtcChanged = 0;
inline constexpr uint16_t kResetPowerOn = 1;
inline constexpr uint16_t kResetExternal = 4;
inline constexpr uint16_t kResetWatchdog = 8;

struct RestartEntry {
    static constexpr std::size_t kSize = 14;
    uint8_t usb_connected = 1;
    uint16_t cause = kResetPowerOn;
    uint16_t supply_tenths = 120;
    uint32_t counter = 0;
    uint32_t time = 0;
    static constexpr auto kFields = std::make_tuple(
        layout::field(&RestartEntry::usb_connected, 1), layout::field(&RestartEntry::cause, 2),
        layout::field(&RestartEntry::supply_tenths, 4), layout::field(&RestartEntry::counter, 6),
        layout::field(&RestartEntry::time, 10));
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static RestartEntry from_bytes(const uint8_t* p) { return layout::decode<RestartEntry>(p); }
    bool operator==(const RestartEntry&) const = default;
};

// The restart log: GET_RESTART_LOG_ENTRY (1 the first time, 0 after) until a request fails.
std::vector<RestartEntry> read_restart_log(HidLink& link);

std::string reset_cause_text(uint16_t cause);
inline constexpr std::size_t kRestartColumnCount = 5;
extern const std::array<ListColumn, kRestartColumnCount> kRestartColumns;
using RestartCells = std::array<std::string, kRestartColumnCount>;
RestartCells restart_cells(const RestartEntry& e);

}  // namespace rivulet
