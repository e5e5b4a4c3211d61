/*
 * Reads a processed output CSV back into time/value points. read_processed_file takes the heading
 * line, picks the first column that is neither a "Time (" column nor "Meas State" as the value,
 * and names its chemistry with chemistry_of_heading. Each later row is split on commas, and its
 * time comes from parse_file_time on the first cell. When that time is 0 it falls back to the
 * sensor-time column. Its value is read whole as a double, and rows that fail either are counted
 * in left_out rather than kept.
 */
#include "cli/processed_file.h"

#include <charconv>
#include <cmath>
#include <istream>

#include "params/chemistry_config.h"
#include "processing/nutrient.h"
#include "util/time.h"

namespace rivulet::cli {

namespace {

constexpr std::string_view kPlatformTime = "Time (platform)";
constexpr std::string_view kSensorTime = "Time (sensor)";

// There is no quoting: every comma separates. "a,,b" gives three cells, and an empty line gives
// one empty cell, so the result always has at least one cell and front() is safe.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> cells;
    for (;;) {
        const std::size_t comma = line.find(',');
        cells.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) return cells;
        line.remove_prefix(comma + 1);
    }
}

// The whole text as one number of type T.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
    T v{};
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars must consume the entire text: "12x", " 12", "+12" and "" fail, as does a number
    // out of T's range. For double, "inf" and "nan" parse and are dropped later by the isfinite
    // test.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

bool digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<uint32_t> parse_file_time(std::string_view text) {
    // Digits only are raw seconds; a digit string past UINT32_MAX, such as "4294967296", fails
    // whole_number and gives nullopt.
    if (digits(text)) return whole_number<uint32_t>(text);
    // dd/mm/yyyy hh:mm:ss
    if (text.size() != 19) return std::nullopt;
    // Fixed positions, e.g. "05/03/2021 14:07:09" has its separators at indices 2, 5, 10, 13 and
    // 16.
    if (text[2] != '/' || text[5] != '/' || text[10] != ' ' || text[13] != ':' || text[16] != ':') return std::nullopt;
    const auto field = [&](std::size_t from, std::size_t n) -> int {
        const std::string_view f = text.substr(from, n);
        // Non-digit fields become -1 so the range check rejects them; the dereference is only
        // reached for 2 or 4 digits, which always fit an int.
        return digits(f) ? *whole_number<int>(f) : -1;
    };
    CalendarTime c;
    c.day = field(0, 2);
    c.month = field(3, 2);
    c.year = field(6, 4);
    c.hour = field(11, 2);
    c.minute = field(14, 2);
    c.second = field(17, 2);
    // The day is checked only against 1..31, not against the month's length.
    if (c.day < 1 || c.day > 31 || c.month < 1 || c.month > 12 || c.year < 1970 || c.hour < 0 || c.hour > 23 ||
        c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
        return std::nullopt;
    const int64_t seconds = seconds_from_calendar(c);
    // Times past UINT32_MAX seconds, such as any date in 2200, are rejected rather than wrapped.
    if (seconds < 0 || seconds > int64_t{UINT32_MAX}) return std::nullopt;
    return static_cast<uint32_t>(seconds);
}

uint8_t chemistry_of_heading(std::string_view heading) {
    if (heading == "pH") return kChemPh;
    // The trailing space keeps a heading like "TAx" from matching.
    if (heading.starts_with("TA ")) return kChemTa;
    if (heading.starts_with("DIC ")) return kChemDic;
    for (uint8_t t = kChemGeneric; t <= kChemAmmonia; ++t) {
        const char* name = nutrient_name(t);
        // The name must be followed by " (", so "Nitrate (Medium.uM)" matches while "Nitrate2"
        // does not; types whose nutrient_name is null are skipped.
        if (name && heading.starts_with(name) && heading.substr(std::string_view(name).size()).starts_with(" ("))
            return t;
    }
    return kChemGeneric;
}

std::optional<ProcessedFile> read_processed_file(std::istream& in, std::string& error) {
    std::string line;
    const auto next_line = [&] {
        if (!std::getline(in, line)) return false;
        // Drops the '\r' of CRLF files so the last cell still parses.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };
    if (!next_line()) {
        error = "the file is empty";
        return std::nullopt;
    }
    const std::vector<std::string_view> headings = split(line);
    if (headings.front() != kPlatformTime) {
        error = "not a processed output file (its first column is not \"Time (platform)\")";
        return std::nullopt;
    }
    std::optional<std::size_t> value_column, sensor_column;
    for (std::size_t i = 1; i < headings.size(); ++i) {
        if (headings[i] == kSensorTime && !sensor_column) sensor_column = i;
        // The first matching column wins for each. With "Time (platform),Meas State,DIC (umol/kg)"
        // the value column is 2 and there is no sensor column.
        if (!value_column && !headings[i].starts_with("Time (") && headings[i] != "Meas State") value_column = i;
    }
    if (!value_column) {
        error = "not a processed output file (no value column)";
        return std::nullopt;
    }
    ProcessedFile file;
    file.value_heading = std::string(headings[*value_column]);
    file.chemistry_type = chemistry_of_heading(file.value_heading);
    while (next_line()) {
        // Blank lines are skipped without counting as left out.
        if (line.empty()) continue;
        const std::vector<std::string_view> cells = split(line);
        std::optional<uint32_t> time = parse_file_time(cells.front());
        // The optional compares equal to 0 only when it holds 0. If the sensor cell does not parse
        // either, time stays 0 and the row is kept.
        if (time == 0u && sensor_column && *sensor_column < cells.size())
            if (auto sensor = parse_file_time(cells[*sensor_column])) time = sensor;
        // A row too short to reach the value column counts as unreadable.
        const auto value = *value_column < cells.size() ? whole_number<double>(cells[*value_column]) : std::nullopt;
        if (!time || !value || !std::isfinite(*value)) {
            ++file.left_out;
            continue;
        }
        file.points.push_back({*time, *value});
    }
    // Only a stream error fails; reaching end of file ends the loop normally.
    if (in.bad()) {
        error = "the file could not be read";
        return std::nullopt;
    }
    return file;
}

}  // namespace rivulet::cli
