/*
 * Reads and writes fixed-width little-endian values by shifting bytes, so the result does not
 * depend on the host's byte order and works on unaligned pointers. float and double move as their
 * bit patterns through std::bit_cast. The generic put and get choose an unsigned type of the same
 * width through Bits and loop over the bytes; record_layout's transfer is built on them.
 */
#pragma once
// Little-endian reads and writes on byte buffers: every multi-byte value on the link and in the
// binary files is little-endian.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace rivulet::le {

// p[1] is promoted to int before the shift, so shifting by 8 cannot overflow.
inline uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t u32(const uint8_t* p) {
    // Each byte is widened to uint32_t before its shift, since p[3] << 24 on an int would overflow
    // for bytes of 0x80 and above.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Bytes FF FF FF FF give 0xFFFFFFFF, which converts to -1.
inline int32_t i32(const uint8_t* p) { return static_cast<int32_t>(u32(p)); }
inline float f32(const uint8_t* p) { return std::bit_cast<float>(u32(p)); }
inline double f64(const uint8_t* p) {
    // The low word comes first, bytes 0..3, then bytes 4..7; hi is already 64 bits wide when it is
    // shifted by 32.
    const uint64_t lo = u32(p), hi = u32(p + 4);
    return std::bit_cast<double>(lo | (hi << 32));
}

inline void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void put_i32(uint8_t* p, int32_t v) { put_u32(p, static_cast<uint32_t>(v)); }
inline void put_f32(uint8_t* p, float v) { put_u32(p, std::bit_cast<uint32_t>(v)); }
inline void put_f64(uint8_t* p, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    put_u32(p, static_cast<uint32_t>(bits));
    put_u32(p + 4, static_cast<uint32_t>(bits >> 32));
}

// Any integer, enum, float or double in its own width (float as IEEE 754 single, double as
// IEEE 754 double).
template <typename T>
using Bits = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

// Any other type is cast to the unsigned type of its width, so signed and enum values wrap modulo
// 2^n: an int16_t of -2 becomes 0xFFFE and is written FE FF. Widths other than 1, 2 and 4 fall to
// uint64_t.
template <typename T>
void put(uint8_t* p, T v) {
    Bits<T> bits;
    if constexpr (std::is_floating_point_v<T>) {
        bits = std::bit_cast<Bits<T>>(v);
    } else {
        bits = static_cast<Bits<T>>(v);
    }
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

template <typename T>
T get(const uint8_t* p) {
    Bits<T> bits = 0;
    // For 8- and 16-bit widths the shift promotes to int, so the cast brings the value back to
    // Bits<T>.
    for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<Bits<T>>(bits | Bits<T>{p[i]} << (8 * i));
    if constexpr (std::is_floating_point_v<T>) {
        return std::bit_cast<T>(bits);
    } else {
        return static_cast<T>(bits);
    }
}

}  // namespace rivulet::le
