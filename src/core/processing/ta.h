#pragma once
// Total alkalinity processing: the measurement channel is averaged over the blank and sample
// states of both LEDs, and at the trigger the two absorbances give a temperature-corrected ratio,
// the indicator's pH and the alkalinity.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "processing/header_keys.h"
#include "processing/raw_file.h"
#include "processing/result_list.h"
#include "params/chemistry_params.h"

namespace rivulet {

struct TaResult {
    uint32_t time = 0;
    double ta = 0;
    uint8_t valid = 0;
    float absorbance_led1 = 0;
    float absorbance_led2 = 0;
    float temperature = 0;
};

struct TaProcessingState {
    uint8_t previous_state = RawFileRecord::kEndState;
    uint32_t count = 0;
    double sum = 0, sum_t1 = 0, sum_t2 = 0;
    double b1 = 0, b2 = 0, s1 = 0, s2 = 0;
    double t1 = 0, t2 = 0;
    TaResult result;
};

struct TaRunParams {
    TaParams params;
    std::array<ThermistorCalibration, 2> thermistors{};
};

// The per-record step. True when a result row is to be added; `out` then holds it. A channel
// above 7 (measurement or thermistor) fails the result with a log line and no row.
bool process_ta_record(TaProcessingState& st, const TaRunParams& rp, const RawFileRecord& r, TaResult& out,
                       ProcessingLog& log);

struct TaHeader {
    HeaderInfo info;
    TaRunParams run;  // TaParams and both thermistors, all zero before the header
};
TaHeader read_ta_header(LineReader& lines);
std::span<const HeaderKey<TaHeader>> ta_header_keys();

std::vector<ResultColumn> ta_columns();
std::vector<std::string> ta_row_cells(const TaResult& r);
inline constexpr std::size_t kTaSaveColumns = 4;

// Reads the records (at least 15 fields) with a fresh state, empties the list first, adds a row
// per result, and hands over the end marker at the end. False on a read error.
bool read_ta_records(LineReader& lines, const TaRunParams& rp, ResultList& list, ProcessingLog& log);

inline constexpr const char* kTaTitle = "Process Raw TA Data";
inline constexpr const char* kTaNoHeader = "No TA Processing Parameters found in file header: please enter them by hand.";
inline constexpr const char* kTaIoCaption = "Process Raw TA Output";
// The real parameters' edits show "%g" (format_real).
inline constexpr const char* kTaRealFormat = "%g";

}  // namespace rivulet
