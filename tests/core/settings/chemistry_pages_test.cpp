// The chemistry pages without widgets: clamps and formats, enabling rules, and the dialog's
// opening, tab change and save against a scripted sensor.
#include <gtest/gtest.h>

#include <functional>

#include "link/catalogue.h"
#include "scripted_link.h"
#include "settings/chemistry_pages.h"
#include "util/le.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

// Looks up the tab row of a chemistry type and dereferences the result of chemistry_row directly,
// so callers must pass only types the table holds; every call here passes one of the kChem
// constants.
std::size_t row_of(uint8_t type) { return *chemistry_row(type); }

// Picks one alternative out of the page's controls variant; std::get throws
// std::bad_variant_access when the page holds another chemistry's controls, so a wrong row fails
// the test instead of reading unrelated fields.
template <class Controls>
Controls& controls_of(ChemistryPage& page) {
    return std::get<Controls>(page.controls());
}

// Runs write_params into a zero-filled buffer of exactly the block's size and decodes it again, so
// tests compare stored typed fields rather than raw bytes.
template <class Params>
Params written(ChemistryPage& page) {
    std::array<uint8_t, Params::kSize> b{};
    page.write_params(b);
    return Params::from_bytes(b.data());
}

// Encodes a parameter block and passes it through load_params, the same path a sensor reply takes,
// so the controls end up holding their formatted text.
template <class Params>
void load(ChemistryPage& page, const Params& p) {
    page.load_params(p.to_bytes());
}

}  // namespace

