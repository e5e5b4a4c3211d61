/*
 * Converts text that mixes UTF-8 with the sensor's 8-bit code page into pure UTF-8 for display.
 * display_utf8 walks the bytes once, copying ASCII unchanged and asking utf8_sequence whether a
 * high byte starts a well-formed sequence; if so, the whole sequence is copied. Otherwise, that
 * single byte is re-encoded as the two-byte form of the code point equal to its value.
 */
#include "util/text.h"

namespace rivulet {

namespace {

// Length of the well-formed UTF-8 sequence at p (2 to 4), or 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t p) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(p);
    std::size_t n;
    // The lead byte narrows only the first continuation byte; any later ones always take
    // 0x80..0xBF.
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not well formed, so its lead byte falls back to
    // the code page.
    if (p + n > s.size()) return 0;
    if (byte(p + 1) < low || byte(p + 1) > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte(p + i) < 0x80 || byte(p + i) > 0xBF) return 0;
    return n;
}

}  // namespace

std::string display_utf8(std::string_view text) {
    std::string out;
    // Extra room for high bytes that grow from one byte to two.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t p = 0; p < text.size();) {
        const auto c = static_cast<unsigned char>(text[p]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++p;
        } else if (const std::size_t n = utf8_sequence(text, p)) {
            out.append(text.substr(p, n));
            p += n;
        } else {
            // Maps the byte to U+0080..U+00FF: 0xB0 gives 0xC2 0xB0, and a lone 0xE9 gives 0xC3
            // 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            ++p;
        }
    }
    return out;
}

}  // namespace rivulet
