#pragma once
// The command sentences of the command-sentence platforms ("$CMD,0*XXXX\r\n") and the reply
// scanning all the simulator's protocols use.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace rivulet {

// CRC-16/ARC: polynomial 0x8005 taken bit-reversed (0xA001), initial value 0, no final XOR,
// least significant bit first. "123456789" gives 0xBB3D.
uint16_t crc16_arc(std::string_view text);

// "S*XXXX\r\n": the sentence, "*", its checksum as four upper-case hexadecimal digits, CR LF.
std::string build_sentence(std::string_view sentence);

// A reply's checksum check: the CRC of every character before the first "*" against the
// hexadecimal number after it. nullopt when they agree.
struct CrcMismatch {
    uint32_t computed = 0;
    uint32_t received = 0;
};
// Also a mismatch: a reply with no "*" or no number after it (received is then 0).
std::optional<CrcMismatch> check_sentence(std::string_view reply);
// "Invalid CRC (%04X != %04X" with the computed and the received value.
std::string crc_mismatch_text(const CrcMismatch& mismatch);

// Scans `text` as sscanf would with a format of literal characters and the conversions %d
// (int32_t), %u and %x (uint32_t) and %lf (double), one pointer per conversion in order. A
// blank in the format skips any white space; conversions skip white space before them.
// Returns the number of conversions made; scanning stops at the first that fails.
// Numbers are read without the locale. Out-of-range integers keep the low 32 bits of the value
// or saturate, as the C library's conversions do for "%u"; "%d" reads the same way and takes the
// result as signed.
int scan_reply(std::string_view text, std::string_view format, std::initializer_list<void*> outs);

// The reply without its line end (CR and LF at its end), for messages.
std::string_view strip_line_end(std::string_view reply);

}  // namespace rivulet
