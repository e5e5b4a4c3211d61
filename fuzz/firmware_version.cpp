// The firmware version text a sensor reports, through the parser and the compatibility verdict.
#include "firmware/compatibility.h"
#include "fuzz_support.h"

using namespace rivulet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = parse_firmware_version(text);
    if (parsed) FUZZ_CHECK(parsed->test >= 0 || parsed->test == ParsedVersion::kRelease);

    const CompatibilityReport report = compatibility_report(text);
    FUZZ_CHECK(!report.failure);
    FUZZ_CHECK(report.history.size() == known_firmware_versions().size());
    FUZZ_CHECK(report.verdict.size() >= 6);
    const CompatibilityLine& verdict = report.verdict[4];
    // Only a release is ever called safe, and only a recognised one is not called unrecognised.
    if (!parsed) FUZZ_CHECK(verdict.text == "The firmware you are running is unrecognised.");
    if (parsed && parsed->test != ParsedVersion::kRelease)
        FUZZ_CHECK(verdict.text == "The firmware you are running is for testing only.");
    for (const CompatibilityLine& line : report.verdict) {
        if (line.colour == RowColour::Green) FUZZ_CHECK(parsed && parsed->test == ParsedVersion::kRelease);
    }
    return 0;
}
