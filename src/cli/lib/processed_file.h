#pragma once
// Reading back a processed output file (what `process` and the processing dialogs' Save write)
// for a plot: a heading line, then rows whose first cell is the platform time
// "dd/mm/yyyy hh:mm:ss" (a plain number from 2^31 on, as the files write such times).
//
// The value plotted is the first column after the time columns (and after DIC's "Meas State"):
// the medium-path concentration of a nutrient file, the pH, the TA or the DIC. Its heading names
// the chemistry, whose axis the chart takes. A row without a platform time (01/01/1970 00:00:00)
// takes its sensor time where the file has that column (nutrient files). Rows whose time or value
// cannot be read, or whose value is not finite, are left out and counted.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivulet::cli {

struct ProcessedFilePoint {
    uint32_t time = 0;  // seconds since 1970
    double value = 0;
    bool operator==(const ProcessedFilePoint&) const = default;
};

struct ProcessedFile {
    std::string value_heading;
    uint8_t chemistry_type = 0;
    std::vector<ProcessedFilePoint> points;  // in file order
    std::size_t left_out = 0;
};

// nullopt, with `error` saying why, when the heading is not that of a processed output file.
std::optional<ProcessedFile> read_processed_file(std::istream& in, std::string& error);

// A time cell of a processed output file.
std::optional<uint32_t> parse_file_time(std::string_view text);

// The chemistry type a value column's heading names ("Nitrate (Medium.uM)", "pH", "TA (uM)",
// "DIC (umol/kg)"); the generic type for any other heading.
uint8_t chemistry_of_heading(std::string_view heading);

}  // namespace rivulet::cli
