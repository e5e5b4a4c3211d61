// A nutrient raw file: its header (the current and the older layout's keys), then its records
// replayed through nutrient processing.
#include "params/chemistry_config.h"
#include "processing/nutrient.h"
#include "raw_support.h"

using namespace rivulet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
    LineReader lines(source);
    const NutrientHeader h = read_nutrient_header(lines);
    FUZZ_CHECK(h.sensor_name.size() <= kSensorNameMax);
    FUZZ_CHECK(lines.rewind());
    // A file without a usable header is processed with what the dialog would offer: the values
    // read so far, for nitrate.
    const uint8_t type = is_nutrient(h.info.chemistry_type) ? h.info.chemistry_type : kChemNitrate;
    ResultList list(nutrient_columns());
    ProcessingLog log = fuzz::checked_log();
    FUZZ_CHECK(read_nutrient_records(lines, type, h.params, list, log));
    fuzz::check_output(list, kNutrientSaveColumns);
    return 0;
}