// Each case types text into one control of a fresh page and reads back the number the page would
// store. The expected values show that intervals stay within 100..1000 ms (5000 gives 1000; 20 and
// an empty field give 100), states above 254 become 254, text that is not wholly a number gives 0,
// micromolar text is stored as truncated nanomolar (12.3456 gives 12345; "4,35" gives 4350), and a
// 16-bit offset saturates at 65535.
TEST(ChemistryPages, EntriesAreClampedAsTheyAreRead) {
    struct Case {
        const char* what;
        std::size_t row;
        // type applies the edit to the controls variant; stored pulls the stored value out widened
        // to uint64_t, so fields of any width share one comparison.
        std::function<void(ChemistryControls&)> type;
        std::function<uint64_t(ChemistryPage&)> stored;
        uint64_t expected;
    };
    // The sample interval is checked through write_config, because it is stored in the common
    // block and not in the parameter block.
    auto interval = [](ChemistryPage& p) {
        ChemistryConfig c;
        p.write_config(c);
        return uint64_t{c.sample_interval_ms};
    };
    const Case cases[] = {
        {"pH interval above the range", row_of(kChemPh),
         [](auto& c) { std::get<PhControls>(c).sample_interval = "5000"; }, interval, 1000},
        {"pH interval below the range", row_of(kChemPh),
         [](auto& c) { std::get<PhControls>(c).sample_interval = "20"; }, interval, 100},
        {"Generic interval empty", 0, [](auto& c) { std::get<GenericControls>(c).sample_interval = ""; }, interval,
         100},
        {"Generic interval huge", 0,
         [](auto& c) { std::get<GenericControls>(c).sample_interval = "99999999999999999999999"; }, interval, 1000},
        {"nutrient state 300", row_of(kChemNitrate),
         [](auto& c) { std::get<NutrientControls>(c).sample_intake_state = "300"; },
         [](auto& p) { return uint64_t{written<NutrientParams>(p).sample_intake_state}; }, 254},
        {"nutrient state 255", row_of(kChemSilicate),
         [](auto& c) { std::get<NutrientControls>(c).oc_blank_state = "255"; },
         [](auto& p) { return uint64_t{written<NutrientParams>(p).oc_blank_state}; }, 254},
        {"nutrient state 254 kept", row_of(kChemIron),
         [](auto& c) { std::get<NutrientControls>(c).standard2_state = " 254 "; },
         [](auto& p) { return uint64_t{written<NutrientParams>(p).standard2_measurement_state}; }, 254},
        {"TA state 300", row_of(kChemTa), [](auto& c) { std::get<TaControls>(c).sample_state_led2 = "300"; },
         [](auto& p) { return uint64_t{written<TaParams>(p).sample_state_led2}; }, 254},
        {"DIC state 300", row_of(kChemDic),
         [](auto& c) { std::get<DicControls>(c).inlets[2].measurement_state = "300"; },
         [](auto& p) { return uint64_t{written<DicParams>(p).inlets[2].measurement_state}; }, 254},
        {"Generic state not a number", 0, [](auto& c) { std::get<GenericControls>(c).sample_intake_state = "7x"; },
         [](auto& p) { return uint64_t{written<GenericParams>(p).sample_intake_state}; }, 0},
        {"12.3456 uM in nanomolar", row_of(kChemNitrate),
         [](auto& c) { std::get<NutrientControls>(c).standard1_concentration = "12.3456"; },
         [](auto& p) { return uint64_t{written<NutrientParams>(p).standard1_nanomolar}; }, 12345},
        {"concentration with a decimal comma", row_of(kChemNitrate),
         [](auto& c) { std::get<NutrientControls>(c).standard2_concentration = "4,35"; },
         [](auto& p) { return uint64_t{written<NutrientParams>(p).standard2_nanomolar}; }, 4350},
        {"concentration not a number", row_of(kChemNitrate),
         [](auto& c) { std::get<NutrientControls>(c).standard2_concentration = "abc"; },
         [](auto& p) { return uint64_t{written<NutrientParams>(p).standard2_nanomolar}; }, 0},
        {"pH blank offset beyond 16 bits", row_of(kChemPh),
         [](auto& c) { std::get<PhControls>(c).blank_end_offset = "70000"; },
         [](auto& p) { return uint64_t{written<PhParams>(p).blank_end_offset_s}; }, 65535},
        {"pH blank offset above a state number", row_of(kChemPh),
         [](auto& c) { std::get<PhControls>(c).blank_start_offset = "300"; },
         [](auto& p) { return uint64_t{written<PhParams>(p).blank_start_offset_s}; }, 300},
        {"adaptive output stores its bound value", row_of(kChemNitrate),
         [](auto& c) { std::get<NutrientControls>(c).output = NutrientParams::kOutputAdaptive; },
         [](auto& p) { return uint64_t{written<NutrientParams>(p).output_channel}; }, 254},
        {"TA multiplexer stores its bound value", row_of(kChemTa),
         [](auto& c) { std::get<TaControls>(c).multiplexer = 3; },
         [](auto& p) {
             // The multiplexer is also held in the common block, so this case reads it through
             // write_config too.
             ChemistryConfig c;
             p.write_config(c);
             return uint64_t{c.multiplexer};
         },
         3},
    };
    // A new page for every case keeps one case's edit from carrying into the next, since all of
    // them start from the page's defaults.
    for (const Case& c : cases) {
        ChemistryPage page(c.row);
        c.type(page.controls());
        EXPECT_EQ(c.stored(page), c.expected) << c.what;
    }
}

// Real numbers are accepted only as a whole: "-0,02" takes a decimal comma, surrounding spaces are
// allowed, and both an empty field and "1.5x" store 0.
TEST(ChemistryPages, RealsReadWholeOrAsZero) {
    ChemistryPage page(row_of(kChemPh));
    auto& c = controls_of<PhControls>(page);
    c.dph_dt = "-0,02";
    c.r_adjust_scale = "";
    c.r_adjust_offset = "1.5x";
    c.absorbance_min_434 = " 0.25 ";
    const PhParams p = written<PhParams>(page);
    EXPECT_FLOAT_EQ(p.dph_dt, -0.02f);
    EXPECT_EQ(p.r_adjust_scale, 0.0f);
    EXPECT_EQ(p.r_adjust_offset, 0.0f) << "never a prefix of what was typed";
    EXPECT_FLOAT_EQ(p.absorbance_min_434, 0.25f);
    // The page writes layout version 1 even though no control sets it.
    EXPECT_EQ(p.layout_version, 1);
}

