/*
 * Tests the little-endian byte codecs of RawRecord, PlatformSnapshot and ChemistryConfig. Each
 * test fills a byte array at fixed offsets with the le:: writers, decodes it, and checks selected
 * fields. It then encodes the result and expects the identical array back, so a shifted offset, a
 * wrong width or a dropped byte fails the test.
 */
#include <gtest/gtest.h>

#include "monitor/raw_record.h"
#include "params/chemistry_config.h"
#include "util/le.h"

using namespace rivulet;

TEST(RecordCodecs, RawRecordAndPlatformSnapshotByteTables) {
    // Value-initialised, so every byte not written below stays zero, and the final to_bytes
    // comparison also checks that those gaps round-trip as zero.
    std::array<uint8_t, RawRecord::kSize> b{};
    b[0] = 1;
    le::put_u32(&b[1], 0xA1B2C3D4);
    le::put_u32(&b[5], 1700000000);
    b[9] = 17;
    le::put_i32(&b[10], -1500);
    le::put_i32(&b[14], 12345);
    // Eight u16 channels fill offsets 18 to 33, and channel i holds 1000 * (i + 1), so channels[7]
    // must read 8000.
    for (int i = 0; i < 8; ++i) le::put_u16(&b[18 + 2 * i], static_cast<uint16_t>(1000 * (i + 1)));
    le::put_u16(&b[34], 4095);
    le::put_u16(&b[36], 7);
    le::put_f32(&b[38], 35.5f);
    le::put_f32(&b[42], 4.25f);
    le::put_f32(&b[46], 6.5f);
    le::put_f32(&b[50], 200.0f);
    le::put_u32(&b[54], 1700000100);
    const RawRecord r = RawRecord::from_bytes(b.data());
    EXPECT_EQ(r.counter, 0xA1B2C3D4u);
    EXPECT_EQ(r.state, 17);
    EXPECT_EQ(r.temperature_mdeg, -1500);
    EXPECT_EQ(r.channels[7], 8000);
    EXPECT_EQ(r.hall_inject, 4095);
    EXPECT_FLOAT_EQ(r.platform_depth, 200.0f);
    EXPECT_EQ(r.platform_time, 1700000100u);
    // The whole-array comparison covers the fields not checked one by one above, such as the three
    // floats at offsets 38 to 49.
    EXPECT_EQ(r.to_bytes(), b);

    // Only five offsets are written and the rest stay zero, which to_bytes must reproduce exactly.
    std::array<uint8_t, PlatformSnapshot::kSize> p{};
    p[0] = 9;
    le::put_f32(&p[3], 34.0f);
    le::put_f32(&p[15], 12.5f);
    p[19] = 2;
    le::put_i32(&p[32], -7);
    const PlatformSnapshot s = PlatformSnapshot::from_bytes(p.data());
    EXPECT_FLOAT_EQ(s.salinity, 34.0f);
    EXPECT_FLOAT_EQ(s.depth, 12.5f);
    EXPECT_EQ(s.direction, 2);
    EXPECT_EQ(s.p3, -7);
    EXPECT_EQ(s.to_bytes(), p);
}

TEST(RecordCodecs, ChemistryConfigKeepsEveryByteAndNamesTheStartStates) {
    const uint8_t bytes[18] = {0xEE, 4, 0x64, 0, 0, 0, 1, 0xFF, 8, 9, 10, 11, 12, 13, 0xA1, 0xA2, 0xA3, 0xA4};
    ChemistryConfig c = ChemistryConfig::from_bytes(bytes);
    // Byte 1 holds the chemistry type, and 4 must compare equal to kChemPh.
    EXPECT_EQ(c.chemistry_type, kChemPh);
    // Bytes 2 to 5 hold the interval little-endian, so 0x64, 0, 0, 0 reads as 100.
    EXPECT_EQ(c.sample_interval_ms, 100u);
    EXPECT_EQ(c.multiplexer, 1);
    EXPECT_EQ(c.auto_deploy_start, 0xFF);
    EXPECT_EQ(c.manual_flush_start, 8);
    EXPECT_EQ(c.manual_prime_start, 9);
    EXPECT_EQ(c.manual_deploy_start, 10);
    EXPECT_EQ(c.special_start[2], 13);
    EXPECT_EQ(c.to_bytes(), std::to_array(bytes)) << "reserved bytes go back as read";
    // start_state_byte(i) walks bytes 7 to 13 in the order auto deploy, manual flush, prime,
    // deploy, then the three special starts, so index 3 is manual_deploy_start.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(c.start_state_byte(i), bytes[7 + i]);
    c.set_start_state_byte(3, 77);
    EXPECT_EQ(c.manual_deploy_start, 77);
}
