#pragma once
// DIC processing: channel 0 carries a conductivity step during each inlet's measurement state;
// the step of the latest CRM measurement scales every later sample's step into umol/kg.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "processing/ph.h"
#include "processing/raw_file.h"
#include "processing/result_list.h"
#include "params/chemistry_params.h"

namespace rivulet {

struct DicResult {
    uint16_t measurement_state = 0;
    uint32_t time = 0;
    double dic = 0;
    uint8_t validity = 0;  // 1 good, 2 bad
    float sample_step = 0;
    float crm_step = 0;
    float temperature = 0;
};

struct DicProcessingState {
    static constexpr uint32_t kRing = 30;
    uint8_t previous_state = RawFileRecord::kEndState;
    uint32_t count = 0;  // records of the window, as wide as a nutrient window's count
    std::array<double, kRing> ring{};
    double minimum = 0;
    double temperature = 0;
    double crm_step = 0;
    bool crm_available = false;
    float crm_value = 0;
    DicResult result;
};

struct DicRunParams {
    DicParams params;
    ThermistorCalibration thermistor;  // thermistor 0
};

// The per-record step. True when a result row is to be added; `out` then holds it.
bool process_dic_record(DicProcessingState& st, const DicRunParams& rp, const RawFileRecord& r, DicResult& out,
                        ProcessingLog& log);

struct DicHeader {
    HeaderInfo info;
    DicParams params;  // all zero before the header
    // The thermistor calibrations after this header: its keys for thermistor 0 over those kept.
    KeptThermistors thermistors;
};
// Thermistor 0 keys update kept.cal[0].
DicHeader read_dic_header(LineReader& lines, KeptThermistors& kept);
std::span<const HeaderKey<DicHeader>> dic_header_keys();

std::vector<ResultColumn> dic_columns();
std::vector<std::string> dic_row_cells(const DicResult& r);
inline constexpr std::size_t kDicSaveColumns = 4;

// Reads the records (at least 15 fields) with a fresh state, empties the list first, adds a row
// per result, and hands over the end marker at the end. False on a read error.
bool read_dic_records(LineReader& lines, const DicRunParams& rp, ResultList& list, ProcessingLog& log);

inline constexpr const char* kDicTitle = "Process Raw DIC Data";
inline constexpr const char* kDicNoHeader = "No DIC Processing Parameters found in file header: please enter them by hand.";
inline constexpr const char* kDicIoCaption = "Process Raw DIC Output";
// A CRM value as its edit shows it: "%.2f" of the value plus 0.001, so that a float just below a
// hundredth (2015.4999) shows the hundredth it was entered as.
std::string crm_value_text(float value);

// dic_inlet_enabling, shared with the chemistry configuration, is in params/chemistry_params.h.

}  // namespace rivulet
