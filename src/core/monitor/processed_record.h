#pragma once
// The sensor's processed records (READ_OUTPUT_RECORD) and how the processed output list shows
// them: the twelve cells of a record and the column captions of each chemistry.
#include <array>
#include <cstdint>
#include <string>

#include "link/frame.h"
#include "link/hid_link.h"
#include "monitor/raw_list.h"
#include "util/record_layout.h"

namespace rivulet {

struct ProcessedRecord {
    static constexpr std::size_t kSize = 53;
    uint16_t dive = 0;  // for DIC: the measurement state
    uint32_t sensor_time = 0;
    uint32_t platform_time = 0;
    float salinity = 0, temperature = 0, depth = 0;
    double value = 0;
    uint8_t validity = 1;   // 1 good, 2 bad
    uint8_t direction = 0;  // 1 surfaced, 2 diving, 3 climbing, 4 hovering
    float p1 = 0, p2 = 0, p3 = 0;
    static constexpr auto kFields = std::make_tuple(
        layout::field(&ProcessedRecord::dive, 1), layout::field(&ProcessedRecord::sensor_time, 3),
        layout::field(&ProcessedRecord::platform_time, 7), layout::field(&ProcessedRecord::salinity, 11),
        layout::field(&ProcessedRecord::temperature, 15), layout::field(&ProcessedRecord::depth, 19),
        layout::field(&ProcessedRecord::value, 23), layout::field(&ProcessedRecord::validity, 39),
        layout::field(&ProcessedRecord::direction, 40), layout::field(&ProcessedRecord::p1, 41),
        layout::field(&ProcessedRecord::p2, 45), layout::field(&ProcessedRecord::p3, 49));
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static ProcessedRecord from_bytes(const uint8_t* p) { return layout::decode<ProcessedRecord>(p); }
    bool operator==(const ProcessedRecord&) const = default;
};

inline constexpr std::size_t kProcessedColumnCount = 12;
using ProcessedCells = std::array<std::string, kProcessedColumnCount>;
ProcessedCells processed_record_cells(const ProcessedRecord& r);

// The columns as the view is created, and the captions its chemistry gives them: a column given a
// caption is 15 characters wide, but the first column of DIC 10; the columns a chemistry does not
// name keep theirs (a refresh from DIC to a nutrient leaves "Meas State" in place).
std::array<ListColumn, kProcessedColumnCount> processed_columns();
void set_processed_captions(std::array<ListColumn, kProcessedColumnCount>& columns, uint8_t chemistry_type);

// The requests of the output stream.
inline constexpr std::array<uint8_t, 3> kOpenOutputRequest{2, 0xFF, 0xFF};
inline constexpr std::array<uint8_t, 1> kReadOutputRequest{2};
inline constexpr std::size_t kProcessedListCap = 1001;

// CLEAR_OUTPUT: wipes every processed record on the sensor.
CommandStatus clear_output(HidLink& link);
inline constexpr const char* kClearCaption = "Clear";
inline constexpr const char* kClearOutputFailed = "Unable to clear outputs";
inline constexpr const char* kClearOutputQuestion =
    "This will permanently wipe the processed output data from the sensor. Are you sure you want to do this?";

}  // namespace rivulet
