/*
 * Builds a fresh request frame from a code and a payload.
 */
#include "link/frame.h"

#include <algorithm>

namespace rivulet {

CommandFrame CommandFrame::request(uint16_t code, std::span<const uint8_t> payload) {
    CommandFrame f;
    f.set_code(code);
    // Longer payloads are cut, so 130 bytes in gives a length byte of 123. The report ID and
    // sequence stay 0 here.
    const std::size_t n = std::min(payload.size(), kPayloadMax);
    f.set_payload_length(static_cast<uint8_t>(n));
    std::copy_n(payload.begin(), n, f.payload());
    return f;
}

}  // namespace rivulet
