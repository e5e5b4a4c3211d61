// The chemistry configuration and parameter blocks (GET_CHEMISTRY_CONFIG, GET_CHEMISTRY_PARAMS):
// byte 0 picks the chemistry dialog's row, then come the common block and the row's parameter
// block. Both are shown on the row's page and written back from it, over and over: the bytes come
// to rest (the page's texts keep what they show). The
// parameter block is also decoded as processing reads it, and the common block's start states
// give the Sensor Control group's start modes.
#include "fuzz_support.h"
#include "monitor/sensor_control.h"
#include "params/chemistry_params.h"
#include "settings/chemistry.h"
#include "settings/chemistry_pages.h"
#include "settings/start_states.h"

using namespace rivulet;
using fuzz::Input;

namespace {

void as_processing_reads_it(uint8_t type, const uint8_t* block) {
    switch (type) {
        case kChemGeneric: fuzz::decode_checked<GenericParams>(block); break;
        case kChemPh: fuzz::decode_checked<PhParams>(block); break;
        case kChemTa: fuzz::decode_checked<TaParams>(block); break;
        case kChemDic: {
            const auto p = fuzz::decode_checked<DicParams>(block);
            for (const DicInlet& in : p.inlets) (void)dic_inlet_enabling(in.type);
            break;
        }
        case kChemAmmonia: fuzz::decode_checked<AmmoniaParams>(block); break;
        default: {
            const auto p = fuzz::decode_checked<NutrientParams>(block);
            (void)nutrient_enabling(p);
            fuzz::touch(dilution_text(type));
            fuzz::touch(standard_concentration_text(p.standard1_nanomolar));
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::size_t row = in.byte() % kChemistryRows;
    const auto config = fuzz::decode_checked<ChemistryConfig>(in);
    const auto block = in.bytes<kMaxChemistryParams>();
    const std::size_t length = kChemistryTable[row].params_length;

    as_processing_reads_it(kChemistryTable[row].type, block.data());
    FUZZ_CHECK(start_mode_entries(config).size() <= kStartStateRows.size());
    (void)autostart_checked(config);
    (void)start_states_result(config);
    (void)chemistry_row(config.chemistry_type);
    (void)chemistry_page_kind(config.chemistry_type);
    if (auto m = ta_multiplexer_message(config.multiplexer)) fuzz::touch(*m);

    // Each save writes what the page shows; showing that and saving again must come to rest. (The
    // first round may change a value's spelling, -0.00 becoming 0.00, so the second and third
    // rounds are compared.)
    ChemistryConfig shown_config = config;
    std::array<uint8_t, kMaxChemistryParams> shown = block;
    std::array<std::array<uint8_t, kMaxChemistryParams>, 3> saved{};
    std::array<ChemistryConfig, 3> saved_config;
    for (int round = 0; round < 3; ++round) {
        ChemistryPage page(row);
        page.load_config(shown_config, true);
        page.load_params(std::span(shown).first(length));
        (void)page.nutrient_rules();
        page.write_params(std::span(saved[round]).first(length));
        page.write_config(saved_config[round]);
        shown = saved[round];
        shown_config = saved_config[round];
    }
    FUZZ_CHECK(saved[1] == saved[2]);
    FUZZ_CHECK(saved_config[1].to_bytes() == saved_config[2].to_bytes());
    return 0;
}
