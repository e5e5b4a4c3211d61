#pragma once
// What a processing run gives out: rows of string cells for the result list (capped at 5001 rows,
// the oldest dropped first), lines for the processing log, and the processed output file written
// from the list.
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "util/format.h"

namespace rivulet {

// The processing log. Lines are formatted only when someone listens, so that a run without a log
// costs nothing for it. Each line is at most 255 characters.
class ProcessingLog {
public:
    using Sink = std::function<void(const std::string&)>;
    static constexpr std::size_t kMaxLine = 255;

    ProcessingLog() = default;
    explicit ProcessingLog(Sink sink) : sink_(std::move(sink)) {}

    bool on() const { return static_cast<bool>(sink_); }
    void line(const char* fmt, ...) RIVULET_PRINTF(2, 3);

private:
    Sink sink_;
};

struct ResultColumn {
    std::string heading;
    int width = 10;  // in average character widths
};

class ResultList {
public:
    static constexpr std::size_t kMaxRows = 5001;

    ResultList() = default;
    explicit ResultList(std::vector<ResultColumn> columns) : columns_(std::move(columns)) {}

    const std::vector<ResultColumn>& columns() const { return columns_; }
    void set_columns(std::vector<ResultColumn> columns) { columns_ = std::move(columns); }
    void set_heading(std::size_t column, std::string heading) { columns_.at(column).heading = std::move(heading); }

    // Adds a row at the end; with 5001 rows already there the oldest goes first.
    void add_row(std::vector<std::string> cells);
    void clear() {
        rows_.clear();
        added_ = 0;
    }
    const std::deque<std::vector<std::string>>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }
    // Rows added since the list was made or last cleared, dropped ones included: someone who saw
    // `before` of them finds the newer ones as the last min(added() - before, size()) rows.
    uint64_t added() const { return added_; }

private:
    std::vector<ResultColumn> columns_;
    std::deque<std::vector<std::string>> rows_;
    uint64_t added_ = 0;
};

// The processed output file: the first `columns` headings joined by ',', then every row, oldest
// first, its first `columns` cells joined by ','; nothing quoted, "\n" after each line (the
// stream's text mode makes it the platform's line end).
void write_processed_output(std::ostream& out, const ResultList& list, std::size_t columns);

// Saves to a file. False when it cannot be opened or written (error then says why).
bool save_processed_output(const std::string& path, const ResultList& list, std::size_t columns,
                           std::string* error = nullptr);

// Cell text of a real for a result list: printf's fmt for finite values, and "nan", "inf" or
// "-inf" otherwise (printf would give "-nan" for some NaNs).
std::string format_real(const char* fmt, double value) RIVULET_PRINTF(1, 0);

// Texts of the processing dialogs that the core shares.
inline constexpr const char* kIoErrorText = "I/O error reading input file";
inline constexpr const char* kSaveCaption = "Save Processed Output";
inline constexpr const char* kSaveFailedFormat = "Unable to open %s for write";
inline constexpr const char* kSavedFormat = "Processed Output saved to %s";
inline constexpr const char* kCannotOpenFormat = "Can't open file %s";
inline constexpr const char* kCancelledText = "Processing cancelled";
// The last log line of a run that read a file to its end and gave no row (a processed file
// opened by mistake, a file recorded with other states): the list alone would just stay empty.
inline constexpr const char* kNoResultsFormat = "No results in %s";
inline void log_if_no_results(ProcessingLog& log, uint64_t rows_added, const std::string& path) {
    if (rows_added == 0) log.line(kNoResultsFormat, path.c_str());
}
// "This file has the wrong chemistry type for Nutrient processing." ("pH", "TA", "DIC").
std::string wrong_type_text(const char* chemistry);
// The file choices: raw files to open (one, or several for batch processing) and the processed
// output file to save. Filters are "description (pattern)"; the default extension is "csv".
inline constexpr const char* kRawFileDialogTitle = "Raw Output File";
inline constexpr const char* kRawFileFilters[] = {"Raw Output Files (*.csv)", "All Files (*.*)"};
inline constexpr const char* kSaveDialogTitle = "Processed Results Output File";
inline constexpr const char* kSaveFilters[] = {"CSV Files (*.csv)", "All Files (*.*)"};
inline constexpr const char* kFileDefaultExtension = "csv";

}  // namespace rivulet