// Loading turns stored values into display text: nanomolar is shown as micromolar with three
// decimals (12345 gives "12.345"; 4294967295 gives "4294967.295"), and values that match no combo
// entry are replaced, as each expectation below shows.
TEST(ChemistryPages, BlocksAreShownInTheirFormats) {
    ChemistryPage nutrient(row_of(kChemNitrate));
    NutrientParams n;
    n.standard1_nanomolar = 12345;
    n.standard2_nanomolar = 4294967295u;
    n.output_channel = 7;  // matches no entry
    // Monitoring channel 9 is shown as 255 while measurement channel 8 is shown as 0, so the two
    // channel lists substitute different entries for unknown values.
    n.monitoring_channel = {3, 9, 255};
    n.measurement_channel = {4, 8, 2};
    n.standard_adjustment = 5;
    load(nutrient, n);
    const auto& nc = controls_of<NutrientControls>(nutrient);
    EXPECT_EQ(nc.standard1_concentration, "12.345");
    EXPECT_EQ(nc.standard2_concentration, "4294967.295");
    EXPECT_EQ(nc.output, 0) << "an unmatched value selects the first entry";
    EXPECT_EQ(nc.monitor, (std::array<int, 3>{3, 255, 255}));
    EXPECT_EQ(nc.measure, (std::array<int, 3>{4, 0, 2}));
    EXPECT_EQ(nc.standard_adjustment, 0);

    // Typed, stored and shown back.
    controls_of<NutrientControls>(nutrient).standard1_concentration = "12.3456";
    // A typed "12.3456" is stored as 12345 and shown again as "12.345", so the fourth decimal is
    // dropped once and the text then stays the same across further round trips.
    std::array<uint8_t, NutrientParams::kSize> block{};
    nutrient.write_params(block);
    EXPECT_EQ(NutrientParams::from_bytes(block.data()).standard1_nanomolar, 12345u);
    nutrient.load_params(block);
    EXPECT_EQ(controls_of<NutrientControls>(nutrient).standard1_concentration, "12.345");

    // A page that has loaded nothing shows its defaults: generic scales of 1 and offsets of 0 with
    // five decimals, and an interval of 1000.
    ChemistryPage generic(0);
    const auto& gc = controls_of<GenericControls>(generic);
    EXPECT_EQ(gc.scale[7], "1.00000");
    EXPECT_EQ(gc.offset[0], "0.00000");
    EXPECT_EQ(gc.sample_interval, "1000");

    // The pH page's defaults differ from the generic page's: a negative dph_dt shown with five
    // decimals, a blank end offset of 70 and input channel 1 for 578.
    ChemistryPage ph(row_of(kChemPh));
    const auto& pc = controls_of<PhControls>(ph);
    EXPECT_EQ(pc.dph_dt, "-0.01582");
    EXPECT_EQ(pc.blank_end_offset, "70");
    EXPECT_EQ(pc.input_channel_578, 1);

    // TA reals are shown in short general notation with no trailing zeros: 0.1 as "0.1", 1e-7 as
    // "1e-07", and a zero field as "0".
    ChemistryPage ta(row_of(kChemTa));
    TaParams t;
    t.acid_molarity = 0.1f;
    t.pka = 4.5f;
    t.e3 = 1e-7f;
    load(ta, t);
    const auto& tc = controls_of<TaControls>(ta);
    EXPECT_EQ(tc.acid_molarity, "0.1");
    EXPECT_EQ(tc.pka, "4.5");
    EXPECT_EQ(tc.e3, "1e-07");
    EXPECT_EQ(tc.ct, "0");

    ChemistryPage dic(row_of(kChemDic));
    DicParams d;
    // The CRM value is chosen right on the rounding edge of two decimals, where the added 0.001
    // decides that the display reads "2000.00".
    d.inlets[1] = {kInletCrm, 4, 5, 1999.995f};
    load(dic, d);
    EXPECT_EQ(controls_of<DicControls>(dic).inlets[1].crm_value, "2000.00") << "shown %.2f of the value + 0.001";
    EXPECT_EQ(controls_of<DicControls>(dic).inlets[0].crm_value, "0.00");
}

