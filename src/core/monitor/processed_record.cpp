/*
 * Builds the twelve display cells of a processed record, the processed list's default columns and
 * the captions each chemistry gives them. clear_output sends CLEAR_OUTPUT over the link.
 */
#include "monitor/processed_record.h"

#include "link/catalogue.h"
#include "link/command.h"
#include "params/chemistry_config.h"
#include "util/format.h"
#include "util/time.h"

namespace rivulet {

namespace {

// Any validity code other than 1 or 2 shows as "unknown".
const char* validity_text(uint8_t v) {
    switch (v) {
        case 1: return "good";
        case 2: return "bad";
        default: return "unknown";
    }
}

// Direction codes outside 1 to 4 show as "unknown".
const char* direction_text(uint8_t d) {
    switch (d) {
        case 1: return "surfaced";
        case 2: return "diving";
        case 3: return "climbing";
        case 4: return "hovering";
        default: return "unknown";
    }
}

}  // namespace

ProcessedCells processed_record_cells(const ProcessedRecord& r) {
    ProcessedCells c;
    c[0] = format("%u", r.dive);
    c[1] = format_live_time(r.sensor_time);
    c[2] = format_live_time(r.platform_time);
    // Value, depth, salinity, temperature and P1 to P3 all show three decimals.
    c[3] = format("%.3f", r.value);
    c[4] = validity_text(r.validity);
    c[5] = format("%.3f", r.depth);
    c[6] = direction_text(r.direction);
    c[7] = format("%.3f", r.salinity);
    c[8] = format("%.3f", r.temperature);
    c[9] = format("%.3f", r.p1);
    c[10] = format("%.3f", r.p2);
    c[11] = format("%.3f", r.p3);
    return c;
}

std::array<ListColumn, kProcessedColumnCount> processed_columns() {
    return {{
        {"Dive Number", 10, "65535"},
        {"Sensor Timestamp", 15, "00/00/0000 00:00:00"},
        {"Platform Timestamp", 15, "00/00/0000 00:00:00"},
        {"Value", 10},
        {"Validity", 10},
        {"Platform Depth (m)", 15},
        {"Platform Direction", 15},
        {"Platform Salinity (PSU)", 15},
        {"Platform Temperature (\xB0" "C)", 20},
        {"P1", 15},
        {"P2", 15},
        {"P3", 15},
    }};
}

void set_processed_captions(std::array<ListColumn, kProcessedColumnCount>& columns, uint8_t chemistry_type) {
    struct Captions {
        const char* first;
        const char* value;
        const char* p1;
        const char* p2;
        const char* p3;
    };
    // The nutrient chemistries share these P1 to P3 captions and differ only in the value caption.
    static constexpr Captions kNutrient{nullptr, nullptr, "Medium (uM)", "Short (uM)", "Long (uM)"};
    // A null caption means the column keeps whatever caption it already has.
    Captions c{};
    switch (chemistry_type) {
        case kChemGeneric: c = {nullptr, "Generic Value", nullptr, nullptr, nullptr}; break;
        // The comma expression first copies kNutrient, then overwrites its value caption.
        case kChemNitrate: c = kNutrient, c.value = "Nitrate (uM)"; break;
        case kChemPhosphate: c = kNutrient, c.value = "Phosphate (uM)"; break;
        case kChemSilicate: c = kNutrient, c.value = "Silicate (uM)"; break;
        case kChemNitrite: c = kNutrient, c.value = "Nitrite (uM)"; break;
        case kChemIron: c = kNutrient, c.value = "Iron (uM)"; break;
        case kChemPh: c = {nullptr, "pH", "Platform DO (ml/l)", "r", "Thermistor t (degC)"}; break;
        case kChemTa: c = {nullptr, "TA (umol/kg)", "Absorbance LED1", "Absorbance LED2", "Temperature (C)"}; break;
        case kChemDic:
            c = {"Meas State", "DIC (umol/kg)", "Sample Step (V)", "CRM Step (V)", "Temperature (C)"};
            break;
        // The backslashes keep the question marks from forming a trigraph.
        case kChemAmmonia: c = {nullptr, "Ammonia (?\?\?)", nullptr, nullptr, nullptr}; break;
        // An unrecognised chemistry renames only the value column.
        default: c = {nullptr, "Unknown Value", nullptr, nullptr, nullptr}; break;
    }
    const auto set = [&](std::size_t column, const char* caption, int width) {
        // The caption and width are replaced, but the column's sample text is kept.
        if (caption) columns[column] = {caption, width, columns[column].sample};
    };
    set(0, c.first, 10);
    set(3, c.value, 15);
    set(9, c.p1, 15);
    set(10, c.p2, 15);
    set(11, c.p3, 15);
}

// Returns the exchange's status without reading a reply.
CommandStatus clear_output(HidLink& link) { return command_exchange(link, CLEAR_OUTPUT); }

}  // namespace rivulet
