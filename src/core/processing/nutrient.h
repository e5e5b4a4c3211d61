#pragma once
// Nutrient processing (nitrate, phosphate, silicate, nitrite, iron): each measurement state's
// window is averaged per channel, and at each trigger a concentration is computed for the three
// optical paths from the sample's absorbance against the blank and the standards.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "processing/header_keys.h"
#include "processing/raw_file.h"
#include "processing/result_list.h"
#include "params/chemistry_params.h"

namespace rivulet {

struct NutrientResult {
    uint32_t sensor_time = 0;
    uint32_t platform_time = 0;
    float salinity = 0;
    float temperature = 0;
    float depth = 0;
    double selected = 0;  // concentration of the output path, when it is one path and succeeded
    uint8_t status = 0;   // 1 when `selected` is set, else 2
    std::array<float, 3> path{};  // Medium, Short, Long, uM
};

enum NutrientWindow { kWinBlank, kWinSample, kWinStd1, kWinStd2, kWinOcBlank, kWinOcSample, kWinCount };

struct NutrientProcessingState {
    uint8_t previous_state = RawFileRecord::kEndState;
    uint32_t count = 0;
    std::array<double, 8> sums{};
    std::array<std::array<double, 8>, kWinCount> averages{};
    NutrientResult result;
};

// A window stops accumulating once it holds this many records.
inline constexpr uint32_t kWindowCap = 1'000'000;

// The per-record step. True when a result row is to be added; `out` then holds it.
bool process_nutrient_record(NutrientProcessingState& st, uint8_t nutrient_type, const NutrientParams& p,
                             const RawFileRecord& r, NutrientResult& out, ProcessingLog& log);

// Concentration in uM for measurement channel m and monitoring channel n (255: none) from the
// averages of the run so far; false on failure. A channel above 7 fails with a log line.
bool nutrient_concentration(const NutrientProcessingState& st, uint8_t nutrient_type, const NutrientParams& p,
                            uint8_t m, uint8_t n, double& out, ProcessingLog& log);

// Header: parameters, chemistry type and (read by batch processing) the sensor name.
struct NutrientHeader {
    HeaderInfo info;
    NutrientParams params;
    std::string sensor_name;
    // Older sensors name one channel instead of the three paths' channels, and the channel that
    // monitors its drift. An input channel marks a header of that layout: its three values then
    // set the paths' channels and the output path in `params`.
    std::optional<uint8_t> legacy_input_channel;
    uint8_t legacy_drift_correction = 0;
    uint8_t legacy_drift_channel = 0;
};
// Parameters before a header is read: every byte 0 except the three monitoring channels (255).
NutrientParams nutrient_header_defaults();
NutrientHeader read_nutrient_header(LineReader& lines);
// The chemistry keys of a nutrient header, those of the older layout included.
std::span<const HeaderKey<NutrientHeader>> nutrient_header_keys();

// Result list columns and cells. Eight columns; batch processing adds "Sensor Name".
std::vector<ResultColumn> nutrient_columns();
std::vector<ResultColumn> batch_nutrient_columns();
std::vector<std::string> nutrient_row_cells(const NutrientResult& r);
inline constexpr std::size_t kNutrientSaveColumns = 8;
inline constexpr std::size_t kBatchNutrientSaveColumns = 9;

// Reads the records from the current position (the caller has rewound), hands them to the step
// with a fresh state, adds a row per result and, at the end of the input, the end marker. The
// single-file reader empties the list first; given a sensor name (batch), rows are appended and
// carry it as a ninth cell. False when reading stopped on a read error.
bool read_nutrient_records(LineReader& lines, uint8_t nutrient_type, const NutrientParams& p, ResultList& list,
                           ProcessingLog& log, const std::string* batch_sensor_name = nullptr);

// Names and texts of the nutrient dialog.
inline constexpr const char* kNutrientTitle = "Process Raw Nutrient Data";
inline constexpr const char* kNutrientNoHeader =
    "No Nutrient Processing Parameters found in file header: please enter them by hand, or connect a sensor "
    "and try again to use the current values from the sensor.";
inline constexpr const char* kNutrientIoCaption = "Process Raw Nutrient Output";
// "Nitrate", "Phosphate", ... for a nutrient type; nullptr for any other type.
const char* nutrient_name(uint8_t nutrient_type);
// The window title and the three concentration headings for a type ("Process Raw Nitrate Data",
// "Nitrate (Medium.uM)", ...); false for a type that is not a nutrient (labels stay as they are).
bool nutrient_labels(uint8_t nutrient_type, std::string& title, std::array<std::string, 3>& headings);
// dilution_text, standard_concentration_text and nutrient_enabling, shared with the chemistry
// configuration, are in params/chemistry_params.h.

}  // namespace rivulet
