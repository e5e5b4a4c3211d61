// A state machine file of the current layout (".asm": 77-byte records).
#include "state_file_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    rivulet::fuzz::state_file(data, size, ".asm");
    return 0;
}
