/*
 * Packs RawRecord and PlatformSnapshot into their little-endian wire blocks and unpacks them, each
 * field at the fixed byte offset its header's kFields names. Encoding and decoding mirror each
 * other offset for offset, so a block survives a round trip with its unused bytes included.
 */
#include "monitor/raw_record.h"

#include "util/le.h"

namespace rivulet {

std::array<uint8_t, RawRecord::kSize> RawRecord::to_bytes() const {
    // The array is zeroed first, then each byte from 0 to 57 is written by exactly one field.
    std::array<uint8_t, kSize> b{};
    b[0] = platform_present;
    le::put_u32(&b[1], counter);
    le::put_u32(&b[5], sensor_time);
    b[9] = state;
    le::put_i32(&b[10], temperature_mdeg);
    le::put_i32(&b[14], supply_mv);
    // The eight channel codes occupy bytes 18 to 33, two bytes per channel.
    for (int i = 0; i < 8; ++i) le::put_u16(&b[18 + 2 * i], channels[i]);
    le::put_u16(&b[34], hall_inject);
    le::put_u16(&b[36], hall_withdraw);
    le::put_f32(&b[38], platform_salinity);
    le::put_f32(&b[42], platform_temperature);
    le::put_f32(&b[46], platform_oxygen);
    le::put_f32(&b[50], platform_depth);
    le::put_u32(&b[54], platform_time);
    return b;
}

// Reads 58 bytes starting at p.
RawRecord RawRecord::from_bytes(const uint8_t* p) {
    RawRecord r;
    r.platform_present = p[0];
    r.counter = le::u32(&p[1]);
    r.sensor_time = le::u32(&p[5]);
    r.state = p[9];
    r.temperature_mdeg = le::i32(&p[10]);
    r.supply_mv = le::i32(&p[14]);
    for (int i = 0; i < 8; ++i) r.channels[i] = le::u16(&p[18 + 2 * i]);
    r.hall_inject = le::u16(&p[34]);
    r.hall_withdraw = le::u16(&p[36]);
    r.platform_salinity = le::f32(&p[38]);
    r.platform_temperature = le::f32(&p[42]);
    r.platform_oxygen = le::f32(&p[46]);
    r.platform_depth = le::f32(&p[50]);
    r.platform_time = le::u32(&p[54]);
    return r;
}

std::array<uint8_t, PlatformSnapshot::kSize> PlatformSnapshot::to_bytes() const {
    std::array<uint8_t, kSize> b{};
    // The three and four unused bytes are carried through as they were read, so writing a snapshot
    // back keeps them.
    for (int i = 0; i < 3; ++i) b[i] = unused0[i];
    le::put_f32(&b[3], salinity);
    le::put_f32(&b[7], temperature);
    le::put_f32(&b[11], oxygen);
    le::put_f32(&b[15], depth);
    b[19] = direction;
    for (int i = 0; i < 4; ++i) b[20 + i] = unused20[i];
    // p1, p2 and p3 fill bytes 24 to 35, ending the 36-byte block.
    le::put_i32(&b[24], p1);
    le::put_i32(&b[28], p2);
    le::put_i32(&b[32], p3);
    return b;
}

PlatformSnapshot PlatformSnapshot::from_bytes(const uint8_t* p) {
    PlatformSnapshot s;
    for (int i = 0; i < 3; ++i) s.unused0[i] = p[i];
    s.salinity = le::f32(&p[3]);
    s.temperature = le::f32(&p[7]);
    s.oxygen = le::f32(&p[11]);
    s.depth = le::f32(&p[15]);
    s.direction = p[19];
    for (int i = 0; i < 4; ++i) s.unused20[i] = p[20 + i];
    s.p1 = le::i32(&p[24]);
    s.p2 = le::i32(&p[28]);
    s.p3 = le::i32(&p[32]);
    return s;
}

}  // namespace rivulet
