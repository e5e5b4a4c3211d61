#pragma once
// Byte records described once. A record lists its fields, each a member and the offset of its
// first byte, in `kFields`; encode() writes the record's `kSize` bytes from that list and decode()
// reads them back through the same list:
//
//   struct DeviceInfo {
//       static constexpr std::size_t kSize = 5;
//       uint8_t running_program = 0;
//       uint16_t device_type = 0;
//       static constexpr auto kFields = std::make_tuple(layout::field(&DeviceInfo::running_program, 1),
//                                                       layout::field(&DeviceInfo::device_type, 2));
//   };
//
// Integers and enums are little-endian in their own width, float is IEEE 754 single and double
// IEEE 754 double, both little-endian; a std::array is its elements back to back, and a record
// with its own kSize and kFields nests at its offset. text() is a string cut to leave a NUL in a
// fixed field. Bytes no field covers are written 0 and not read.
//
// encode() and decode() do not compile for a list with a field beyond kSize or two fields sharing
// a byte; layout_error() says which of the two a list has.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>

#include "util/le.h"

namespace rivulet::layout {

template <typename T>
concept Record = requires {
    { T::kSize } -> std::convertible_to<std::size_t>;
    T::kFields;
};

template <typename T>
concept Integer = std::is_enum_v<T> || (std::is_integral_v<T> && !std::is_same_v<T, bool>);

template <typename T>
concept Scalar = std::is_same_v<T, float> || std::is_same_v<T, double> || (Integer<T> && sizeof(T) <= 4);

template <typename T>
struct is_std_array : std::false_type {};
template <typename T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

// The bytes of one field: [offset, offset + size).
struct Extent {
    std::size_t offset;
    std::size_t size;
};

enum class LayoutError { none, empty_field, beyond_record, overlap };

constexpr LayoutError layout_error(std::span<const Extent> fields, std::size_t record_size) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Extent a = fields[i];
        if (a.size == 0) return LayoutError::empty_field;
        if (a.offset >= record_size || a.size > record_size - a.offset) return LayoutError::beyond_record;
        for (std::size_t j = 0; j < i; ++j) {
            const Extent b = fields[j];
            if (a.offset < b.offset + b.size && b.offset < a.offset + a.size) return LayoutError::overlap;
        }
    }
    return LayoutError::none;
}

template <typename... F>
constexpr LayoutError layout_error(const std::tuple<F...>& fields, std::size_t record_size) {
    const auto extents = std::apply(
        [](const auto&... f) {
            return std::array<Extent, sizeof...(F)>{Extent{f.offset, f.size}...};
        },
        fields);
    return layout_error(std::span<const Extent>(extents), record_size);
}

template <Record R>
constexpr bool valid() {
    return layout_error(R::kFields, R::kSize) == LayoutError::none;
}

// Bytes a member of type T takes.
template <typename T>
constexpr std::size_t wire_size() {
    if constexpr (Record<T>) {
        static_assert(valid<T>(),
                      "a field of a nested record lies beyond its kSize or shares a byte with another");
        return T::kSize;
    } else if constexpr (is_std_array<T>::value) {
        return std::tuple_size_v<T> * wire_size<typename T::value_type>();
    } else {
        static_assert(Scalar<T>,
                      "a field is an integer or enum of up to 4 bytes, a float or a double, an array "
                      "of them, or a record");
        return sizeof(T);
    }
}

// Writes v at p when p is writable, reads it from p when p is read-only.
template <typename Byte, typename V>
void transfer(Byte* p, V& v) {
    using T = std::remove_const_t<V>;
    if constexpr (Record<T>) {
        std::apply([&](const auto&... f) { (f.transfer(p, v), ...); }, T::kFields);
    } else if constexpr (is_std_array<T>::value) {
        constexpr std::size_t width = wire_size<typename T::value_type>();
        for (std::size_t i = 0; i < v.size(); ++i) transfer(p + i * width, v[i]);
    } else if constexpr (std::is_const_v<Byte>) {
        v = le::get<T>(p);
    } else {
        le::put(p, v);
    }
}

// A member at a byte offset, as wide as its type.
template <typename R, typename T>
struct Field {
    T R::*member;
    std::size_t offset;
    static constexpr std::size_t size = wire_size<T>();

    template <typename Byte, typename Rv>
    void transfer(Byte* record, Rv& r) const {
        layout::transfer(record + offset, r.*member);
    }
};

template <typename R, typename T>
constexpr Field<R, T> field(T R::*member, std::size_t offset) {
    return {member, offset};
}

// A text in a field of `size` bytes: written cut to size - 1 characters so that a NUL always
// follows it, read up to the first NUL.
template <typename R, typename S>
struct TextField {
    S R::*member;
    std::size_t offset;
    std::size_t size;

    void transfer(uint8_t* record, const R& r) const {
        const auto& text = r.*member;
        std::copy_n(text.begin(), std::min(text.size(), size - 1), record + offset);
    }
    void transfer(const uint8_t* record, R& r) const {
        static_assert(std::is_same_v<S, std::string>, "a text read back must own its characters");
        const uint8_t* begin = record + offset;
        r.*member = S(reinterpret_cast<const char*>(begin),
                      static_cast<std::size_t>(std::find(begin, begin + size, uint8_t{0}) - begin));
    }
};

template <typename R, typename S>
constexpr TextField<R, S> text(S R::*member, std::size_t offset, std::size_t size) {
    return {member, offset, size};
}

// Writes the fields of a list to bytes, or reads them from bytes, as transfer() does a record's.
// For a layout whose other bytes need a conversion of their own.
template <typename Byte, typename V, typename... F>
void transfer_fields(Byte* bytes, V& r, const std::tuple<F...>& fields) {
    std::apply([&](const auto&... f) { (f.transfer(bytes, r), ...); }, fields);
}

template <typename R>
std::array<uint8_t, R::kSize> encode(const R& r) {
    static_assert(valid<R>(), "a field lies beyond kSize or shares a byte with another");
    std::array<uint8_t, R::kSize> bytes{};
    transfer(bytes.data(), r);
    return bytes;
}

// Members the list does not name keep their default values.
template <typename R>
R decode(const uint8_t* p) {
    static_assert(valid<R>(), "a field lies beyond kSize or shares a byte with another");
    R r{};
    transfer(p, r);
    return r;
}

}  // namespace rivulet::layout