// Writing a block back never copies reserved or legacy fields: a version 0 nutrient block is
// written as version 1 with drift correction and its channel set to 0, TA and DIC reserved fields
// come back as zero, and the two-byte ammonia block is passed through.
TEST(ChemistryPages, WrittenBlocksAreClearedAndTheAmmoniaWordCarried) {
    // A legacy drift setting is not carried into the current layout.
    ChemistryPage nutrient(row_of(kChemNitrite));
    NutrientParams n;
    n.layout_version = 0;
    n.drift_correction = 1;
    n.drift_monitor_channel = 6;
    load(nutrient, n);
    const NutrientParams back = written<NutrientParams>(nutrient);
    EXPECT_EQ(back.layout_version, 1);
    EXPECT_EQ(back.drift_correction, 0);
    EXPECT_EQ(back.drift_monitor_channel, 0);

    ChemistryPage ta(row_of(kChemTa));
    TaParams t;
    t.reserved0 = 9;
    t.reserved15 = 3.5f;
    load(ta, t);
    const TaParams tb = written<TaParams>(ta);
    EXPECT_EQ(tb.reserved0, 0);
    EXPECT_EQ(tb.reserved15, 0.0f);

    ChemistryPage dic(row_of(kChemDic));
    DicParams d;
    d.reserved2 = {1, 2};
    load(dic, d);
    EXPECT_EQ(written<DicParams>(dic).reserved2, (std::array<uint8_t, 2>{0, 0}));

    ChemistryPage ammonia(row_of(kChemAmmonia));
    // The ammonia block is only two bytes long, and it comes back in the same byte order it was
    // loaded in.
    ammonia.load_params(std::array<uint8_t, 2>{0x34, 0x12});
    std::array<uint8_t, 2> out{};
    ammonia.write_params(out);
    EXPECT_EQ(out, (std::array<uint8_t, 2>{0x34, 0x12}));
}

