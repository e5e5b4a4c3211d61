#pragma once
// pH processing: a blank reference from a fixed window at the start of the sample measurement
// state, absorbances at 434 and 578 nm for the later samples, a least-squares fit of their ratio
// over the part of the dye peak between two targets, and the pH of that ratio (purified
// meta-cresol purple, Liu, Patsavas and Byrne 2011) corrected to the platform's temperature.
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

// The thermistor calibrations that pH and DIC headers fill. They are not cleared from one file
// to the next: a file whose header lacks them uses what an earlier header gave. The caller (the
// dialog session, or one CLI run) owns this and passes it to every header read.
struct KeptThermistors {
    std::array<ThermistorCalibration, 2> cal{};
};

struct PhPoint {
    uint32_t index = 0;
    double x = 0;  // absorbance at 434 nm
    double y = 0;  // absorbance at 578 nm
    double t = 0;  // temperature, degC
};

struct PhSums {
    uint32_t n = 0;  // records, as wide as a nutrient window's count
    double x2 = 0, x3 = 0, x4 = 0, xy = 0, x2y = 0, t = 0;
};

struct PhResult {
    uint32_t time = 0;
    uint8_t valid = 0;
    float salinity = 0, temperature = 0, oxygen = 0;
    double ph = 0;
    double r = 0;
    double r_adjusted = 0;
    double thermistor_temperature = 0;
};

// One measurement's state, reset on entering the sample measurement state.
struct PhMeasurement {
    uint32_t sample_index = 0;
    double reference_434 = 0, reference_578 = 0;
    PhPoint peak_578, start, end;
    PhSums running, window;
    bool channel_fault_logged = false;
};

struct PhProcessingState {
    uint8_t previous_state = RawFileRecord::kEndState;
    PhMeasurement m;
    PhResult result;
};

// Parameters of a run: the record, the sample interval and the thermistor calibrations.
struct PhRunParams {
    PhParams params;
    uint32_t sample_interval_ms = 100;
    std::array<ThermistorCalibration, 2> thermistors{};
};

// The blank window in sample indices: start = start offset x 1000 / interval, end likewise.
struct PhBlankWindow {
    uint32_t start = 0, end = 0;
};
std::optional<PhBlankWindow> ph_blank_window(const PhParams& p, uint32_t sample_interval_ms);

// Why these parameters cannot be processed (a sample interval of 0, a blank end before the
// blank start), or nullopt when they can.
std::optional<std::string> ph_parameter_problem(const PhParams& p, uint32_t sample_interval_ms);

// The per-record step. True when a result row is to be added; `out` then holds it.
bool process_ph_record(PhProcessingState& st, const PhRunParams& rp, const RawFileRecord& r, PhResult& out,
                       ProcessingLog& log);

// pH at temperature t (degC) for salinity S and the fitted ratio r; false when undefined.
bool ph_from_ratio(const PhParams& p, double S, double r, double t, double& ph);

struct PhHeader {
    HeaderInfo info;
    PhParams params;
    uint32_t sample_interval_ms = 100;
    // The thermistor calibrations after this header: its keys over those kept from earlier files.
    KeptThermistors thermistors;
};
// Parameters before a header is read: all 0 except the two thermistor scales (0.5) and the
// R adjustment scale (1.0, the sensor's own default; 0 would make every pH fail).
PhParams ph_header_defaults();
// Reads keys from every line of the file (not only the header). The chemistry type is 4 unless a
// header says otherwise. Thermistor keys update `kept`.
PhHeader read_ph_header(LineReader& lines, KeptThermistors& kept);
std::span<const HeaderKey<PhHeader>> ph_header_keys();

std::vector<ResultColumn> ph_columns();
std::vector<std::string> ph_row_cells(const PhResult& r);
inline constexpr std::size_t kPhSaveColumns = 8;

// Reads the records (20-field lines only) with a fresh state, empties the list first, adds a row
// per result, and at the end of the input hands over the end marker. False on a read error.
// The caller has checked ph_parameter_problem.
bool read_ph_records(LineReader& lines, const PhRunParams& rp, ResultList& list, ProcessingLog& log);

inline constexpr const char* kPhTitle = "Process Raw pH Data";
inline constexpr const char* kPhNoHeader =
    "No pH Processing Parameters found in file header: please enter them by hand, or connect a sensor and "
    "try again to use the current values from the sensor.";
inline constexpr const char* kPhIoCaption = "Process Raw Nutrient Output";
// The real parameters' edits show "%.5f" (format_real).
inline constexpr const char* kPhRealFormat = "%.5f";
// A blank offset typed into its edit keeps the low 16 bits, as the header's value does.
inline uint16_t blank_offset_from_entry(uint64_t value) { return static_cast<uint16_t>(value); }

}  // namespace rivulet
