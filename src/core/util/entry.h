#pragma once
// Numbers typed by the user into a field. Unlike the record scanner (scan.h), which reads as much
// of a text as "%lf" would and stops there, a field is read whole or not at all: a value must
// never come from a prefix of what was typed ("1,5" read as 1 gave a wrong pH).
#include <optional>
#include <string_view>

namespace rivulet {

// A real number typed into a field: blanks around it, one optional sign, then a decimal number
// with an optional fraction and exponent, where a decimal comma counts as the decimal point
// ("1,5" is 1.5). Nothing else may be in the text: nullopt for an empty text, more than one
// decimal separator, trailing characters, "nan", "inf", hexadecimal, and values outside the range
// of a double (overflow or underflow). Independent of the locale.
std::optional<double> parse_real_entry(std::string_view text);
// The same for a field stored as a float: rounded once from the text to the nearest float (not
// through a double), and nullopt outside the range of a float.
std::optional<float> parse_float_entry(std::string_view text);

}  // namespace rivulet
