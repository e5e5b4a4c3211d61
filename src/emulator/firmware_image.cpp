/*
 * Creates and inspects synthetic firmware images. make_firmware_image writes four fixed header
 * bytes, the version marker, the NUL-terminated version text, and repeatable filler up to the
 * requested size. image_version finds the first marker and reads the text back. version_text_of
 * turns a dotted three-part version into that text form.
 */
#include "emulator/firmware_image.h"

#include <algorithm>
#include <charconv>

namespace rivulet::emu {

std::optional<std::string> image_version(std::span<const uint8_t> image) {
    const auto it =
        std::search(image.begin(), image.end(), kImageVersionMarker.begin(), kImageVersionMarker.end());
    if (it == image.end()) return std::nullopt;
    const auto text = it + static_cast<std::ptrdiff_t>(kImageVersionMarker.size());
    const std::size_t left = static_cast<std::size_t>(image.end() - text);
    // The window covers at most kMaxImageVersionLength characters plus one byte for the
    // terminator. A text at exactly the maximum length has its NUL in the last byte of the window,
    // while a longer one finds no NUL there.
    const auto bound = text + static_cast<std::ptrdiff_t>(std::min(left, kMaxImageVersionLength + 1));
    const auto end = std::find(text, bound, 0);
    if (end == bound || end == text) return std::nullopt;  // unterminated, too long or empty
    return std::string(text, end);
}

std::vector<uint8_t> make_firmware_image(std::string_view version_text, std::size_t size) {
    // A reset vector, then the marker, as a firmware build would place a version string early.
    std::vector<uint8_t> image{0x00, 0xEF, 0x04, 0xF0};
    // If size is smaller than the header, marker and text, the image holds just those bytes and no
    // filler.
    image.reserve(std::max(size, image.size() + kImageVersionMarker.size() + version_text.size() + 1));
    image.insert(image.end(), kImageVersionMarker.begin(), kImageVersionMarker.end());
    image.insert(image.end(), version_text.begin(), version_text.end());
    image.push_back(0);
    // Filler from a small linear congruential generator, so that images are alike run to run.
    uint32_t x = 0x2545F491u;
    while (image.size() < size) {
        x = x * 1664525u + 1013904223u;
        image.push_back(static_cast<uint8_t>(x >> 24));
    }
    return image;
}

// Turns "1.2.30" into "RIVULET_1_2_30". Each part must be 1 to 4 decimal digits; "01" becomes 1. A
// fourth part fails, because from_chars stops at its dot before the end of the string.
std::optional<std::string> version_text_of(std::string_view dotted) {
    std::string out = "RIVULET";
    std::size_t at = 0;
    for (int part = 0; part < 3; ++part) {
        const std::size_t end = part < 2 ? dotted.find('.', at) : dotted.size();
        if (end == std::string_view::npos || end == at || end - at > 4) return std::nullopt;
        unsigned value = 0;
        const auto r = std::from_chars(dotted.data() + at, dotted.data() + end, value);
        if (r.ec != std::errc() || r.ptr != dotted.data() + end) return std::nullopt;
        out += '_';
        out += std::to_string(value);
        at = end + 1;
    }
    return out;
}

}  // namespace rivulet::emu
