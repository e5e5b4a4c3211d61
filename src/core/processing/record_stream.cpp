/*
 * Feeds raw records one at a time into the same per-record steps the file readers use. Each stream
 * keeps its own copy of the parameters and its processing state across calls. A line is filtered
 * first: comment lines and lines with a field count the chemistry rejects give nothing. Otherwise
 * it is scanned into a record and processed. finish() pushes the end marker, so a measurement that
 * is still open can give its last result.
 */
#include "processing/record_stream.h"

namespace rivulet {

NutrientRecordStream::NutrientRecordStream(uint8_t nutrient_type, const NutrientParams& params)
    : type_(nutrient_type), params_(params) {}

std::optional<NutrientResult> NutrientRecordStream::take(std::string_view line, ProcessingLog& log) {
    if (!line.empty() && line[0] == '%') return std::nullopt;
    RawFileRecord r;
    if (!nutrient_accepts(scan_raw_record(line, r))) return std::nullopt;
    return take(r, log);
}

std::optional<NutrientResult> NutrientRecordStream::take(const RawFileRecord& r, ProcessingLog& log) {
    NutrientResult out;
    if (!process_nutrient_record(state_, type_, params_, r, out, log)) return std::nullopt;
    return out;
}

std::optional<NutrientResult> NutrientRecordStream::finish(ProcessingLog& log) {
    return take(RawFileRecord::end_marker(), log);
}

PhRecordStream::PhRecordStream(const PhRunParams& params) : params_(params) {}

std::optional<PhStreamResult> PhRecordStream::take(const RawFileRecord& r, ProcessingLog& log) {
    // Read before process_ph_record runs, because that call takes the state by reference and may
    // change it.
    const uint8_t previous = state_.previous_state;
    PhStreamResult out;
    const bool done = process_ph_record(state_, params_, r, out.result, log);
    // A result is made on leaving the measurement, before a record that enters the intake state
    // starts the next one: the intake it belongs to is the one kept before this record.
    out.intake = intake_;
    // Only a change into the intake state replaces the kept record, so a run of intake records
    // keeps the first of the run.
    if (r.state != previous && r.state == params_.params.sample_intake_state) intake_ = r;
    if (!done) return std::nullopt;
    return out;
}

std::optional<PhStreamResult> PhRecordStream::take(std::string_view line, ProcessingLog& log) {
    if (!line.empty() && line[0] == '%') return std::nullopt;
    RawFileRecord r;
    if (!ph_accepts(scan_raw_record(line, r))) return std::nullopt;
    return take(r, log);
}

std::optional<PhStreamResult> PhRecordStream::finish(ProcessingLog& log) {
    return take(RawFileRecord::end_marker(), log);
}

}  // namespace rivulet
