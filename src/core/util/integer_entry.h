#pragma once
// Whole numbers typed by the user into a field, read whole or not at all, as entry.h reads reals:
// "12abc", "1.5", an empty text or a value out of the field's range is no number, so a settings
// dialog can refuse it instead of writing 0 or a wrapped value to the sensor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rivulet {

// Blanks around it, an optional sign ("+" only for the unsigned form), then decimal digits and
// nothing else; nullopt when the value lies outside [min, max]. Independent of the locale.
std::optional<uint64_t> parse_unsigned_entry(std::string_view text, uint64_t max);
std::optional<int64_t> parse_signed_entry(std::string_view text, int64_t min, int64_t max);

// Why a field's text is refused, naming the field by its caption: "%s is empty" (no text, or
// blanks only) or "%s must be a whole number from <min> to <max>: \"%s\"" with the text as typed;
// nullopt when it reads.
std::optional<std::string> unsigned_entry_problem(std::string_view caption, std::string_view text, uint64_t max);
std::optional<std::string> signed_entry_problem(std::string_view caption, std::string_view text, int64_t min,
                                                int64_t max);

}  // namespace rivulet
