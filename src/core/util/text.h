#pragma once
// The encodings core text comes in. The system's own texts are in the sensor's 8-bit code page
// (the degree sign is byte 0xB0 and the micro sign 0xB5, as files need them); text that came from
// the user or the file system (paths, typed names) is UTF-8. A message may hold both, as in
// "Summary saved to <path>".
#include <string>
#include <string_view>

namespace rivulet {

// The text as UTF-8 for the screen: every well-formed UTF-8 sequence is kept as it is, and every
// other byte above 0x7F is read as the code page's character. Code-page text never forms a
// well-formed sequence in practice (its high bytes are single signs between plain letters).
std::string display_utf8(std::string_view text);

}  // namespace rivulet
