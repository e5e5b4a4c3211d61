// Processing one line at a time (processing/record_stream) against processing the file: the same
// lines must give the same rows in the same order. Byte 0 picks nutrient or pH; the rest is the
// raw file, whose header gives the parameters.
#include "params/chemistry_config.h"
#include "processing/nutrient.h"
#include "processing/ph.h"
#include "processing/record_stream.h"
#include "raw_support.h"

using namespace rivulet;

namespace {

// Copies the rows into plain vectors so that the two lists compare with ==, row by row and cell by
// cell, in order.
std::vector<std::vector<std::string>> rows_of(const ResultList& list) {
    return {list.rows().begin(), list.rows().end()};
}

void nutrient(const std::string& text) {
    MemorySource source(text);
    LineReader lines(source);
    const NutrientHeader h = read_nutrient_header(lines);
    // A header whose chemistry type is not a nutrient falls back to nitrate, so both paths below
    // run with the same type.
    const uint8_t type = is_nutrient(h.info.chemistry_type) ? h.info.chemistry_type : kChemNitrate;
    // Reading the records starts again from the first line, so the header lines are offered to the
    // record reader too. A rewind that fails ends the run as a failed check.
    FUZZ_CHECK(lines.rewind());
    ProcessingLog log = fuzz::checked_log();
    ResultList from_file(nutrient_columns());
    FUZZ_CHECK(read_nutrient_records(lines, type, h.params, from_file, log));

    FUZZ_CHECK(lines.rewind());
    // The stream is fed the same lines, in the same order, as the file reader read them after the
    // second rewind.
    NutrientRecordStream stream(type, h.params);
    ResultList from_stream(nutrient_columns());
    std::string_view line;
    while (lines.next(line))
        if (auto r = stream.take(line, log)) from_stream.add_row(nutrient_row_cells(*r));
    // finish hands over a row that the last take still held back; without it the last row would be
    // missing and the comparison would fail.
    if (auto r = stream.finish(log)) from_stream.add_row(nutrient_row_cells(*r));
    FUZZ_CHECK(rows_of(from_file) == rows_of(from_stream));
}

void ph(const std::string& text) {
    MemorySource source(text);
    LineReader lines(source);
    KeptThermistors kept;
    const PhHeader h = read_ph_header(lines, kept);
    // Headers whose parameters ph_parameter_problem reports as a problem are dropped here, and no
    // comparison is made for them.
    if (ph_parameter_problem(h.params, h.sample_interval_ms)) return;
    const PhRunParams rp{h.params, h.sample_interval_ms, kept.cal};
    FUZZ_CHECK(lines.rewind());
    ProcessingLog log = fuzz::checked_log();
    ResultList from_file(ph_columns());
    FUZZ_CHECK(read_ph_records(lines, rp, from_file, log));

    FUZZ_CHECK(lines.rewind());
    PhRecordStream stream(rp);
    ResultList from_stream(ph_columns());
    std::string_view line;
    while (lines.next(line))
        if (auto r = stream.take(line, log)) from_stream.add_row(ph_row_cells(r->result));
    if (auto r = stream.finish(log)) from_stream.add_row(ph_row_cells(r->result));
    FUZZ_CHECK(rows_of(from_file) == rows_of(from_stream));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // Only the low bit of byte 0 counts: odd picks pH, even picks nutrient.
    const bool use_ph = in.byte() & 1;
    const std::string text(in.rest_text());
    if (use_ph) {
        ph(text);
    } else {
        nutrient(text);
    }
    return 0;
}
