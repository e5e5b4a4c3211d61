// A TA raw file: header, then the records replayed through TA processing.
#include "processing/ta.h"
#include "raw_support.h"

using namespace rivulet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
    LineReader lines(source);
    const TaHeader h = read_ta_header(lines);
    FUZZ_CHECK(lines.rewind());
    ResultList list(ta_columns());
    ProcessingLog log = fuzz::checked_log();
    FUZZ_CHECK(read_ta_records(lines, h.run, list, log));
    fuzz::check_output(list, kTaSaveColumns);
    return 0;
}
