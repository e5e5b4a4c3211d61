/*
 * Builds checksummed command sentences, checks the checksum of replies, and scans replies with a
 * small sscanf-like reader. build_sentence and check_sentence share crc16_arc. A built sentence
 * passes check_sentence even with its line end still on, because the hexadecimal scan stops at the
 * CR. scan_reply walks the format and the text together and hands each conversion to scan::u32,
 * scan::f64 or the local scan_hex. strip_line_end trims replies for messages.
 */
#include "simulator/sentence.h"

#include <vector>

#include "util/format.h"
#include "util/scan.h"

namespace rivulet {

// Each byte is taken unsigned, so a character above 0x7F is not sign-extended into the high byte.
// An empty text returns the initial 0.
uint16_t crc16_arc(std::string_view text) {
    uint16_t crc = 0;
    for (const char ch : text) {
        crc ^= static_cast<uint8_t>(ch);
        // Shifts right once per bit, XORing in the reversed polynomial whenever the bit shifted
        // out was 1.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::string build_sentence(std::string_view sentence) {
    // Copied to a std::string because format takes a C string, and a string_view need not be
    // null-terminated.
    const std::string s(sentence);
    return format("%s*%04X\r\n", s.c_str(), crc16_arc(sentence));
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%x": blanks, an optional sign, an optional "0x", hexadecimal digits; a value beyond 64 bits
// saturates, a '-' negates modulo 2^32, the low 32 bits are kept.
const char* scan_hex(const char* p, const char* end, uint32_t& out) {
    while (p != end && blank(*p)) ++p;
    bool neg = false;
    if (p != end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    // The prefix is skipped only when a hex digit follows it, so "0xz" reads the lone "0" as 0 and
    // stops at the 'x'.
    if (end - p >= 3 && p[0] == '0' && (p[1] | 0x20) == 'x' && hex_digit(p[2]) >= 0) p += 2;
    const char* first = p;
    uint64_t v = 0;
    bool saturated = false;
    for (int d; p != end && (d = hex_digit(*p)) >= 0; ++p) {
        // A value at or above 2^60 would lose bits on the next shift, so the 17th significant
        // digit marks saturation. Later digits are still consumed.
        if (v >> 60) saturated = true;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    if (p == first) return nullptr;
    const uint32_t r = saturated ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
    // Negation is modulo 2^32: "-1" gives 0xFFFFFFFF.
    out = neg ? static_cast<uint32_t>(0u - r) : r;
    return p;
}

}  // namespace

// Output pointers are used up only by conversions that succeed, so the count also tells how many
// outputs were written. For "12,3.5" with "%d,%lf" the count is 2.
int scan_reply(std::string_view text, std::string_view fmt, std::initializer_list<void*> outs) {
    const char* p = text.data();
    const char* end = p + text.size();
    auto out = outs.begin();
    int count = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char f = fmt[i];
        if (blank(f)) {
            while (p != end && blank(*p)) ++p;
            continue;
        }
        if (f != '%') {
            if (p == end || *p != f) return count;
            ++p;
            continue;
        }
        // A '%' at the end of the format, or with no pointer left for it, ends the scan.
        if (out == outs.end() || ++i == fmt.size()) return count;
        char conv = fmt[i];
        // "%lf" becomes the internal 'F'. An 'l' before anything else becomes '?', which the
        // switch rejects like any unknown conversion, "%%" included.
        if (conv == 'l' && i + 1 < fmt.size()) conv = fmt[++i] == 'f' ? 'F' : '?';
        const char* q = nullptr;
        switch (conv) {
        case 'd':
        case 'u': {
            uint32_t v = 0;
            q = scan::u32(p, end, v);
            // %d takes the same 32 bits that %u gets from scan::u32 and reinterprets them as
            // signed.
            if (q && conv == 'd') *static_cast<int32_t*>(*out) = static_cast<int32_t>(v);
            if (q && conv == 'u') *static_cast<uint32_t*>(*out) = v;
            break;
        }
        case 'x':
            // scan_hex writes its target only after it has read a digit, so a failed %x leaves the
            // target untouched.
            q = scan_hex(p, end, *static_cast<uint32_t*>(*out));
            break;
        case 'F':
            q = scan::f64(p, end, *static_cast<double*>(*out));
            break;
        default:
            return count;
        }
        if (q == nullptr) return count;
        p = q;
        ++out;
        ++count;
    }
    return count;
}

std::optional<CrcMismatch> check_sentence(std::string_view reply) {
    const auto star = reply.find('*');
    // With no '*', substr(0, npos) is the whole reply, so computed is still filled in for the
    // message.
    const std::string_view body = reply.substr(0, star);
    CrcMismatch m;
    m.computed = crc16_arc(body);
    // The "%x" scan skips leading blanks and stops at the first non-hex character, so a trailing
    // "\r\n" does not matter.
    if (star == std::string_view::npos || scan_reply(reply.substr(star + 1), "%x", {&m.received}) != 1) {
        m.received = 0;
        return m;
    }
    // received holds 32 bits, so a number above 0xFFFF can never equal the 16-bit CRC.
    if (m.received == m.computed) return std::nullopt;
    return m;
}

std::string crc_mismatch_text(const CrcMismatch& mismatch) {
    return format("Invalid CRC (%04X != %04X", mismatch.computed, mismatch.received);
}

std::string_view strip_line_end(std::string_view reply) {
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.remove_suffix(1);
    return reply;
}

}  // namespace rivulet
