#pragma once
// Firmware images for the virtual sensor. An image names the firmware version it installs with a
// marker: the text "RIVULET-IMAGE-VERSION=" followed by the version text as GET_FIRMWARE_VERSION
// gives it ("RIVULET_2_8_3", at most 24 characters) and a NUL, anywhere in the image. After the
// closing block the virtual sensor restarts into the application running that version; an image
// without a marker (or with an empty or unterminated one) leaves the version as it was.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rivulet::emu {

inline constexpr std::string_view kImageVersionMarker = "RIVULET-IMAGE-VERSION=";
inline constexpr std::size_t kMaxImageVersionLength = 24;
inline constexpr std::size_t kDemoImageSize = 40 * 1024;

// The version the image names, if any (the first marker counts).
std::optional<std::string> image_version(std::span<const uint8_t> image);

// A demonstration image of `size` bytes (at least big enough for its marker): a header with the
// marker naming `version_text`, then filler that looks like program code.
std::vector<uint8_t> make_firmware_image(std::string_view version_text, std::size_t size = kDemoImageSize);

// "2.9.0" -> "RIVULET_2_9_0"; nothing unless the text is three dot-separated numbers.
std::optional<std::string> version_text_of(std::string_view dotted);

}  // namespace rivulet::emu
