/*
 * Formats monitor records as CSV or JSON lines. The CSV path reuses the list cell functions and
 * csv_line; the JSON path builds objects with JsonObject, whose values must already be JSON text.
 * Headings come from the column tables' titles.
 */
#include "cli/record_lines.h"

#include <array>
#include <string_view>

#include "cli/text_out.h"
#include "util/text.h"
#include "util/time.h"

namespace rivulet::cli {

namespace {

// Builds {"key":value,...} a field at a time; values are JSON already.
class JsonObject {
public:
    JsonObject& field(std::string_view key, const std::string& json) {
        // text_ is just "{" before the first field, so only later fields get a leading comma. The
        // key is quoted by json_string, but the value is appended as given.
        text_ += text_.size() == 1 ? "" : ",";
        text_ += json_string(key);
        text_ += ':';
        text_ += json;
        return *this;
    }
    // Returns a closed copy and leaves text_ open, so calling done twice gives the same text.
    std::string done() { return text_ + "}"; }

private:
    std::string text_ = "{";
};

std::string number(uint32_t v) { return std::to_string(v); }

template <std::size_t N>
std::string heading_of(const std::array<ListColumn, N>& columns) {
    std::array<std::string, N> titles;
    // Each title goes through display_utf8 before the titles are joined into one CSV line.
    for (std::size_t i = 0; i < N; ++i) titles[i] = display_utf8(columns[i].title);
    return csv_line(titles);
}

}  // namespace

std::string raw_heading() { return heading_of(kRawColumns); }

std::string raw_line(const RawRecord& r, LineFormat format) {
    if (format == LineFormat::csv) return csv_line(raw_record_cells(r));
    std::string channels = "[";
    for (std::size_t i = 0; i < r.channels.size(); ++i) {
        if (i) channels += ',';
        // Channel codes are converted to volts; the array length follows r.channels.size().
        channels += json_number(RawRecord::code_to_volts(r.channels[i]));
    }
    channels += "]";
    // The platform values are still formatted when platform_present is 0, but or_null replaces
    // each with null.
    const bool platform = r.platform_present != 0;
    const auto or_null = [platform](const std::string& json) { return platform ? json : std::string("null"); };
    // Milli-units are scaled, e.g. temperature_mdeg 21500 gives 21.5 and supply_mv 3300 gives 3.3.
    return JsonObject()
        .field("counter", number(r.counter))
        .field("state", number(r.state))
        .field("sensor_time", number(r.sensor_time))
        .field("sensor_time_text", json_string(format_live_time(r.sensor_time)))
        .field("channels", channels)
        .field("temperature", json_number(r.temperature_mdeg / 1000.0))
        .field("supply", json_number(r.supply_mv / 1000.0))
        .field("hall_inject", number(r.hall_inject))
        .field("hall_withdraw", number(r.hall_withdraw))
        .field("platform_salinity", or_null(json_number(r.platform_salinity)))
        .field("platform_temperature", or_null(json_number(r.platform_temperature)))
        .field("platform_oxygen", or_null(json_number(r.platform_oxygen)))
        .field("platform_depth", or_null(json_number(r.platform_depth)))
        .field("platform_time", or_null(number(r.platform_time)))
        .field("platform_time_text", or_null(json_string(format_live_time(r.platform_time))))
        .done();
}

std::string processed_heading(uint8_t chemistry_type) {
    // The table is copied and its captions are set for the chemistry before the titles are read.
    auto columns = processed_columns();
    set_processed_captions(columns, chemistry_type);
    return heading_of(columns);
}

std::string processed_line(const ProcessedRecord& r, LineFormat format) {
    // The cells are computed once, and the JSON text fields reuse cells 1, 2, 4 and 6, so they
    // match the CSV columns exactly.
    const ProcessedCells cells = processed_record_cells(r);
    if (format == LineFormat::csv) return csv_line(cells);
    return JsonObject()
        .field("dive", number(r.dive))
        .field("sensor_time", number(r.sensor_time))
        .field("sensor_time_text", json_string(cells[1]))
        .field("platform_time", number(r.platform_time))
        .field("platform_time_text", json_string(cells[2]))
        .field("value", json_number(r.value))
        .field("validity", json_string(cells[4]))
        .field("depth", json_number(r.depth))
        .field("direction", json_string(cells[6]))
        .field("salinity", json_number(r.salinity))
        .field("temperature", json_number(r.temperature))
        .field("p1", json_number(r.p1))
        .field("p2", json_number(r.p2))
        .field("p3", json_number(r.p3))
        .done();
}

}  // namespace rivulet::cli
