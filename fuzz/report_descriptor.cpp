// The HID report descriptor as the hidraw provider reads it (HIDIOCGRDESC).
#include "fuzz_support.h"
#include "link/report_descriptor.h"

using namespace rivulet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> descriptor(data, size);
    const auto ids = scan_input_report_ids(descriptor);
    const auto id1 = input_uses_report_id_1(descriptor);
    FUZZ_CHECK(ids.has_value() == id1.has_value());
    if (ids) {
        FUZZ_CHECK(*id1 == ids->report_id_1);
        // Input reports under Report ID 1 are numbered input reports.
        FUZZ_CHECK(!ids->report_id_1 || ids->numbered);
    }
    return 0;
}