// The sensor's common block deliberately holds nonzero reserved bytes and start states, so the
// comparison shows which fields a page may change.
TEST(ChemistryPages, CommonBlockKeepsStartStatesAndDefaultsPerPage) {
    ChemistryConfig sensor;
    sensor.reserved0 = 3;
    sensor.chemistry_type = kChemNitrate;
    sensor.sample_interval_ms = 777;
    sensor.multiplexer = 5;
    sensor.auto_deploy_start = 12;
    sensor.special_start = {1, 2, 3};
    sensor.reserved14 = {9, 8, 7, 6};

    ChemistryPage ph(row_of(kChemPh));
    // load_config returns an optional message, and here it is empty; the page becomes selected
    // although the sensor's type is nitrate.
    EXPECT_FALSE(ph.load_config(sensor, true));
    EXPECT_TRUE(ph.selected());
    EXPECT_EQ(controls_of<PhControls>(ph).sample_interval, "777");
    EXPECT_EQ(controls_of<PhControls>(ph).multiplexer, 0) << "5 matches no entry";
    controls_of<PhControls>(ph).multiplexer = 1;
    ChemistryConfig out;
    ph.write_config(out);
    // The expected block is the sensor's own block with only the page's type, the loaded interval
    // and the chosen multiplexer changed.
    ChemistryConfig expected = sensor;
    expected.chemistry_type = kChemPh;
    expected.sample_interval_ms = 777;
    expected.multiplexer = 1;
    EXPECT_EQ(out, expected) << "only type, interval and multiplexer change";

    ChemistryPage nutrient(row_of(kChemSilicate));
    // The silicate page writes interval 1000 and multiplexer 0 although the sensor held 777 and 5,
    // while the reserved bytes are still copied from the sensor.
    nutrient.load_config(sensor, true);
    nutrient.write_config(out);
    EXPECT_EQ(out.chemistry_type, kChemSilicate);
    EXPECT_EQ(out.sample_interval_ms, 1000u);
    EXPECT_EQ(out.multiplexer, 0);
    EXPECT_EQ(out.reserved14, sensor.reserved14);

    // Resets: the page's defaults, start states as a new sensor has them.
    ChemistryConfig reset;
    // A reset with false clears the selection, writes the page's defaults into the block (for pH
    // an interval of 100 and multiplexer 1), and puts the same defaults into the controls.
    ph.reset_config(&reset, false);
    EXPECT_FALSE(ph.selected());
    EXPECT_EQ(reset.chemistry_type, kChemPh);
    EXPECT_EQ(reset.sample_interval_ms, 100u);
    EXPECT_EQ(reset.multiplexer, 1);
    EXPECT_EQ(controls_of<PhControls>(ph).sample_interval, "100");
    EXPECT_EQ(controls_of<PhControls>(ph).multiplexer, 1);
    ChemistryPage dic(row_of(kChemDic));
    // The same block is reused, so every field checked below is overwritten by the DIC reset: the
    // DIC defaults, the start-state values, and a zeroed reserved byte.
    dic.reset_config(&reset, true);
    EXPECT_EQ(reset.chemistry_type, kChemDic);
    EXPECT_EQ(reset.sample_interval_ms, 1000u);
    EXPECT_EQ(reset.multiplexer, 0);
    EXPECT_EQ(reset.auto_deploy_start, 0xFF);
    EXPECT_EQ(reset.manual_deploy_start, 0);
    EXPECT_EQ(reset.special_start, (std::array<uint8_t, 3>{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(reset.reserved0, 0);

    // reset_params fills the buffer with the encoding of a default-built PhParams.
    std::array<uint8_t, PhParams::kSize> params{};
    ph.reset_params(params);
    EXPECT_EQ(PhParams::from_bytes(params.data()), PhParams{});
}

TEST(ChemistryPages, TextsOfThePages) {
    const char* captions[] = {"Configure Sensor For Generic",
                              "Configure Sensor For Nitrate",
                              "Configure Sensor For Nitrite",
                              "Configure Sensor For Phosphate",
                              "Configure Sensor For Silicate",
                              "Configure Sensor For Iron",
                              "Configure Sensor For pH",
                              "Configure Sensor For TA (Total Alkalinity)",
                              "Configure Sensor For DIC (Dissolved Inorganic Carbon)",
                              "Configure Sensor For Ammonia"};
    // The captions array must have one entry per table row in table order, with the generic page
    // at row 0.
    for (std::size_t row = 0; row < kChemistryRows; ++row) EXPECT_EQ(chemistry_selection_caption(row), captions[row]);

    // Each nutrient's dilution ratio is shown with three decimals after "1:".
    EXPECT_EQ(dilution_text(kChemNitrate), "1:1.500");
    EXPECT_EQ(dilution_text(kChemNitrite), "1:2.000");
    EXPECT_EQ(dilution_text(kChemPhosphate), "1:3.000");
    EXPECT_EQ(dilution_text(kChemSilicate), "1:4.000");
    EXPECT_EQ(dilution_text(kChemIron), "1:1.135");

    EXPECT_EQ(ta_multiplexer_message(2), "MULTIPLEX type \"TA (T on 567)\" is no longer supported - please change it "
                                         "to type \"None\" and save the change");
    EXPECT_EQ(ta_multiplexer_message(3), "MULTIPLEX type \"TA (T on 267)\" is no longer supported - please change it "
                                         "to type \"None\" and save the change");
    // Only multiplexer values 2 and 3 have a message; 0 and 1 give an empty optional.
    EXPECT_FALSE(ta_multiplexer_message(0));
    EXPECT_FALSE(ta_multiplexer_message(1));

    // load_config passes on the message for an unsupported TA multiplexer, and the control keeps
    // value 2 so the user can see what must be changed.
    ChemistryPage ta(row_of(kChemTa));
    ChemistryConfig c;
    c.chemistry_type = kChemTa;
    c.multiplexer = 2;
    EXPECT_EQ(ta.load_config(c, true), ta_multiplexer_message(2));
    EXPECT_EQ(controls_of<TaControls>(ta).multiplexer, 2) << "the page selects it";
}

// All twelve combinations of adjustment and trigger are checked with optical correction off and
// on. With adjustment 0 the Standard 1 fields are enabled and the Standard 2 state only when T is
// 1; adjustment 1 mirrors this for Standard 2 with T 0; Linear Fit enables all four. The fifth
// flag follows optical correction.
TEST(ChemistryPages, NutrientEnablingRules) {
    // A = standard adjustment (0 Standard 1, 1 Standard 2, 2 Linear Fit), T = processing trigger
    // (0 Standard 1, 1 Standard 2, 2 Sample, 3 Blank).
    struct Row {
        int a, t;
        bool s1_state, s2_state, s1_conc, s2_conc;
    };
    const Row rows[] = {
        {0, 0, true, false, true, false}, {0, 1, true, true, true, false}, {0, 2, true, false, true, false},
        {0, 3, true, false, true, false}, {1, 0, true, true, false, true}, {1, 1, false, true, false, true},
        {1, 2, false, true, false, true}, {1, 3, false, true, false, true}, {2, 0, true, true, true, true},
        {2, 1, true, true, true, true},   {2, 2, true, true, true, true},   {2, 3, true, true, true, true},
    };
    for (const Row& r : rows) {
        for (const bool oc : {false, true}) {
            const NutrientEnabling e = nutrient_enabling(r.a, r.t, oc);
            EXPECT_EQ(e, (NutrientEnabling{r.s1_state, r.s2_state, r.s1_conc, r.s2_conc, oc}))
                << "A=" << r.a << " T=" << r.t << " optical correction " << oc;
        }
    }
    // nutrient_rules reads adjustment, trigger and optical correction from the page's controls and
    // gives the same result as the free function with those values.
    ChemistryPage page(row_of(kChemNitrate));
    auto& c = controls_of<NutrientControls>(page);
    c.standard_adjustment = 1;
    c.processing_trigger = 2;
    c.optical_correction = true;
    EXPECT_EQ(page.nutrient_rules(), nutrient_enabling(1, 2, true));

    // An unused inlet enables none of its three fields, a sample inlet the first two and a CRM
    // inlet the last two.
    EXPECT_EQ(dic_inlet_enabling(kInletUnused), (DicInletEnabling{false, false, false}));
    EXPECT_EQ(dic_inlet_enabling(kInletSample), (DicInletEnabling{true, true, false}));
    EXPECT_EQ(dic_inlet_enabling(kInletCrm), (DicInletEnabling{false, true, true}));
}

// ---- The dialog's algorithms against a scripted sensor ----------------------------------------------

namespace {

// The session keeps a reference to buffers, so buffers is declared first and is therefore built
// before the session that uses it.
struct ChemistryDialogLogic : ScriptedLinkTest {
    ChemistryBuffers buffers;
    ChemistrySession session{link, buffers};

    // Fills auto_deploy_start and reserved14 with nonzero values so that tests can see those
    // fields kept unchanged.
    static ChemistryConfig config_of(uint8_t type) {
        ChemistryConfig c;
        c.chemistry_type = type;
        c.auto_deploy_start = 4;
        c.reserved14 = {1, 2, 3, 4};
        return c;
    }
    // Queues two replies with status 0 in the order the session reads: first the common block,
    // then the parameter block.
    void script_load(uint8_t type, std::span<const uint8_t> params) {
        script.reply(0, config_of(type).to_bytes());
        script.reply(0, params);
    }
};

}  // namespace

// Opening reads the common block and then the parameters, moves to the sensor's tab with its page
// selected and saving enabled, shows no message, and keeps the common block that was read as
// current().
TEST_F(ChemistryDialogLogic, OpensOnTheSensorsChemistry) {
    NutrientParams n;
    n.sample_intake_state = 17;
    script_load(kChemSilicate, n.to_bytes());
    ASSERT_TRUE(session.open(ui));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(session.tab(), row_of(kChemSilicate));
    EXPECT_TRUE(session.page().selected());
    EXPECT_TRUE(session.save_enabled());
    EXPECT_EQ(session.page().type(), kChemSilicate);
    EXPECT_EQ(controls_of<NutrientControls>(session.page()).sample_intake_state, "17");
    EXPECT_EQ(session.current(), config_of(kChemSilicate));
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{GET_CHEMISTRY_CONFIG, GET_CHEMISTRY_PARAMS}));
}

// In each case opening still succeeds but shows one compatibility message and falls back to the
// generic page at its defaults. When the type is not in the table only the common block reply is
// scripted.
TEST_F(ChemistryDialogLogic, UnreadableBlocksOpenTheGenericPageAtItsDefaults) {
    struct Case {
        const char* what;
        std::function<void()> script_it;
    };
    const Case cases[] = {
        {"pH block refused with 4",
         [&] {
             script.reply(0, config_of(kChemPh).to_bytes());
             script.reply(status::kBadLength);
         }},
        {"chemistry type not in the table", [&] { script.reply(0, config_of(12).to_bytes()); }},
        {"common block refused with 4", [&] { script.reply(status::kBadLength); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.shown.clear();
        // A fresh session for each case shares the fixture's link and buffers, so no tab or page
        // state is left over from an earlier case.
        ChemistrySession s(link, buffers);
        c.script_it();
        ASSERT_TRUE(s.open(ui));
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].caption, "Configure Chemistry");
        EXPECT_EQ(ui.shown[0].text, "Failed to load chemistry config: please see View/Compatibility");
        EXPECT_EQ(s.tab(), 0u);
        EXPECT_TRUE(s.page().selected());
        EXPECT_EQ(s.page().config_copy(), default_page_config(0));
        EXPECT_EQ(controls_of<GenericControls>(s.page()).scale[0], "1.00000");
    }
}

// Status 2 on the common block, or no reply to the parameter request, makes open return false,
// with a shorter message that has no compatibility hint.
TEST_F(ChemistryDialogLogic, OtherFailuresCloseTheDialog) {
    script.reply(2);
    EXPECT_FALSE(session.open(ui));
    script.reply(0, config_of(kChemNitrate).to_bytes());
    // silence leaves the parameter request that follows the accepted common block unanswered.
    script.silence();
    EXPECT_FALSE(session.open(ui));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>(2, "Failed to load chemistry config")));
    EXPECT_EQ(ui.captions(), (std::vector<std::string>(2, "Configure Chemistry")));
}

