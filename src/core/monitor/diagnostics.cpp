/*
 * Turns the sensor's diagnostic entries, task table and restart log into the cells, colours and
 * filter bytes the diagnostics view uses. It also wraps the commands that read and change them
 * over a HidLink. Each wrapper goes through command_exchange and hands back its CommandStatus,
 * except toggle_led and the two readers, which fold failures into their result.
 */
#include "monitor/diagnostics.h"

#include "link/catalogue.h"
#include "link/command.h"
#include "util/format.h"
#include "util/time.h"

namespace rivulet {

const std::array<ListColumn, kDiagnosticColumnCount> kDiagnosticColumns{{
    {"Counter", 10, "00000000"},
    {"Task ID", 7},
    {"Severity", 7},
    {"Function", 25},
    {"Line", 10},
    {"Message", 80},
}};

DiagnosticCells diagnostic_cells(const DiagnosticEntry& e) {
    // Any severity other than the three known bits shows as "?".
    const char* severity = e.severity == kSeverityError   ? "E"
                           : e.severity == kSeverityInfo  ? "I"
                           : e.severity == kSeverityDebug ? "D"
                                                          : "?";
    // Counter 42 from task 3 gives "00000042" and "03".
    return {format("%08d", e.counter), format("%02d", e.task), severity, e.function, format("%d", e.line), e.message};
}

DiagnosticColour diagnostic_colour(const DiagnosticEntry& e) {
    if (e.message.find("Restarted after reset") != std::string::npos) return DiagnosticColour::Blue;
    return e.severity == kSeverityError ? DiagnosticColour::Red : DiagnosticColour::Black;
}

TaskRowTexts task_row_texts(const TaskInfo& t) {
    TaskRowTexts r;
    r.stack_start = format("%X", t.stack_start);
    r.stack_end = format("%X", t.stack_end);
    r.stack_top = format("%X", t.stack_top);
    // Both ends are inclusive. For example, start 0x1000, end 0x13FF and top 0x1300 give
    // "256/1024".
    r.stack_usage = format("%u/%u", t.stack_end - t.stack_top + 1, t.stack_end - t.stack_start + 1);
    r.state = t.active ? "Active" : "Inactive";
    return r;
}

std::array<uint8_t, kTaskFilterSize> task_filter_block(const std::array<uint8_t, kTaskCount>& filters) {
    std::array<uint8_t, kTaskFilterSize> block{};
    // Only the three severity bits are sent. Byte 0 and bytes 18 to 25 stay zero.
    for (std::size_t i = 0; i < kTaskCount; ++i) block[1 + i] = filters[i] & 0x07;
    return block;
}

std::array<bool, 3> task_all_boxes(const std::array<uint8_t, kTaskCount>& filters) {
    std::array<bool, 3> all{true, true, true};
    // An "All" box is cleared by the first row that lacks its bit.
    for (uint8_t f : filters)
        for (int bit = 0; bit < 3; ++bit)
            if (!(f & (1u << bit))) all[static_cast<std::size_t>(bit)] = false;
    return all;
}

void apply_task_all_box(std::array<uint8_t, kTaskCount>& filters, int column, bool checked) {
    // Column 0, 1 or 2 maps to bit 1, 2 or 4, so column 1 toggles info logging in every row.
    const auto bit = static_cast<uint8_t>(1u << column);
    for (uint8_t& f : filters) f = checked ? static_cast<uint8_t>(f | bit) : static_cast<uint8_t>(f & ~bit);
}

std::string reset_cause_text(uint16_t cause) {
    switch (cause) {
        case kResetRtcChanged: return format("%u (RTC time changed)", cause);
        case kResetPowerOn: return format("%u (Power On Reset)", cause);
        case kResetExternal: return format("%u (External Reset)", cause);
        case kResetWatchdog: return format("%u (WDT reset)", cause);
        // Causes without a name here, such as 2, print only their number.
        default: return format("%u (see datasheet)", cause);
    }
}

const std::array<ListColumn, kRestartColumnCount> kRestartColumns{{
    {"Counter", 10},
    {"RTC Time", 15, "00/00/0000 00:00:00"},
    {"Reset Cause", 15, "8 (RTC time changed)"},
    {"Supply Voltage", 15},
    {"USB Connected", 15},
}};

RestartCells restart_cells(const RestartEntry& e) {
    return {format("%u", e.counter), format_live_time(e.time), reset_cause_text(e.cause),
            format("%.1fV", e.supply_tenths / 10.0), e.usb_connected ? "yes" : "no"};
}

CommandStatus clear_diagnostics(HidLink& link) { return command_exchange(link, CLEAR_DIAGNOSTICS); }

void toggle_led(HidLink& link) {
    // The single request byte sent with TOGGLE_LED is 0.
    const uint8_t request = 0;
    command_exchange(link, TOGGLE_LED, {&request, 1});
}

CommandStatus get_task(HidLink& link, uint8_t index, TaskInfo& out) {
    std::array<uint8_t, TaskInfo::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_TASK, {&index, 1}, reply);
    // On failure `out` is left as it was.
    if (st == status::kOk) out = TaskInfo::from_bytes(reply.data());
    return st;
}

std::optional<std::array<TaskInfo, kTaskCount>> read_tasks(HidLink& link) {
    std::array<TaskInfo, kTaskCount> tasks;
    for (std::size_t i = 0; i < kTaskCount; ++i)
        if (get_task(link, static_cast<uint8_t>(i), tasks[i]) != status::kOk) return std::nullopt;
    return tasks;
}

CommandStatus set_tasks(HidLink& link, const std::array<uint8_t, kTaskCount>& filters) {
    return command_exchange(link, SET_TASKS, task_filter_block(filters));
}

std::vector<RestartEntry> read_restart_log(HidLink& link) {
    std::vector<RestartEntry> entries;
    // The sensor keeps ten; the bound only guards against one that never says "no more".
    for (uint8_t first = 1; entries.size() < 1000; first = 0) {
        std::array<uint8_t, RestartEntry::kSize> reply{};
        // The reply buffer is zeroed anew for each entry.
        if (command_exchange(link, GET_RESTART_LOG_ENTRY, {&first, 1}, reply) != status::kOk) break;
        entries.push_back(RestartEntry::from_bytes(reply.data()));
    }
    return entries;
}

}  // namespace rivulet
