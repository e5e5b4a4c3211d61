/*
 * Formats values for the tool's CSV and JSON output. csv_line joins cells through csv_cell, and
 * both json_number overloads go through shortest.
 */
#include "cli/text_out.h"

#include <charconv>
#include <cmath>

#include "util/format.h"

namespace rivulet::cli {

namespace {

template <typename T>
std::string shortest(T v) {
    if (!std::isfinite(v)) return "null";
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

}  // namespace

std::string csv_cell(std::string_view s) {
    // A cell is wrapped in quotes, with each quote doubled, so that say "hi" becomes "say ""hi""".
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string csv_line(std::span<const std::string> cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += ',';
        line += csv_cell(cells[i]);
    }
    return line;
}

std::string json_string(std::string_view utf8) {
    std::string s = "\"";
    for (char c : utf8) {
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    s += format("\\u%04x", static_cast<unsigned>(c));
                else
                    s += c;
        }
    }
    return s + "\"";
}

std::string json_number(double v) { return shortest(v); }
std::string json_number(float v) { return shortest(v); }

}  // namespace rivulet::cli
