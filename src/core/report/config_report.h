#pragma once
// The sensor configuration report: every configuration block of a sensor read one command after
// another and described section by section. A block that cannot be read is one failure item with
// the failing command's status (14 when the exchange failed), and the report goes on with the next
// section, so a report always has its ten sections.
//
// The report is a value; the window's lines, the text file and the JSON object are made from it.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/hid_link.h"
#include "util/time.h"

namespace rivulet {

inline constexpr int kReportSections = 10;
inline constexpr std::size_t kReportLineLimit = 255;
inline constexpr std::size_t kReportRuleWidth = 72;
// The report's name until the sensor's identity has been read.
inline constexpr char kReportDefaultName[] = "RIVULET";

namespace report_text {
inline constexpr const char* kWindowTitle = "Sensor Configuration Log";
inline constexpr const char* kSave = "Save...";
inline constexpr const char* kCopy = "Copy";
inline constexpr const char* kSaveTitle = "Save Sensor Report File";
inline constexpr const char* kSaveFilter = "TXT Files (*.txt)";
inline constexpr const char* kSaveSuffix = "txt";
inline constexpr const char* kSaveCaption = "Save";
inline constexpr const char* kCannotWrite = "Couldn't write to file";
}  // namespace report_text

// A value as the JSON object carries it: whole numbers, reals (as shown in the line, so the JSON
// says what the report says) and texts.
using ReportScalar = std::variant<int64_t, double, std::string>;

struct ReportField {
    std::string key;  // empty: the item's own value
    ReportScalar value;
    bool operator==(const ReportField&) const = default;
};

// One line of a section: a labelled value ("Sensor Name: %s"), or a failure to read a block
// ("unable to read ... (status=%d)").
struct ReportItem {
    // A value line: the label before ": ". A failure: the JSON member it stands for within its
    // section (empty when it is all its section holds).
    std::string label;
    // A value line: the text after ": ". A failure: the whole line.
    std::string text;
    // The values for JSON: one field without a key is the item's value; several keyed fields form
    // an object ("Ch 0": {"scale": 1.0, "offset": 0.0}).
    std::vector<ReportField> fields;
    std::optional<int> status;  // set for a failure

    bool is_failure() const { return status.has_value(); }
    // The line of the window and the file, at most kReportLineLimit characters.
    std::string line() const;
    bool operator==(const ReportItem&) const = default;
};

struct ReportSection {
    std::string key;      // its member of the JSON object: "identification", "time", ...
    std::string heading;  // "SENSOR IDENTIFICATION:"
    std::vector<ReportItem> items;
    bool operator==(const ReportSection&) const = default;
};

struct ConfigReport {
    // `report_name`: the sensor's name once its identity has been read.
    std::string name = kReportDefaultName;
    std::vector<ReportSection> sections;
    bool operator==(const ConfigReport&) const = default;
};

struct ReportOptions {
    // The PC's current UTC time, for the "PC time now" line.
    std::function<CalendarTime()> pc_utc_now = utc_now;
    // Called before section `section` (1..total) is read, on the thread that builds the report.
    std::function<void(int section, int total)> progress;
    // Looked at before every command: once a stop is requested no further command is sent.
    std::stop_token stop;
};

// Reads every section from the sensor. nullopt when stopped before the report was complete.
std::optional<ConfigReport> build_config_report(HidLink& link, const ReportOptions& options = {});

// The window's lines: per section a rule of 72 "=", the heading, the rule again, then its items.
std::vector<std::string> report_lines(const ConfigReport& report);
// One JSON object with a member per section (in the report's order), each an object of the
// section's items keyed by their labels, numbers as numbers and each failure as
// {"error": line, "status": N}; a section that is one failure is that failure object.
// `indent` < 0 gives the compact form.
std::string report_json(const ConfigReport& report, int indent = 2);

// "%s_config.log" with the report's name.
std::string report_file_name(std::string_view report_name);
// "Reading section %d of %d..."
std::string report_progress_text(int section, int total);

// Writes every line followed by a line break. False when the file cannot be written whole.
bool write_report_file(const std::string& path, const std::vector<std::string>& lines);
// The clipboard's text: every line followed by CR LF.
std::string report_clipboard_text(const std::vector<std::string>& lines);

// The parity of the serial interfaces by its own name: "None" (4), "Even" (0), "Odd" (1),
// "Space" (2), "Mark" (3); "unknown (%u)" for any other value.
std::string report_parity_name(uint8_t parity);

}  // namespace rivulet
