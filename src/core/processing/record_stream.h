#pragma once
// Processing that takes a raw file one line at a time, as the lines are recorded, instead of from
// a file: a sensor that processes its records on board as it takes them. Each line goes through
// the same steps as in the file readers (comment lines and lines of a field count the chemistry
// does not take are passed over; finish() is the end of the file), so the results are the rows a
// processing of the recorded file gives, in the same order.
#include <cstdint>
#include <optional>
#include <string_view>

#include "processing/nutrient.h"
#include "processing/ph.h"
#include "processing/raw_file.h"
#include "processing/result_list.h"

namespace rivulet {

class NutrientRecordStream {
public:
    NutrientRecordStream(uint8_t nutrient_type, const NutrientParams& params);

    // One line (or line piece, as LineReader gives them) without its line end; the result it
    // completed, if any.
    std::optional<NutrientResult> take(std::string_view line, ProcessingLog& log);
    // A record already read from its line, which had 20 fields (every chemistry takes those).
    std::optional<NutrientResult> take(const RawFileRecord& r, ProcessingLog& log);
    // The end of the input: the end marker closes the state that is still open.
    std::optional<NutrientResult> finish(ProcessingLog& log);

private:
    uint8_t type_;
    NutrientParams params_;
    NutrientProcessingState state_;
};

// A pH result keeps only the sensor time, salinity, temperature and oxygen of the sample intake
// record it belongs to; that record comes with it for the platform time and depth.
struct PhStreamResult {
    PhResult result;
    RawFileRecord intake;
};

class PhRecordStream {
public:
    // The caller has checked ph_parameter_problem, as for read_ph_records.
    explicit PhRecordStream(const PhRunParams& params);

    std::optional<PhStreamResult> take(std::string_view line, ProcessingLog& log);
    std::optional<PhStreamResult> take(const RawFileRecord& r, ProcessingLog& log);
    std::optional<PhStreamResult> finish(ProcessingLog& log);

private:

    PhRunParams params_;
    PhProcessingState state_;
    RawFileRecord intake_;
};

}  // namespace rivulet