// Changing to another chemistry's tab sends nothing, clears the selection, disables and refuses
// saving, and shows that page's defaults. Returning to the sensor's chemistry reads both blocks
// again.
TEST_F(ChemistryDialogLogic, TabChangeReloadsOnlyTheSensorsChemistry) {
    PhParams ph;
    ph.sample_intake_state = 9;
    script_load(kChemPh, ph.to_bytes());
    ASSERT_TRUE(session.open(ui));
    // Clearing the record first means the count below covers the tab change alone.
    script.clear_sent();

    session.change_tab(row_of(kChemTa), ui);
    EXPECT_EQ(script.sent_count(), 0u) << "another chemistry's page is not read";
    EXPECT_FALSE(session.page().selected());
    EXPECT_FALSE(session.save_enabled());
    EXPECT_FALSE(session.save(ui)) << "nothing is saved while the box is clear";
    EXPECT_EQ(session.page().config_copy(), default_page_config(row_of(kChemTa)));

    ph.sample_intake_state = 11;
    script_load(kChemPh, ph.to_bytes());
    session.change_tab(row_of(kChemPh), ui);
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{GET_CHEMISTRY_CONFIG, GET_CHEMISTRY_PARAMS}));
    EXPECT_TRUE(session.page().selected());
    EXPECT_EQ(controls_of<PhControls>(session.page()).sample_intake_state, "11");

    // Moving away first makes the return to pH trigger a fresh read, and that read receives status
    // 3.
    session.change_tab(0, ui);
    script.reply(3);
    session.change_tab(row_of(kChemPh), ui);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Load");
    EXPECT_EQ(ui.shown[0].text, "Failed to load chemistry config");
    // After the failed read the page shows its defaults (state 0, interval 100) under a "Load"
    // message, yet it stays selected as the sensor's chemistry.
    EXPECT_TRUE(session.page().selected()) << "the reset page stays the sensor's";
    EXPECT_EQ(controls_of<PhControls>(session.page()).sample_intake_state, "0");
    EXPECT_EQ(controls_of<PhControls>(session.page()).sample_interval, "100");
}

