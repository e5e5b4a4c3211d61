// What the platform simulator reads from a sensor on the serial port: byte 0 picks the reply
// (a sample, a downloaded line, or one of the command-sentence replies), the rest is its text as
// serial_read_until delivers it (at most 99 bytes, up to a NUL).
#include <cstring>

#include "fuzz_support.h"
#include "serial/serial_port.h"
#include "simulator/run.h"
#include "simulator/sentence.h"

using namespace rivulet;
using fuzz::Input;

namespace {

void sentence_reply(std::string_view reply, std::string_view format, int conversions) {
    int32_t command = -1, d = 0;
    uint32_t u1 = 0, u2 = 0, crc = 0;
    int n = 0;
    if (conversions == 5) n = scan_reply(reply, format, {&command, &u1, &u2, &d, &crc});
    else n = scan_reply(reply, format, {&command, &u1, &crc});
    FUZZ_CHECK(n >= 0 && n <= conversions);
    if (auto mismatch = check_sentence(reply)) fuzz::touch(crc_mismatch_text(*mismatch));
    if (n == 5) fuzz::touch_all(sentence_result_row(u1, u2, d));
    fuzz::touch(std::string(strip_line_end(reply)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    const uint8_t which = in.byte();
    // The reply buffer holds 99 bytes and a NUL; the run takes it as a C string.
    const std::string_view rest = in.rest_text();
    std::string reply(rest.substr(0, kSerialReplyBufferSize - 1));
    reply.resize(std::strlen(reply.c_str()));
    switch (which % 5) {
        case 0:
            if (auto r = parse_sample_reply(reply)) fuzz::touch_all(sample_row(*r));
            break;
        case 1:
            if (auto row = download_row(reply)) fuzz::touch_all(*row);
            break;
        case 2: sentence_reply(reply, "$CMD,%d,%u,%u,%d*%x", 5); break;
        case 3: sentence_reply(reply, "$CMD,%d,%u*%x", 3); break;
        default: {
            // A good sentence is the text before '*' and its CRC: it checks as good.
            const std::string body(reply.substr(0, reply.find('*')));
            FUZZ_CHECK(!check_sentence(build_sentence(body)));
            break;
        }
    }
    return 0;
}
