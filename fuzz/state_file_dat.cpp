// A state machine file of the older layout (".dat": 102-byte records, converted field by field).
#include "state_file_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    rivulet::fuzz::state_file(data, size, ".dat");
    return 0;
}
