#pragma once
// The keys of a raw file's header ("%RIVULET.<key>=<value>") as one table per chemistry: each row
// names a key and the place in the chemistry's header record where its value lives. The header
// readers of processing and the virtual sensor's raw file writer both work from the table, so a
// key is spelled, placed and formatted in one row.
//
// Values by the type of their place:
//  - unsigned fields: written "%u"; read as "%u" reads them, the field keeping the low bits, and
//    left as they were when the text holds no number;
//  - std::optional<uint8_t>: the same, and written only when set;
//  - float: written as the shortest fixed decimal that reads back as the same float; read as "%f";
//  - HeaderText::micromolar (a uint32_t of nanomolar): written "%u.%03u" uM and read back exactly
//    (nanomolar_from_micromolar_text), up to a comma.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "params/chemistry_params.h"

namespace rivulet {

// The parameter layout a key belongs to: a writer writes the keys of one layout and those of
// every layout; a reader takes them all.
enum class HeaderLayout : uint8_t { every, current, legacy };

enum class HeaderText : uint8_t { plain, micromolar };

// How a key of a record held several times spells the record's index.
enum class HeaderIndex : uint8_t {
    none,    // the key is its name
    digit,   // one digit after the name: "CHEMISTRY.THERMISTOR_CAL_A.1"
    number,  // a number read as "%u" between the name and the tail: "CHEMISTRY.INLET.2.TYPE"
};

template <typename H>
struct HeaderKey {
    // The place of the value in a header record H; the index is the row's `index`.
    using At = std::variant<uint8_t& (*)(H&, std::size_t), uint16_t& (*)(H&, std::size_t),
                            uint32_t& (*)(H&, std::size_t), float& (*)(H&, std::size_t),
                            std::optional<uint8_t>& (*)(H&, std::size_t)>;

    std::string_view name;  // the key after "%RIVULET.", or its text before the index
    At at;
    HeaderLayout layout = HeaderLayout::every;
    HeaderText text = HeaderText::plain;
    std::string_view tail = {};  // the key's text after the index
    HeaderIndex index_rule = HeaderIndex::none;
    uint8_t index = 0;
};

bool header_key_matches(std::string_view key, std::string_view name, HeaderIndex rule, uint8_t index,
                        std::string_view tail);
// "%RIVULET.<key>=<value>" and a line feed.
std::string header_key_line(std::string_view name, HeaderIndex rule, uint8_t index, std::string_view tail,
                            std::string_view value);

void read_header_value(std::string_view value, uint8_t& field, HeaderText text);
void read_header_value(std::string_view value, uint16_t& field, HeaderText text);
void read_header_value(std::string_view value, uint32_t& field, HeaderText text);
void read_header_value(std::string_view value, float& field, HeaderText text);
void read_header_value(std::string_view value, std::optional<uint8_t>& field, HeaderText text);
std::optional<std::string> header_value_text(uint32_t field, HeaderText text);
std::optional<std::string> header_value_text(float field, HeaderText text);
std::optional<std::string> header_value_text(const std::optional<uint8_t>& field, HeaderText text);

// Stores the value of `key` in `h` when a row of `keys` names it; false when none does.
template <typename H>
bool read_header_key(std::span<const HeaderKey<H>> keys, H& h, std::string_view key, std::string_view value) {
    for (const HeaderKey<H>& k : keys) {
        if (!header_key_matches(key, k.name, k.index_rule, k.index, k.tail)) continue;
        std::visit([&](auto at) { read_header_value(value, at(h, k.index), k.text); }, k.at);
        return true;
    }
    return false;
}

// The key lines of `layout` (and of every layout) for the values in `h`, in the order of the rows.
template <typename H>
std::string header_key_lines(std::span<const HeaderKey<H>> keys, H h, HeaderLayout layout) {
    std::string lines;
    for (const HeaderKey<H>& k : keys) {
        if (k.layout != HeaderLayout::every && k.layout != layout) continue;
        const auto value = std::visit(
            [&](auto at) {
                const auto& field = at(h, k.index);
                if constexpr (std::is_unsigned_v<std::remove_cvref_t<decltype(field)>>) {
                    return header_value_text(uint32_t{field}, k.text);
                } else {
                    return header_value_text(field, k.text);
                }
            },
            k.at);
        if (value) lines += header_key_line(k.name, k.index_rule, k.index, k.tail, *value);
    }
    return lines;
}

// The rows of a record held `Count` times: each of `keys` for index 0, then each for index 1, ...
template <std::size_t Count, typename H, std::size_t N>
constexpr std::array<HeaderKey<H>, Count * N> indexed_keys(HeaderIndex rule,
                                                           const std::array<HeaderKey<H>, N>& keys) {
    std::array<HeaderKey<H>, Count * N> rows{};
    for (std::size_t i = 0; i < Count; ++i) {
        for (std::size_t k = 0; k < N; ++k) {
            HeaderKey<H>& row = rows[i * N + k];
            row = keys[k];
            row.index_rule = rule;
            row.index = static_cast<uint8_t>(i);
        }
    }
    return rows;
}

// The place of a header's chemistry type, which every header record holds in its HeaderInfo.
template <typename H>
constexpr uint8_t& chemistry_type(H& h, std::size_t) {
    return h.info.chemistry_type;
}

// The place of member M of thermistor calibration k in the array `Cal` gives of a header.
template <typename H, auto Cal, auto M>
constexpr auto& calibration(H& h, std::size_t k) {
    return Cal(h)[k].*M;
}

// The keys of a thermistor calibration, "CHEMISTRY.THERMISTOR_INPUT_CHANNEL.<k>" and
// "CHEMISTRY.THERMISTOR_CAL_A.<k>" to "..._D.<k>", for calibrations 0 to Count - 1.
template <typename H, auto Cal, std::size_t Count>
constexpr auto thermistor_keys() {
    using T = ThermistorCalibration;
    constexpr std::array<HeaderKey<H>, 5> one = {{
        {"CHEMISTRY.THERMISTOR_INPUT_CHANNEL.", &calibration<H, Cal, &T::input_channel>},
        {"CHEMISTRY.THERMISTOR_CAL_A.", &calibration<H, Cal, &T::a>},
        {"CHEMISTRY.THERMISTOR_CAL_B.", &calibration<H, Cal, &T::b>},
        {"CHEMISTRY.THERMISTOR_CAL_C.", &calibration<H, Cal, &T::c>},
        {"CHEMISTRY.THERMISTOR_CAL_D.", &calibration<H, Cal, &T::d>},
    }};
    return indexed_keys<Count>(HeaderIndex::digit, one);
}

template <typename T, std::size_t... N>
constexpr std::array<T, (N + ...)> join_keys(const std::array<T, N>&... tables) {
    std::array<T, (N + ...)> rows{};
    std::size_t at = 0;
    ((std::copy(tables.begin(), tables.end(), rows.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
    return rows;
}

// A table is sound when no two rows spell the same key and micromolar text is only given to
// uint32_t fields.
template <typename H, std::size_t N>
constexpr bool header_keys_sound(const std::array<HeaderKey<H>, N>& keys) {
    for (std::size_t i = 0; i < N; ++i) {
        const HeaderKey<H>& a = keys[i];
        if (a.text == HeaderText::micromolar && !std::holds_alternative<uint32_t& (*)(H&, std::size_t)>(a.at))
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            const HeaderKey<H>& b = keys[j];
            if (a.name == b.name && a.tail == b.tail && a.index_rule == b.index_rule && a.index == b.index)
                return false;
        }
    }
    return true;
}

}  // namespace rivulet
