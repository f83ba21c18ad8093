#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// A decimal number typed by a person: surrounding white space, an optional sign, digits with an optional
// point and exponent ("25", "-5", ".5", "1e3"). No value for anything else, and for numbers that are not
// finite ("nan", "inf", "1e999"), which would otherwise slip past a "not below 0" check into every total.
std::optional<double> parse_decimal(std::string_view text);

// The shortest text that reads back as exactly `value`, with at least one digit after the point:
// 25 -> "25.0", 12.5 -> "12.5", 0.1 -> "0.1". Very large or small values keep an exponent ("1e+20").
std::string shortest_decimal(double value);

} // namespace core
