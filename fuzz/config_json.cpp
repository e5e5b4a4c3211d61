// A sensor configuration file (JSON). A file that parses is written out again: that text parses
// to a configuration that writes the same text (floats keep their bits, non-finite values their
// spelling), compares equal block by block and differs from itself in nothing.
#include "config/configuration.h"
#include "fuzz_support.h"

using namespace rivulet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConfigurationParse parse = configuration_from_json(text);
    FUZZ_CHECK(parse.config.has_value() == parse.error.empty());
    if (!parse.config) return 0;
    const SensorConfiguration& c = *parse.config;

    const std::string written = configuration_to_json(c);
    const ConfigurationParse again = configuration_from_json(written);
    FUZZ_CHECK(again.config.has_value());
    FUZZ_CHECK(configuration_to_json(*again.config) == written);
    for (const ConfigBlock b : kConfigBlocks) FUZZ_CHECK(config_block_equal(c, *again.config, b) == c.has(b));
    FUZZ_CHECK(configuration_difference(c, *again.config).empty());

    fuzz::touch(configuration_file_name(c));
    if (auto refusal = configuration_load_refusal(c, c)) fuzz::touch(*refusal);
    return 0;
}
