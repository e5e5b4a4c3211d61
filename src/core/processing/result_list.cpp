/*
 * Collects and writes processed results. Log lines are formatted, capped in length and passed to
 * an optional sink. The result list keeps a bounded number of rows while counting every row added.
 * The writer prints the first columns of each row as comma-separated text, to any stream or to a
 * file opened for overwrite.
 */
#include "processing/result_list.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <ostream>

#include "util/format.h"

namespace rivulet {

void ProcessingLog::line(const char* fmt, ...) {
    if (!sink_) return;
    va_list args;
    va_start(args, fmt);
    std::string s = vformat(fmt, args);
    va_end(args);
    // Over-long messages are cut to kMaxLine characters before the sink sees them.
    if (s.size() > kMaxLine) s.resize(kMaxLine);
    sink_(s);
}

void ResultList::add_row(std::vector<std::string> cells) {
    // At kMaxRows the oldest row is dropped, so the list holds the newest rows while added_ still
    // counts every row ever added.
    if (rows_.size() >= kMaxRows) rows_.pop_front();
    rows_.push_back(std::move(cells));
    ++added_;
}

void write_processed_output(std::ostream& out, const ResultList& list, std::size_t columns) {
    const auto& cols = list.columns();
    // No more columns than the list defines are written; a short row gets empty cells, so every
    // line has n-1 commas.
    const std::size_t n = std::min(columns, cols.size());
    std::string line;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) line += ',';
        line += cols[i].heading;
    }
    line += '\n';
    out << line;
    for (const auto& row : list.rows()) {
        line.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) line += ',';
            if (i < row.size()) line += row[i];
        }
        line += '\n';
        out << line;
    }
}

bool save_processed_output(const std::string& path, const ResultList& list, std::size_t columns,
                           std::string* error) {
    std::ofstream f(path, std::ios::out | std::ios::trunc);
    if (!f) {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    write_processed_output(f, list, columns);
    f.close();
    // Checked after close, so that a failure while flushing buffered text is also reported.
    if (!f) {
        if (error != nullptr) *error = "write failed";
        return false;
    }
    return true;
}

std::string wrong_type_text(const char* chemistry) {
    return format("This file has the wrong chemistry type for %s processing.", chemistry);
}

std::string format_real(const char* fmt, double value) {
    // Non-finite values get fixed text here instead of whatever the format would print for them.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return format(fmt, value);
#pragma GCC diagnostic pop
}

}  // namespace rivulet
