// A DIC raw file: header (inlets and thermistor 0), then the records replayed through DIC
// processing.
#include "processing/dic.h"
#include "raw_support.h"

using namespace rivulet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
    LineReader lines(source);
    KeptThermistors kept;
    const DicHeader h = read_dic_header(lines, kept);
    FUZZ_CHECK(lines.rewind());
    const DicRunParams rp{h.params, kept.cal[0]};
    ResultList list(dic_columns());
    ProcessingLog log = fuzz::checked_log();
    FUZZ_CHECK(read_dic_records(lines, rp, list, log));
    fuzz::check_output(list, kDicSaveColumns);
    for (const DicInlet& in : h.params.inlets) fuzz::touch(crm_value_text(in.crm_value));
    return 0;
}
