#pragma once
// A nutrient or pH sensor's processing of its own raw records, record by record as it takes them:
// the project's nutrient and pH processing, with the parameters the sensor's raw file header gives
// (its parameter block and thermistor calibrations written as header keys and read back by the
// header readers). So its processed records are the rows that processing its recorded raw file
// gives.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "monitor/processed_record.h"
#include "monitor/raw_record.h"
#include "params/chemistry_params.h"
#include "processing/record_stream.h"

namespace rivulet {

// A raw record as its line in the raw file reads back: the numbers the file's processing gets, to
// the last bit (volts to seven decimals, the other reals to a thousandth). Printing costs more
// than the processing, and a run repeats a few hundred channel codes and platform values, so each
// text is printed and read once.
class RecordReadBack {
public:
    RawFileRecord operator()(const RawRecord& r);

private:
    double volts(uint16_t code);
    // `field` is the real's place in the record: most of them keep their value record after record.
    double real(std::size_t field, double value);

    std::vector<double> volts_;  // by converter code; NaN until read
    struct Last {
        uint64_t bits = 0;
        double read = 0;
        bool set = false;
    };
    std::array<Last, 6> last_{};
    std::unordered_map<uint64_t, double> reals_;  // by the bits of the value printed
};

class OnBoardProcessing {
public:
    // Processing for a run with these parameters; nullptr (with `problem` for a pH sensor whose
    // parameters cannot be processed) for a chemistry without on-board processing.
    static std::unique_ptr<OnBoardProcessing> make(uint8_t chemistry, std::span<const uint8_t> params,
                                                   const std::array<ThermistorCalibration, 2>& thermistors,
                                                   std::string& problem);

    // One raw record, as its raw file line reads back; a processed record when it completed a
    // result. Dive number and platform direction are not in the raw records: the caller adds them.
    std::optional<ProcessedRecord> take(const RawRecord& r, ProcessingLog& log);
    // The end of the run, as the end of its file.
    std::optional<ProcessedRecord> finish(ProcessingLog& log);

    // "Nitrate 12.503 uM", "pH 8.050": the value of a record as the diagnostics log reports it.
    std::string value_text(const ProcessedRecord& r) const;

private:
    OnBoardProcessing(uint8_t chemistry, std::optional<NutrientRecordStream> nutrient,
                      std::optional<PhRecordStream> ph);
    std::optional<ProcessedRecord> record_of(const std::optional<NutrientResult>& n) const;
    std::optional<ProcessedRecord> record_of(const std::optional<PhStreamResult>& p) const;

    uint8_t chemistry_;
    RecordReadBack read_back_;
    std::optional<NutrientRecordStream> nutrient_;
    std::optional<PhRecordStream> ph_;
};

}  // namespace rivulet
