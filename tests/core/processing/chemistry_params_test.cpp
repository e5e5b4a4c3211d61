/*
 * Checks the fixed byte layouts of the nutrient, pH, TA and DIC parameter blocks and the
 * thermistor calibration. Each case sets a field, encodes, inspects the byte at its offset and
 * decodes back to an equal struct. It also covers the conversion to and from the legacy nutrient
 * block, and the text and entry helpers that turn user input into stored values.
 */
#include "params/chemistry_params.h"

#include <gtest/gtest.h>

namespace rivulet {
namespace {

TEST(ChemistryParams, ByteLayoutsRoundTripAtTheirOffsets) {
    NutrientParams n;
    n.output_channel = 254;
    // Four distinct bytes expose the byte order: 0x04 must land at offset 8 and 0x01 at offset 11,
    // so the field spans 8 to 11, little-endian.
    n.standard1_nanomolar = 0x01020304;
    n.monitoring_channel[2] = 6;
    auto nb = n.to_bytes();
    EXPECT_EQ(nb[0], 1);
    EXPECT_EQ(nb[2], 254);
    EXPECT_EQ(nb[8], 0x04);
    EXPECT_EQ(nb[11], 0x01);
    EXPECT_EQ(nb[24], 1);  // short measurement channel default
    EXPECT_EQ(nb[28], 6);
    EXPECT_EQ(NutrientParams::from_bytes(nb.data()), n);

    PhParams p;
    // A u16 at offsets 8 and 9, low byte first, so 0x34 then 0x12.
    p.blank_end_offset_s = 0x1234;
    auto pb = p.to_bytes();
    EXPECT_EQ(pb[8], 0x34);
    EXPECT_EQ(pb[9], 0x12);
    EXPECT_EQ(pb[3], 1);  // 578 nm on channel 1 by default
    EXPECT_EQ(PhParams::from_bytes(pb.data()), p);

    TaParams t;
    t.processing_trigger = 3;
    t.e3 = 1.0f;
    auto tb = t.to_bytes();
    EXPECT_EQ(tb[10], 3);
    EXPECT_EQ(tb[38], 0x3F);  // 1.0f = 0x3F800000, little-endian at 35
    EXPECT_EQ(TaParams::from_bytes(tb.data()), t);

    DicParams d;
    // Inlet 2 starts at offset 18: the type is at 18, then 7 and 8 at 19 and 20, and the float
    // fills 21 to 24, where 24 is its high byte.
    d.inlets[2] = DicInlet{kInletCrm, 7, 8, 2.0f};
    auto db = d.to_bytes();
    EXPECT_EQ(db[18], kInletCrm);
    EXPECT_EQ(db[20], 8);
    EXPECT_EQ(db[24], 0x40);  // 2.0f = 0x40000000
    EXPECT_EQ(DicParams::from_bytes(db.data()), d);
}

TEST(ChemistryParams, LegacyNutrientBlock) {
    NutrientParams n;
    n.output_channel = 2;
    n.drift_correction = 1;
    n.drift_monitor_channel = 5;
    n.measurement_channel = {4, 5, 6};
    // The legacy encoding writes 0 in byte 0, where the current encoding of a default block writes
    // 1.
    const auto legacy = n.to_legacy_bytes();
    EXPECT_EQ(legacy[0], 0);
    const NutrientParams back = NutrientParams::from_legacy_bytes(legacy.data());
    EXPECT_EQ(back.layout_version, 1);
    // The channels set to 4, 5 and 6 come back as 0, 1 and 2, so the legacy block does not keep
    // them as set.
    EXPECT_EQ(back.measurement_channel, (std::array<uint8_t, 3>{0, 1, 2}));
    // The drift monitor channel comes back in the last monitoring slot, and the two other slots
    // read 255.
    EXPECT_EQ(back.monitoring_channel, (std::array<uint8_t, 3>{255, 255, 5}));
    auto odd = legacy;
    odd[2] = 9;  // an output channel above 3 reads as Medium
    EXPECT_EQ(NutrientParams::from_legacy_bytes(odd.data()).output_channel, 0);
}

TEST(ChemistryParams, ThermistorTemperature) {
    ThermistorCalibration c;
    c.a = 1;
    c.b = -2;
    c.c = 3;
    c.d = -4;
    // The expected sum at x = 2 is a cubic with a on the cube, b on the square, c on x and d as
    // the constant, giving 2.
    EXPECT_DOUBLE_EQ(c.temperature(2.0), 8 - 8 + 6 - 4);
    EXPECT_EQ(ThermistorCalibration::from_bytes(c.to_bytes().data()), c);
}

TEST(ChemistryParams, NanomolarTruncatesTheDecimalText) {
    struct Case {
        const char* text;
        std::optional<uint32_t> nm;
    };
    // The text is truncated to whole nanomolar, never rounded: 12.3456 gives 12345. Negatives give
    // 0, values past the uint32 range saturate at 4294967295, 0x10 reads as 16, and empty or
    // non-numeric text gives nullopt.
    const Case cases[] = {
        {"4.35", 4350u},       // 4.35 * 1000.0 is 4349.999...
        {"12.3456", 12345u},
        {" +0.0019", 1u},
        {"007.5", 7500u},
        {"1e-3", 1u},
        {"2.5E1", 25000u},
        {"0", 0u},
        {"-3", 0u},
        {"4294967.295", 4294967295u},
        {"4294967.296", 4294967295u},
        {"1e300", 4294967295u},
        {"0x10", 16000u},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"20,5", 20500u},  // a decimal comma, truncated from the text as a point is
        {" 4,35", 4350u},
        {"12,3456", 12345u},
    };
    for (const auto& c : cases) EXPECT_EQ(nanomolar_from_micromolar_text(c.text), c.nm) << c.text;
    // Entries above 254 are clamped to 254, and smaller ones pass through unchanged.
    EXPECT_EQ(state_number_from_entry(300), 254);
    EXPECT_EQ(state_number_from_entry(254), 254);
    EXPECT_EQ(state_number_from_entry(7), 7);
}

}  // namespace
}  // namespace rivulet