// Saving sends the common block and then the parameters. The parameter payload starts with a
// four-byte little-endian length equal to DicParams::kSize, followed by the block itself.
TEST_F(ChemistryDialogLogic, SaveWritesBothBlocksAndStopsAtTheFirstFailure) {
    script_load(kChemNitrate, NutrientParams{}.to_bytes());
    ASSERT_TRUE(session.open(ui));

    // Saving another chemistry makes it the sensor's.
    session.change_tab(row_of(kChemDic), ui);
    // After the change to DIC the page is unselected and saving would be refused, so the test
    // selects it to make DIC the sensor's chemistry.
    session.page().set_selected(true);
    auto& dc = controls_of<DicControls>(session.page());
    // The state "300" is over the range and is saved as 254.
    dc.inlets[0] = {kInletCrm, "3", "300", "2010.5"};
    script.clear_sent();
    script.reply(0);
    script.reply(0);
    ASSERT_TRUE(session.save(ui));
    const auto sent = script.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code(), SET_CHEMISTRY_CONFIG);
    ChemistryConfig expected = default_page_config(row_of(kChemDic));
    EXPECT_EQ(ChemistryConfig::from_bytes(sent[0].payload()), expected) << "defaults after the reset of a new tab";
    EXPECT_EQ(sent[1].code(), SET_CHEMISTRY_PARAMS);
    EXPECT_EQ(le::u32(sent[1].payload()), DicParams::kSize);
    const DicParams d = DicParams::from_bytes(sent[1].payload() + 4);
    EXPECT_EQ(d.inlets[0].type, kInletCrm);
    EXPECT_EQ(d.inlets[0].measurement_state, 254);
    EXPECT_FLOAT_EQ(d.inlets[0].crm_value, 2010.5f);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Save");
    EXPECT_EQ(ui.shown[0].text, "DIC Processing configuration saved");
    EXPECT_EQ(session.current().chemistry_type, kChemDic);
    // After a successful save the page is reloaded from what was written, so the clamped state and
    // the two-decimal CRM text appear in the controls.
    EXPECT_EQ(dc.inlets[0].measurement_state, "254") << "the page shows what was saved";
    EXPECT_EQ(dc.inlets[0].crm_value, "2010.50");

    // A refused common block stops before the parameters.
    script.clear_sent();
    // Status 5 on the common block ends the save before the parameter block is sent.
    script.reply(5);
    EXPECT_FALSE(session.save(ui));
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{SET_CHEMISTRY_CONFIG}));
    EXPECT_EQ(ui.shown.back().caption, "Save");
    EXPECT_EQ(ui.shown.back().text, "Failed to save settings");

    // When the common block is accepted but the parameters get no reply, both requests are sent
    // and the same failure text is shown.
    script.clear_sent();
    script.reply(0);
    script.silence();
    EXPECT_FALSE(session.save(ui));
    EXPECT_EQ(codes_sent(), (std::vector<uint16_t>{SET_CHEMISTRY_CONFIG, SET_CHEMISTRY_PARAMS}));
    EXPECT_EQ(ui.shown.back().text, "Failed to save settings");
}

// Opening with TA multiplexer 3 succeeds and shows the unsupported-type message under the dialog
// caption, while the control keeps 3 so the user can change it to None.
TEST_F(ChemistryDialogLogic, TaMultiplexerNoLongerSupportedIsSaidOnOpening) {
    ChemistryConfig c = config_of(kChemTa);
    c.multiplexer = 3;
    script.reply(0, c.to_bytes());
    script.reply(0, TaParams{}.to_bytes());
    ASSERT_TRUE(session.open(ui));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Configure Chemistry");
    EXPECT_EQ(ui.shown[0].text, *ta_multiplexer_message(3));
    EXPECT_EQ(controls_of<TaControls>(session.page()).multiplexer, 3);
}
