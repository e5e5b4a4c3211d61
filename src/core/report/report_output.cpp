// The report as the window's lines, as a text file, on the clipboard and as JSON.
#include <fstream>
#include <nlohmann/json.hpp>

#include "report/config_report.h"
#include "util/text.h"

namespace rivulet {

namespace {

using Json = nlohmann::ordered_json;

// JSON text is UTF-8; report text is in the sensor's code page (a sensor's name may hold any byte).
std::string utf8(std::string_view text) { return display_utf8(text); }

// The variant's kind is kept: integers and reals stay JSON numbers, and only texts go through the
// code-page conversion.
Json scalar_json(const ReportScalar& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return utf8(std::get<std::string>(v));
}

// The status is dereferenced without a check, so call this only for items where is_failure()
// holds.
Json failure_json(const ReportItem& item) {
    Json j = Json::object();
    j["error"] = utf8(item.text);
    j["status"] = *item.status;
    return j;
}

// A single keyless field gives a bare scalar, no fields give the text as a string, and several
// fields give an object such as {"scale": 1.0, "offset": 0.0}; a repeated key overwrites, so the
// later field wins.
Json item_json(const ReportItem& item) {
    if (item.is_failure()) return failure_json(item);
    if (item.fields.size() == 1 && item.fields.front().key.empty()) return scalar_json(item.fields.front().value);
    if (item.fields.empty()) return utf8(item.text);
    Json j = Json::object();
    for (const auto& f : item.fields) j[utf8(f.key)] = scalar_json(f.value);
    return j;
}

}  // namespace

std::string ReportItem::line() const {
    // A failure's text is already the whole line, so it gets no label prefix; a 300-byte line
    // keeps its first 255 bytes.
    std::string l = is_failure() ? text : label + ": " + text;
    if (l.size() > kReportLineLimit) l.resize(kReportLineLimit);
    return l;
}

std::vector<std::string> report_lines(const ConfigReport& report) {
    const std::string rule(kReportRuleWidth, '=');
    std::vector<std::string> lines;
    for (const auto& section : report.sections) {
        lines.push_back(rule);
        lines.push_back(section.heading);
        lines.push_back(rule);
        for (const auto& item : section.items) lines.push_back(item.line());
    }
    return lines;
}

std::string report_json(const ConfigReport& report, int indent) {
    Json root = Json::object();
    for (const auto& section : report.sections) {
        // A section that is nothing but one failure becomes that failure object itself, not an
        // object holding it.
        if (section.items.size() == 1 && section.items.front().is_failure()) {
            root[section.key] = failure_json(section.items.front());
            continue;
        }
        Json members = Json::object();
        for (const auto& item : section.items) {
            // A failure without a label is keyed "error"; items that share a key overwrite one
            // another, and the last one stays.
            const std::string key = item.label.empty() ? "error" : utf8(item.label);
            members[key] = item_json(item);
        }
        root[section.key] = std::move(members);
    }
    // Bytes that are not valid UTF-8 become U+FFFD instead of making dump throw.
    return root.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string report_file_name(std::string_view report_name) {
    // An empty name falls back to the default name; "a/b" gives "a_b_config.log".
    std::string name(report_name.empty() ? std::string_view(kReportDefaultName) : report_name);
    // A sensor's name is a file name here, never a path.
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    return name + "_config.log";
}

bool write_report_file(const std::string& path, const std::vector<std::string>& lines) {
    // Binary mode keeps each '\n' a single LF, and trunc replaces any earlier report.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& line : lines) out << line << '\n';
    // Closing flushes the buffer; a failed flush or an earlier failed write sets failbit, so a
    // partial file returns false.
    out.close();
    return !out.fail();
}

std::string report_clipboard_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

}  // namespace rivulet
