#pragma once
// The lines `monitor` prints: a CSV heading and one CSV row per record with the cells of the
// desktop program's lists, or one JSON object per record with typed fields. Everything is UTF-8.
#include <cstdint>
#include <string>

#include "monitor/processed_record.h"
#include "monitor/raw_record.h"

namespace rivulet::cli {

enum class LineFormat { csv, jsonl };

// The 20 columns of the raw list.
std::string raw_heading();
// The cells of the raw list, or {"counter", "state", "sensor_time" (seconds since 1970) and
// "sensor_time_text", "channels" (8 values in volts), "temperature" (degC), "supply" (V),
// "hall_inject", "hall_withdraw", "platform_salinity", "platform_temperature", "platform_oxygen",
// "platform_depth", "platform_time", "platform_time_text"}, the platform fields null when the
// record has no platform data.
std::string raw_line(const RawRecord& r, LineFormat format);

// The 12 columns of the processed list with the captions of the chemistry.
std::string processed_heading(uint8_t chemistry_type);
// The cells of the processed list, or {"dive" (DIC: the measurement state), "sensor_time",
// "sensor_time_text", "platform_time", "platform_time_text", "value", "validity" ("good", "bad",
// "unknown"), "depth", "direction" ("surfaced", "diving", "climbing", "hovering", "unknown"),
// "salinity", "temperature", "p1", "p2", "p3"}.
std::string processed_line(const ProcessedRecord& r, LineFormat format);

}  // namespace rivulet::cli
