// A pH raw file: keys from every line, the parameter check, then the records replayed through pH
// processing with the thermistor calibrations the header left.
#include "processing/ph.h"
#include "raw_support.h"

using namespace rivulet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
    LineReader lines(source);
    KeptThermistors kept;
    const PhHeader h = read_ph_header(lines, kept);
    FUZZ_CHECK(lines.rewind());
    const auto problem = ph_parameter_problem(h.params, h.sample_interval_ms);
    FUZZ_CHECK(problem.has_value() == !ph_blank_window(h.params, h.sample_interval_ms).has_value());
    if (problem) return 0;
    const PhRunParams rp{h.params, h.sample_interval_ms, kept.cal};
    ResultList list(ph_columns());
    ProcessingLog log = fuzz::checked_log();
    FUZZ_CHECK(read_ph_records(lines, rp, list, log));
    fuzz::check_output(list, kPhSaveColumns);
    return 0;
}
