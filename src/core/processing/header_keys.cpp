/*
 * Holds the untemplated parts of the header key table: matching a file's key against a row's name,
 * index rule, index and tail, building the line a writer emits, and reading and formatting values
 * by field type. Readers reach header_key_matches and then the read_header_value overload picked
 * by the field's type through read_header_key; writers reach header_value_text and header_key_line
 * through header_key_lines. Unsigned, optional and micromolar values whose text does not parse
 * leave their field as it was.
 */
#include "processing/header_keys.h"

#include <charconv>

#include "params/chemistry_params.h"
#include "processing/raw_file.h"
#include "util/format.h"
#include "util/scan.h"

namespace rivulet {

bool header_key_matches(std::string_view key, std::string_view name, HeaderIndex rule, uint8_t index,
                        std::string_view tail) {
    switch (rule) {
        case HeaderIndex::none: return key == name;
        case HeaderIndex::digit:
            // The exact length allows one index character, so only indices 0 to 9 can match:
            // "CHEMISTRY.THERMISTOR_CAL_A.1" matches index 1 with an empty tail.
            return key.size() == name.size() + 1 + tail.size() && key.starts_with(name) &&
                   key[name.size()] == static_cast<char>('0' + index) && key.ends_with(tail);
        case HeaderIndex::number: {
            if (!key.starts_with(name)) return false;
            const std::string_view rest = key.substr(name.size());
            uint32_t i = 0;
            // The digits after the name are read as a number, and what follows must equal the tail
            // exactly: "CHEMISTRY.INLET.2.TYPE" matches index 2 with tail ".TYPE".
            const char* after = scan::u32(rest.data(), rest.data() + rest.size(), i);
            const std::size_t left = static_cast<std::size_t>(rest.data() + rest.size() - after);
            return after != nullptr && i == index && std::string_view(after, left) == tail;
        }
    }
    return false;
}

std::string header_key_line(std::string_view name, HeaderIndex rule, uint8_t index, std::string_view tail,
                            std::string_view value) {
    std::string line(kHeaderPrefix);
    line += name;
    // Both indexed rules write the index in decimal, which the digit rule reads back only for 0 to
    // 9.
    if (rule != HeaderIndex::none) line += std::to_string(index);
    line += tail;
    line += '=';
    line += value;
    line += '\n';
    return line;
}

namespace {
template <typename T>
void read_unsigned(std::string_view value, T& field) {
    uint32_t u = 0;
    // The cast keeps only the low bits: 300 read into a uint8_t becomes 44.
    if (header_u32(value, u)) field = static_cast<T>(u);
}
}  // namespace

void read_header_value(std::string_view value, uint8_t& field, HeaderText) { read_unsigned(value, field); }

void read_header_value(std::string_view value, uint16_t& field, HeaderText) { read_unsigned(value, field); }

void read_header_value(std::string_view value, uint32_t& field, HeaderText text) {
    if (text != HeaderText::micromolar) {
        header_u32(value, field);
        return;
    }
    // Read as "%f" reads it, a comma ends the number there.
    if (auto nm = nanomolar_from_micromolar_text(value.substr(0, value.find(',')))) field = *nm;
}

void read_header_value(std::string_view value, float& field, HeaderText) { header_f32(value, field); }

void read_header_value(std::string_view value, std::optional<uint8_t>& field, HeaderText) {
    uint32_t u = 0;
    if (header_u32(value, u)) field = static_cast<uint8_t>(u);
}

std::optional<std::string> header_value_text(uint32_t field, HeaderText text) {
    // Nanomolar 1500 is written "1.500", which the micromolar reader turns back into 1500.
    if (text == HeaderText::micromolar) return format("%u.%03u", field / 1000, field % 1000);
    return format("%u", field);
}

std::optional<std::string> header_value_text(float field, HeaderText) {
    char buf[64];
    // Without a precision, to_chars gives the shortest fixed text that reads back as the same
    // float; "%f" is used only when that fails.
    const auto r = std::to_chars(buf, buf + sizeof buf, field, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : format("%f", static_cast<double>(field));
}

std::optional<std::string> header_value_text(const std::optional<uint8_t>& field, HeaderText) {
    // An unset optional gives no text, so header_key_lines writes no line for it.
    if (!field) return std::nullopt;
    return format("%u", unsigned{*field});
}

}  // namespace rivulet
