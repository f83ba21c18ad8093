#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Surrounding whitespace removed (space, tab, line breaks, form feed, vertical tab).
std::string trim(std::string_view text);

// A decimal number typed by a person: optional surrounding whitespace, an optional sign, digits with an
// optional point and exponent. No value for anything else, and for numbers that are not finite ("nan",
// "inf", "1e999"): an amount must be one that can be added up and printed.
std::optional<double> parse_decimal(std::string_view text);

// The shortest text that reads back as `value`, always with a point or exponent: 20 gives "20.0",
// 22.75 gives "22.75". Used where a computed rate is written into an entry field.
std::string decimal_field_text(double value);

} // namespace core
