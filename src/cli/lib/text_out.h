#pragma once
// Cells and values as the command-line tool writes them: CSV cells quoted only where a comma, a
// quote or a line end would break the columns, and the pieces of one-line JSON objects.
#include <span>
#include <string>
#include <string_view>

namespace rivulet::cli {

std::string csv_cell(std::string_view s);
// The cells joined by commas, without a line end.
std::string csv_line(std::span<const std::string> cells);

// A JSON string (the text must be UTF-8); control characters are escaped.
std::string json_string(std::string_view utf8);
// The shortest text that reads back as the same value; "null" for a value that is not finite,
// which JSON cannot hold.
std::string json_number(double v);
std::string json_number(float v);

}  // namespace rivulet::cli
